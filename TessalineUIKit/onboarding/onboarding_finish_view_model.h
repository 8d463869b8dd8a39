#pragma once

#include "TessalineUIKit/design/app_services.h"
#include "platform/clock/clock.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tessa::ui {

// The last page of both introductions: its content fades in when the page
// shows (start()), and the page completes `completionDelay` after its latest
// showing, or at once when clicked (complete()). It completes once only:
// the page may outlive its completion while its window goes, and a second
// completion would finish the introduction twice.
class OnboardingFinishViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool showContent READ showContent NOTIFY showContentChanged)

public:
    static constexpr Clock::Duration completionDelay{3000};

    explicit OnboardingFinishViewModel(Clock &clock = *AppServices::stores().clock, QObject *parent = nullptr);
    ~OnboardingFinishViewModel() override;

    bool showContent() const { return showContent_; }
    bool isCompleted() const { return completed_; }

    // Each time the page shows: the content fades in and the wait starts
    // anew.
    Q_INVOKABLE void start();
    // A click on the page.
    Q_INVOKABLE void complete();

signals:
    void showContentChanged();
    // The host's completion action.
    void completion();

private:
    void cancelTimer();

    Clock &clock_;
    std::optional<quint64> timer_;
    bool showContent_ = false;
    bool completed_ = false;
};

}  // namespace tessa::ui

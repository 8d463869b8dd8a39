#pragma once

#include "TessalineKit/model/short_link.h"
#include "TessalineUIKit/design/app_services.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace tessa {
class Clock;
class DependencyContainer;
}  // namespace tessa

namespace tessa::ui {

// The model of the quick-shortening panel a host may show: shortens one
// address on the default domain, copies the short address and tells the
// host when the panel may close (dismissed): with the link 3 seconds after a
// success or when the user closes it earlier, with none when the user closes
// the error. Each result is dismissed once.
class QuickShortViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    // The created link's addresses as shown, in success; empty otherwise.
    Q_PROPERTY(QString shortURL READ shortURLText NOTIFY stateChanged)
    Q_PROPERTY(QString destinationURL READ destinationURLText NOTIFY stateChanged)
    // The error's text, in error; empty otherwise.
    Q_PROPERTY(QString errorDescription READ errorDescription NOTIFY stateChanged)

public:
    enum class State { Idle, Working, Success, Error };
    Q_ENUM(State)

    static constexpr std::chrono::milliseconds dismissDelay{3000};

    // `dependencies` and `clock` must outlive the model.
    explicit QuickShortViewModel(DependencyContainer &dependencies = AppServices::container(),
                                 Clock &clock = *AppServices::stores().clock, QObject *parent = nullptr);
    ~QuickShortViewModel() override;

    State state() const { return state_; }
    const std::optional<ShortLink> &link() const { return link_; }
    QString shortURLText() const;
    QString destinationURLText() const;
    QString errorDescription() const { return errorDescription_; }

    // Starts shortening `url` (as given) and returns at once. A later call
    // starts over; what an earlier one still finishes is dropped.
    Q_INVOKABLE void shortenURL(const QString &url);
    // The Close button: dismisses with the link after a success, with none
    // after an error; nothing when that result was dismissed already.
    Q_INVOKABLE void close();

    // The shortening task that shortenURL() starts.
    QCoro::Task<> shorten(QString url);

signals:
    void stateChanged();
    void dismissed(const std::optional<tessa::ShortLink> &link);

private:
    void dismiss(quint64 generation);
    void cancelPendingDismissal();

    DependencyContainer &dependencies_;
    Clock &clock_;
    State state_ = State::Idle;
    std::optional<ShortLink> link_;
    QString errorDescription_;
    // One per shortening; a result belongs to the latest one only.
    quint64 generation_ = 0;
    // The generation whose result was dismissed already.
    quint64 dismissedGeneration_ = 0;
    // The delayed dismissal after a success.
    std::optional<quint64> pendingDismissal_;
};

}  // namespace tessa::ui

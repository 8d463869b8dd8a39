#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// The what's-new screen's model: `paused` holds its story (nothing on the
// screen sets it), and each appearance of the screen is reported.
class ChangelogViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)

public:
    using QObject::QObject;

    bool paused() const { return paused_; }
    void setPaused(bool paused);

    // The screen appeared: "open_changelog_view".
    Q_INVOKABLE void appeared();

signals:
    void pausedChanged();

private:
    bool paused_ = false;
};

}  // namespace tessa::ui

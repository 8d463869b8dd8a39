#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QDBusConnection;

namespace tessa::platform {

// The freedesktop application interface, org.freedesktop.Application, on the
// session bus: the well-known name is the desktop file id (without
// ".desktop") and the object path is derived from it. A desktop whose entry
// says DBusActivatable=true hands addresses over this way (starting the app
// through its D-Bus service file when it is not running) instead of on a
// command line, which other local users can read in /proc.
//
// Activate(a{sv}), Open(as, a{sv}) and ActivateAction(s, av, a{sv}) are
// answered at once and what they ask for is signalled on a later turn of the
// event loop. ActivateAction takes the declared actions only, none with a
// parameter; anything else is refused with
// org.freedesktop.DBus.Error.InvalidArgs.
class ApplicationBusService : public QObject {
    Q_OBJECT
public:
    explicit ApplicationBusService(QString applicationId, QObject *parent = nullptr);
    ~ApplicationBusService() override;

    // "org.example.App" → "/org/example/App"; a "-" becomes "_".
    static QString objectPath(const QString &applicationId);

    // Exports the interface and takes the name on `connection` (the session
    // bus when none is given). Returns an empty string on success, else what
    // failed. The name is given back on destruction.
    QString registerOn(const QDBusConnection &connection);
    QString registerOnSessionBus();

    QString applicationId() const { return applicationId_; }

    // The actions ActivateAction takes (names as in the desktop entry's
    // Actions key, e.g. "quick-short"); none at first.
    void setActions(const QStringList &names) { actions_ = names; }
    QStringList actions() const { return actions_; }

signals:
    // Activate: the app comes forward.
    void activated();
    // Open, once per address, in order.
    void opened(const QString &uri);
    // ActivateAction of one of actions().
    void actionActivated(const QString &name);

private:
    class Interface;

    QString applicationId_;
    QStringList actions_;
    Interface *interface_ = nullptr;  // a child
    QString connectionName_;
};

}  // namespace tessa::platform

#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tessa::app {

// The spine of the running application: owns the tray icon and its menu and
// takes what other starts of the app hand over (addresses of our scheme).
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // Shows the tray icon. Without a tray host says so on stderr and keeps
    // running: the icon shows up once a tray does.
    void start();

    QSystemTrayIcon *statusItem() const { return statusItem_.get(); }
    QMenu *statusMenu() const { return statusMenu_.get(); }

public slots:
    // A message from another start of the app, or an argument of this one.
    void handleIncoming(const QString &message);

signals:
    // The user asked to quit; whoever runs the event loop ends it.
    void quitRequested();

private:
    std::unique_ptr<QMenu> statusMenu_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
};

// What may be logged of an incoming message: an address without its query
// and fragment (an OAuth callback carries codes and tokens there).
QString loggableIncoming(const QString &message);

}  // namespace tessa::app

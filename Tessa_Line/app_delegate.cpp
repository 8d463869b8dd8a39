#include "Tessa_Line/app_delegate.h"

#include <QIcon>
#include <QLoggingCategory>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QUrl>

#include <cstdio>

namespace tessa::app {

Q_LOGGING_CATEGORY(lcApp, "tessaline.app")

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent), statusMenu_(std::make_unique<QMenu>()),
      statusItem_(std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/app/icons/tessaline.svg")))) {
    statusItem_->setToolTip(QStringLiteral("Tessa Line"));
    // Queued: the menu closes before the application starts winding down.
    statusMenu_->addAction(tr("Quit"), this, &AppDelegate::quitRequested, Qt::QueuedConnection);
    statusItem_->setContextMenu(statusMenu_.get());
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::start() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        std::fputs("No system tray is available; Tessa Line keeps running and its icon appears "
                   "when a tray does.\n",
                   stderr);
    }
    statusItem_->show();
}

void AppDelegate::handleIncoming(const QString &message) {
    // Routing to the screens that wait for addresses comes with them.
    qCInfo(lcApp).noquote() << "Received" << loggableIncoming(message);
}

QString loggableIncoming(const QString &message) {
    const QUrl url(message, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return QStringLiteral("a message of %1 characters that is not an address").arg(message.size());
    QString text = url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    if (url.hasQuery() || url.hasFragment()) text += QStringLiteral(" (query and fragment left out)");
    return text;
}

}  // namespace tessa::app

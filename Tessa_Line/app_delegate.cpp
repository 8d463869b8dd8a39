#include "Tessa_Line/app_delegate.h"

#include "Tessa_Line/url_event_handler.h"
#include "TessalineKit/account/router.h"
#include "platform/url_events/scheme_registration.h"

#include <QCoreApplication>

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

    URLEventHandler::global().addListener(&Router::global());
    // Browsers hand our scheme's addresses (OAuth callbacks) to whatever the
    // desktop has registered for it.
    const QString problem = platform::registerScheme({QStringLiteral("tessaline.desktop"), QStringLiteral("Tessa Line"),
                                                      QCoreApplication::applicationFilePath(),
                                                      QLatin1String(URLEventHandler::scheme), QString()});
    if (!problem.isEmpty()) qCWarning(lcApp).noquote() << "Cannot register the tessa-line: address scheme:" << problem;
}

void AppDelegate::handleIncoming(const QString &message) {
    qCInfo(lcApp).noquote() << "Received" << loggableIncoming(message);
    if (!URLEventHandler::global().handleEvent(message))
        qCInfo(lcApp).noquote() << "Ignored: not an address of the" << URLEventHandler::scheme << "scheme";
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

#include "Tessa_Line/launch_at_login.h"

#include "platform/autostart/xdg_autostart_login_item.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace tessa::app {
namespace {

platform::LoginItem *injectedItem = nullptr;

void report(bool enabling, const platform::LoginItemError &error) {
    QTextStream out(stdout);
    out << "Failed to " << (enabling ? "enable" : "disable") << " launch at login: " << error.message() << '\n';
}

}  // namespace

platform::LoginItem &LaunchAtLogin::loginItem() {
    if (injectedItem) return *injectedItem;
    // The icon and comment of the application's own desktop entry.
    static platform::XdgAutostartLoginItem item(QString::fromLatin1(appID), QStringLiteral("Tessa Line"), QString(),
                                                {QString::fromLatin1(launchedAtLoginArgument)},
                                                QStringLiteral(TESSALINE_APP_ID),
                                                QStringLiteral("Shorten web addresses from the tray"));
    return item;
}

void LaunchAtLogin::setLoginItem(platform::LoginItem *item) { injectedItem = item; }

bool LaunchAtLogin::isEnabled() { return loginItem().isEnabled(); }

bool LaunchAtLogin::wasLaunchedAtLogin() { return wasLaunchedAtLogin(QCoreApplication::arguments().mid(1)); }

bool LaunchAtLogin::wasLaunchedAtLogin(const QStringList &arguments) {
    return arguments.contains(QLatin1String(launchedAtLoginArgument));
}

void LaunchAtLogin::setEnabled(bool enabled) {
    platform::LoginItem &item = loginItem();
    try {
        if (enabled) {
            if (!item.isEnabled()) item.registerItem();
        } else {
            item.unregisterItem();
        }
    } catch (const platform::LoginItemError &error) {
        report(enabled, error);
    }
    emit LaunchAtLoginObservable::shared().isEnabledChanged();
}

LaunchAtLoginObservable &LaunchAtLoginObservable::shared() {
    static LaunchAtLoginObservable *observable = new LaunchAtLoginObservable;  // lives for the process
    return *observable;
}

}  // namespace tessa::app

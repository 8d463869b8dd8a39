#pragma once

#include "platform/hotkeys/global_hotkeys.h"

#include <QDBusConnection>
#include <QHash>
#include <QStringList>

namespace tessa::platform {

// Global hotkeys through KDE's global-shortcut service on the session bus
// (org.kde.kglobalaccel), the way KDE's own programs get them on X11 and
// Wayland alike: each hotkey is an action of the app's component with the
// recorded key; the compositor catches the key and the service reports it
// as the component's globalShortcutPressed. A key another component holds is
// refused with Kind::Taken and the hotkey keeps its key. While suspended the
// service's shortcuts are blocked so that a recorder sees every key.
class KGlobalAccelHotkeys : public GlobalHotkeys {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("org.kde.kglobalaccel");

    // `component` is the app's id; `friendlyNames` the hotkeys' titles as
    // the desktop's settings list them, by hotkey name.
    KGlobalAccelHotkeys(QDBusConnection bus, QString component, QString componentName,
                        QHash<QString, QString> friendlyNames, QObject *parent = nullptr);
    ~KGlobalAccelHotkeys() override;

    // Whether the service runs on `bus` now.
    static bool isRunning(const QDBusConnection &bus);

    bool isAvailable() const override { return true; }
    HotkeyRoute route() const override { return HotkeyRoute::kglobalaccel; }

protected:
    void grab(const QString &name, QKeyCombination combination) override;
    void release(const QString &name, QKeyCombination combination) override;
    void holdKeyboard() override;
    void releaseKeyboard() override;

private slots:
    void shortcutPressed(const QString &component, const QString &action, qlonglong timestamp);

private:
    QStringList actionId(const QString &name) const;
    // Sets the keys of `name` at the service; returns what it set.
    QList<int> setKeys(const QString &name, const QList<int> &keys);

    QDBusConnection bus_;
    QString component_;
    QString componentName_;
    QHash<QString, QString> friendlyNames_;
    QHash<QString, QKeyCombination> keys_;  // what the service has, by hotkey name
    bool blocked_ = false;
};

}  // namespace tessa::platform

#pragma once

#include "platform/hotkeys/global_hotkeys.h"

#include <QDBusConnection>
#include <QHash>
#include <QStringList>

#include <functional>

class QDBusMessage;

namespace tessa::platform {

// Global hotkeys through KDE's global-shortcut service on the session bus
// (org.kde.kglobalaccel), the way KDE's own programs get them on X11 and
// Wayland alike: each hotkey is an action of the app's component with the
// recorded key; the compositor catches the key and the service reports it
// as the component's globalShortcutPressed.
// Nothing waits for the service: a registration is taken at once and sent;
// trigger() says what the service answered it holds. A key another
// component holds is refused later (refused(); the hotkey keeps the key the
// service held for it before, if any). A key changed in the desktop's
// settings (the service's yourShortcutsChanged) becomes the hotkey's
// (changedByDesktop()). A call unanswered within answerBound, or a message
// or answer of another shape than the service's (told once), emits
// stoppedAnswering(). While suspended the service's shortcuts are blocked so
// that a recorder sees every key.
class KGlobalAccelHotkeys : public GlobalHotkeys {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("org.kde.kglobalaccel");
    static constexpr int answerBound = 5000;  // ms

    // `component` is the app's id; `friendlyNames` the hotkeys' titles as
    // the desktop's settings list them, by hotkey name.
    KGlobalAccelHotkeys(QDBusConnection bus, QString component, QString componentName,
                        QHash<QString, QString> friendlyNames, QObject *parent = nullptr);
    ~KGlobalAccelHotkeys() override;

    // A call that the running service answers (and that never starts one:
    // where it is installed but KWin is not, it would catch no key).
    static QDBusMessage probe();
    static inline const QString probeAnswerSignature = QStringLiteral("aas");

    bool isAvailable() const override { return true; }
    HotkeyRoute route() const override { return HotkeyRoute::kglobalaccel; }
    QString trigger(const QString &name) const override;

signals:
    void stoppedAnswering();

protected:
    void grab(const QString &name, QKeyCombination combination) override;
    void release(const QString &name, QKeyCombination combination) override;
    void holdKeyboard() override;
    void releaseKeyboard() override;

private slots:
    void shortcutPressed(const QString &component, const QString &action, qlonglong timestamp);
    void shortcutsChanged(const QDBusMessage &message);

private:
    QStringList actionId(const QString &name) const;
    // Calls `method`; `answered` gets the reply, if one comes in time.
    void call(const QString &method, const QVariantList &arguments,
              std::function<void(const QDBusMessage &)> answered = {});
    // Whether `message` has `signature`; when not, the service is given up.
    bool isShaped(const QDBusMessage &message, const QString &signature, const char *what);
    // Asks the service to make `keys` the keys of `name`.
    void setKeys(const QString &name, std::optional<QKeyCombination> combination);

    QDBusConnection bus_;
    QString component_;
    QString componentName_;
    QHash<QString, QString> friendlyNames_;
    QHash<QString, QKeyCombination> asked_;    // the newest key asked for, by hotkey name
    QHash<QString, quint64> askSerial_;        // of that question; older answers are dropped
    QHash<QString, QKeyCombination> granted_;  // what the service holds, by hotkey name
    quint64 asks_ = 0;
    bool blocked_ = false;
    bool misspoke_ = false;  // a message of the wrong shape came (and was told)
};

}  // namespace tessa::platform

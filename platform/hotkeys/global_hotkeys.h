#pragma once

#include <QHash>
#include <QKeyCombination>
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace tessa::platform {

// The app's global hotkeys; these names are also the keys their combinations
// are stored under.
inline const QString quickShortHotkey = QStringLiteral("hotkeys.quick-short");
inline const QString openPopUpHotkey = QStringLiteral("hotkeys.open-pop-up");
inline const QString toggleAutoShortHotkey = QStringLiteral("hotkeys.toggle-auto-short");

// The name of a hotkey's action where the desktop sees it ("quick-short"):
// the app's exported action, the desktop's shortcut id.
QString hotkeyActionName(const QString &name);

// How the hotkeys reach the app, and who assigns their keys.
enum class HotkeyRoute {
    kglobalaccel,  // KDE's global-shortcut service; the app's recorded keys
    portal,        // the desktop portal; the desktop grants the keys
    x11,           // passive grabs on the X11 root window
    none,          // nothing: the desktop binds keys in its own settings
};

// A combination could not be made a global hotkey. The message is a complete
// sentence fit to show the user.
class HotkeyError : public std::runtime_error {
public:
    enum class Kind {
        Unavailable,     // this desktop session offers the app no global hotkeys
        Taken,           // another program owns the combination
        Duplicate,       // another of our own hotkeys has it
        UnsupportedKey,  // a key we cannot grab, or more than one chord
    };
    HotkeyError(Kind kind, const QString &message) : std::runtime_error(message.toStdString()), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Why the desktop did not give a hotkey the combination asked for last.
struct HotkeyRefusal {
    HotkeyError::Kind kind;
    QKeySequence sequence;  // what was asked for
    QString message;        // a complete sentence, as HotkeyError's
};

// System-wide key combinations by hotkey name. Registering a combination grabs
// it from the desktop; every press of it emits keyDown(name) on the main
// thread.
// The public functions are virtual for one reason: a service that picks its
// route at run time forwards them to the route it uses.
class GlobalHotkeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False when registering can only fail with HotkeyError::Unavailable.
    virtual bool isAvailable() const = 0;
    // X11 grabs where they are available, else none.
    virtual HotkeyRoute route() const { return isAvailable() ? HotkeyRoute::x11 : HotkeyRoute::none; }

    // Makes `sequence` (one chord, e.g. "Ctrl+Alt+K") the combination of
    // `name`, replacing the one it had; an empty sequence unregisters. Throws
    // HotkeyError, and then `name` keeps the combination it had.
    virtual void registerHotkey(const QString &name, const QKeySequence &sequence);
    virtual void unregisterHotkey(const QString &name);
    // The registered combination of `name`; empty when there is none.
    virtual QKeySequence hotkey(const QString &name) const;
    virtual QStringList registeredNames() const;
    // What fires `name` now, as the user reads it ("Ctrl+Alt+K"); empty when
    // nothing does. Where the desktop grants the keys this is what it
    // reported, whatever was asked for; elsewhere the registered combination.
    virtual QString trigger(const QString &name) const;
    // Why the desktop refused `name` the combination asked for last (at a
    // registration, a resume, or later where the desktop answers later);
    // nothing once a registration of `name` was taken or unregistered.
    virtual std::optional<HotkeyRefusal> refusal(const QString &name) const;
    // The desktop's own service refused the app global hotkeys; the route is
    // the one that comes after it.
    virtual bool isRefusedByDesktop() const { return false; }
    // The desktop answered and granted no key to any hotkey (a portal may
    // take the hotkeys and bind none): they fire only from keys the user
    // binds in the desktop's settings. Tells with triggersChanged().
    virtual bool grantsNoKey() const { return false; }
    // A desktop service that may give the hotkeys a route has not answered
    // yet, and none serves meanwhile; decided() tells when it has.
    virtual bool isDeciding() const { return false; }

    // The app's id on the desktop (its desktop entry and bus name); the
    // desktop-side command of a hotkey names it.
    QString applicationId() const { return applicationId_; }
    void setApplicationId(const QString &id) { applicationId_ = id; }

    // While suspended, every combination is given back to the desktop and
    // the keyboard is held for the app's windows (so a window receives every
    // combination, one another program grabbed too, as a shortcut recorder
    // must) and presses do nothing; registrations still change the table and
    // take effect on resume(). Resuming lets the keyboard go and grabs the
    // combinations again; one another program took in the meantime is
    // dropped and its name returned.
    virtual void suspend();
    virtual QStringList resume();
    virtual bool isSuspended() const { return suspended_; }

    // Calls `handler` on every key-down of `name` while `context` lives.
    QMetaObject::Connection onKeyDown(const QString &name, QObject *context, std::function<void()> handler);

signals:
    void keyDown(const QString &name);
    // trigger() may say something else now.
    void triggersChanged();
    // route() or isRefusedByDesktop() changed; what was registered went
    // along where it could.
    void routeChanged();
    // isDeciding() turned false, the route having stayed as it was.
    void decided();
    // refusal(name) is new: the desktop refused `name` its combination.
    void refused(const QString &name);
    // The desktop's own settings gave `name` another combination (hotkey()),
    // or none.
    void changedByDesktop(const QString &name);

protected:
    // Take or give back the combination of `name` desktop-wide. grab()
    // throws HotkeyError and leaves `name` as it was when it does; it comes
    // before the release of the combination `name` had.
    virtual void grab(const QString &name, QKeyCombination combination) = 0;
    virtual void release(const QString &name, QKeyCombination combination) = 0;
    // Take the whole keyboard for the app's windows, and let it go.
    virtual void holdKeyboard() {}
    virtual void releaseKeyboard() {}
    // For implementations: a grabbed combination was pressed.
    void pressed(QKeyCombination combination);
    // For implementations: the desktop says the hotkey `name` was pressed.
    void pressedName(const QString &name);
    // For implementations whose desktop answers later: it refused `name`
    // the combination `refused`; `name` has `kept` now (nothing: none).
    void refuseLater(const QString &name, QKeyCombination refused, std::optional<QKeyCombination> kept,
                     const QString &message);
    // For implementations: the desktop's settings gave `name` `combination`
    // (nothing: none).
    void changeFromDesktop(const QString &name, std::optional<QKeyCombination> combination);

private:
    void setRefusal(const QString &name, std::optional<HotkeyRefusal> refusal);

    QHash<QString, QKeyCombination> hotkeys_;
    QHash<QString, HotkeyRefusal> refusals_;
    bool suspended_ = false;
    QString applicationId_;
};

}  // namespace tessa::platform

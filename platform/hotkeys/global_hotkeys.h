#pragma once

#include <QHash>
#include <QKeyCombination>
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace tessa::platform {

// The app's global hotkeys; these names are also the keys their combinations
// are stored under.
inline const QString quickShortHotkey = QStringLiteral("hotkeys.quick-short");
inline const QString openPopUpHotkey = QStringLiteral("hotkeys.open-pop-up");
inline const QString toggleAutoShortHotkey = QStringLiteral("hotkeys.toggle-auto-short");

// A combination could not be made a global hotkey. The message is a complete
// sentence fit to show the user.
class HotkeyError : public std::runtime_error {
public:
    enum class Kind {
        Unavailable,     // this desktop session offers no global hotkeys (no X11)
        Taken,           // another program owns the combination
        Duplicate,       // another of our own hotkeys has it
        UnsupportedKey,  // a key we cannot grab, or more than one chord
    };
    HotkeyError(Kind kind, const QString &message) : std::runtime_error(message.toStdString()), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// System-wide key combinations by hotkey name. Registering a combination grabs
// it from the desktop; every press of it emits keyDown(name) on the main
// thread.
class GlobalHotkeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False when registering can only fail with HotkeyError::Unavailable.
    virtual bool isAvailable() const = 0;

    // Makes `sequence` (one chord, e.g. "Ctrl+Alt+K") the combination of
    // `name`, replacing the one it had; an empty sequence unregisters. Throws
    // HotkeyError, and then `name` keeps the combination it had.
    void registerHotkey(const QString &name, const QKeySequence &sequence);
    void unregisterHotkey(const QString &name);
    // The registered combination of `name`; empty when there is none.
    QKeySequence hotkey(const QString &name) const;

    // While suspended, every combination is given back to the desktop and
    // the keyboard is held for the app's windows (so a window receives every
    // combination, one another program grabbed too, as a shortcut recorder
    // must) and presses do nothing; registrations still change the table and
    // take effect on resume(). Resuming lets the keyboard go and grabs the
    // combinations again; one another program took in the meantime is
    // dropped and its name returned.
    void suspend();
    QStringList resume();
    bool isSuspended() const { return suspended_; }

    // Calls `handler` on every key-down of `name` while `context` lives.
    QMetaObject::Connection onKeyDown(const QString &name, QObject *context, std::function<void()> handler);

signals:
    void keyDown(const QString &name);

protected:
    // Take or give back one combination desktop-wide. grab() throws
    // HotkeyError and leaves nothing grabbed when it does.
    virtual void grab(QKeyCombination combination) = 0;
    virtual void release(QKeyCombination combination) = 0;
    // Take the whole keyboard for the app's windows, and let it go.
    virtual void holdKeyboard() {}
    virtual void releaseKeyboard() {}
    // For implementations: a grabbed combination was pressed.
    void pressed(QKeyCombination combination);

private:
    QHash<QString, QKeyCombination> hotkeys_;
    bool suspended_ = false;
};

}  // namespace tessa::platform

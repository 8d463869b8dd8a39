#pragma once

#include "platform/hotkeys/global_hotkeys.h"

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessa::platform {

class DefaultsSuite;

// The user's hotkey combinations, one defaults key per hotkey name (the name
// itself), kept as portable text such as "Ctrl+Alt+K". No hotkey has a
// default combination.
class HotkeyStore {
public:
    // The three hotkeys of the app, in the order the settings show them.
    static const QStringList &names();

    // Usually FileDefaultsSuite::standard(); the suite must outlive the store.
    explicit HotkeyStore(DefaultsSuite &suite);

    // Nothing when none is stored, or when what is stored is not a key
    // combination (left as it is, and warned about).
    std::optional<QKeySequence> shortcut(const QString &name) const;
    // An empty sequence removes the stored one.
    void setShortcut(const QString &name, const QKeySequence &sequence);

    // What recording a combination does: registers it for `name` and, once
    // that worked, stores it; an empty sequence unregisters and removes.
    // Throws HotkeyError, and then nothing changes.
    void record(GlobalHotkeys &hotkeys, const QString &name, const QKeySequence &sequence);

    struct Failure {
        QString name;
        QKeySequence sequence;
        HotkeyError::Kind kind;
        QString message;
    };
    // Stores what the desktop's own settings make a hotkey's combination
    // (GlobalHotkeys::changedByDesktop), while `context` lives.
    void follow(GlobalHotkeys &hotkeys, QObject *context);

    // Registers every stored combination; the ones that could not be
    // registered stay stored and come back here, for the caller to show.
    QList<Failure> registerAll(GlobalHotkeys &hotkeys) const;

private:
    DefaultsSuite &suite_;
};

}  // namespace tessa::platform

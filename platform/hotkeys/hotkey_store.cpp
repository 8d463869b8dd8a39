/*
 * Keeps each hotkey's combination as text in a defaults suite and moves it between there and a
 * GlobalHotkeys object. registerAll turns stored texts into registrations, record registers a new
 * combination and stores it, and follow writes back what the desktop changes. The suite is read on
 * each call, so there is no cached copy to go stale.
 */
#include "platform/hotkeys/hotkey_store.h"

#include "platform/defaults/defaults_suite.h"

namespace tessa::platform {

const QStringList &HotkeyStore::names() {
    static const QStringList all{quickShortHotkey, openPopUpHotkey, toggleAutoShortHotkey};
    return all;
}

HotkeyStore::HotkeyStore(DefaultsSuite &suite) : suite_(suite) {}

std::optional<QKeySequence> HotkeyStore::shortcut(const QString &name) const {
    const std::optional<QString> text = suite_.string(name);
    if (!text || text->isEmpty()) return std::nullopt;
    const QKeySequence sequence = QKeySequence::fromString(*text, QKeySequence::PortableText);
    // Text that does not parse can come back as a sequence holding Key_unknown instead of an empty
    // one, so both are tested.
    if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown) {
        qWarning("The stored hotkey \"%s\" is not a key combination: \"%s\"", qPrintable(name), qPrintable(*text));
        return std::nullopt;
    }
    return sequence;
}

void HotkeyStore::setShortcut(const QString &name, const QKeySequence &sequence) {
    if (sequence.isEmpty())
        suite_.remove(name);
    else
        suite_.setString(name, sequence.toString(QKeySequence::PortableText));
}

void HotkeyStore::record(GlobalHotkeys &hotkeys, const QString &name, const QKeySequence &sequence) {
    // Goes first because it may throw, which leaves the function before the stored text is
    // touched.
    hotkeys.registerHotkey(name, sequence);
    setShortcut(name, sequence);
}

void HotkeyStore::follow(GlobalHotkeys &hotkeys, QObject *context) {
    // The lambda keeps this by pointer, and context alone does not protect it: the store must
    // outlive the connection.
    QObject::connect(&hotkeys, &GlobalHotkeys::changedByDesktop, context,
                     [this, &hotkeys](const QString &name) { setShortcut(name, hotkeys.hotkey(name)); });
}

QList<HotkeyStore::Failure> HotkeyStore::registerAll(GlobalHotkeys &hotkeys) const {
    QList<Failure> failures;
    for (const QString &name : names()) {
        const auto sequence = shortcut(name);
        if (!sequence) continue;
        try {
            hotkeys.registerHotkey(name, *sequence);
        } catch (const HotkeyError &error) {
            failures.append({name, *sequence, error.kind(), QString::fromStdString(error.what())});
        }
    }
    return failures;
}

}  // namespace tessa::platform

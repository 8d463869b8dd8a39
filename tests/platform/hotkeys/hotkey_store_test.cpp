/*
 * Exercises the store that keeps the user's key combinations in a defaults suite and registers
 * them with a global hotkeys object, using in-memory versions of both. Two states are compared
 * throughout: the text saved in the suite and the combination currently grabbed. Recording changes
 * both or, when the grab is refused, neither. Registering everything at once only reads the saved
 * text, which therefore outlives a failed grab.
 */
#include "platform/hotkeys/hotkey_store.h"

#include "platform/defaults/memory_defaults_suite.h"
#include "platform/hotkeys/memory_global_hotkeys.h"

#include <gtest/gtest.h>

using tessa::platform::HotkeyError;
using tessa::platform::HotkeyStore;
using tessa::platform::MemoryDefaultsSuite;
using tessa::platform::MemoryGlobalHotkeys;

namespace {

QKeySequence keySequence(const char *text) { return QKeySequence::fromString(QString::fromLatin1(text)); }

TEST(HotkeyStore, AFreshInstallationHasNoHotkeys) {
    MemoryDefaultsSuite suite;
    HotkeyStore store(suite);
    EXPECT_EQ(HotkeyStore::names(),
              QStringList({"hotkeys.quick-short", "hotkeys.open-pop-up", "hotkeys.toggle-auto-short"}));
    MemoryGlobalHotkeys hotkeys;
    for (const QString &name : HotkeyStore::names())
        EXPECT_EQ(store.shortcut(name), std::nullopt) << name.toStdString();
    // Names without a combination are passed over and do not count as failures.
    EXPECT_TRUE(store.registerAll(hotkeys).isEmpty());
    EXPECT_TRUE(hotkeys.grabbed().isEmpty());
}

TEST(HotkeyStore, KeepsEachCombinationAsTextUnderItsName) {
    MemoryDefaultsSuite suite;
    HotkeyStore store(suite);
    store.setShortcut("hotkeys.quick-short", keySequence("Ctrl+Alt+K"));
    store.setShortcut("hotkeys.open-pop-up", keySequence("Meta+Shift+F5"));
    EXPECT_EQ(suite.string("hotkeys.quick-short"), "Ctrl+Alt+K");
    // A second store over the same suite finds the combination, so it is read from the suite and
    // not from anything the first store remembers.
    EXPECT_EQ(HotkeyStore(suite).shortcut("hotkeys.open-pop-up"), keySequence("Meta+Shift+F5"));

    // An empty sequence removes the entry instead of saving an empty text.
    store.setShortcut("hotkeys.quick-short", QKeySequence());
    EXPECT_FALSE(suite.contains("hotkeys.quick-short"));
}

TEST(HotkeyStore, SomethingElseUnderAHotkeyNameReadsAsNoneAndStays) {
    MemoryDefaultsSuite suite;
    suite.setString("hotkeys.quick-short", "Ctrl+Alt+Nonsense");
    suite.setBool("hotkeys.open-pop-up", true);
    HotkeyStore store(suite);
    EXPECT_EQ(store.shortcut("hotkeys.quick-short"), std::nullopt);
    EXPECT_EQ(store.shortcut("hotkeys.open-pop-up"), std::nullopt);
    // Reading must not tidy up: the text that shortcut() could not parse is still there unchanged.
    EXPECT_EQ(suite.string("hotkeys.quick-short"), "Ctrl+Alt+Nonsense");
}

TEST(HotkeyStore, RecordingStoresOnlyWhatCouldBeRegistered) {
    MemoryDefaultsSuite suite;
    HotkeyStore store(suite);
    MemoryGlobalHotkeys hotkeys;
    hotkeys.setTakenByOtherProgram(keySequence("Ctrl+Alt+T"));

    store.record(hotkeys, "hotkeys.open-pop-up", keySequence("Ctrl+Alt+O"));
    EXPECT_EQ(store.shortcut("hotkeys.open-pop-up"), keySequence("Ctrl+Alt+O"));
    EXPECT_EQ(hotkeys.hotkey("hotkeys.open-pop-up"), keySequence("Ctrl+Alt+O"));

    // The refused combination would have replaced a working one, so the saved text and the live
    // grab must both still be Ctrl+Alt+O. Saving before the grab succeeds, or giving up the old
    // grab without restoring it, would break one of the two checks below.
    EXPECT_THROW(store.record(hotkeys, "hotkeys.open-pop-up", keySequence("Ctrl+Alt+T")), HotkeyError);
    EXPECT_EQ(store.shortcut("hotkeys.open-pop-up"), keySequence("Ctrl+Alt+O"));
    EXPECT_EQ(hotkeys.hotkey("hotkeys.open-pop-up"), keySequence("Ctrl+Alt+O"));

    // Recording an empty sequence clears the hotkey on both sides, the saved entry and the grab.
    store.record(hotkeys, "hotkeys.open-pop-up", QKeySequence());
    EXPECT_EQ(store.shortcut("hotkeys.open-pop-up"), std::nullopt);
    EXPECT_TRUE(hotkeys.grabbed().isEmpty());
}

TEST(HotkeyStore, RegisteringAllReportsTheCombinationsThatCouldNotBeGrabbed) {
    MemoryDefaultsSuite suite;
    HotkeyStore store(suite);
    store.setShortcut("hotkeys.quick-short", keySequence("Ctrl+Alt+K"));
    store.setShortcut("hotkeys.toggle-auto-short", keySequence("Ctrl+Alt+T"));
    MemoryGlobalHotkeys hotkeys;
    hotkeys.setTakenByOtherProgram(keySequence("Ctrl+Alt+T"));

    // One refusal does not stop the rest: quick-short is grabbed although toggle-auto-short fails,
    // and open-pop-up, which has no combination, adds no entry.
    const QList<HotkeyStore::Failure> failures = store.registerAll(hotkeys);
    // This has to be an ASSERT, since failures[0] is out of range when the list is empty.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].name, "hotkeys.toggle-auto-short");
    EXPECT_EQ(failures[0].sequence, keySequence("Ctrl+Alt+T"));
    EXPECT_EQ(failures[0].kind, HotkeyError::Kind::Taken);
    EXPECT_EQ(failures[0].message, "Ctrl+Alt+T is already used by another program.");
    EXPECT_EQ(hotkeys.hotkey("hotkeys.quick-short"), keySequence("Ctrl+Alt+K"));
    EXPECT_EQ(store.shortcut("hotkeys.toggle-auto-short"), keySequence("Ctrl+Alt+T"));  // still the user's choice
}

}  // namespace

// The settings window's view models without a display: the window's
// place, the host-list editor, the automatic-shortening switches, the
// shortcut recorder, the general switches and the about texts.
#include "support/recording_analytics.h"
#include "support/recording_url_opener.h"
#include "uikit/links/links_fixture.h"

#include "TessalineKit/account/router.h"
#include "TessalineKit/container/service_addresses.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"
#include "TessalineUIKit/settings/about_settings_model.h"
#include "TessalineUIKit/settings/auto_short_settings_model.h"
#include "TessalineUIKit/settings/general_settings_model.h"
#include "TessalineUIKit/settings/hotkey_recorder_model.h"
#include "TessalineUIKit/settings/list_editing_model.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/hotkeys/hotkey_store.h"
#include "platform/hotkeys/memory_global_hotkeys.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using platform::HotkeyStore;
using platform::MemoryDefaultsSuite;
using platform::MemoryGlobalHotkeys;
using RecordingStepKind = ui::RecordingStep::Kind;


// The host list: each step edits one row, then the rows on screen and the
// stored list are checked.
struct ListStep {
    // Printed when a check of this step fails, since the loop itself would not show which step it
    // was.
    const char *what;
    // Index into the rows as the step before left them, not into the list the test began with.
    int row;
    // Passed to the model as typed, with spaces and tabs left in.
    QString value;
    // The full list on screen afterwards, with the empty last row included.
    QStringList rows;
    // What the defaults hold afterwards: blank rows gone, the others trimmed, in the same order as
    // on screen.
    QStringList stored;
};

// One model lives through the whole test, so each step starts from the rows and stored hosts of
// the step before. Adding, removing or moving a step changes what the later ones must expect.
TEST(ListEditingModel, KeepsOneEmptyRowAtTheEndAndStoresTheTrimmedNonBlankHosts) {
    MemoryDefaultsSuite defaults;
    defaults.setStringList("autoShortBlacklist", {"a.com", "b.com"});
    int reloads = 0;
    // The callback stands in for the shortener's reload; counting its calls shows how often the
    // model saved.
    ui::ListEditingModel model("autoShortBlacklist", defaults, [&] { ++reloads; });
    // The tester follows the model's signals and checks them against its contents at every change.
    // In Fatal mode a row inserted or removed without the right signals ends the program at once
    // instead of failing one check.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto rows = [&] {
        QStringList out;
        for (const ui::ListEntry &entry : model.list()) out << entry.value;
        return out;
    };
    // Two stored hosts give three rows, because the empty row to type into exists on screen only.
    EXPECT_EQ(rows(), (QStringList{"a.com", "b.com", ""}));
    EXPECT_EQ(reloads, 0) << "reading writes nothing";

    // A cleared row goes away only at the end of the list. Clearing row 1 of "a.com", "b.com", ""
    // leaves two blanks at the end, which shrink to one. Clearing row 0 while hosts follow keeps
    // the blank in place, so the rows below do not move up under the user; only the stored list
    // loses it.
    const QList<ListStep> steps{
        {"clearing the second host drops the trailing row", 1, "", {"a.com", ""}, {"a.com"}},
        {"clearing the first leaves one empty row", 0, "", {""}, {}},
        {"typing into the last row adds a row", 0, "c.com", {"c.com", ""}, {"c.com"}},
        {"spaces only add a row but are not stored", 1, "   ", {"c.com", "   ", ""}, {"c.com"}},
        {"a host typed with spaces is stored trimmed",
         2,
         " D.com\t",
         {"c.com", "   ", " D.com\t", ""},
         {"c.com", "D.com"}},
        {"duplicates are kept", 3, "c.com", {"c.com", "   ", " D.com\t", "c.com", ""}, {"c.com", "D.com", "c.com"}},
        {"a middle row cleared stays on screen", 0, "", {"", "   ", " D.com\t", "c.com", ""}, {"D.com", "c.com"}},
    };
    for (const ListStep &step : steps) {
        // Taken anew for each step, so a save too many or too few is reported at its own step and
        // not again at all the later ones.
        const int before = reloads;
        model.setValue(step.row, step.value);
        EXPECT_EQ(rows(), step.rows) << step.what;
        EXPECT_EQ(defaults.stringList("autoShortBlacklist"), step.stored) << step.what;
        EXPECT_EQ(reloads, before + 1) << step.what << ": every save reloads the shortener";
    }

    // Rows ids stay with their rows while others come and go.
    const QUuid first = model.list().first().id;
    // Row 4 is the empty last one of the five rows left by the steps, so this edit adds a sixth.
    // The first row is blank by now, and its id must survive both the save and the insertion.
    model.setValue(4, "e.com");
    EXPECT_EQ(model.list().first().id, first);
}

// A number under the list's key must not stop the editor from opening: it shows the same single
// empty row as an empty list does.
TEST(ListEditingModel, AStoredListOfAnotherKindReadsAsEmpty) {
    MemoryDefaultsSuite defaults;
    defaults.setObject("autoShortWhitelist", qint64(3));
    ui::ListEditingModel model("autoShortWhitelist", defaults, {});
    // ASSERT rather than EXPECT, because the next line calls first(), which needs at least one
    // element.
    ASSERT_EQ(model.list().size(), 1);
    EXPECT_TRUE(model.list().first().value.isEmpty());
}

// Each test gets a fresh instance, and with it empty defaults and a reload count of zero.
class AutoShortSettings : public ::testing::Test {
protected:
    // The analytics adapter is registered on the class and not on an object, so it would outlast
    // the test. The destructor also runs when a failed ASSERT leaves a test early.
    ~AutoShortSettings() override { Analytics::resetForTesting(); }
    MemoryDefaultsSuite defaults;
    int reloads = 0;
};

TEST_F(AutoShortSettings, FreshSettingsAreOffWithTheBlockListAndEachSwitchStoresAndReloads) {
    // Held by the test as well as registered, so that the recorded events can be read back below.
    auto analytics = std::make_shared<tessa::test::RecordingAnalytics>();
    Analytics::registerAdapter(analytics);
    ui::AutoShortSettingsModel model(defaults, [this] { ++reloads; });
    EXPECT_FALSE(model.autoShortEnabled());
    EXPECT_FALSE(model.autoShortIgnoreRootDomain());
    EXPECT_FALSE(model.whitelistRule());
    EXPECT_EQ(model.listModel()->key(), "autoShortBlacklist");
    // The one entry is the empty row; no host is stored yet.
    EXPECT_EQ(model.listModel()->list().size(), 1);

    model.setAutoShortEnabled(true);
    EXPECT_TRUE(defaults.boolValue("autoShortIsActive"));
    EXPECT_EQ(reloads, 1);
    model.setAutoShortEnabled(false);
    // Turning the switch off is an event too, with the new state as its parameter.
    EXPECT_EQ(analytics->described,
              (QStringList{"auto_short_enabled {enabled=true}", "auto_short_enabled {enabled=false}"}));
    model.setAutoShortIgnoreRootDomain(true);
    EXPECT_TRUE(defaults.boolValue("autoShortIgnoreRootDomain"));
    // On, off and the root domain switch make three stores, and each one reloads once.
    EXPECT_EQ(reloads, 3);
    EXPECT_EQ(analytics->described.size(), 2) << "only the main switch is counted";
}

TEST_F(AutoShortSettings, TheRuleSwitchShowsTheOtherRulesOwnList) {
    defaults.setStringList("autoShortWhitelist", {"allowed.com"});
    defaults.setStringList("autoShortBlacklist", {"blocked.com"});
    defaults.setString("autoShortRule", "SomethingElse");
    ui::AutoShortSettingsModel model(defaults, [this] { ++reloads; });
    EXPECT_FALSE(model.whitelistRule()) << "an unknown rule reads as the block list";
    // Created after the model, so only changes made by the switch calls below are counted.
    QSignalSpy listChanged(&model, &ui::AutoShortSettingsModel::listModelChanged);

    model.setWhitelistRule(true);
    EXPECT_EQ(defaults.string("autoShortRule"), "AutoShortRuleWhilelist");
    EXPECT_EQ(reloads, 1);
    ASSERT_EQ(listChanged.size(), 1);
    // The list model is asked for again after each switch and no pointer is kept across one, since
    // the rule decides which list is returned.
    EXPECT_EQ(model.listModel()->key(), "autoShortWhitelist");
    EXPECT_EQ(model.listModel()->list().first().value, "allowed.com");
    model.setWhitelistRule(true);
    EXPECT_EQ(listChanged.size(), 1) << "the same rule keeps its list";
    model.setWhitelistRule(false);
    EXPECT_EQ(defaults.string("autoShortRule"), "AutoShortRuleBlacklist");
    // Both lists keep their hosts while the other one is shown; changing the rule writes only the
    // rule.
    EXPECT_EQ(model.listModel()->list().first().value, "blocked.com");
}

TEST_F(AutoShortSettings, AWriteFromElsewhereIsShown) {
    ui::AutoShortSettingsModel model(defaults, {});
    QSignalSpy enabled(&model, &ui::AutoShortSettingsModel::autoShortEnabledChanged);
    // Written straight to the defaults, past the model's setters. The single signal therefore
    // shows that the model watches the store and does not merely announce its own changes.
    defaults.setBool("autoShortIsActive", true);  // the toggle hotkey
    EXPECT_EQ(enabled.size(), 1);
    EXPECT_TRUE(model.autoShortEnabled());
}

// Checks the decision as a plain function of key and modifiers, with no recorder and no state
// between the cases.
TEST(RecordingStep, WhatEachKeyPressMeans) {
    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        RecordingStepKind kind;
        // Empty for every kind but accept, the only one that yields a combination.
        QKeySequence sequence;
    };
    // The same key can mean different things: plain Escape cancels and plain Backspace clears, but
    // with Ctrl or Alt they are combinations like any other. Shift alone is not enough for a
    // letter, as Shift+Y is ordinary typing. The keypad flag is dropped, so Ctrl with the keypad's
    // 5 gives "Ctrl+5". Qt reports Shift+Tab as Key_Backtab, which is turned back into Tab with
    // Shift kept.
    const QList<Case> cases{
        {Qt::Key_Control, Qt::ControlModifier, RecordingStepKind::wait, {}},
        {Qt::Key_Alt, ctrlAlt, RecordingStepKind::wait, {}},
        {Qt::Key_Shift, Qt::ShiftModifier, RecordingStepKind::wait, {}},
        {Qt::Key_Escape, Qt::NoModifier, RecordingStepKind::cancel, {}},
        {Qt::Key_Backspace, Qt::NoModifier, RecordingStepKind::clear, {}},
        {Qt::Key_Delete, Qt::NoModifier, RecordingStepKind::clear, {}},
        {Qt::Key_Y, Qt::NoModifier, RecordingStepKind::needsModifier, {}},
        {Qt::Key_Y, Qt::ShiftModifier, RecordingStepKind::needsModifier, {}},
        {Qt::Key_Y, ctrlAlt, RecordingStepKind::accept, QKeySequence("Ctrl+Alt+Y")},
        {Qt::Key_Escape, Qt::ControlModifier, RecordingStepKind::accept, QKeySequence("Ctrl+Esc")},
        {Qt::Key_Backspace, Qt::AltModifier, RecordingStepKind::accept, QKeySequence("Alt+Backspace")},
        {Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier, RecordingStepKind::accept, QKeySequence("Meta+Shift+K")},
        {Qt::Key_5, Qt::ControlModifier | Qt::KeypadModifier, RecordingStepKind::accept, QKeySequence("Ctrl+5")},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, RecordingStepKind::accept,
         QKeySequence("Ctrl+Shift+Tab")},
    };
    for (const Case &c : cases) {
        const ui::RecordingStep step = ui::recordingStep(c.key, int(c.modifiers));
        // The message names the key without its modifiers, so the cases for Key_Y look alike in a
        // failure; the expected and actual kinds tell them apart.
        EXPECT_EQ(step.kind, c.kind) << QKeySequence(c.key).toString().toStdString();
        EXPECT_EQ(step.sequence, c.sequence) << QKeySequence(c.key).toString().toStdString();
    }
}

// The keys that work on a recorder which has focus but is not recording: Return or Enter to press
// it, Backspace or Delete to clear it, everything else left alone.
TEST(RecordingStep, WhatEachKeyPressMeansToARecorderNotListening) {
    using Idle = ui::IdleKey;
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        Idle kind;
    };
    // The keypad's Enter always carries KeypadModifier, so that flag must not count as a modifier
    // here, while Ctrl or Shift makes the same keys be ignored.
    const QList<Case> cases{
        {Qt::Key_Return, Qt::NoModifier, Idle::press},
        {Qt::Key_Enter, Qt::KeypadModifier, Idle::press},
        {Qt::Key_Backspace, Qt::NoModifier, Idle::clear},
        {Qt::Key_Delete, Qt::NoModifier, Idle::clear},
        {Qt::Key_Return, Qt::ControlModifier, Idle::ignore},
        {Qt::Key_Delete, Qt::ShiftModifier, Idle::ignore},
        // Space is the button's own; Tab and Escape belong to the window.
        {Qt::Key_Space, Qt::NoModifier, Idle::ignore},
        {Qt::Key_Tab, Qt::NoModifier, Idle::ignore},
        {Qt::Key_Escape, Qt::NoModifier, Idle::ignore},
        {Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier, Idle::ignore},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ui::idleKey(c.key, int(c.modifiers)), c.kind) << QKeySequence(c.key).toString().toStdString();
}

// The members build on one another: the store refers to the defaults, the model to the hotkeys and
// the store, and the recorders come from the model. C++ initializes them in the order they are
// declared, so that order must stay.
class Recorder : public ::testing::Test {
protected:
    // Sends one key press written as text and returns whether the recorder took it. Only the first
    // combination of the sequence is used, and no release follows; tests that need one call
    // keyReleased themselves.
    bool press(ui::HotkeyRecorderModel *recorder, const char *sequence) {
        const QKeyCombination combination = QKeySequence(QString::fromLatin1(sequence))[0];
        return recorder->keyPressed(combination.key(), int(combination.keyboardModifiers()));
    }
    MemoryDefaultsSuite defaults;
    MemoryGlobalHotkeys hotkeys;
    HotkeyStore store{defaults};
    ui::HotkeysSettingsModel model{hotkeys, store};
    ui::HotkeyRecorderModel *quickShort = model.recorder(platform::quickShortHotkey);
    ui::HotkeyRecorderModel *openPopUp = model.recorder(platform::openPopUpHotkey);
};

TEST_F(Recorder, ARecordedCombinationIsStoredByNameAndWorksAtOnce) {
    ASSERT_EQ(model.recorders().size(), 3);
    for (ui::HotkeyRecorderModel *recorder : model.recorders()) EXPECT_TRUE(recorder->shortcutText().isEmpty());
    // Gives another hotkey a live grab, so the test can see it dropped during recording and taken
    // back afterwards.
    store.record(hotkeys, platform::openPopUpHotkey, QKeySequence("Ctrl+Alt+O"));
    int pressed = 0;
    // The handler is attached before the hotkey has any combination. It must still fire once one
    // is recorded, without being attached again.
    hotkeys.onKeyDown(platform::quickShortHotkey, &model, [&] { ++pressed; });

    quickShort->startRecording();
    EXPECT_TRUE(quickShort->isRecording());
    EXPECT_TRUE(hotkeys.isSuspended());
    EXPECT_TRUE(hotkeys.grabbed().isEmpty()) << "the window gets every combination while recording";
    // A modifier alone is taken but settles nothing; the recorder waits for the key that goes with
    // it.
    EXPECT_TRUE(press(quickShort, "Ctrl"));
    EXPECT_TRUE(quickShort->isRecording());
    EXPECT_TRUE(press(quickShort, "Ctrl+Alt+Y"));

    EXPECT_FALSE(quickShort->isRecording());
    EXPECT_FALSE(hotkeys.isSuspended());
    EXPECT_EQ(defaults.string("hotkeys.quick-short"), "Ctrl+Alt+Y");
    EXPECT_EQ(quickShort->shortcut(), QKeySequence("Ctrl+Alt+Y"));
    // Ctrl+Alt+O comes back and Ctrl+Alt+Y is new, which makes two.
    EXPECT_EQ(hotkeys.grabbed().size(), 2) << "the other hotkey is grabbed again";
    hotkeys.press(QKeySequence("Ctrl+Alt+Y"));
    EXPECT_EQ(pressed, 1);
}

// Three refusals in a row: a combination held by another program, one used by another hotkey of
// this app, and a key without a modifier. The first two leave the earlier Ctrl+Alt+Q in place.
TEST_F(Recorder, ACombinationHeldElsewhereIsRefusedWithAMessageAndTheOldOneStays) {
    store.record(hotkeys, platform::quickShortHotkey, QKeySequence("Ctrl+Alt+Q"));
    store.record(hotkeys, platform::openPopUpHotkey, QKeySequence("Ctrl+Alt+O"));
    hotkeys.setTakenByOtherProgram(QKeySequence("Ctrl+Alt+T"));

    quickShort->startRecording();
    press(quickShort, "Ctrl+Alt+T");
    EXPECT_EQ(quickShort->errorMessage(),
              localizedFormat("settings.hotkeys.error.taken",
                              {QKeySequence("Ctrl+Alt+T").toString(QKeySequence::NativeText)}));
    EXPECT_EQ(defaults.string("hotkeys.quick-short"), "Ctrl+Alt+Q");
    // The live registration is checked besides the stored text, since a failed attempt could
    // restore one and lose the other.
    EXPECT_EQ(hotkeys.hotkey(platform::quickShortHotkey), QKeySequence("Ctrl+Alt+Q"));

    quickShort->startRecording();
    EXPECT_TRUE(quickShort->errorMessage().isEmpty()) << "a new try starts clean";
    // Ctrl+Alt+O belongs to the app's own pop-up hotkey, so the message speaks of a duplicate and
    // not of another program.
    press(quickShort, "Ctrl+Alt+O");
    EXPECT_EQ(quickShort->errorMessage(),
              localizedFormat("settings.hotkeys.error.duplicate",
                              {QKeySequence("Ctrl+Alt+O").toString(QKeySequence::NativeText)}));
    EXPECT_EQ(defaults.string("hotkeys.quick-short"), "Ctrl+Alt+Q");

    quickShort->startRecording();
    press(quickShort, "Y");
    EXPECT_TRUE(quickShort->isRecording()) << "a plain key asks for a modifier and keeps listening";
    EXPECT_EQ(quickShort->errorMessage(), localized("settings.hotkeys.error.needs-modifier"));
    // Recording goes on after this refusal, so the global hotkeys must stay suspended.
    EXPECT_TRUE(hotkeys.isSuspended());
}

TEST_F(Recorder, EscapeKeepsBackspaceClearsAndOnlyOneRecorderListens) {
    store.record(hotkeys, platform::quickShortHotkey, QKeySequence("Ctrl+Alt+Q"));
    quickShort->startRecording();
    // Starting a second recorder ends the first. The hotkeys must stay suspended through the
    // handover, although one recorder has just stopped.
    openPopUp->startRecording();
    EXPECT_FALSE(quickShort->isRecording());
    EXPECT_TRUE(openPopUp->isRecording());
    EXPECT_TRUE(hotkeys.isSuspended());
    press(openPopUp, "Esc");
    EXPECT_FALSE(openPopUp->isRecording());
    EXPECT_FALSE(hotkeys.isSuspended());
    // False tells the caller that the key was not used, so it can go on to whoever else wants it.
    EXPECT_FALSE(press(openPopUp, "Ctrl+Alt+P")) << "not listening";

    quickShort->startRecording();
    press(quickShort, "Backspace");
    EXPECT_FALSE(quickShort->isRecording());
    EXPECT_FALSE(defaults.contains("hotkeys.quick-short"));
    // The cleared hotkey was the only one recorded, so nothing is left to grab.
    EXPECT_TRUE(hotkeys.grabbed().isEmpty());

    openPopUp->startRecording();
    // Cancels through the model, without the caller knowing which recorder is listening.
    model.cancelRecording();
    EXPECT_FALSE(openPopUp->isRecording());
    EXPECT_FALSE(hotkeys.isSuspended());
}

TEST_F(Recorder, ReturnStartsListeningOnItsReleaseAndDeleteClearsWhileNotListening) {
    store.record(hotkeys, platform::quickShortHotkey, QKeySequence("Ctrl+Alt+Q"));
    // The recorder must remember that Return went down on it; a release on its own means the press
    // happened somewhere else.
    EXPECT_FALSE(quickShort->keyReleased(Qt::Key_Return, 0)) << "a release without its press";
    EXPECT_FALSE(quickShort->isRecording());
    // The press is taken but only prepares the start; listening begins with the release.
    EXPECT_TRUE(press(quickShort, "Return"));
    EXPECT_FALSE(quickShort->isRecording());
    EXPECT_TRUE(quickShort->keyReleased(Qt::Key_Return, 0));
    EXPECT_TRUE(quickShort->isRecording());
    EXPECT_TRUE(quickShort->errorMessage().isEmpty());

    // Ctrl+Return recorded: its release does not start listening again.
    EXPECT_TRUE(press(quickShort, "Ctrl+Return"));
    EXPECT_FALSE(quickShort->isRecording());
    // The press that belongs to this release was used up as part of the recorded combination. Were
    // it treated as a button press, recording Ctrl+Return would open the recorder again at once.
    EXPECT_FALSE(quickShort->keyReleased(Qt::Key_Return, 0));
    EXPECT_FALSE(quickShort->isRecording());
    EXPECT_EQ(defaults.string("hotkeys.quick-short"), "Ctrl+Return");

    // Clears the stored combination directly, with no recording started or ended.
    EXPECT_TRUE(press(quickShort, "Del"));
    EXPECT_FALSE(defaults.contains("hotkeys.quick-short"));
    EXPECT_FALSE(quickShort->isRecording());
    EXPECT_FALSE(press(quickShort, "Ctrl+Alt+P")) << "not listening";
}

TEST_F(Recorder, AHotkeyAnotherProgramTookWhileRecordingIsReported) {
    store.record(hotkeys, platform::openPopUpHotkey, QKeySequence("Ctrl+Alt+O"));
    quickShort->startRecording();
    // Possible only because recording has let go of the app's own grabs.
    hotkeys.setTakenByOtherProgram(QKeySequence("Ctrl+Alt+O"));
    // Ending the recording grabs the hotkeys again, and Ctrl+Alt+O is now refused. The error
    // appears on the pop-up's recorder, whose hotkey was lost, and not on the one that was
    // recording.
    quickShort->cancelRecording();
    EXPECT_FALSE(openPopUp->errorMessage().isEmpty());
    EXPECT_TRUE(hotkeys.grabbed().isEmpty());
}

// What a start could not register shows as none, with why beside it; the
// stored combination stays for the next start.
TEST_F(Recorder, AStoredCombinationRefusedAtTheStartShowsAsNoneWithTheRefusal) {
    // Only stores the combination; registering it is left to registerAll below, as when the app
    // starts with a saved setting.
    store.setShortcut(platform::quickShortHotkey, QKeySequence("Ctrl+Alt+T"));
    hotkeys.setTakenByOtherProgram(QKeySequence("Ctrl+Alt+T"));
    // One combination is stored and another program holds it, so the result has one entry.
    EXPECT_EQ(store.registerAll(hotkeys).size(), 1);
    // The text follows what is registered and not what is stored; the two differ here.
    EXPECT_TRUE(quickShort->shortcutText().isEmpty());
    EXPECT_EQ(quickShort->errorMessage(),
              localizedFormat("settings.hotkeys.error.taken",
                              {QKeySequence("Ctrl+Alt+T").toString(QKeySequence::NativeText)}));
    EXPECT_EQ(defaults.string("hotkeys.quick-short"), "Ctrl+Alt+T");

    // Starts recording by keyboard: Return pressed, then released.
    press(quickShort, "Return");
    quickShort->keyReleased(Qt::Key_Return, 0);
    press(quickShort, "Ctrl+Alt+Y");
    EXPECT_EQ(quickShort->shortcutText(), QKeySequence("Ctrl+Alt+Y").toString(QKeySequence::NativeText));
    EXPECT_TRUE(quickShort->errorMessage().isEmpty()) << "a combination taken since ends the refusal";
}

// Without global hotkeys a combination can still be pressed into the recorder, but it ends in a
// message and nothing is stored.
TEST_F(Recorder, WhereTheSessionHasNoHotkeysRecordingSaysSo) {
    hotkeys.setAvailable(false);
    EXPECT_FALSE(model.isAvailable());
    quickShort->startRecording();
    press(quickShort, "Ctrl+Alt+Y");
    EXPECT_EQ(quickShort->errorMessage(), localized("hotkeys.unavailable"));
    EXPECT_FALSE(defaults.contains("hotkeys.quick-short"));
}

TEST_F(Recorder, WhereTheDesktopGrantsTheKeysItShowsWhatTheDesktopReportedNotWhatWasRecorded) {
    // Set before recording, so the combination is recorded along the portal route, where the
    // desktop has the last word on the key.
    hotkeys.setRoute(platform::HotkeyRoute::portal);
    store.record(hotkeys, platform::quickShortHotkey, QKeySequence("Ctrl+Alt+K"));
    QSignalSpy changes(quickShort, &ui::HotkeyRecorderModel::shortcutChanged);
    const auto native = [](const char *keys) { return QKeySequence(keys).toString(QKeySequence::NativeText); };
    const struct {
        const char *name;
        // The text the desktop gives for the key it granted. The last case holds an empty string,
        // which is a report of no key and not a missing report.
        std::optional<QString> reported;
        QString shown;
    } cases[] = {
        {"granted as asked", native("Ctrl+Alt+K"), native("Ctrl+Alt+K")},
        {"another key granted", native("Ctrl+Alt+J"), native("Ctrl+Alt+J")},
        {"none granted yet", QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The check below asks for more signals than before and not for an exact number, so a
        // report may be announced more than once.
        const qsizetype before = changes.count();
        hotkeys.setTrigger(platform::quickShortHotkey, c.reported);
        EXPECT_GT(changes.count(), before) << "the recorder hears of it";
        EXPECT_EQ(quickShort->shortcutText(), c.shown);
    }
    // After a report of Ctrl+Alt+J and one of no key, the defaults still hold Ctrl+Alt+K: reports
    // change what is shown, never what is stored.
    EXPECT_EQ(defaults.string("hotkeys.quick-short"), "Ctrl+Alt+K") << "the recorded key stays the wish";
}

TEST_F(Recorder, ThePaneSaysWhichRouteTheHotkeysTakeAndFollowsAChange) {
    QSignalSpy changes(&model, &ui::HotkeysSettingsModel::routeChanged);
    const struct {
        platform::HotkeyRoute route;
        const char *key;
    } cases[] = {
        {platform::HotkeyRoute::kglobalaccel, "hotkeys.route.kglobalaccel"},
        {platform::HotkeyRoute::portal, "hotkeys.route.portal"},
        {platform::HotkeyRoute::x11, "hotkeys.route.x11"},
        {platform::HotkeyRoute::none, "hotkeys.route.none"},
    };
    // The text is read again after each change, so it must be worked out from the current route
    // and not kept from the model's construction.
    for (const auto &c : cases) {
        hotkeys.setRoute(c.route);
        EXPECT_EQ(model.routeText(), localized(c.key)) << c.key;
    }
    // One signal for each of the four settings, the first included.
    EXPECT_EQ(changes.count(), 4);
}

TEST(HotkeysPane, WhereTheDesktopBindsTheKeysEachHotkeyGivesItsCommandToCopy) {
    LinksFixture f;
    // The container is shared by the whole process, so the earlier one is kept and put back at the
    // end. Checks in between should be EXPECT: a failed ASSERT would return early and leave the
    // services pointing at a fixture that is gone.
    DependencyContainer *previous = ui::AppServices::setContainer(&f.container);
    MemoryDefaultsSuite defaults;
    MemoryGlobalHotkeys hotkeys;
    hotkeys.setAvailable(false);
    // The application id becomes part of each command, so it is set before the commands are read.
    hotkeys.setApplicationId("example.tessaline.TessaLine");
    HotkeyStore store{defaults};
    ui::HotkeysSettingsModel model{hotkeys, store};
    EXPECT_FALSE(model.isAvailable());
    EXPECT_EQ(model.routeText(), localized("hotkeys.route.none"));
    const struct {
        QString name;
        const char *command;
    } cases[] = {
        {platform::quickShortHotkey, "gapplication action example.tessaline.TessaLine quick-short"},
        {platform::openPopUpHotkey, "gapplication action example.tessaline.TessaLine open-pop-up"},
        {platform::toggleAutoShortHotkey, "gapplication action example.tessaline.TessaLine toggle-auto-short"},
    };
    for (const auto &c : cases) {
        ui::HotkeyRecorderModel *recorder = model.recorder(c.name);
        EXPECT_EQ(recorder->command(), c.command);
        // The clipboard is overwritten in each round, so the check after it shows that every
        // recorder copies its own command.
        recorder->copyCommand();
        EXPECT_EQ(f.clipboard.text(), c.command);
    }
    ui::AppServices::setContainer(previous);
}

// The app's launch-at-login switch object, as the model sees it.
class FakeLaunchAtLogin : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)
public:
    bool isEnabled() const { return enabled; }
    // Signals even when the change is refused or alters nothing, so that a listener reads the real
    // state again and a switch on screen can fall back.
    void setEnabled(bool on) {
        if (!refuse) enabled = on;
        emit isEnabledChanged();
    }
    bool enabled = false;
    // While set, setEnabled leaves the state as it is, like a system that turns the change down.
    bool refuse = false;
signals:
    // Because this class with Q_OBJECT is defined in a .cpp file, the .moc include at the end of
    // the file is needed to link its signal and meta-object.
    void isEnabledChanged();
};

TEST(GeneralSettingsModel, RightClickShorteningIsStoredAndLaunchAtLoginIsTheLoginItems) {
    MemoryDefaultsSuite defaults;
    FakeLaunchAtLogin launchAtLogin;
    // The switch object is declared before the model that points to it, so it is destroyed after
    // it.
    ui::GeneralSettingsModel model(defaults, &launchAtLogin);
    EXPECT_FALSE(model.rightClickToShorten());
    model.setRightClickToShorten(true);
    EXPECT_EQ(defaults.object("rightClickToShorten"), QVariant(true));

    QSignalSpy changed(&model, &ui::GeneralSettingsModel::launchAtLoginChanged);
    EXPECT_FALSE(model.launchAtLogin());
    model.setLaunchAtLogin(true);
    EXPECT_TRUE(launchAtLogin.enabled);
    EXPECT_TRUE(model.launchAtLogin());
    launchAtLogin.refuse = true;
    model.setLaunchAtLogin(false);
    // The model keeps no copy of the wish: it was asked for false, the item stayed on, and true is
    // what it reports.
    EXPECT_TRUE(model.launchAtLogin()) << "a refused change shows what the item says";
    launchAtLogin.refuse = false;
    // Changed on the object itself and not through the model, which must still show it.
    launchAtLogin.setEnabled(false);  // another switch
    EXPECT_FALSE(model.launchAtLogin());
    // The fake signals three times: switched on, refused, and switched off from outside. More
    // signals from the model are allowed.
    EXPECT_GE(changed.size(), 3);
}

TEST(AboutSettingsModel, VersionCopyrightYearAndThePagesItOpens) {
    ui::AboutSettingsModel model("5.0.1", [] { return QDate(2031, 1, 1); });
    EXPECT_EQ(model.versionText(), localizedFormat("settings.version", {"5.0.1"}));
    // The line above would also pass if the translated text had no place for the version, as both
    // sides would lack it; this one would not.
    EXPECT_TRUE(model.versionText().contains("5.0.1"));
    EXPECT_TRUE(model.copyrightText().contains("2031"));
    // Read by property name, as QML does. A misspelled or missing property gives an invalid
    // QVariant and so an empty URL, which fails the comparison.
    EXPECT_EQ(model.property("websiteAddress").toUrl(), ServiceAddresses::website.url());
    EXPECT_EQ(model.property("feedbackAddress").toUrl(), WebAddresses::feedbackURL());
}

}  // namespace
}  // namespace tessa::test

#include "settings_models_test.moc"

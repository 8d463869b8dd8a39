#include "platform/hotkeys/memory_global_hotkeys.h"
#include "platform/hotkeys/x11_global_hotkeys.h"

#include <QGuiApplication>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

using tessa::platform::GlobalHotkeys;
using tessa::platform::HotkeyError;
using tessa::platform::MemoryGlobalHotkeys;
using tessa::platform::openPopUpHotkey;
using tessa::platform::quickShortHotkey;
using tessa::platform::toggleAutoShortHotkey;
using tessa::platform::X11GlobalHotkeys;

namespace {

QKeySequence keys(const char *text) { return QKeySequence::fromString(QString::fromLatin1(text)); }

HotkeyError::Kind failureOf(GlobalHotkeys &hotkeys, const QString &name, const QKeySequence &sequence) {
    try {
        hotkeys.registerHotkey(name, sequence);
    } catch (const HotkeyError &error) {
        EXPECT_FALSE(QString::fromStdString(error.what()).isEmpty());
        return error.kind();
    }
    ADD_FAILURE() << "registering " << sequence.toString().toStdString() << " did not fail";
    return HotkeyError::Kind::UnsupportedKey;
}

TEST(GlobalHotkeys, SuspendedHotkeysAreGivenBackAndGrabbedAgainOnResume) {
    MemoryGlobalHotkeys hotkeys;
    int presses = 0;
    QObject context;
    hotkeys.onKeyDown(quickShortHotkey, &context, [&] { ++presses; });
    hotkeys.registerHotkey(quickShortHotkey, keys("Ctrl+Alt+K"));
    hotkeys.registerHotkey(openPopUpHotkey, keys("Ctrl+Alt+P"));

    hotkeys.suspend();
    hotkeys.suspend();  // once is enough
    EXPECT_TRUE(hotkeys.isSuspended());
    EXPECT_TRUE(hotkeys.grabbed().isEmpty());
    hotkeys.press(keys("Ctrl+Alt+K"));
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(hotkeys.hotkey(quickShortHotkey), keys("Ctrl+Alt+K")) << "the table stays";
    // Another program takes one meanwhile: it is dropped on resume.
    hotkeys.setTakenByOtherProgram(keys("Ctrl+Alt+P"));

    EXPECT_EQ(hotkeys.resume(), QStringList{openPopUpHotkey});
    EXPECT_FALSE(hotkeys.isSuspended());
    EXPECT_EQ(hotkeys.grabbed().size(), 1);
    EXPECT_TRUE(hotkeys.hotkey(openPopUpHotkey).isEmpty());
    hotkeys.press(keys("Ctrl+Alt+K"));
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(hotkeys.resume().isEmpty()) << "not suspended: nothing to do";
}

TEST(GlobalHotkeys, PressesReachTheHandlerOfTheirNameOnly) {
    MemoryGlobalHotkeys hotkeys;
    QStringList calls;
    QObject context;
    hotkeys.onKeyDown(quickShortHotkey, &context, [&] { calls << "quick"; });
    hotkeys.onKeyDown(toggleAutoShortHotkey, &context, [&] { calls << "toggle"; });

    hotkeys.registerHotkey(quickShortHotkey, keys("Ctrl+Alt+K"));
    hotkeys.registerHotkey(toggleAutoShortHotkey, keys("Ctrl+Alt+T"));
    EXPECT_EQ(hotkeys.hotkey(quickShortHotkey), keys("Ctrl+Alt+K"));
    EXPECT_TRUE(hotkeys.hotkey(openPopUpHotkey).isEmpty());

    hotkeys.press(keys("Ctrl+Alt+K"));
    hotkeys.press(keys("Ctrl+K"));
    hotkeys.press(keys("Ctrl+Alt+T"));
    EXPECT_EQ(calls, QStringList({"quick", "toggle"}));
}

TEST(GlobalHotkeys, ReplacingOrClearingACombinationGivesTheOldOneBack) {
    MemoryGlobalHotkeys hotkeys;
    hotkeys.registerHotkey(quickShortHotkey, keys("Ctrl+Alt+K"));
    hotkeys.registerHotkey(quickShortHotkey, keys("Ctrl+Alt+L"));
    EXPECT_EQ(hotkeys.grabbed(), QSet<QKeyCombination>({keys("Ctrl+Alt+L")[0]}));

    hotkeys.registerHotkey(quickShortHotkey, QKeySequence());
    EXPECT_TRUE(hotkeys.grabbed().isEmpty());
    EXPECT_TRUE(hotkeys.hotkey(quickShortHotkey).isEmpty());

    hotkeys.registerHotkey(quickShortHotkey, keys("Ctrl+Alt+K"));
    hotkeys.unregisterHotkey(quickShortHotkey);
    hotkeys.unregisterHotkey(quickShortHotkey);  // twice is harmless
    EXPECT_TRUE(hotkeys.grabbed().isEmpty());
}

TEST(GlobalHotkeys, ARefusedCombinationIsReportedAndTheEarlierOneStays) {
    MemoryGlobalHotkeys hotkeys;
    hotkeys.registerHotkey(quickShortHotkey, keys("Ctrl+Alt+K"));
    hotkeys.setTakenByOtherProgram(keys("Ctrl+Alt+P"));

    EXPECT_EQ(failureOf(hotkeys, quickShortHotkey, keys("Ctrl+Alt+P")), HotkeyError::Kind::Taken);
    EXPECT_EQ(failureOf(hotkeys, openPopUpHotkey, keys("Ctrl+Alt+K")), HotkeyError::Kind::Duplicate);
    EXPECT_EQ(failureOf(hotkeys, quickShortHotkey, keys("Ctrl+A, Ctrl+B")), HotkeyError::Kind::UnsupportedKey);

    EXPECT_EQ(hotkeys.hotkey(quickShortHotkey), keys("Ctrl+Alt+K"));
    EXPECT_TRUE(hotkeys.hotkey(openPopUpHotkey).isEmpty());
    EXPECT_EQ(hotkeys.grabbed(), QSet<QKeyCombination>({keys("Ctrl+Alt+K")[0]}));

    // Registering the combination a name already has again changes nothing.
    ASSERT_NO_THROW(hotkeys.registerHotkey(quickShortHotkey, keys("Ctrl+Alt+K")));
}

TEST(GlobalHotkeys, AHandlerEndsWithItsContext) {
    MemoryGlobalHotkeys hotkeys;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    hotkeys.onKeyDown(quickShortHotkey, context.get(), [&] { ++calls; });
    hotkeys.registerHotkey(quickShortHotkey, keys("Ctrl+Alt+K"));
    hotkeys.press(keys("Ctrl+Alt+K"));
    context.reset();
    hotkeys.press(keys("Ctrl+Alt+K"));
    EXPECT_EQ(calls, 1);
}

QStringList *capturedWarnings = nullptr;
void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type == QtWarningMsg && capturedWarnings) capturedWarnings->append(message);
}

TEST(X11GlobalHotkeys, WithoutX11EveryRegistrationFailsAndTheLogSaysSoOnce) {
    ASSERT_NE(QGuiApplication::platformName(), "xcb") << "unit tests run offscreen";
    QStringList warnings;
    capturedWarnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);

    X11GlobalHotkeys hotkeys;
    EXPECT_FALSE(hotkeys.isAvailable());
    EXPECT_EQ(failureOf(hotkeys, quickShortHotkey, keys("Ctrl+Alt+K")), HotkeyError::Kind::Unavailable);
    EXPECT_EQ(failureOf(hotkeys, openPopUpHotkey, keys("Ctrl+Alt+O")), HotkeyError::Kind::Unavailable);
    EXPECT_TRUE(hotkeys.hotkey(quickShortHotkey).isEmpty());

    qInstallMessageHandler(previous);
    capturedWarnings = nullptr;
    ASSERT_EQ(warnings.size(), 1) << warnings.join("\n").toStdString();
    EXPECT_TRUE(warnings.first().contains("Global hotkeys are unavailable")) << warnings.first().toStdString();
}

}  // namespace

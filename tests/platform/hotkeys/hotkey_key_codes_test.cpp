/*
 * Checks the translation between Qt key combinations and the two forms the desktop services use:
 * an integer for KGlobalAccel and a text trigger for the portal. The first table is compared
 * through the converters in both directions, so a change to one that is not matched in the other
 * fails its row. The second table gives the trigger reader other spellings it must accept and
 * texts it must refuse.
 */
#include "platform/hotkeys/hotkey_key_codes.h"

#include <QKeySequence>
#include <gtest/gtest.h>

using namespace tessa::platform;

namespace {

// A QKeySequence can hold several chords and only the first is returned, so each text must name a
// single one.
QKeyCombination combination(const char *text) {
    return QKeySequence::fromString(QString::fromUtf8(text), QKeySequence::PortableText)[0];
}

TEST(HotkeyKeyCodes, RecordedCombinationsAsKGlobalAccelKeysAndPortalTriggers) {
    const struct {
        const char *sequence;
        // One int holds the key code with the modifier bits set above it. For Ctrl+Alt+K,
        // 0x04000000 and 0x08000000 are combined with 0x4b to give 0x0c00004b.
        int kglobalaccel;
        const char *trigger;  // "" where a portal trigger cannot name the key
    } cases[] = {
        {"Ctrl+Alt+K", int(Qt::ControlModifier | Qt::AltModifier) | Qt::Key_K, "CTRL+ALT+k"},
        {"Ctrl+Shift+Z", int(Qt::ControlModifier | Qt::ShiftModifier) | Qt::Key_Z, "CTRL+SHIFT+z"},
        {"Meta+5", int(Qt::MetaModifier) | Qt::Key_5, "LOGO+5"},
        {"Alt+F12", int(Qt::AltModifier) | Qt::Key_F12, "ALT+F12"},
        {"Ctrl+Return", int(Qt::ControlModifier) | Qt::Key_Return, "CTRL+Return"},
        {"Ctrl+Space", int(Qt::ControlModifier) | Qt::Key_Space, "CTRL+space"},
        {"Ctrl+PgDown", int(Qt::ControlModifier) | Qt::Key_PageDown, "CTRL+Next"},
        {"Ctrl+Alt+Left", int(Qt::ControlModifier | Qt::AltModifier) | Qt::Key_Left, "CTRL+ALT+Left"},
        {"Ctrl+/", int(Qt::ControlModifier) | Qt::Key_Slash, "CTRL+slash"},
        {"Ctrl+`", int(Qt::ControlModifier) | Qt::Key_QuoteLeft, "CTRL+grave"},
        {"Ctrl+Alt+Shift+Meta+A",
         int(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier) | Qt::Key_A,
         "CTRL+ALT+SHIFT+LOGO+a"},
        {"Ctrl+Volume Up", int(Qt::ControlModifier) | Qt::Key_VolumeUp, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sequence);
        const QKeyCombination recorded = combination(c.sequence);
        EXPECT_EQ(kglobalaccelKey(recorded), c.kglobalaccel);
        EXPECT_EQ(fromKGlobalAccelKey(c.kglobalaccel), recorded);
        EXPECT_EQ(portalTrigger(recorded), QString::fromLatin1(c.trigger));
        // A row without a trigger skips the way back, as there is no text from which the
        // combination could be read.
        if (*c.trigger) {
            EXPECT_EQ(fromPortalTrigger(QString::fromLatin1(c.trigger)), recorded);
        }
    }
}

TEST(HotkeyKeyCodes, ReadsTriggersAsDesktopsWriteThemAndNothingElse) {
    const struct {
        const char *trigger;
        std::optional<const char *> sequence;
    } cases[] = {
        {"ctrl+alt+K", "Ctrl+Alt+K"},  // either case
        {"LOGO+Return", "Meta+Return"},
        {"NUM+CTRL+k", "Ctrl+K"},  // NumLock is no part of a chord
        {" CTRL+F1 ", "Ctrl+F1"},
        {"", std::nullopt},
        {"CTRL+", std::nullopt},
        {"HYPER+k", std::nullopt},
        {"CTRL+NoSuchKey", std::nullopt},
        {"CTRL+XF86AudioPlay", std::nullopt},  // a key no recorder takes
        {"Press Ctrl and K", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.trigger);
        const auto read = fromPortalTrigger(QString::fromLatin1(c.trigger));
        // This has to be an ASSERT: if a value were read where none is expected, the comparison
        // below would dereference an empty c.sequence.
        ASSERT_EQ(read.has_value(), c.sequence.has_value());
        if (read) {
            EXPECT_EQ(*read, combination(*c.sequence));
        }
    }
    EXPECT_EQ(fromKGlobalAccelKey(0), std::nullopt) << "the service's answer for a refused key";
}

}  // namespace

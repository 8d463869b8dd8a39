#include "platform/hotkeys/x11_key_mapping.h"

#include <QKeySequence>
#include <gtest/gtest.h>

#include <X11/keysym.h>

using tessa::platform::X11KeyGrab;
using tessa::platform::x11KeyGrab;

namespace {

struct MappingCase {
    const char *sequence;
    std::optional<X11KeyGrab> expected;
};

constexpr quint16 shift = 1, control = 4, alt = 8, super = 64;

TEST(X11KeyMapping, MapsLettersDigitsFunctionAndCommonKeysWithTheirModifiers) {
    const MappingCase cases[] = {
        {"Ctrl+Alt+K", X11KeyGrab{XK_k, control | alt}},
        {"Shift+A", X11KeyGrab{XK_a, shift}},  // the key, not the shifted symbol
        {"Ctrl+Shift+Z", X11KeyGrab{XK_z, control | shift}},
        {"Meta+5", X11KeyGrab{XK_5, super}},
        {"Ctrl+0", X11KeyGrab{XK_0, control}},
        {"F1", X11KeyGrab{XK_F1, 0}},
        {"Alt+F12", X11KeyGrab{XK_F12, alt}},
        {"Ctrl+Space", X11KeyGrab{XK_space, control}},
        {"Ctrl+Return", X11KeyGrab{XK_Return, control}},
        {"Ctrl+Esc", X11KeyGrab{XK_Escape, control}},
        {"Ctrl+PgDown", X11KeyGrab{XK_Next, control}},
        {"Ctrl+PgUp", X11KeyGrab{XK_Prior, control}},
        {"Ctrl+Alt+Left", X11KeyGrab{XK_Left, control | alt}},
        {"Ctrl+Del", X11KeyGrab{XK_Delete, control}},
        {"Print", X11KeyGrab{XK_Print, 0}},
        {"Ctrl+-", X11KeyGrab{XK_minus, control}},
        {"Ctrl+[", X11KeyGrab{XK_bracketleft, control}},
        {"Ctrl+/", X11KeyGrab{XK_slash, control}},
        {"Ctrl+`", X11KeyGrab{XK_grave, control}},
        {"Ctrl+\xc3\xa9", std::nullopt},  // é: no fixed key on every layout
        {"Ctrl+VolumeUp", std::nullopt},
    };
    for (const MappingCase &c : cases) {
        const QKeySequence sequence =
            QKeySequence::fromString(QString::fromUtf8(c.sequence), QKeySequence::PortableText);
        ASSERT_EQ(sequence.count(), 1) << c.sequence;
        const auto grab = x11KeyGrab(sequence[0]);
        ASSERT_EQ(grab.has_value(), c.expected.has_value()) << c.sequence;
        if (grab) {
            EXPECT_EQ(grab->keysym, c.expected->keysym) << c.sequence;
            EXPECT_EQ(grab->modifiers, c.expected->modifiers) << c.sequence;
        }
    }
}

TEST(X11KeyMapping, KeypadKeysAreNotTheMainKeys) {
    EXPECT_EQ(x11KeyGrab(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_5)), std::nullopt);
}

}  // namespace

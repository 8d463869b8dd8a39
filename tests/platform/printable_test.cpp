// Names and paths as the log and the screen show them.
#include "platform/text/printable.h"

#include <gtest/gtest.h>

using tessa::platform::printable;

namespace {

TEST(Printable, EscapesWhatWouldActOnATerminalOrALayoutAndNothingElse) {
    const struct {
        const char *name;
        QString text;
        QString shown;
    } cases[] = {
        {"a title escape and a new line", QString("a\x1b]0;title\x07\nb"), "a\\x1b]0;title\\x07\\nb"},
        {"tab, return, delete", QString("a\tb\rc\x7f"), "a\\tb\\rc\\x7f"},
        {"a C1 control (CSI)", QString("a") + QChar(0x9b) + "2J", "a\\u009b2J"},
        {"direction overrides and line separators",
         QString("a") + QChar(0x202e) + "b" + QChar(0x2028) + "c" + QChar(0x2066), "a\\u202eb\\u2028c\\u2066"},
        {"letters, spaces, quotes and emoji", QString::fromUtf8("Tessa Line/é 'x' \"y\" 😀"),
         QString::fromUtf8("Tessa Line/é 'x' \"y\" 😀")},
        {"a backslash stays, so escaping twice changes nothing more", "a\\x1b\\n", "a\\x1b\\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printable(c.text), c.shown);
        EXPECT_EQ(printable(printable(c.text)), c.shown);
    }
}

}  // namespace

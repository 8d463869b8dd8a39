#include "Tessa_Line/app_delegate.h"

#include <gtest/gtest.h>

using tessa::app::loggableIncoming;

namespace {

TEST(AppDelegate, LogsIncomingAddressesWithoutTheirSecrets) {
    const struct {
        const char *message;
        const char *logged;
    } cases[] = {
        {"tessa-line://bitly/?code=s3cret", "tessa-line://bitly/ (query and fragment left out)"},
        {"tessa-line://rebrandly#access_token=s3cret&code=c", "tessa-line://rebrandly (query and fragment left out)"},
        {"tessa-line://me:s3cret@host/path", "tessa-line://host/path"},
        {"tessa-line:///items/42", "tessa-line:///items/42"},
        {"s3cret words", "a message of 12 characters that is not an address"},
        // What would turn the line around or break it is escaped, as QUrl
        // encodes the ASCII controls.
        {"tessa-line://bitly/\u202egpj.exe?code=s3cret",
         "tessa-line://bitly/\\u202egpj.exe (query and fragment left out)"},
        {"tessa-line:///a\u200fb\u2066c\u2069d\u202ae", "tessa-line:///a\\u200fb\\u2066c\\u2069d\\u202ae"},
        {"tessa-line:///a\u0085b\u2028c", "tessa-line:///a\\u0085b\\u2028c"},
        {"tessa-line:///a%0Ab%1Bc", "tessa-line:///a%0Ab%1Bc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const QString logged = loggableIncoming(QString::fromUtf8(c.message));
        EXPECT_EQ(logged, QString::fromUtf8(c.logged));
        EXPECT_FALSE(logged.contains("s3cret"));
    }
}

}  // namespace

#include "TessalineKit/account/address_text.h"

#include <gtest/gtest.h>

using namespace tessa;

namespace {

TEST(AddressText, SplitsAndJoinsWithoutChangingText) {
    struct Case {
        QString text;
        QString scheme, host, path;
        std::optional<QString> query, fragment;
    } cases[] = {
        {"https://me:pw@WWW.Amazon.DE:8443/dp/X?q=a%2Bb&&k#frag", "https", "WWW.Amazon.DE", "/dp/X",
         QString("q=a%2Bb&&k"), QString("frag")},
        {"https://[::1]:80/p?", "https", "::1", "/p", QString(""), {}},
        {"tessa-line:///items/42", "tessa-line", "", "/items/42", {}, {}},
        {"mailto:a@b.c", "mailto", "", "a@b.c", {}, {}},
        {"code=abc&state=s", "", "", "code=abc&state=s", {}, {}},
        {"x#a?b#c", "", "", "x", {}, QString("a?b#c")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const address::Parts parts = address::split(c.text);
        EXPECT_EQ(parts.scheme, c.scheme);
        EXPECT_EQ(parts.host(), c.host);
        EXPECT_EQ(parts.path, c.path);
        EXPECT_EQ(parts.query, c.query);
        EXPECT_EQ(parts.fragment, c.fragment);
        EXPECT_EQ(parts.join(), c.text);
    }
}

TEST(AddressText, QueryItemsAndHosts) {
    const auto items = address::queryItems("a=1%262&b&=x&c=");
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].name(), "a");
    EXPECT_EQ(items[0].value(), "1&2");
    EXPECT_EQ(items[1].value(), std::nullopt);
    EXPECT_EQ(items[2].name(), "");
    EXPECT_EQ(items[3].value(), "");
    EXPECT_EQ(address::joinQuery(items), "a=1%262&b&=x&c=");
    EXPECT_TRUE(address::queryItems("").isEmpty());

    EXPECT_EQ(address::escapedUnreserved(QStringLiteral("a-._~ /?&=+%\u00e4")), "a-._~%20%2F%3F%26%3D%2B%25%C3%A4");
    EXPECT_EQ(address::escapedUnreserved(QString(QChar(0xD800))), std::nullopt);

    EXPECT_TRUE(address::hostIsWithin("amazon.de", "amazon.de"));
    EXPECT_TRUE(address::hostIsWithin("WWW.AMAZON.DE", "amazon.de"));
    EXPECT_FALSE(address::hostIsWithin("notamazon.de", "amazon.de"));
    EXPECT_FALSE(address::hostIsWithin("amazon.de.evil", "amazon.de"));
    EXPECT_FALSE(address::hostIsWithin("", "amazon.de"));
}

}  // namespace

#include "TessalineKit/model/url_helpers.h"

#include <gtest/gtest.h>

using namespace tessa;

namespace {

QString lone() { return QString(QChar(0xD800)); }

TEST(UrlHelpers, Encoders) {
    struct Case {
        QString text, query, component;
    } cases[] = {
        {"a b", "a%20b", "a b"},
        {"/x?y=1&z", "/x?y=1&z", "%2Fx%3Fy%3D1%26z"},
        {"!*'();:@&=+$,/?%#[]", "!*'();:@&=+$,/?%25%23%5B%5D",
         "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {"a\"<>\\^`{|}", "a%22%3C%3E%5C%5E%60%7B%7C%7D", "a\"<>\\^`{|}"},
        {"-._~", "-._~", "-._~"},
        {QStringLiteral("\u00e4"), "%C3%A4", QStringLiteral("\u00e4")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(urlQueryEncoded(c.text), c.query) << c.text.toStdString();
        EXPECT_EQ(urlEncodedString(c.text), c.component) << c.text.toStdString();
    }
    EXPECT_EQ(urlQueryEncoded(lone()), std::nullopt);
    EXPECT_EQ(urlEncodedString(lone()), std::nullopt);
}

TEST(UrlHelpers, Decoder) {
    EXPECT_EQ(urlDecodedString("a%20b%2Fc"), "a b/c");
    EXPECT_EQ(urlDecodedString("%C3%A4x"), QStringLiteral("\u00e4x"));
    EXPECT_EQ(urlDecodedString("plain"), "plain");
    EXPECT_EQ(urlDecodedString("100%"), std::nullopt);
    EXPECT_EQ(urlDecodedString("%2"), std::nullopt);
    EXPECT_EQ(urlDecodedString("%zz"), std::nullopt);
    EXPECT_EQ(urlDecodedString("%FF"), std::nullopt);  // not UTF-8
    EXPECT_EQ(urlDecodedString("%C3"), std::nullopt);
}

TEST(UrlHelpers, IsValidURL) {
    struct Case {
        const char *text;
        bool valid;
    } cases[] = {
        {"https://a.bc/x", true}, {"http://www.a.bc", true}, {"www.a.bc", true},
        {"a.bc", false},          {"HTTPS://a.bc", false},   {"https://a.bc x", false},
        {" https://a.bc", false}, {"https://wwwa", false},   {"https://a.b", false},
    };
    for (const auto &c : cases) EXPECT_EQ(isValidURL(c.text), c.valid) << c.text;
}

TEST(UrlHelpers, HostRule) {
    const QStringList hosts{"a.bc", "x.yz"};
    struct Case {
        const char *address;
        bool matches;
    } cases[] = {
        {"https://a.bc/p", true},        {"https://www.a.bc", true}, {"https://x.yz", true},
        {"https://A.BC/p", true},        {"https://WWW.X.YZ", true}, {"https://b.a.bc", false},
        {"https://www.www.a.bc", false}, {"mailto:a@b.c", false},    {"/relative/path", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(matchesHost(QUrl(c.address), hosts), c.matches) << c.address;
        EXPECT_EQ(matchesHost(QString::fromUtf8(c.address), hosts), c.matches) << c.address;
    }
    // Entries are matched without regard to case either.
    EXPECT_TRUE(matchesHost(QUrl("https://a.bc"), QStringList{"A.BC"}));
    // Only the entry gets the prefix.
    EXPECT_FALSE(matchesHost(QUrl("https://a.bc"), QStringList{"www.a.bc"}));
    EXPECT_FALSE(matchesHost(QUrl("https://a.bc"), QStringList{}));
    EXPECT_FALSE(matchesHost(QString(), hosts));
    EXPECT_FALSE(matchesHost(QStringLiteral("http://a b.c/"), hosts));
}

TEST(UrlHelpers, HttpForm) {
    struct Case {
        const char *address;
        std::optional<QString> http;
    } cases[] = {
        {"https://a.bc/x", "https://a.bc/x"},
        {"http://a.bc", "http://a.bc"},
        {"a.bc/x", "http://a.bc/x"},
        {"www.a.bc", "http://www.a.bc"},
        {"a.bc:8080/x", "http://a.bc:8080/x"},
        {"HTTPS://A.BC/x", "https://a.bc/x"},  // an upper-case scheme is still a scheme
        // One slash after the scheme, read as browsers do.
        {"http:/a.bc/x", "http://a.bc/x"},
        {"Https:/a.bc", "https://a.bc"},
        {"file:///etc/passwd", std::nullopt},
        {"FILE:///etc/passwd", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto http = httpURL(QUrl(QString::fromUtf8(c.address), QUrl::StrictMode));
        if (!c.http) {
            EXPECT_EQ(http, std::nullopt) << c.address;
        } else {
            ASSERT_TRUE(http) << c.address;
            EXPECT_EQ(QString::fromUtf8(http->toEncoded()), *c.http) << c.address;
        }
    }
}

TEST(UrlHelpers, HostURLAndDisplayForms) {
    EXPECT_EQ(hostURL(QUrl("https://a.bc/x")), "https://a.bc");
    EXPECT_EQ(hostURL(QUrl("relative/path")), "://");
    const QUrl full("https://user:pw@www.a.bc:8080/x?y=1#z");
    EXPECT_EQ(formatShortURL(full), "www.a.bc/x");
    EXPECT_EQ(formatDestinationURL(full), "www.a.bc:8080/x?y=1");
    EXPECT_EQ(formatShortURL(QUrl("https://a.bc:8080/x?y=1#z")), "a.bc/x");
    EXPECT_EQ(formatDestinationURL(QUrl("https://a.bc")), "a.bc");
}

// A row shows an internationalised address in one form, the host decoded
// as the path is, under any top-level domain and however it was stored.
TEST(UrlHelpers, InternationalisedAddressesShowInOneForm) {
    const struct {
        const char *address;
        const char *shown;
    } cases[] = {
        {"https://münchen.de/", "münchen.de/"},
        {"https://xn--mnchen-3ya.de/", "münchen.de/"},
        {"https://bücher.example/straße?q=grün", "bücher.example/straße?q=grün"},
        {"https://xn--bcher-kva.example/stra%C3%9Fe?q=gr%C3%BCn", "bücher.example/straße?q=grün"},
        {"https://EXAMPLE.com/a b", "example.com/a b"},
    };
    for (const auto &c : cases) {
        const QUrl url(QString::fromUtf8(c.address));
        EXPECT_EQ(formatDestinationURL(url), QString::fromUtf8(c.shown)) << c.address;
        EXPECT_EQ(formatShortURL(url), QString::fromUtf8(c.shown).section(u'?', 0, 0)) << c.address;
    }
}

// A row never reads as another address: characters that draw nothing or
// turn the text around show as the escapes the address writes them with,
// and a host that mixes scripts in a label shows in its ASCII form.
TEST(UrlHelpers, ShownAddressesKeepHiddenCharactersAndLookalikeHostsVisible) {
    const struct {
        const char *address;
        const char *shown;
    } cases[] = {
        // Right-to-left override: would read "is.gd/invoiceexe.pdf".
        {"https://is.gd/invoice%E2%80%AEfdp.exe", "is.gd/invoice%E2%80%AEfdp.exe"},
        {"https://is.gd/invoice\u202Efdp.exe", "is.gd/invoice%E2%80%AEfdp.exe"},
        // Isolates and marks, in the path and in the query.
        {"https://a.bc/x?name=%E2%81%A6evil%E2%81%A9&m=%E2%80%8F", "a.bc/x?name=%E2%81%A6evil%E2%81%A9&m=%E2%80%8F"},
        // Line breaks that would split a row, a tab.
        {"https://a.bc/one%0Atwo%0D%09three", "a.bc/one%0Atwo%0D%09three"},
        {"https://a.bc/p%E2%80%A8q", "a.bc/p%E2%80%A8q"},
        // Zero-width, no-break and other spaces, a filler, a byte-order mark.
        {"https://a.bc/pay%E2%80%8Bpal%C2%A0now", "a.bc/pay%E2%80%8Bpal%C2%A0now"},
        {"https://a.bc/%E2%A0%80", "a.bc/%E2%A0%80"},
        // A Cyrillic "а" in "apple", however the link holds it.
        {"https://xn--pple-43d.com/login", "xn--pple-43d.com/login"},
        {"https://\u0430pple.com/login", "xn--pple-43d.com/login"},
        {"https://www.xn--pple-43d.com/", "www.xn--pple-43d.com/"},
        // One script per label reads as written, and so do the mixes a
        // language writes; plain text and visible escapes stay as they are.
        {"https://xn--mnchen-3ya.de/", "münchen.de/"},
        {"https://пример.рф/путь", "пример.рф/путь"},
        {"https://apple.рф/", "apple.рф/"},
        {"https://日本語テキスト.jp/", "日本語テキスト.jp/"},
        {"https://sony-ソニー.jp/", "sony-ソニー.jp/"},
        {"https://a.bc/a%20b/%25E2%2580%25AE", "a.bc/a b/%E2%80%AE"},
        {"https://a.bc/שלום/عربي", "a.bc/שלום/عربي"},
        // Joiners and selectors the text around them uses read as written:
        // Persian words with the non-joiner between letters that would join,
        {"https://a.bc/\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645?q=\u062E\u0627\u0646\u0647\u200C\u0647\u0627",
         "a.bc/\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645?q=\u062E\u0627\u0646\u0647\u200C\u0647\u0627"},
        {"https://a.bc/%D9%85%DB%8C%E2%80%8C%D8%B4%D9%88%D8%AF", "a.bc/\u0645\u06CC\u200C\u0634\u0648\u062F"},
        // Hindi conjuncts with the joiner or non-joiner after a virama,
        {"https://a.bc/\u0915\u094D\u200D\u0937/\u0915\u094D\u200C\u0937/\u0939\u093F\u0928\u094D\u0926\u0940",
         "a.bc/\u0915\u094D\u200D\u0937/\u0915\u094D\u200C\u0937/\u0939\u093F\u0928\u094D\u0926\u0940"},
        // emoji with their presentation selector, keycaps, ZWJ sequences
        // (a skin tone among them) and a subdivision flag.
        {"https://a.bc/i-\u2764\uFE0F-you?m=\u2764\uFE0F", "a.bc/i-\u2764\uFE0F-you?m=\u2764\uFE0F"},
        {"https://a.bc/%E2%9D%A4%EF%B8%8F", "a.bc/\u2764\uFE0F"},
        {"https://a.bc/1\uFE0F\u20E3", "a.bc/1\uFE0F\u20E3"},
        {"https://a.bc/\U0001F469\u200D\U0001F4BB/\U0001F469\U0001F3FD\u200D\U0001F4BB/\U0001F3F3\uFE0F\u200D\U0001F308",
         "a.bc/\U0001F469\u200D\U0001F4BB/\U0001F469\U0001F3FD\u200D\U0001F4BB/\U0001F3F3\uFE0F\u200D\U0001F308"},
        {"https://a.bc/\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F",
         "a.bc/\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"},
        // The same characters where nothing uses them only hide a
        // difference: between Latin letters, alone at either end, after a
        // letter that does not join, after a consonant without a virama,
        // a selector or a tag on plain text.
        {"https://a.bc/pay\u200Dpal/pay\u200Cpal", "a.bc/pay%E2%80%8Dpal/pay%E2%80%8Cpal"},
        {"https://a.bc/\u200Dabc\u200C", "a.bc/%E2%80%8Dabc%E2%80%8C"},
        {"https://a.bc/\u0645\u06CC\u200C", "a.bc/\u0645\u06CC%E2%80%8C"},
        {"https://a.bc/\u0627\u200C\u0628", "a.bc/\u0627%E2%80%8C\u0628"},
        {"https://a.bc/\u0915\u200D\u0937", "a.bc/\u0915%E2%80%8D\u0937"},
        {"https://a.bc/pa\uFE0Fypal/1\uFE0F", "a.bc/pa%EF%B8%8Fypal/1%EF%B8%8F"},
        {"https://a.bc/\u2764\u200Dx/\u2764\u200D", "a.bc/\u2764%E2%80%8Dx/\u2764%E2%80%8D"},
        {"https://a.bc/a\U000E0067\U000E007F", "a.bc/a%F3%A0%81%A7%F3%A0%81%BF"},
        // A joiner beside an override is still an override.
        {"https://a.bc/\U0001F469\u200D\u202E\U0001F4BB", "a.bc/\U0001F469%E2%80%8D%E2%80%AE\U0001F4BB"},
    };
    for (const auto &c : cases) {
        const QUrl url(QString::fromUtf8(c.address), QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << c.address;
        EXPECT_EQ(formatDestinationURL(url), QString::fromUtf8(c.shown)) << c.address;
        EXPECT_EQ(formatShortURL(url), QString::fromUtf8(c.shown).section(u'?', 0, 0)) << c.address;
    }
}

}  // namespace

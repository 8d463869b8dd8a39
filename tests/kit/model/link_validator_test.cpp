#include "TessalineKit/account/domain_repository.h"
#include "TessalineKit/model/link_validator.h"
#include "kit/support/fixed_domain_repository.h"

#include <gtest/gtest.h>

using namespace tessa;
using Kind = LinkValidator::ValidationError::Kind;
using Mode = URLValidation::Mode;
using Ignore = URLValidation::IgnoreList;

namespace {

using FakeDomainRepository = test::FixedDomainRepository;

Domain domainNamed(const QString &name) {
    return Domain(name, name, DomainFeatures(0), QStringLiteral("svc"), std::nullopt, std::nullopt);
}

struct Outcome {
    std::optional<QString> address;
    std::optional<Kind> error;
};

Outcome run(const LinkValidator &validator, const URLValidation &v) {
    try {
        return {QString::fromUtf8(validator.normalize(v).toEncoded()), std::nullopt};
    } catch (const LinkValidator::ValidationError &e) {
        return {std::nullopt, e.kind()};
    }
}

class LinkValidatorTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeDomainRepository> repo = std::make_shared<FakeDomainRepository>();
    LinkValidator validator{repo};
};

struct Case {
    const char *name;
    QString text;
    bool strong = true;
    bool ignoreRoot = false;
    Mode mode = Mode::longURL();
    Ignore ignore = Ignore::none();
    std::optional<QString> address = std::nullopt;
    std::optional<Kind> error = std::nullopt;
};

void check(const LinkValidator &validator, const Case &c) {
    const URLValidation v(c.text, c.mode, c.strong, c.ignoreRoot, c.ignore);
    const Outcome out = run(validator, v);
    EXPECT_EQ(out.address, c.address) << c.name;
    EXPECT_EQ(out.error, c.error) << c.name;
    EXPECT_EQ(validator.validate(v), c.address.has_value()) << c.name;
}

TEST_F(LinkValidatorTest, FormatSteps) {
    const Case cases[] = {
        {.name = "empty", .text = "", .mode = Mode::longURLWhitelist({}), .error = Kind::empty},
        {.name = "empty, loose", .text = "", .strong = false, .error = Kind::empty},
        {.name = "host only, strong", .text = "a.bc", .error = Kind::missingHTTP},
        {.name = "host only, loose", .text = "a.bc", .strong = false, .address = "http://a.bc"},
        {.name = "www", .text = "www.a.bc", .address = "http://www.a.bc"},
        {.name = "https", .text = "https://a.bc/x", .address = "https://a.bc/x"},
        {.name = "www without dot", .text = "wwwa.bc", .strong = false, .error = Kind::unknownFormat},
        {.name = "www without dot, strong", .text = "wwwa.bc", .error = Kind::unknownFormat},
        {.name = "inner space", .text = "https://a.bc/x y", .error = Kind::unknownFormat},
        {.name = "leading space", .text = " https://a.bc/x", .error = Kind::unknownFormat},
        {.name = "trailing space", .text = "a.bc/x ", .error = Kind::unknownFormat},
        {.name = "trailing space, loose", .text = "a.bc/x ", .strong = false, .error = Kind::unknownFormat},
        {.name = "no-break space", .text = QStringLiteral("https://a.bc/x\u00a0y"), .error = Kind::unknownFormat},
        {.name = "new line", .text = "https://a.bc\nhttps://b.cd", .error = Kind::unknownFormat},
        {.name = "short text", .text = "a.b", .error = Kind::unknownFormat},
        {.name = "short text, root rule", .text = "a.b", .ignoreRoot = true, .error = Kind::isRootDomain},
        {.name = "short text, allow list",
         .text = "ab",
         .mode = Mode::longURLWhitelist({"x.yz"}),
         .error = Kind::notInWhitelist},
        // Four UTF-16 units but three characters: not rejected by the format step.
        {.name = "three graphemes",
         .text = QStringLiteral("a/e\u0301"),
         .mode = Mode::longURLWhitelist({"x.yz"}),
         .error = Kind::notInWhitelist},
        {.name = "bad host", .text = "https://a.bc:port/x", .error = Kind::invalidCharacters},
        {.name = "no host, user only", .text = "http://user@/www.example.com", .error = Kind::unknownFormat},
        {.name = "no host, empty authority", .text = "https:///a.bc/x", .error = Kind::unknownFormat},
        {.name = "no host, loose",
         .text = "http://user@/www.example.com",
         .strong = false,
         .error = Kind::unknownFormat},
        {.name = "one slash after the scheme, loose",
         .text = "http:/example.com/",
         .strong = false,
         .address = "http://example.com/"},
        {.name = "one slash, https, loose", .text = "HTTPS:/a.bc/x", .strong = false, .address = "https://a.bc/x"},
        {.name = "one slash after the scheme, strong", .text = "http:/example.com/", .error = Kind::missingHTTP},
        {.name = "lone surrogate", .text = QStringLiteral("a") + QChar(0xD800), .error = Kind::invalidCharacters},
    };
    for (const Case &c : cases) check(validator, c);
}

TEST_F(LinkValidatorTest, EncodingKeepsEscapesAndFragments) {
    const Case cases[] = {
        {.name = "bar", .text = "https://a.bc/x|y", .address = "https://a.bc/x%7Cy"},
        {.name = "fragment stays", .text = "https://a.bc/x#top", .address = "https://a.bc/x#top"},
        {.name = "second hash", .text = "https://a.bc/x#a#b", .address = "https://a.bc/x#a%23b"},
        {.name = "escape stays", .text = "https://a.bc/?q=%20", .address = "https://a.bc/?q=%20"},
        {.name = "escaped search",
         .text = "https://a.bc/s?q=hello%20world&x=%2F",
         .address = "https://a.bc/s?q=hello%20world&x=%2F"},
        {.name = "stray percent", .text = "https://a.bc/100%", .address = "https://a.bc/100%25"},
        {.name = "percent not hex", .text = "https://a.bc/%zz", .address = "https://a.bc/%25zz"},
        {.name = "quote and braces", .text = "https://a.bc/{\"x\"}", .address = "https://a.bc/%7B%22x%22%7D"},
        {.name = "letters of any script",
         .text = QStringLiteral("https://a.bc/\u00e4"),
         .address = "https://a.bc/%C3%A4"},
        {.name = "query brackets", .text = "https://a.bc/?a[]=1", .address = "https://a.bc/?a[]=1"},
    };
    for (const Case &c : cases) check(validator, c);
}

TEST_F(LinkValidatorTest, UpperCaseSchemeIsAScheme) {
    check(validator, {.name = "upper-case scheme", .text = "HTTPS://A.BC/x", .address = "https://a.bc/x"});
    check(validator, {.name = "mixed case", .text = "Http://a.bc/x", .address = "http://a.bc/x"});
    check(validator, {.name = "upper www", .text = "WWW.A.BC/x", .address = "http://www.a.bc/x"});
}

TEST_F(LinkValidatorTest, RootDomainRule) {
    const Case cases[] = {
        {.name = "no path", .text = "https://a.bc", .ignoreRoot = true, .error = Kind::isRootDomain},
        {.name = "slash", .text = "https://a.bc/", .ignoreRoot = true, .error = Kind::isRootDomain},
        {.name = "query only", .text = "https://a.bc/?q=1", .ignoreRoot = true, .error = Kind::isRootDomain},
        {.name = "path", .text = "https://a.bc/x", .ignoreRoot = true, .address = "https://a.bc/x"},
        {.name = "rule off", .text = "https://a.bc", .address = "https://a.bc"},
    };
    for (const Case &c : cases) check(validator, c);
}

TEST_F(LinkValidatorTest, HostListsAndIgnoreLists) {
    const Case cases[] = {
        {.name = "ignored host",
         .text = "https://a.bc/x",
         .ignore = Ignore::custom({"a.bc"}),
         .error = Kind::inBlacklist},
        {.name = "ignored www host",
         .text = "https://www.a.bc/x",
         .ignore = Ignore::custom({"a.bc"}),
         .error = Kind::inBlacklist},
        {.name = "ignored, other case",
         .text = "https://A.BC/x",
         .ignore = Ignore::custom({"a.bc"}),
         .error = Kind::inBlacklist},
        {.name = "ignore entry in capitals",
         .text = "https://a.bc/x",
         .ignore = Ignore::custom({"A.Bc"}),
         .error = Kind::inBlacklist},
        {.name = "other host passes",
         .text = "https://b.bc/x",
         .ignore = Ignore::custom({"a.bc"}),
         .address = "https://b.bc/x"},
        {.name = "ignored before allowed",
         .text = "https://a.bc/x",
         .mode = Mode::longURLWhitelist({"a.bc"}),
         .ignore = Ignore::custom({"a.bc"}),
         .error = Kind::inBlacklist},
        {.name = "block list",
         .text = "https://a.bc/x",
         .mode = Mode::longURLBlacklist({"a.bc"}),
         .error = Kind::inBlacklist},
        {.name = "block list, capitals",
         .text = "https://EXAMPLE.com/x",
         .mode = Mode::longURLBlacklist({"example.com"}),
         .error = Kind::inBlacklist},
        {.name = "empty block list",
         .text = "https://a.bc/x",
         .mode = Mode::longURLBlacklist({}),
         .address = "https://a.bc/x"},
        {.name = "allow list hit",
         .text = "https://www.a.bc/x",
         .mode = Mode::longURLWhitelist({"A.BC"}),
         .address = "https://www.a.bc/x"},
        {.name = "allow list miss",
         .text = "https://b.bc/x",
         .mode = Mode::longURLWhitelist({"a.bc"}),
         .error = Kind::notInWhitelist},
        {.name = "empty allow list",
         .text = "https://a.bc/x",
         .mode = Mode::longURLWhitelist({}),
         .error = Kind::notInWhitelist},
    };
    for (const Case &c : cases) check(validator, c);
}

TEST_F(LinkValidatorTest, ShortenerDomainsAreReadAtEachCheck) {
    const Case link{.name = "short link", .text = "https://bit.ly/abc", .ignore = Ignore::shortenerDomains()};
    check(validator,
          {.name = "no domains yet", .text = link.text, .ignore = link.ignore, .address = "https://bit.ly/abc"});

    repo->setDomains({domainNamed("tslne.tessaline.example"), domainNamed("bit.ly")});
    check(validator,
          {.name = "now a shortener's", .text = link.text, .ignore = link.ignore, .error = Kind::inBlacklist});
    check(validator,
          {.name = "in capitals", .text = "https://BIT.LY/abc", .ignore = link.ignore, .error = Kind::inBlacklist});
    const int reads = repo->reads;
    check(validator, {.name = "list none", .text = link.text, .address = "https://bit.ly/abc"});
    EXPECT_EQ(repo->reads, reads);  // only the shortener list asks the repository

    // Screens read the same list through the property.
    EXPECT_EQ(repo->property("domains").value<QList<Domain>>(), repo->domainsPublisher().value());
}

TEST(ValidationError, FixedEnglishDescriptions) {
    const std::pair<Kind, const char *> cases[] = {
        {Kind::empty, "Empty"},
        {Kind::missingHTTP, "Missing HTTP"},
        {Kind::isRootDomain, "Is root domain"},
        {Kind::invalidCharacters, "Invalid characters"},
        {Kind::unknownFormat, "Unknown format"},
        {Kind::inBlacklist, "In blacklist"},
        {Kind::notInWhitelist, "Not in whitelist"},
        {Kind::isLongURL, "Is long URL"},
    };
    for (const auto &[kind, text] : cases) {
        const LinkValidator::ValidationError error(kind);
        EXPECT_EQ(error.errorDescription(), text);
        EXPECT_EQ(error.recoverySuggestion(), std::nullopt);
        EXPECT_EQ(error, LinkValidator::ValidationError(kind));
    }
}

}  // namespace

// Hosts go through the URL Standard's host parser, as in a browser: a last
// label that is a number makes the host an IPv4 address, and every label must
// pass UTS 46 (hyphen places and DNS lengths aside).
TEST_F(LinkValidatorTest, HostsAreParsedAsBrowsersDo) {
    const Case cases[] = {
        {.name = "IPv4", .text = "http://1.2.3.4", .address = "http://1.2.3.4"},
        {.name = "IPv4, hex and short", .text = "http://0x7f.1/x", .address = "http://127.0.0.1/x"},
        {.name = "octal part is not decimal", .text = "http://1.2.3.08", .error = Kind::unknownFormat},
        {.name = "part over 255", .text = "https://256.0.0.1/", .error = Kind::unknownFormat},
        {.name = "name ending in a number", .text = "http://foo.09", .error = Kind::unknownFormat},
        {.name = "name ending in hex", .text = "http://a.0x1f/x", .error = Kind::unknownFormat},
        {.name = "five parts", .text = "http://1.2.3.4.5/x", .error = Kind::unknownFormat},
        {.name = "one part too large", .text = "http://0x100000000/x", .error = Kind::unknownFormat},
        {.name = "loose", .text = "256.0.0.1/x", .strong = false, .error = Kind::unknownFormat},
        {.name = "letters after digits", .text = "http://a.123abc/x", .address = "http://a.123abc/x"},
        {.name = "trailing dot", .text = "http://example.com./x", .address = "http://example.com./x"},
        {.name = "invalid punycode", .text = "http://a.b.c.xn--pokxncvks", .error = Kind::invalidCharacters},
        {.name = "punycode of nothing", .text = "http://xn--.example/x", .error = Kind::invalidCharacters},
        {.name = "mixed directions",
         .text = QStringLiteral("http://a\u05d0.example/x"),
         .error = Kind::invalidCharacters},
        {.name = "stray joiner", .text = QStringLiteral("http://a\u200db.example/x"), .error = Kind::invalidCharacters},
        {.name = "Unicode name",
         .text = QStringLiteral("http://B\u00fccher.de/x"),
         .address = "http://xn--bcher-kva.de/x"},
        {.name = "sharp s kept", .text = QStringLiteral("http://fa\u00df.de/x"), .address = "http://xn--fa-hia.de/x"},
        {.name = "valid punycode", .text = "http://xn--bcher-kva.de/x", .address = "http://xn--bcher-kva.de/x"},
        {.name = "hyphens and underscores", .text = "http://ab--c_d.example/x", .address = "http://ab--c_d.example/x"},
        {.name = "IPv6", .text = "http://[::1]/a.bc", .address = "http://[::1]/a.bc"},
    };
    for (const Case &c : cases) check(validator, c);
}

// What the custom-domain screens accept as a domain, a subdomain and a
// redirect address, and the form each is sent in.
#include "TessalineUIKit/domains/custom_domain_names.h"

#include <gtest/gtest.h>

#include <optional>

namespace tessa::ui {
namespace {

struct Case {
    QString text;
    std::optional<QString> expected;
};

void PrintTo(const Case &c, std::ostream *os) { *os << '"' << c.text.toStdString() << '"'; }

const std::optional<QString> refused;

class DomainHostTest : public ::testing::TestWithParam<Case> {};

TEST_P(DomainHostTest, AcceptsOnlyAHostInItsNormalForm) {
    EXPECT_EQ(CustomDomainNames::domainHost(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DomainHostTest,
    ::testing::Values(Case{"example.com", "example.com"}, Case{"  Example.COM\t", "example.com"},
                      Case{QStringLiteral("\u00a0example.com"), "example.com"},
                      Case{"https://Example.com/path?q=1#top", "example.com"}, Case{"example.com/path", "example.com"},
                      Case{"HTTP://go.example.co.uk", "go.example.co.uk"},
                      Case{QStringLiteral("b\u00fccher.de"), "xn--bcher-kva.de"},
                      Case{QStringLiteral("B\u00dcCHER.de"), "xn--bcher-kva.de"},
                      Case{"xn--bcher-kva.de", "xn--bcher-kva.de"}, Case{"my-site.io", "my-site.io"},
                      // Ports, users and other schemes are no domain.
                      Case{"example.com:8080", refused}, Case{"https://example.com:443/", refused},
                      Case{"user@example.com", refused}, Case{"ftp://example.com", refused}, Case{"[::1]", refused},
                      // Malformed labels.
                      Case{"a..com", refused}, Case{".example.com", refused}, Case{"example.com.", refused},
                      Case{"exa_mple.com", refused}, Case{"-a.com", refused}, Case{"a-.com", refused},
                      Case{"exa mple.com", refused}, Case{QStringLiteral("exa\u2003mple.com"), refused},
                      Case{"exa(mple.com", refused}, Case{QString(64, u'a') + ".com", refused},
                      Case{QString(63, u'a') + ".com", QString(63, u'a') + ".com"},
                      // No top-level domain of two letters.
                      Case{"example", refused}, Case{"example.c", refused}, Case{"1.2.3.4", refused}, Case{"", refused},
                      Case{"https://", refused}));

class SubdomainTest : public ::testing::TestWithParam<Case> {};

TEST_P(SubdomainTest, AcceptsLabelsInTheirNormalForm) {
    EXPECT_EQ(CustomDomainNames::subdomainLabels(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SubdomainTest,
                         ::testing::Values(Case{"go", "go"}, Case{" Go ", "go"}, Case{"links.eu", "links.eu"},
                                           Case{"123", "123"}, Case{QStringLiteral("m\u00fcnchen"), "xn--mnchen-3ya"},
                                           Case{"", refused}, Case{"go.", refused}, Case{".go", refused},
                                           Case{"g o", refused}, Case{"go(", refused}, Case{"-go", refused},
                                           Case{"go/x", refused}, Case{"go:80", refused}));

TEST(CustomDomainFullNameTest, JoinsWithinTheLengthOfAHost) {
    EXPECT_EQ(CustomDomainNames::fullName("", "example.com"), "example.com");
    EXPECT_EQ(CustomDomainNames::fullName("go", "example.com"), "go.example.com");
    const QString longLabels = QString(63, u'a') + u'.' + QString(63, u'b') + u'.' + QString(63, u'c');
    EXPECT_EQ(CustomDomainNames::fullName(longLabels, "example.com"), longLabels + ".example.com");
    EXPECT_EQ(CustomDomainNames::fullName(longLabels + u'.' + QString(63, u'd'), "example.com"), refused);
}

class RedirectTest : public ::testing::TestWithParam<Case> {};

TEST_P(RedirectTest, AcceptsAWebAddressOrNothing) {
    EXPECT_EQ(CustomDomainNames::redirectAddress(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RedirectTest,
    ::testing::Values(
        Case{"", ""}, Case{"  ", ""}, Case{"https://example.com/page", "https://example.com/page"},
        Case{"HTTPS://Example.COM/Page?a=B", "https://example.com/Page?a=B"},
        Case{" http://example.com ", "http://example.com"}, Case{"example.com/page", "https://example.com/page"},
        Case{"https://example.com:8443/x", "https://example.com:8443/x"},
        Case{QStringLiteral("https://b\u00fccher.de/x"), "https://xn--bcher-kva.de/x"},
        Case{"https://192.0.2.1/", "https://192.0.2.1/"},
        // Other schemes, users and hosts that are no host.
        Case{"javascript:alert(1)", refused}, Case{"ftp://example.com", refused}, Case{"file:///etc/passwd", refused},
        Case{"mailto:me@example.com", refused}, Case{"https://user:pw@example.com", refused}, Case{"https://", refused},
        Case{"https://a..com/", refused}, Case{"https://localhost/", refused}, Case{"https://exa mple.com", refused}));

}  // namespace
}  // namespace tessa::ui

#include "TessalineKit/container/service_addresses.h"
#include "TessalineKit/container/withable.h"
#include "api/client/servers.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace tessa;

namespace {

// Sets TESSALINE_<name>_URL for one scope.
class ScopedOverride {
public:
    ScopedOverride(const char *name, const QByteArray &value) : variable_(QByteArray("TESSALINE_") + name + "_URL") {
        qputenv(variable_.constData(), value);
    }
    ~ScopedOverride() { qunsetenv(variable_.constData()); }

private:
    QByteArray variable_;
};

struct FeatureCard : Withable<FeatureCard> {
    QString title;
    bool compact = false;
    bool operator==(const FeatureCard &) const = default;
};

}  // namespace

TEST(ServiceAddresses, EveryAddressHasOneNameAnHttpsDefaultAndItsOverride) {
    QSet<QString> seen;
    for (const ServiceAddressEntry &entry : ServiceAddresses::all) {
        const QString name = QString::fromLatin1(entry.name);
        EXPECT_FALSE(seen.contains(name)) << entry.name << " is listed twice";
        seen.insert(name);

        const QUrl fallback = entry.url();
        EXPECT_TRUE(fallback.isValid()) << entry.name;
        EXPECT_EQ(fallback.scheme(), "https") << entry.name;
        EXPECT_EQ(fallback.toEncoded(), QByteArray(entry.defaultAddress)) << entry.name;

        ScopedOverride local(entry.name, "http://127.0.0.1:8080/base");
        EXPECT_EQ(entry.url(), QUrl("http://127.0.0.1:8080/base")) << entry.name;
    }
}

TEST(ServiceAddresses, TheProductsOwnHostsAreUnderTheReservedDomain) {
    for (const ServiceAddressEntry &entry :
         {ServiceAddresses::linkServiceAPI, ServiceAddresses::identity, ServiceAddresses::updateFeed,
          ServiceAddresses::webApp, ServiceAddresses::website, ServiceAddresses::legacyShortLinks}) {
        const QString host = entry.url().host();
        EXPECT_TRUE(host == "tessaline.example" || host.endsWith(".tessaline.example")) << entry.name;
    }
    EXPECT_EQ(QUrl(QStringLiteral("https://") + legacyShortLinkHost), ServiceAddresses::legacyShortLinks.url());
    // The backend client reads the same variable with the same default.
    EXPECT_EQ(api::Servers::server1(), ServiceAddresses::linkServiceAPI.url());
    ScopedOverride local("API", "http://127.0.0.1:3999");
    EXPECT_EQ(api::Servers::server1(), ServiceAddresses::linkServiceAPI.url());
}

TEST(WebAddresses, PagesKeepTheirPathsAndAreBuiltOnce) {
    EXPECT_EQ(WebAddresses::webApp().toString(), "https://app.tessaline.example/");
    EXPECT_EQ(WebAddresses::supportURL().toString(), "https://tessaline.example/support/faq");
    EXPECT_EQ(WebAddresses::customDomainHelp().toString(), "https://tessaline.example/support/custom-domains");
    EXPECT_EQ(WebAddresses::feedbackURL().toString(), "https://tsslne.tessaline.example/feedback");
    EXPECT_EQ(WebAddresses::supportURL().host(), WebAddresses::customDomainHelp().host());
    EXPECT_EQ(&WebAddresses::supportURL(), &WebAddresses::supportURL());

    // Built once: an override set later does not move an address already read.
    ScopedOverride local("WEBSITE", "http://127.0.0.1:8080");
    EXPECT_EQ(WebAddresses::supportURL().toString(), "https://tessaline.example/support/faq");
}

TEST(WebAddresses, AnOverriddenSiteKeepsItsOwnPathInFront) {
    const struct {
        const char *base;
        const char *path;
        const char *expected;
    } cases[] = {
        {"http://127.0.0.1:8080", "/support/faq", "http://127.0.0.1:8080/support/faq"},
        {"http://127.0.0.1:8080/", "/support/faq", "http://127.0.0.1:8080/support/faq"},
        {"http://127.0.0.1:8080/help/", "/feedback", "http://127.0.0.1:8080/help/feedback"},
        {"https://app.tessaline.example", "/", "https://app.tessaline.example/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WebAddresses::appendingPath(QUrl(c.base), c.path).toString(), c.expected) << c.base;
}

TEST(Withable, ReturnsAModifiedCopyAndLeavesTheOriginal) {
    const FeatureCard card{{}, "Custom domains", false};
    EXPECT_EQ(card.with([](FeatureCard &) {}), card);

    const FeatureCard compact = card.with([](FeatureCard &copy) { copy.compact = true; });
    EXPECT_TRUE(compact.compact);
    EXPECT_EQ(compact.title, "Custom domains");
    EXPECT_FALSE(card.compact);

    EXPECT_EQ(with(QStringList{"a"}, [](QStringList &list) { list.append("b"); }), (QStringList{"a", "b"}));
}

#include "TessalineKit/account/affiliate_merchants.h"

#include "TessalineKit/json/json.h"

#include <gtest/gtest.h>

using namespace tessa;

namespace {

using M = AffiliateMerchant;

std::optional<AffiliateMerchant> firstMerchant(const QString &address) {
    for (const AffiliateMerchant merchant : AffiliateMerchant::allCases()) {
        if (merchant.supportsURL(address)) return merchant;
    }
    return std::nullopt;
}

TEST(AffiliateMerchant, CasesRawValuesAndNames) {
    const QList<AffiliateMerchant> all = AffiliateMerchant::allCases();
    ASSERT_EQ(all.size(), 13);
    EXPECT_EQ(all.front(), M::amazonBR);
    EXPECT_EQ(all.at(10), M::amazonUS);
    EXPECT_EQ(all.at(11), M::apple);
    EXPECT_EQ(all.back(), M::ebay);
    for (const AffiliateMerchant merchant : all) {
        EXPECT_EQ(AffiliateMerchant::fromRawValue(merchant.rawValue()), merchant);
        EXPECT_EQ(AffiliateMerchant::fromJson(merchant.toJson()), merchant);
    }
    EXPECT_EQ(M(M::amazonDE).rawValue(), "amazonDE");
    EXPECT_EQ(M(M::amazonJP).name(), "Amazon JP");
    EXPECT_EQ(M(M::apple).name(), "Apple Services");
    EXPECT_EQ(M(M::ebay).name(), "eBay");
    EXPECT_EQ(M(M::amazonUK).description(), "amazon.co.uk");
    EXPECT_EQ(M(M::ebay).description(), "eBay AT, AU, BE, CA, CH, DE, ES, FR, IE, IT, NL, UK, US");
    EXPECT_EQ(AffiliateMerchant::fromRawValue("amazonde"), std::nullopt);
    EXPECT_EQ(AffiliateMerchant::fromRawValue("Ebay"), std::nullopt);
    EXPECT_THROW(AffiliateMerchant::fromJson(QJsonValue("amazonXX")), json::JsonError);
    EXPECT_THROW(AffiliateMerchant::fromJson(QJsonValue(3)), json::JsonError);

    EXPECT_EQ(M(M::ebay).localizedTokenName(), "Campaign ID");
    EXPECT_EQ(M(M::ebay).localizedCampaignName(), "Custom ID (optional)");
    EXPECT_EQ(M(M::apple).localizedTokenName(), "Tracking ID");
    EXPECT_EQ(M(M::amazonFR).localizedCampaignName(), "Campaign (optional)");
}

TEST(AffiliateMerchant, MatchesHostsByWholeLabelsIgnoringCase) {
    struct Case {
        const char *address;
        std::optional<AffiliateMerchant> merchant;
    } cases[] = {
        {"https://www.amazon.de/dp/B0001", M::amazonDE},
        {"https://amazon.de", M::amazonDE},
        {"https://WWW.Amazon.DE/dp/B0001", M::amazonDE},
        {"https://smile.amazon.com/x", M::amazonUS},
        {"https://www.amazon.com.br/x", M::amazonBR},
        {"https://www.amazon.co.jp/x", M::amazonJP},
        {"https://itunes.apple.com/us/app/id1", M::apple},
        {"https://apple.co/3xyz", M::apple},
        {"https://www.ebay.co.uk/itm/1", M::ebay},
        {"https://ebay.com.au/itm/1", M::ebay},
        {"https://befr.ebay.be/itm/1", M::ebay},
        // Text that merely ends in a store's domain is somebody else's.
        {"https://notamazon.de/x", std::nullopt},
        {"https://myebay.de/x", std::nullopt},
        {"https://shop-apple.co/x", std::nullopt},
        {"https://amazon.de.example.org/x", std::nullopt},
        {"https://apple.com/x", std::nullopt},
        {"mailto:someone@amazon.de", std::nullopt},
        {"/dp/B0001", std::nullopt},
        {"https://amazon.de/a b", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(firstMerchant(c.address), c.merchant) << c.address;
}

struct RewriteCase {
    const char *name;
    AffiliateMerchant merchant;
    QString address;
    QString token;
    std::optional<QString> campaign;
    bool replace;
    QString expected;
};

const QString rover = "https://rover.ebay.com/rover/1/";

TEST(AffiliateMerchant, RewritesAddresses) {
    const RewriteCase cases[] = {
        // Query form.
        {"amazon appended after other items",
         M::amazonDE,
         "https://www.amazon.de/dp/B0001?ref=x",
         "me-21",
         {},
         true,
         "https://www.amazon.de/dp/B0001?ref=x&tag=me-21"},
        {"amazon with campaign", M::amazonUS, "https://www.amazon.com/dp/B0001", "me-20", QString("spring"), true,
         "https://www.amazon.com/dp/B0001?tag=me-20&camp=spring"},
        {"existing tag replaced and moved last",
         M::amazonUS,
         "https://www.amazon.com/dp/X?tag=old-20&ref=y",
         "me-20",
         {},
         true,
         "https://www.amazon.com/dp/X?ref=y&tag=me-20"},
        {"existing tag kept without replacement",
         M::amazonUS,
         "https://www.amazon.com/dp/X?tag=old-20&ref=y",
         "me-20",
         {},
         false,
         "https://www.amazon.com/dp/X?tag=old-20&ref=y"},
        {"tag absent, no replacement asked",
         M::amazonUS,
         "https://www.amazon.com/dp/X",
         "me-20",
         {},
         false,
         "https://www.amazon.com/dp/X?tag=me-20"},
        {"every earlier tag removed",
         M::amazonUK,
         "https://amazon.co.uk/dp/X?tag=a&x=1&tag=b",
         "me-21",
         {},
         true,
         "https://amazon.co.uk/dp/X?x=1&tag=me-21"},
        {"camp removed without a campaign",
         M::amazonFR,
         "https://amazon.fr/dp/X?camp=old&k=v&camp=older",
         "me-21",
         {},
         true,
         "https://amazon.fr/dp/X?k=v&tag=me-21"},
        {"token escaped once", M::amazonDE, "https://amazon.de/dp/X", "my tag", QString("a&b=c+d#e%"), true,
         "https://amazon.de/dp/X?tag=my%20tag&camp=a%26b%3Dc%2Bd%23e%25"},
        {"untouched items keep their exact text",
         M::amazonDE,
         "https://amazon.de/s?k=tom%26jerry&q=a+b&e=%7e&flag&&z=%2F",
         "me-21",
         {},
         true,
         "https://amazon.de/s?k=tom%26jerry&q=a+b&e=%7e&flag&&z=%2F&tag=me-21"},
        {"fragment and host case kept",
         M::amazonDE,
         "https://WWW.Amazon.DE/dp/X#reviews",
         "me-21",
         {},
         true,
         "https://WWW.Amazon.DE/dp/X?tag=me-21#reviews"},
        {"non-ASCII token",
         M::amazonIT,
         "https://amazon.it/dp/X",
         QStringLiteral("caf\u00e9"),
         {},
         true,
         "https://amazon.it/dp/X?tag=caf%C3%A9"},
        {"apple store", M::apple, "https://itunes.apple.com/us/app/id123?mt=8", "1l3v", QString("news"), true,
         "https://itunes.apple.com/us/app/id123?mt=8&at=1l3v&ct=news"},
        {"apple short link replaces at and ct",
         M::apple,
         "https://apple.co/3abc?at=x&ct=y",
         "1l3v",
         {},
         true,
         "https://apple.co/3abc?at=1l3v"},
        // Redirect form.
        {"ebay site domain",
         M::ebay,
         "https://ebay.de/itm/123?hash=x",
         "5338",
         {},
         true,
         rover + "707-53477-19255-0/1?toolid=10001&customid=&mpre=https%3A%2F%2Febay.de%2Fitm%2F123%3Fhash%3Dx"
                 "&campid=5338"},
        {"ebay www form rewritten", M::ebay, "https://www.ebay.com/itm/1", "5338", QString("spring"), true,
         rover + "711-53200-19255-0/1?toolid=10001&customid=spring&mpre=https%3A%2F%2Fwww.ebay.com%2Fitm%2F1"
                 "&campid=5338"},
        {"ebay site picked by domain",
         M::ebay,
         "https://www.ebay.com.au/itm/1",
         "5338",
         {},
         true,
         rover + "705-53470-19255-0/1?toolid=10001&customid=&mpre=https%3A%2F%2Fwww.ebay.com.au%2Fitm%2F1"
                 "&campid=5338"},
        {"ebay escapes outside the unreserved set", M::ebay, "https://ebay.it/itm/1?q=a%20b",
         QStringLiteral("t\u00e4 1"), QString("my camp"), true,
         rover + "724-53478-19255-0/1?toolid=10001&customid=my%20camp&mpre=https%3A%2F%2Febay.it%2Fitm%2F1%3Fq%3Da"
                 "%2520b&campid=t%C3%A4%201"},
        {"ebay marker kept without replacement",
         M::ebay,
         "https://www.ebay.co.uk/itm/1?clk_rvr_id=9",
         "5338",
         {},
         false,
         "https://www.ebay.co.uk/itm/1?clk_rvr_id=9"},
        {"ebay marker items removed",
         M::ebay,
         "https://www.ebay.co.uk/itm/1?clk_rvr_id=9&rmvSB=true&x=1&clk_rvr_id=8",
         "5338",
         {},
         true,
         rover + "710-53481-19255-0/1?toolid=10001&customid=&mpre=https%3A%2F%2Fwww.ebay.co.uk%2Fitm%2F1%3Fx%3D1"
                 "&campid=5338"},
        {"ebay query dropped when only markers",
         M::ebay,
         "https://EBAY.FR/itm/1?clk_rvr_id=9",
         "5338",
         {},
         true,
         rover + "709-53476-19255-0/1?toolid=10001&customid=&mpre=https%3A%2F%2FEBAY.FR%2Fitm%2F1&campid=5338"},
        {"ebay other host unchanged",
         M::ebay,
         "https://notebay.de/itm/1?clk_rvr_id=9",
         "5338",
         {},
         true,
         "https://notebay.de/itm/1?clk_rvr_id=9"},
        {"ebay without host unchanged", M::ebay, "mailto:someone@ebay.de", "5338", {}, true, "mailto:someone@ebay.de"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.merchant.affiliateURL(c.address, c.token, c.campaign, c.replace), c.expected) << c.name;
    }
}

TEST(AffiliateMerchant, LeavesUnparsableAddressesAlone) {
    for (const QString &address :
         {QString(), QString("https://amazon.de/a b"), QString("http://[bad/x"), QString("https://ebay.de/%zz")}) {
        for (const AffiliateMerchant merchant : AffiliateMerchant::allCases())
            EXPECT_EQ(merchant.affiliateURL(address, "me-21", QString("c"), true), address)
                << merchant.rawValue().toStdString() << " " << address.toStdString();
    }
}

}  // namespace

#include "TessalineKit/account/affiliate_merchants.h"

#include "TessalineKit/account/address_text.h"
#include "TessalineKit/json/json.h"
#include "TessalineKit/model/localization.h"

#include <QHashFunctions>

#include <array>

namespace tessa {

namespace {

struct MerchantInfo {
    const char *rawValue;
    const char *name;
    // Amazon stores: one domain; Apple: the iTunes store host and the short
    // store-link domain.
    std::array<const char *, 2> domains;
};

constexpr std::array<MerchantInfo, 12> queryMerchants{{
    {"amazonBR", "Amazon BR", {"amazon.com.br", nullptr}},
    {"amazonCA", "Amazon CA", {"amazon.ca", nullptr}},
    {"amazonCN", "Amazon CN", {"amazon.cn", nullptr}},
    {"amazonDE", "Amazon DE", {"amazon.de", nullptr}},
    {"amazonES", "Amazon ES", {"amazon.es", nullptr}},
    {"amazonFR", "Amazon FR", {"amazon.fr", nullptr}},
    {"amazonIN", "Amazon IN", {"amazon.in", nullptr}},
    {"amazonIT", "Amazon IT", {"amazon.it", nullptr}},
    {"amazonJP", "Amazon JP", {"amazon.co.jp", nullptr}},
    {"amazonUK", "Amazon UK", {"amazon.co.uk", nullptr}},
    {"amazonUS", "Amazon US", {"amazon.com", nullptr}},
    {"apple", "Apple Services", {"itunes.apple.com", "apple.co"}},
}};

struct EbaySite {
    const char *domain;
    const char *rotationID;
};

// In the order they are tried.
constexpr std::array<EbaySite, 13> ebaySites{{
    {"ebay.com", "711-53200-19255-0"},     // United States
    {"ebay.co.uk", "710-53481-19255-0"},   // United Kingdom
    {"ebay.at", "5221-53469-19255-0"},     // Austria
    {"ebay.com.au", "705-53470-19255-0"},  // Australia
    {"ebay.be", "1553-53471-19255-0"},     // Belgium
    {"ebay.ca", "706-53473-19255-0"},      // Canada
    {"ebay.ch", "5222-53480-19255-0"},     // Switzerland
    {"ebay.de", "707-53477-19255-0"},      // Germany
    {"ebay.es", "1185-53479-19255-0"},     // Spain
    {"ebay.fr", "709-53476-19255-0"},      // France
    {"ebay.ie", "5282-53468-19255-0"},     // Ireland
    {"ebay.it", "724-53478-19255-0"},      // Italy
    {"ebay.nl", "1346-53482-19255-0"},     // Netherlands
}};

const QString ebayRedirectBase = QStringLiteral("https://rover.ebay.com/rover/1/");
const QString ebayMarkerKey = QStringLiteral("clk_rvr_id");
const QString ebayRemovedKey = QStringLiteral("rmvSB");

const EbaySite *ebaySite(const QString &host) {
    for (const EbaySite &site : ebaySites) {
        if (address::hostIsWithin(host, QLatin1String(site.domain))) return &site;
    }
    return nullptr;
}

bool parses(const QString &text) { return !text.isEmpty() && QUrl(text, QUrl::StrictMode).isValid(); }

bool hasItemNamed(const QList<address::QueryItem> &items, const QString &name) {
    for (const auto &item : items) {
        if (item.name() == name) return true;
    }
    return false;
}

// Drops every item with one of the names; true when any went.
bool removeItemsNamed(QList<address::QueryItem> &items, const QStringList &names) {
    return items.removeIf([&names](const address::QueryItem &item) { return names.contains(item.name()); }) > 0;
}

QString queryForm(const QString &text, const QString &tokenKey, const QString &campaignKey, const QString &token,
                  const std::optional<QString> &campaign, bool replace) {
    if (!parses(text)) return text;
    address::Parts parts = address::split(text);
    QList<address::QueryItem> items = parts.query ? address::queryItems(*parts.query) : QList<address::QueryItem>{};
    if (!replace && hasItemNamed(items, tokenKey)) return text;
    // Every earlier token or campaign goes, so attribution is never shared.
    removeItemsNamed(items, {tokenKey, campaignKey});

    const auto encodedToken = address::escapedUnreserved(token);
    if (!encodedToken) return text;
    items.append({tokenKey + QLatin1Char('=') + *encodedToken});
    if (campaign) {
        const auto encodedCampaign = address::escapedUnreserved(*campaign);
        if (!encodedCampaign) return text;
        items.append({campaignKey + QLatin1Char('=') + *encodedCampaign});
    }
    parts.query = address::joinQuery(items);
    return parts.join();
}

QString redirectForm(const QString &text, const QString &token, const std::optional<QString> &campaign, bool replace) {
    if (!parses(text)) return text;
    address::Parts parts = address::split(text);
    if (parts.query) {
        QList<address::QueryItem> items = address::queryItems(*parts.query);
        if (!replace && hasItemNamed(items, ebayMarkerKey)) return text;
        if (removeItemsNamed(items, {ebayMarkerKey, ebayRemovedKey})) {
            if (items.isEmpty())
                parts.query.reset();
            else
                parts.query = address::joinQuery(items);
        }
    }
    const EbaySite *site = ebaySite(parts.host());
    if (!site) return text;

    const auto encodedCampaign = address::escapedUnreserved(campaign.value_or(QString()));
    const auto encodedAddress = address::escapedUnreserved(parts.join());
    const auto encodedToken = address::escapedUnreserved(token);
    if (!encodedCampaign || !encodedAddress || !encodedToken) return text;
    return ebayRedirectBase + QLatin1String(site->rotationID) + QStringLiteral("/1?toolid=10001&customid=") +
           *encodedCampaign + QStringLiteral("&mpre=") + *encodedAddress + QStringLiteral("&campid=") + *encodedToken;
}

}  // namespace

QList<AffiliateMerchant> AffiliateMerchant::allCases() {
    QList<AffiliateMerchant> all;
    for (int i = amazonBR; i <= ebay; ++i) all.append(AffiliateMerchant(static_cast<Value>(i)));
    return all;
}

std::optional<AffiliateMerchant> AffiliateMerchant::fromRawValue(const QString &raw) {
    for (const AffiliateMerchant merchant : allCases()) {
        if (merchant.rawValue() == raw) return merchant;
    }
    return std::nullopt;
}

QString AffiliateMerchant::rawValue() const {
    return value_ == ebay ? QStringLiteral("ebay") : QLatin1String(queryMerchants[value_].rawValue);
}

QString AffiliateMerchant::name() const {
    return value_ == ebay ? QStringLiteral("eBay") : QLatin1String(queryMerchants[value_].name);
}

QString AffiliateMerchant::description() const {
    if (value_ == ebay) return QStringLiteral("eBay AT, AU, BE, CA, CH, DE, ES, FR, IE, IT, NL, UK, US");
    QStringList domains;
    for (const char *domain : queryMerchants[value_].domains) {
        if (domain) domains.append(QLatin1String(domain));
    }
    return domains.join(QStringLiteral(", "));
}

QString AffiliateMerchant::localizedTokenName() const {
    return localized(value_ == ebay ? QStringLiteral("AffiliateAccountEbayTokenPlaceholder")
                                    : QStringLiteral("AffiliateAccountTokenPlaceholder"));
}

QString AffiliateMerchant::localizedCampaignName() const {
    return localized(value_ == ebay ? QStringLiteral("AffiliateAccountEbayCampaignPlaceholder")
                                    : QStringLiteral("AffiliateAccountCampaignPlaceholder"));
}

QString AffiliateMerchant::tokenKey() const {
    if (value_ == ebay) return QStringLiteral("campid");
    return value_ == apple ? QStringLiteral("at") : QStringLiteral("tag");
}

QString AffiliateMerchant::campaignKey() const {
    if (value_ == ebay) return QStringLiteral("customid");
    return value_ == apple ? QStringLiteral("ct") : QStringLiteral("camp");
}

bool AffiliateMerchant::supportsURL(const QUrl &url) const {
    const QString host = url.host();
    if (host.isEmpty()) return false;
    if (value_ == ebay) return ebaySite(host) != nullptr;
    for (const char *domain : queryMerchants[value_].domains) {
        if (domain && address::hostIsWithin(host, QLatin1String(domain))) return true;
    }
    return false;
}

bool AffiliateMerchant::supportsURL(const QString &address) const {
    if (!parses(address)) return false;
    return supportsURL(QUrl(address, QUrl::StrictMode));
}

QString AffiliateMerchant::affiliateURL(const QString &address, const QString &token,
                                        const std::optional<QString> &campaign, bool replaceExistingAffiliation) const {
    if (value_ == ebay) return redirectForm(address, token, campaign, replaceExistingAffiliation);
    return queryForm(address, tokenKey(), campaignKey(), token, campaign, replaceExistingAffiliation);
}

QJsonValue AffiliateMerchant::toJson() const { return rawValue(); }

AffiliateMerchant AffiliateMerchant::fromJson(const QJsonValue &value) {
    const QString raw = json::decode<QString>(value);
    const auto merchant = fromRawValue(raw);
    if (!merchant) throw json::JsonError(QStringLiteral("unknown merchant \"%1\"").arg(raw));
    return *merchant;
}


}  // namespace tessa

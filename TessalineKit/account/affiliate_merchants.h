#pragma once

#include <QHashFunctions>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <optional>

namespace tessa {

// The affiliate programmes whose store addresses we rewrite: eleven Amazon
// stores, Apple's stores and eBay.
class AffiliateMerchant {
public:
    // Declaration order is allCases(), the order lookups try, and the
    // numbering the previous generation's data uses.
    enum Value {
        amazonBR,
        amazonCA,
        amazonCN,
        amazonDE,
        amazonES,
        amazonFR,
        amazonIN,
        amazonIT,
        amazonJP,
        amazonUK,
        amazonUS,
        apple,
        ebay
    };

    constexpr AffiliateMerchant(Value value) : value_(value) {}

    static QList<AffiliateMerchant> allCases();
    // Exact, case-sensitive raw values ("amazonDE").
    static std::optional<AffiliateMerchant> fromRawValue(const QString &raw);

    constexpr Value value() const { return value_; }
    QString rawValue() const;
    // "Amazon DE", "Apple Services", "eBay".
    QString name() const;
    // The hosts it accepts, for people.
    QString description() const;
    // Labels of the account editor's token and campaign fields.
    QString localizedTokenName() const;
    QString localizedCampaignName() const;
    // The query item names ("tag"/"camp", "at"/"ct", "campid"/"customid").
    QString tokenKey() const;
    QString campaignKey() const;

    // The host is one of the merchant's domains or a subdomain of one,
    // whole labels, ignoring case: notamazon.de is not Amazon's.
    bool supportsURL(const QUrl &url) const;
    bool supportsURL(const QString &address) const;

    // The address carrying `token` (and `campaign`): extra query items for
    // Amazon and Apple, eBay's partner redirect for eBay. Items we do not
    // touch keep their exact text. An address that already carries an
    // affiliation comes back unchanged unless `replaceExistingAffiliation`;
    // one that cannot be rewritten always comes back unchanged.
    QString affiliateURL(const QString &address, const QString &token, const std::optional<QString> &campaign,
                         bool replaceExistingAffiliation) const;

    // The raw value as a JSON string.
    QJsonValue toJson() const;
    static AffiliateMerchant fromJson(const QJsonValue &value);  // throws json::JsonError

    friend constexpr bool operator==(AffiliateMerchant a, AffiliateMerchant b) { return a.value_ == b.value_; }
    friend size_t qHash(AffiliateMerchant merchant, size_t seed) { return qHash(merchant.rawValue(), seed); }

private:
    Value value_;
};

}  // namespace tessa

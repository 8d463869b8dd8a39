#pragma once

#include "TessalineKit/account/affiliate_merchants.h"

#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <optional>

namespace tessa {

// The user's membership of a merchant's affiliate programme: the token (and
// campaign) written into that merchant's store addresses.
class AffiliateAccount {
public:
    // A new account with a new random id.
    AffiliateAccount(AffiliateMerchant merchant, bool active, std::optional<QString> name, QString token,
                     std::optional<QString> campaign);
    AffiliateAccount(QUuid id, AffiliateMerchant merchant, bool active, std::optional<QString> name, QString token,
                     std::optional<QString> campaign);

    const QUuid &id() const { return id_; }
    AffiliateMerchant merchant() const { return merchant_; }
    // Only active accounts rewrite addresses.
    bool active() const { return active_; }
    void setActive(bool active) { active_ = active; }
    const std::optional<QString> &name() const { return name_; }
    void setName(std::optional<QString> name) { name_ = std::move(name); }
    const QString &token() const { return token_; }
    void setToken(QString token) { token_ = std::move(token); }
    const std::optional<QString> &campaign() const { return campaign_; }
    void setCampaign(std::optional<QString> campaign) { campaign_ = std::move(campaign); }

    // The address rewritten with this account, replacing any affiliation it
    // already carries.
    QString affiliateURL(const QString &address) const;

    // The name, else the token.
    QString title() const;
    // "Amazon DE • token • campaign • Active": the token only when the name
    // stands for it in the title, the campaign when there is one.
    QString subtitle() const;
    // The same without the merchant's name.
    QString subtitleShort() const;
    // "Active" or "Inactive", what the subtitle ends with.
    QString status() const;

    // All six fields; an absent name differs from an empty one.
    friend bool operator==(const AffiliateAccount &a, const AffiliateAccount &b);
    friend size_t qHash(const AffiliateAccount &account, size_t seed);

    // {"id": upper-case UUID, "merchant", "active", "token", "name"?, "campaign"?}
    QJsonValue toJson() const;
    static AffiliateAccount fromJson(const QJsonValue &value);  // throws json::JsonError

private:
    QUuid id_;
    AffiliateMerchant merchant_;
    bool active_;
    std::optional<QString> name_;
    QString token_;
    std::optional<QString> campaign_;
};

}  // namespace tessa

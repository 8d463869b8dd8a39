#include "TessalineKit/account/affiliate_account.h"

#include "TessalineKit/json/json.h"
#include "TessalineKit/model/canonical_text.h"
#include "TessalineKit/model/localization.h"

#include <QRegularExpression>

namespace tessa {

AffiliateAccount::AffiliateAccount(AffiliateMerchant merchant, bool active, std::optional<QString> name, QString token,
                                   std::optional<QString> campaign)
    : AffiliateAccount(QUuid::createUuid(), merchant, active, std::move(name), std::move(token), std::move(campaign)) {}

AffiliateAccount::AffiliateAccount(QUuid id, AffiliateMerchant merchant, bool active, std::optional<QString> name,
                                   QString token, std::optional<QString> campaign)
    : id_(id),
      merchant_(merchant),
      active_(active),
      name_(std::move(name)),
      token_(std::move(token)),
      campaign_(std::move(campaign)) {}

QString AffiliateAccount::affiliateURL(const QString &address) const {
    return merchant_.affiliateURL(address, token_, campaign_, true);
}

QString AffiliateAccount::title() const { return name_ ? *name_ : token_; }

QString AffiliateAccount::subtitleShort() const {
    QStringList parts;
    if (name_) parts.append(token_);
    if (campaign_) parts.append(*campaign_);
    parts.append(status());
    return parts.join(QStringLiteral(" \u2022 "));
}

QString AffiliateAccount::status() const {
    return localized(active_ ? QStringLiteral("settings.affiliate.status.active")
                             : QStringLiteral("settings.affiliate.status.inactive"));
}

QString AffiliateAccount::subtitle() const { return merchant_.name() + QStringLiteral(" \u2022 ") + subtitleShort(); }

bool operator==(const AffiliateAccount &a, const AffiliateAccount &b) {
    return a.id_ == b.id_ && a.merchant_ == b.merchant_ && a.active_ == b.active_ &&
           text::canonicallyEqual(a.name_, b.name_) && text::canonicallyEqual(a.token_, b.token_) &&
           text::canonicallyEqual(a.campaign_, b.campaign_);
}

size_t qHash(const AffiliateAccount &account, size_t seed) {
    return text::HashBuilder(seed)
        .add(account.id_)
        .add(account.merchant_)
        .add(account.active_)
        .text(account.name_)
        .text(account.token_)
        .text(account.campaign_)
        .value();
}

QJsonValue AffiliateAccount::toJson() const {
    return json::Writer()
        .set(QStringLiteral("id"), id_.toString(QUuid::WithoutBraces).toUpper())
        .set(QStringLiteral("merchant"), merchant_)
        .set(QStringLiteral("active"), active_)
        .setIfPresent(QStringLiteral("name"), name_)
        .set(QStringLiteral("token"), token_)
        .setIfPresent(QStringLiteral("campaign"), campaign_);
}

namespace {
QUuid decodeUuid(const QJsonValue &value) {
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString text = json::decode<QString>(value);
    if (!canonical.match(text).hasMatch()) throw json::JsonError(QStringLiteral("not a UUID"));
    return QUuid::fromString(text);
}
}  // namespace

AffiliateAccount AffiliateAccount::fromJson(const QJsonValue &value) {
    const json::Reader reader(value);
    return AffiliateAccount(
        reader.required(QStringLiteral("id"), decodeUuid),
        reader.required<AffiliateMerchant>(QStringLiteral("merchant")), reader.required<bool>(QStringLiteral("active")),
        reader.optional<QString>(QStringLiteral("name")), reader.required<QString>(QStringLiteral("token")),
        reader.optional<QString>(QStringLiteral("campaign")));
}

}  // namespace tessa

#include "TessalineKit/services/readonly_shortener_service.h"

#include "platform/cloud/file_cloud_store.h"

#include <QSet>
#include <QUrl>
#include <QUuid>

namespace tessa {

namespace {

std::optional<QUrl> parsedAddress(const QString &text) {
    if (text.isEmpty()) return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

}  // namespace

QList<ShortLink> convertLegacyHistoryItems(const QList<platform::LegacyHistoryItem> &items, const Domain &domain,
                                           const QDateTime &fallbackDate) {
    QList<ShortLink> links;
    for (const platform::LegacyHistoryItem &item : items) {
        const std::optional<QUrl> shortURL = parsedAddress(item.shortURL);
        const std::optional<QUrl> destinationURL = parsedAddress(item.longURL);
        if (!shortURL || !destinationURL) continue;
        links.append(ShortLink(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), *shortURL, *destinationURL,
                               domain, QString(), item.date.value_or(fallbackDate), {}, std::nullopt, std::nullopt));
    }
    return links;
}

// ReadonlyShortenerService

ReadonlyShortenerService::ReadonlyShortenerService(QString id, QString name, platform::CloudStore &store,
                                                   QObject *parent)
    : ShortenerService(parent), id_(std::move(id)), name_(std::move(name)), cache_(id_, store) {
    setHistory(cache_.history());
}

ReadonlyShortenerService::ReadonlyShortenerService(QString id, QString name, QObject *parent)
    : ReadonlyShortenerService(std::move(id), std::move(name), platform::FileCloudStore::shared(), parent) {}

ReadonlyShortenerService::ReadonlyShortenerService(QString id, QString name,
                                                   const QList<platform::LegacyHistoryItem> &legacyItems,
                                                   const QDateTime &fallbackDate, platform::CloudStore &store,
                                                   QObject *parent)
    : ShortenerService(parent), id_(std::move(id)), name_(std::move(name)), cache_(id_, store) {
    // An import repeated on another machine of the user (or again here) must
    // neither drop what is stored nor list the same short link twice.
    QSet<QString> stored;
    for (const ShortLink &link : cache_.history()) stored.insert(link.shortURLText());
    QList<ShortLink> imported;
    for (ShortLink &link : convertLegacyHistoryItems(legacyItems, storageDomain(), fallbackDate))
        if (!stored.contains(link.shortURLText())) imported.append(std::move(link));
    // Merges with the stored value; throws when that cannot be read.
    cache_.setHistory(std::move(imported));
    setHistory(cache_.history());
}

ReadonlyShortenerService::ReadonlyShortenerService(QString id, QString name,
                                                   const QList<platform::LegacyHistoryItem> &legacyItems,
                                                   const QDateTime &fallbackDate, QObject *parent)
    : ReadonlyShortenerService(std::move(id), std::move(name), legacyItems, fallbackDate,
                               platform::FileCloudStore::shared(), parent) {}

ReadonlyShortenerService::~ReadonlyShortenerService() = default;

AnalyticsSupport ReadonlyShortenerService::analyticsSupport() const {
    return AnalyticsSupport::unsupported(AnalyticsRecoverySuggestion::unavailable);
}

Domain ReadonlyShortenerService::storageDomain() const {
    return Domain(id_, name_, DomainFeatures(0), id_, std::nullopt, std::nullopt);
}

QCoro::Task<> ReadonlyShortenerService::refreshDomains() { return completeWithoutEffect(); }

QCoro::Task<> ReadonlyShortenerService::reloadHistory() { return completeWithoutEffect(); }

QCoro::Task<> ReadonlyShortenerService::reloadTags() { return completeWithoutEffect(); }

QCoro::Task<QList<ShortLink>> ReadonlyShortenerService::searchLink(QString query, QList<Tag> tags) {
    co_return matchingHistory(query, tags);
}

QCoro::Task<ShortLink> ReadonlyShortenerService::createLink(CreateLinkRequest) {
    return failWithGenericError<ShortLink>();
}

QCoro::Task<ShortLink> ReadonlyShortenerService::updateLink(QString, QString, QStringList) {
    return failWithGenericError<ShortLink>();
}

QCoro::Task<ShortLinkAnalytics> ReadonlyShortenerService::loadAnalytics(ShortLink, DateInterval, TimeUnit,
                                                                        QList<AnalyticsContentType>) {
    return failAnalyticsUnsupported();
}

void ReadonlyShortenerService::removeLinks(const QSet<QString> &shortAddresses) {
    cache_.removeLinks(shortAddresses);
    setHistory(cache_.history());
}

QCoro::Task<> ReadonlyShortenerService::deleteLink(QString) { return completeWithoutEffect(); }

// LegacyTsslneStorage

QString LegacyTsslneStorage::storageID() { return QStringLiteral("legacy-migration-tsslne"); }

QString LegacyTsslneStorage::storageName() {
    return QString::fromLatin1(legacyLinkServiceShortHost) + QStringLiteral(" (Legacy)");
}

AnalyticsSupport LegacyTsslneStorage::analyticsSupport() const {
    return AnalyticsSupport::unsupported(AnalyticsRecoverySuggestion::legacySignUpRequired);
}

// LegacyUnknownStorage

QString LegacyUnknownStorage::storageID() { return QStringLiteral("legacy-migration-unknown"); }

QString LegacyUnknownStorage::storageName() { return QStringLiteral("Legacy Service"); }

AnalyticsSupport LegacyUnknownStorage::analyticsSupport() const {
    return AnalyticsSupport::unsupported(AnalyticsRecoverySuggestion::legacyUnsupported);
}

}  // namespace tessa

#pragma once

#include "TessalineKit/services/shortener_service.h"
#include "TessalineKit/services/ubiquitous_shortener_service_cache.h"
#include "platform/legacy/legacy_data.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace tessa {

namespace platform {
class CloudStore;
}

// The former link service's short host; it begins the name of its storage
// and identifies its links among the legacy history.
inline constexpr char legacyLinkServiceShortHost[] = "tsslne.tessaline.example";

// Links of the previous generation's history, in order, each with `domain`,
// a new id, an empty slug, no tags, click count or title, and its own date or
// else `fallbackDate`. An item whose short or long address does not parse
// yields no link.
QList<ShortLink> convertLegacyHistoryItems(const QList<platform::LegacyHistoryItem> &items, const Domain &domain,
                                           const QDateTime &fallbackDate);

// A history of the previous generation kept visible and searchable, while
// nothing can be created, changed, deleted or analysed through it. The
// links live in the cloud store under "<id>-history"; `history` is read from
// there once, at construction (a change from another machine shows at the
// next start). No domains, no tags; nothing reaches the network.
class ReadonlyShortenerService : public ShortenerService {
    Q_OBJECT
public:
    // Publishes what the cloud store holds for `id`; writes nothing.
    // `store` must outlive the service.
    ReadonlyShortenerService(QString id, QString name, platform::CloudStore &store, QObject *parent = nullptr);
    ReadonlyShortenerService(QString id, QString name, QObject *parent = nullptr);
    // Imports legacy items (converted with the storage domain, see
    // storageDomain()) and stores them with what the cloud store already
    // holds for `id`: links from another machine's import stay, and an item
    // whose short address is already stored is not added again. Throws
    // UnreadableCloudHistoryError, storing nothing, when the stored value
    // cannot be read.
    ReadonlyShortenerService(QString id, QString name, const QList<platform::LegacyHistoryItem> &legacyItems,
                             const QDateTime &fallbackDate, platform::CloudStore &store, QObject *parent = nullptr);
    ReadonlyShortenerService(QString id, QString name, const QList<platform::LegacyHistoryItem> &legacyItems,
                             const QDateTime &fallbackDate, QObject *parent = nullptr);
    ~ReadonlyShortenerService() override;

    QString id() const override { return id_; }
    QString name() const override { return name_; }
    AnalyticsSupport analyticsSupport() const override;

    // The domain every imported link carries; not published.
    Domain storageDomain() const;

    QCoro::Task<> refreshDomains() override;
    QCoro::Task<> reloadHistory() override;
    QCoro::Task<> reloadTags() override;
    // Links whose destination, or else short address, text contains `query`
    // (literally, case-sensitive; an empty query passes all) and, when tags
    // are given, that carry one of them.
    QCoro::Task<QList<ShortLink>> searchLink(QString query, QList<Tag> tags) override;
    QCoro::Task<ShortLink> createLink(CreateLinkRequest request) override;
    QCoro::Task<ShortLink> updateLink(QString linkID, QString destinationURL, QStringList tags) override;
    QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink link, DateInterval interval, TimeUnit unit,
                                                  QList<AnalyticsContentType> contentTypes) override;
    // Does nothing: the link stays.
    QCoro::Task<> deleteLink(QString linkID) override;

    // Drops the links with these short addresses from the stored and the
    // published history (links that have moved elsewhere). Throws
    // UnreadableCloudHistoryError, changing nothing, when the stored value
    // cannot be read.
    void removeLinks(const QSet<QString> &shortAddresses);

private:
    QString id_;
    QString name_;
    UbiquitousShortenerServiceCache cache_;
};

// The former link service's links until they are claimed for the user's
// account; analytics need that account.
class LegacyTsslneStorage : public ReadonlyShortenerService {
    Q_OBJECT
public:
    using ReadonlyShortenerService::ReadonlyShortenerService;

    // "legacy-migration-tsslne"
    static QString storageID();
    // The short host followed by " (Legacy)".
    static QString storageName();

    AnalyticsSupport analyticsSupport() const override;
};

// Every other legacy link that no service of this system took over.
class LegacyUnknownStorage : public ReadonlyShortenerService {
    Q_OBJECT
public:
    using ReadonlyShortenerService::ReadonlyShortenerService;

    // "legacy-migration-unknown"
    static QString storageID();
    // "Legacy Service"
    static QString storageName();

    AnalyticsSupport analyticsSupport() const override;
};

}  // namespace tessa

#pragma once

#include "TessalineKit/services/shortener_service.h"
#include "TessalineKit/services/shortener_service_cache.h"
#include "TessalineKit/services/tinycc/tinycc_configuration.h"
#include "TessalineKit/services/tinycc/tinycc_request.h"
#include "TessalineKit/services/tinycc/tinycc_wire_types.h"

#include <QUrl>

#include <optional>

namespace tessa {

// What a Tinycc service talks to. Tests replace every part.
struct TinyccServiceEnvironment {
    platform::Keychain *keychain = nullptr;  // required: the API key is read before every call
    platform::HttpClient *http = nullptr;    // none: the shared client
    DateProvider now = currentDate;          // wall clock of the refresh throttles
    std::optional<QUrl> baseAddress;         // none: the documented API base (or its override)
};

// The account of the first Tinycc service: one fixed domain on tiny.cc,
// links listed, searched, created (with a custom slug) and redirected; no
// tags, no analytics, no deletion. The history is kept in the service's
// cache and fetched at most once per 7200 seconds.
class TinyccService : public ShortenerService {
    Q_OBJECT

public:
    using ReadURLsResponse = tinycc_wire::ReadURLsResponse;
    using ShortenURLRequest = tinycc_wire::ShortenURLRequest;
    using ShortenURLResponse = tinycc_wire::ShortenURLResponse;

    static constexpr int historyRefreshInterval = 7200;  // seconds

    // Shows the cached history at once; makes no request.
    TinyccService(TinyccConfiguration configuration, bool displayUsername, TinyccServiceEnvironment environment,
                  QObject *parent = nullptr);

    const TinyccConfiguration &configuration() const { return configuration_; }
    bool displayUsername() const { return displayUsername_; }

    QString id() const override { return configuration_.id; }
    // "tiny.cc (<user>)", whatever displayUsername says.
    QString name() const override;
    AnalyticsSupport analyticsSupport() const override;

    QCoro::Task<> refreshDomains() override;
    QCoro::Task<> reloadHistory() override;
    QCoro::Task<> reloadTags() override;
    QCoro::Task<QList<ShortLink>> searchLink(QString query, QList<Tag> tags) override;
    QCoro::Task<ShortLink> createLink(CreateLinkRequest request) override;
    QCoro::Task<ShortLink> updateLink(QString linkID, QString destinationURL, QStringList tags) override;
    QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink link, DateInterval interval, TimeUnit unit,
                                                  QList<AnalyticsContentType> contentTypes) override;
    // The domain does not offer deletion: fails with
    // TinyccUnsupportedOperationError instead of pretending to delete.
    QCoro::Task<> deleteLink(QString linkID) override;

private:
    template <typename T>
    QCoro::Task<T> call(QString endpoint, QByteArray method, std::optional<QJsonValue> body = std::nullopt) const {
        return tinyccAccountRequest<T>(api_, environment_.keychain, QString::fromLatin1(tinyccKeychainService),
                                       configuration_.tinyccUser, std::move(endpoint), std::move(method),
                                       std::move(body));
    }
    Domain domain() const;
    std::optional<ShortLink> link(const tinycc_wire::TinyccURL &url) const;
    ShortLink checkedLink(const ShortenURLResponse &reply) const;
    void assignHistory(QList<ShortLink> history);

    TinyccConfiguration configuration_;
    bool displayUsername_;
    TinyccServiceEnvironment environment_;
    TinyccAPI api_;
    ShortenerServiceCache cache_;
};

}  // namespace tessa

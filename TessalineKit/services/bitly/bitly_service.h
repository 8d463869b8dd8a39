#pragma once

#include "TessalineKit/services/bitly/bitly_configuration.h"
#include "TessalineKit/services/bitly/bitly_wire_types.h"
#include "TessalineKit/services/shortener_service.h"
#include "TessalineKit/services/shortener_service_cache.h"

#include <QObject>

#include <optional>

namespace tessa::platform {
class HttpClient;
class Keychain;
}  // namespace tessa::platform

namespace tessa {

// The shortener service of one connected Bitly account: Bitly's public short
// domain and the account's branded domains, the newest 100 links and the tags
// of the account's group. The three lists start from the service's cache and
// every later list is written through to it. The access token is read from
// the keychain (service "bitly", key = the account's login) before each call
// and never kept in memory.
class BitlyService : public ShortenerService {
    Q_OBJECT

public:
    // Bitly's public short domain, which every account may use.
    static constexpr auto defaultDomainName = "bit.ly";
    static constexpr auto keychainService = "bitly";

    // Requests nothing. `keychain` must outlive the service; `http` defaults
    // to the shared client.
    BitlyService(BitlyConfiguration configuration, bool displayUsername, platform::Keychain &keychain,
                 platform::HttpClient *http = nullptr, QObject *parent = nullptr);

    const BitlyConfiguration &configuration() const { return configuration_; }
    bool displayUsername() const { return displayUsername_; }

    QString id() const override { return configuration_.id; }
    // "bit.ly (<user name>)".
    QString name() const override;
    // A period's timeline and countries.
    AnalyticsSupport analyticsSupport() const override;

    QCoro::Task<> refreshDomains() override;
    QCoro::Task<> reloadHistory() override;
    QCoro::Task<> reloadTags() override;
    QCoro::Task<QList<ShortLink>> searchLink(QString query, QList<Tag> tags) override;
    QCoro::Task<ShortLink> createLink(CreateLinkRequest request) override;
    // Sends the tags, and the destination when it differs from the stored
    // link's.
    QCoro::Task<ShortLink> updateLink(QString linkID, QString destinationURL, QStringList tags) override;
    // Clicks per unit and per country; the content types are not consulted.
    QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink link, DateInterval interval, TimeUnit unit,
                                                  QList<AnalyticsContentType> contentTypes) override;
    // Deletes a hash link of the history through Bitly (which refuses edited
    // ones); a link with a custom back-half is refused without a request.
    QCoro::Task<> deleteLink(QString linkID) override;

    // Bitly's analytics for one link: clicks per `unit` over `interval`
    // (ending at its end) and clicks per country.
    QCoro::Task<ShortLinkAnalytics> loadBitlyAnalytics(ShortLink link, DateInterval interval, TimeUnit unit);

    // How many units Bitly is asked for: the whole units that cover the
    // interval, or -1 (all of them) for an empty interval, as all time is.
    static qint64 unitCount(const DateInterval &interval, TimeUnit unit);

    // The known tag of that name, else a new one added to `tags`.
    Tag tag(const QString &name);
    // Nothing (and a log line) when the short address has no host or either
    // address does not parse.
    std::optional<ShortLink> shortLink(const BitlinksResponse::Link &link);
    Domain makeDomain(const QString &name, DomainFeatures features) const;

private:
    QCoro::Task<std::optional<QString>> token();
    template <typename Response>
    QCoro::Task<Response> request(QString endpoint, QByteArray method, std::optional<QByteArray> body = std::nullopt);

    void assignDomains(QList<Domain> domains);
    void assignHistory(QList<ShortLink> history);
    // Puts a created link first in the history, or in place of the entry
    // with its id.
    void rememberLink(const ShortLink &link);
    void assignTags(QList<Tag> tags);
    // The history's link with that id; GenericError when there is none.
    ShortLink storedLink(const QString &linkID);
    QString groupEndpoint(const QString &rest) const;

    BitlyConfiguration configuration_;
    bool displayUsername_;
    platform::Keychain &keychain_;
    platform::HttpClient *http_;
    ShortenerServiceCache cache_;
};

}  // namespace tessa

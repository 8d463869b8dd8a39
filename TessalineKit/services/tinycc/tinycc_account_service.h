#pragma once

#include "TessalineKit/services/shortener_service.h"
#include "TessalineKit/services/shortener_service_cache.h"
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

// What both Tinycc account services share: keyed calls to the account's
// API, the history kept in the service's cache and fetched at most once per
// `historyRefreshInterval`, and the link operations, which both APIs answer
// alike. Each service turns a listed link into a ShortLink its own way
// (link()) and reads the link list with its own reply format (readURLs()).
class TinyccAccountService : public ShortenerService {
public:
    using ShortenURLRequest = tinycc_wire::ShortenURLRequest;
    using ShortenURLResponse = tinycc_wire::ShortenURLResponse;

    bool displayUsername() const { return displayUsername_; }

    QCoro::Task<> reloadHistory() override;
    QCoro::Task<> reloadTags() override;
    QCoro::Task<QList<ShortLink>> searchLink(QString query, QList<Tag> tags) override;
    QCoro::Task<ShortLink> createLink(CreateLinkRequest request) override;
    QCoro::Task<ShortLink> updateLink(QString linkID, QString destinationURL, QStringList tags) override;
    // The domains do not offer deletion: fails with
    // TinyccUnsupportedOperationError instead of pretending to delete.
    QCoro::Task<> deleteLink(QString linkID) override;

protected:
    struct Account {
        QString id;    // the configuration's id; also the cache's
        QString user;  // the account's user name
        const char *keychainService;
        QString host;  // the API's short-link host, for messages
        QString logCategory;
        QString historySubject;      // what "Refreshing history for …" names
        int historyRefreshInterval;  // seconds
    };

    // Shows the cached history at once; makes no request.
    TinyccAccountService(Account account, bool displayUsername, const TinyccServiceEnvironment &environment,
                         TinyccAPI api, QObject *parent);

    template <typename T>
    QCoro::Task<T> call(QString endpoint, QByteArray method, std::optional<QJsonValue> body = std::nullopt) const {
        return tinyccAccountRequest<T>(api_, environment_.keychain, QString::fromLatin1(account_.keychainService),
                                       account_.user, std::move(endpoint), std::move(method), std::move(body));
    }
    // The links of the list or search answer at `endpoint` (GET).
    virtual QCoro::Task<QList<tinycc_wire::TinyccURL>> readURLs(QString endpoint) const = 0;
    // The link on the account's domain; none when it cannot be shown.
    virtual std::optional<ShortLink> link(const tinycc_wire::TinyccURL &url) const = 0;
    ShortLink checkedLink(const ShortenURLResponse &reply) const;
    void assignHistory(QList<ShortLink> history);

    const Account &account() const { return account_; }
    const TinyccServiceEnvironment &environment() const { return environment_; }
    ShortenerServiceCache &cache() { return cache_; }

private:
    QList<ShortLink> linksOf(const QList<tinycc_wire::TinyccURL> &urls) const;

    Account account_;
    bool displayUsername_;
    TinyccServiceEnvironment environment_;
    TinyccAPI api_;
    ShortenerServiceCache cache_;
};

}  // namespace tessa

#pragma once

#include "fakes/fake_http_server.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace tessa::test {

struct FakeTag {
    QString id;
    QString name;
};

struct FakeDomain {
    QString id;
    QString name;
    bool ready = true;
    // The wire form of a custom domain's metadata; absent for shared domains.
    std::optional<QJsonObject> customDomainMetadata;
};

struct FakeLink {
    QString id;
    QDateTime createdAt;
    QString destinationUrl;
    std::optional<QString> title;
    QString slug;
    QString domainId;
    double clickCount = 0;
    QStringList tagIds;
};

// The link service's HTTP API on 127.0.0.1, backed by memory: links, tags,
// domains, analytics, the account portal and the legacy-link claim. Each call
// is logged under its operation id. A scripted answer for an operation
// (scriptNext) replaces the next call's real handling; requireBearerToken
// makes every call without "Authorization: Bearer <token>" a 401.
//
// Error answers carry {"errorDescription": ..., "code"?: ...}:
//   createLink   404 unknown domain, 400 slug taken, 400 LINK_LIMIT_REACHED;
//   createDomain 409 name taken, 409 CUSTOM_DOMAIN_LIMIT_REACHED;
//   updateDomain 400 DOMAIN_SETTINGS_NOT_AVAILABLE for a shared domain;
//   unknown ids  404; a body that is not the expected JSON 400.
class FakeLinkService : public FakeHttpServer {
public:
    struct Call {
        QString operationId;  // empty for a request that matches no operation
        RecordedRequest request;
    };

    FakeLinkService();
    // Stops the server before the state its handler uses goes away.
    ~FakeLinkService() override;

    // Seeding. Ids are generated ("domain-1", "tag-1", "link-1", ...).
    FakeDomain addDomain(const QString &name, bool custom = false);
    FakeTag addTag(const QString &name);
    // Tags are given by name and created when new; an empty slug gets one.
    FakeLink addLink(const QString &destinationUrl, const QString &domainId, const QString &slug = {},
                     const QStringList &tagNames = {}, double clickCount = 0,
                     const QDateTime &createdAt = QDateTime::currentDateTimeUtc());
    // The body served by getLinkAnalytics for that link (default: its click
    // count and empty breakdowns).
    void setAnalytics(const QString &linkId, const QJsonObject &body);
    void setAccountPortalUrl(const QString &url);
    void requireBearerToken(const std::optional<QString> &token);
    void setLinkLimit(std::optional<int> limit);
    void setCustomDomainLimit(std::optional<int> limit);
    // Whether a domain created through the API is ready at once; by default
    // it never becomes ready.
    void setNewDomainsReady(bool ready);
    // The DNS records a domain created through the API asks for, each
    // {"name": {"name": ...}, "type": ..., "value": ...}; by default one
    // CNAME record of the domain's name.
    void setNewDomainRecords(const QJsonArray &records);
    // The backend's verdict on a custom domain ("ACTIVE", "PENDING",
    // "BLOCKED"), by id or name; false when there is no such custom domain.
    bool setCustomDomainStatus(const QString &idOrName, const QString &status);

    // The next call of `operationId` gets this answer instead; answers for
    // the same operation are used in order.
    void scriptNext(const QString &operationId, ScriptedResponse response);

    // State as it is now.
    QList<FakeLink> links() const;
    QList<FakeTag> tags() const;
    QList<FakeDomain> domains() const;
    QStringList claimedLinks() const;
    std::optional<FakeLink> link(const QString &id) const;
    std::optional<FakeDomain> domain(const QString &id) const;

    // The log of calls, oldest first.
    std::vector<Call> calls() const;
    QStringList operationLog() const;
    std::optional<RecordedRequest> lastRequestFor(const QString &operationId) const;

    // The JSON that the service sends for a link (a LinkDTO).
    QJsonObject linkJson(const FakeLink &link) const;
    QString shortUrl(const FakeLink &link) const;
    // 2024-03-01T00:00:00.000Z
    static QString isoDate(const QDateTime &date);

private:
    ScriptedResponse handle(const RecordedRequest &request);
    ScriptedResponse serve(const QString &operationId, const QStringList &segments, const QString &query,
                           const RecordedRequest &request);
    // Callers hold mutex_.
    QJsonObject linkJsonLocked(const FakeLink &link) const;
    QJsonObject domainJsonLocked(const FakeDomain &domain) const;
    QJsonObject tagJsonLocked(const QString &tagId) const;
    QString tagIdForNameLocked(const QString &name);
    FakeLink *findLinkLocked(const QString &id);
    FakeDomain *findDomainLocked(const QString &idOrName);
    QString nextId(const QString &prefix);

    mutable std::mutex mutex_;
    int counter_ = 0;
    QList<FakeDomain> domains_;
    QList<FakeTag> tags_;
    QList<FakeLink> links_;
    QStringList claimed_;
    std::map<QString, QJsonObject> analytics_;
    QString accountPortalUrl_ = QStringLiteral("https://account.tessaline.example/portal");
    std::optional<QString> bearerToken_;
    std::optional<int> linkLimit_;
    std::optional<int> customDomainLimit_;
    bool newDomainsReady_ = false;
    std::optional<QJsonArray> newDomainRecords_;
    std::map<QString, std::vector<ScriptedResponse>> scripted_;
    std::vector<Call> calls_;
};

}  // namespace tessa::test

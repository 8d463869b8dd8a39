#pragma once

#include "fakes/fake_http_server.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace tessa::test {

// Rebrandly's REST API (/v1: account, domains, links with pages of 25 and
// "last", create, read, update, delete) and its OAuth token
// endpoint (/connect/token: authorization_code and refresh_token grants), as
// their public documentation describes them, on a FakeHttpServer. Refresh
// tokens rotate on use. Errors come as Rebrandly's JSON error bodies.
// Creation takes an optional slashtag (generated when the key is absent;
// 1 to 40 of A-Z a-z 0-9 _ - when given) and an optional domain reference
// {"id"} or {"fullName"} (rebrand.ly when absent). An update requires
// destination, title and favourite, as the documentation lists them.
class FakeRebrandly {
public:
    FakeRebrandly();

    FakeHttpServer &server() { return server_; }
    QUrl apiBase() const;
    QUrl oauthBase() const;
    // Points TESSALINE_REBRANDLY_URL and TESSALINE_REBRANDLY_OAUTH_URL and the
    // client settings at this fake.
    void install() const;

    static constexpr const char *clientID = "6F1C2B0E-6D8A-4B1E-9C3A-2D4E5F607182";
    static constexpr const char *clientSecret = "SECRET-93A1-4C2B-8D7E-0F1A2B3C4D5E";

    void setAccount(const QString &id, const QString &username);
    void addDomain(const QString &id, const QString &fullName, bool active = true);
    // Appends (older than those before); returns the link id.
    QString addLink(const QString &slashtag, const QString &destination, const QString &domainId, qint64 clicks = 0);
    // A code valid once for the authorization_code grant.
    void addAuthorizationCode(const QString &code);
    void addRefreshToken(const QString &token);
    // Makes a token valid as bearer.
    void addAccessToken(const QString &token);
    void setExpiresIn(int seconds);

    // The next request matching method and path answers with `response`.
    void failNext(const std::string &method, const std::string &pathRegex, ScriptedResponse response);

    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    std::vector<RecordedRequest> requestsTo(const std::string &method, const std::string &pathPrefix) const;
    QStringList linkIDs() const;
    std::optional<QString> linkDestination(const QString &id) const;
    std::optional<QString> linkSlashtag(const QString &id) const;
    // A link's title (none: null) and whether it is a favourite.
    void setLinkDetails(const QString &id, const std::optional<QString> &title, bool favourite);
    std::optional<QString> linkTitle(const QString &id) const;
    bool linkFavourite(const QString &id) const;
    // The tokens the token endpoint issued last.
    QString lastIssuedAccessToken() const;
    QString lastIssuedRefreshToken() const;

private:
    struct Link {
        std::string id, slashtag, destination, domainId, domainName, createdAt;
        std::optional<std::string> title;
        bool favourite = false;
        qint64 clicks = 0;
    };
    struct Domain {
        std::string id, fullName;
        bool active = true;
    };
    struct Failure {
        std::string method;
        std::regex path;
        ScriptedResponse response;
    };

    ScriptedResponse handle(const RecordedRequest &request);
    ScriptedResponse token(const RecordedRequest &request);
    ScriptedResponse api(const RecordedRequest &request);
    std::string linkJson(const Link &link) const;
    const Link *findLink(const QString &id) const;
    std::string issueTokens();

    FakeHttpServer server_;
    mutable std::mutex mutex_;
    std::string accountId_ = "acc-1", username_ = "alice";
    std::vector<Domain> domains_;
    std::vector<Link> links_;
    std::set<std::string> codes_, refreshTokens_, accessTokens_;
    std::string lastAccess_, lastRefresh_;
    int expiresIn_ = 3600;
    int counter_ = 0;
    std::deque<Failure> failures_;
};

}  // namespace tessa::test

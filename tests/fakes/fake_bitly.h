#pragma once

#include "fakes/fake_http_server.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace tessa::test {

struct FakeBitlink {
    QString id;    // "bit.ly/h1": domain and hash
    QString link;  // "https://bit.ly/h1"
    QString longUrl;
    std::optional<QString> title;
    QDateTime createdAt;
    QStringList tags;
    QStringList customBitlinks;  // full addresses, "https://brand.example/slug"
    bool edited = false;         // its long_url was changed
    // Served by the metrics endpoints.
    QList<QPair<QDateTime, qint64>> clicks;
    QList<QPair<QString, qint64>> countries;
    QList<QPair<QString, qint64>> referrers;
};

// Bitly's REST API v4 on 127.0.0.1, under "/v4/" (point the client at
// apiBase()), backed by memory and answering as Bitly documents it:
//
//   GET   user, organizations, groups?organization_guid=, groups/{guid}, bsds,
//         groups/{guid}/tags, groups/{guid}/bitlinks (size, query,
//         search_after, tags as an array parameter: one "tags=" pair per
//         tag; newest first; a "pagination" member)
//   POST  bitlinks, shorten (201, or 200 with the link already made for that
//         long_url on that domain), custom_bitlinks (bitlink_id: a link's id)
//   PATCH bitlinks/{bitlink} (tags, long_url, title)
//   DELETE bitlinks/{bitlink}: only an unedited hash link (no custom
//         back-half, long_url never changed), else 403; answers
//         {"links_deleted": [{"id"}]}
//   GET   bitlinks/{bitlink}/clicks, /clicks/summary, /countries, /referrers
//
// Every call needs "Authorization: Bearer <token>", else 403 FORBIDDEN.
// Errors are Bitly's body {"message", "description", "resource", "errors"?}.
// Each call is logged under Bitly's operation id (getUser, getOrganizations,
// getGroups, getGroup, getBSDs, getGroupTags, getBitlinksByGroup, createFullBitlink,
// createBitlink, addCustomBitlink, updateBitlink, deleteBitlink, getClicksForBitlink,
// getClicksSummaryForBitlink, getMetricsForBitlinkByCountries,
// getMetricsForBitlinkByReferrers). failNext() scripts the next answer of an
// operation. Further endpoints can be added with on(): routes added later are
// tried first.
//
// Bitly's OAuth token exchange is there too, POST /oauth/access_token at the
// server's root (oauthBase()), operation exchangeOAuthCode: a form body with
// client_id, client_secret, code and redirect_uri, answered with the token and
// the user's login as JSON when "Accept: application/json" was sent, else as a
// form body. A code is good once, and only for the registered client and
// redirect address; anything else gets 400 and Bitly's error body.
class FakeBitly : public FakeHttpServer {
public:
    struct Call {
        QString operationId;  // empty when no operation matched
        RecordedRequest request;
    };

    explicit FakeBitly(QString token = QStringLiteral("bitly-token"));
    ~FakeBitly() override;

    // http://127.0.0.1:<port>/v4/
    QUrl apiBase() const;

    void setToken(const QString &token);
    // An empty name leaves it out, as Bitly does for an account without one.
    void setUser(const QString &login, const QString &name);
    // One organisation with one group is there from the start.
    void setOrganizations(const QList<QPair<QString, QString>> &guidAndName);
    void setGroups(const QString &organizationGuid, const QList<QPair<QString, QString>> &guidAndName);
    QString groupGuid() const { return QStringLiteral("Bg1"); }
    // The user's "default_group_guid", groupGuid() at first; empty leaves it out.
    void setDefaultGroup(const QString &guid);
    void setBrandedDomains(const QStringList &names);
    void setGroupTags(const QStringList &tags);

    // Seeding; an empty hash gets a generated one.
    FakeBitlink addLink(const QString &longUrl, const QString &domain = QStringLiteral("bit.ly"),
                        const QString &hash = {}, const QStringList &tags = {},
                        const QDateTime &createdAt = QDateTime::currentDateTimeUtc());
    void setMetrics(const QString &linkId, const QList<QPair<QDateTime, qint64>> &clicks,
                    const QList<QPair<QString, qint64>> &countries,
                    const QList<QPair<QString, qint64>> &referrers = {});
    // The metrics endpoints answer 402 UPGRADE_REQUIRED.
    void setUpgradeRequired(bool required);

    // http://127.0.0.1:<port>/
    QUrl oauthBase() const;
    void setOAuthClient(const QString &clientID, const QString &clientSecret, const QString &redirectURI);
    // A code the token exchange takes once.
    void addAuthorizationCode(const QString &code);

    // The next call of `operationId` gets this answer instead.
    void failNext(const QString &operationId, ScriptedResponse response);

    // Forgets the recorded requests and the call log together.
    void clearRequests();

    std::vector<Call> calls() const;
    std::vector<Call> calls(const QString &operationId) const;
    std::vector<FakeBitlink> links() const;  // newest first
    std::optional<FakeBitlink> link(const QString &id) const;

    // Bitly's error body.
    static ScriptedResponse errorResponse(int status, const QString &message, const QString &description,
                                          const QString &resource = {});
    // Bitly's date-time text: "2024-05-01T10:00:00+0000".
    static QString dateText(const QDateTime &date);
    static QJsonObject linkJson(const FakeBitlink &link);

private:
    ScriptedResponse handle(const RecordedRequest &request);
    // `query`: each key's values in order, still percent-encoded.
    ScriptedResponse route(const QString &operationId, const RecordedRequest &request,
                           const std::map<QString, QStringList> &query);
    QString operationFor(const RecordedRequest &request) const;
    FakeBitlink *findLocked(const QString &bitlink);
    ScriptedResponse exchangeCodeLocked(const RecordedRequest &request);

    mutable std::mutex stateMutex_;
    QString token_;
    QString userLogin_ = QStringLiteral("alice");
    QString userName_ = QStringLiteral("Alice");
    QString defaultGroup_ = QStringLiteral("Bg1");
    QList<QPair<QString, QString>> organizations_;
    std::map<QString, QList<QPair<QString, QString>>> groups_;
    QStringList brandedDomains_;
    QStringList groupTags_;
    std::vector<FakeBitlink> links_;  // oldest first
    int nextHash_ = 1;
    bool upgradeRequired_ = false;
    QString clientID_ = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    QString clientSecret_ = QStringLiteral("fedcba9876543210fedcba9876543210fedcba98");
    QString redirectURI_ = QStringLiteral("tessa-line://bitly/");
    std::vector<QString> codes_;
    std::map<QString, std::vector<ScriptedResponse>> scripted_;
    std::vector<Call> calls_;
};

}  // namespace tessa::test

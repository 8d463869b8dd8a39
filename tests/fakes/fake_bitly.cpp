/*
 * Answers HTTP requests under /v4/ and at /oauth/access_token from in-memory state, standing in
 * for the Bitly service in tests. A test prepares that state through the setters and addLink,
 * points its client at apiBase or oauthBase, then looks at calls, links and link to see what the
 * client did. Each request goes through handle, which names the operation, records the call, and
 * tries a scripted answer, the code exchange and the token check before route builds the reply.
 * Setters, readers and handle share one state guarded by stateMutex_; methods ending in Locked,
 * and route, expect it to be held already.
 */
#include "fakes/fake_bitly.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>

namespace tessa::test {

namespace {

std::string compact(const QJsonObject &object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

ScriptedResponse jsonResponse(int status, const QJsonObject &object) {
    return ScriptedResponse(status, compact(object));
}

// The query of a request target: each key's values in order (a key may come
// more than once, as array parameters do), values still percent-encoded.
std::map<QString, QStringList> queryOf(const std::string &target) {
    std::map<QString, QStringList> out;
    const auto mark = target.find('?');
    if (mark == std::string::npos) return out;
    // Splitting comes before decoding, so an encoded "&" or "=" inside a value cannot break a pair
    // apart. "tags=a%2Cb&tags=c" gives tags the two values "a%2Cb" and "c".
    const QByteArray query = QByteArray::fromStdString(target.substr(mark + 1));
    for (const QByteArray &pair : query.split('&')) {
        if (pair.isEmpty()) continue;
        const int eq = pair.indexOf('=');
        const QByteArray key = eq < 0 ? pair : pair.left(eq);
        // A key without "=" still gets one empty value, so no key in the map has an empty list and
        // queryValue in route can take first() unchecked.
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        out[QUrl::fromPercentEncoding(key)].append(QString::fromLatin1(value));
    }
    return out;
}

}  // namespace

// Starts with one organization holding one group, so a client can list both before a test sets
// anything up. The guid comes from groupGuid(), the one group route serves tags and links for.
FakeBitly::FakeBitly(QString token) : token_(std::move(token)) {
    organizations_ = {{QStringLiteral("Og1"), QStringLiteral("Alice's organization")}};
    groups_[QStringLiteral("Og1")] = {{groupGuid(), QStringLiteral("Alice's group")}};
    // Both patterns lead to the same handle, because the code exchange lies outside /v4/ but
    // shares the state, the call record and the scripted answers.
    on("*", "/v4/.*", [this](const RecordedRequest &request) { return handle(request); });
    on("POST", "/oauth/access_token", [this](const RecordedRequest &request) { return handle(request); });
}

// The server's root, since the exchange is served at /oauth/access_token and not below /v4/.
QUrl FakeBitly::oauthBase() const { return url(QStringLiteral("/")); }

// exchangeCodeLocked compares all three values exactly, after decoding the form.
void FakeBitly::setOAuthClient(const QString &clientID, const QString &clientSecret, const QString &redirectURI) {
    std::lock_guard lock(stateMutex_);
    clientID_ = clientID;
    clientSecret_ = clientSecret;
    redirectURI_ = redirectURI;
}

// Each code added is good for one successful exchange, which removes it from the list.
void FakeBitly::addAuthorizationCode(const QString &code) {
    std::lock_guard lock(stateMutex_);
    codes_.push_back(code);
}

// Runs with stateMutex_ held by handle. The checks go client, redirect address, code, and the
// first that fails decides the error; a refused request leaves the code usable, since it is erased
// only after all checks pass.
ScriptedResponse FakeBitly::exchangeCodeLocked(const RecordedRequest &request) {
    // application/x-www-form-urlencoded: "+" is a space, %XX a byte.
    std::map<QString, QString> form;
    for (const QByteArray &pair : QByteArray::fromStdString(request.body).split('&')) {
        if (pair.isEmpty()) continue;
        // "+" must become a space before percent-decoding, or an encoded plus would be lost as
        // well: "a%2Bb+c" has to give "a+b c".
        const auto decode = [](QByteArray text) { return QUrl::fromPercentEncoding(text.replace('+', ' ')); };
        const int eq = pair.indexOf('=');
        form[decode(eq < 0 ? pair : pair.left(eq))] = eq < 0 ? QString() : decode(pair.mid(eq + 1));
    }
    // Keeps a missing field apart from an empty one: an empty optional differs from every QString,
    // so a request without client_id is refused even while clientID_ is empty.
    const auto field = [&form](const char *name) {
        const auto it = form.find(QString::fromLatin1(name));
        return it == form.end() ? std::optional<QString>() : std::optional<QString>(it->second);
    };
    if (field("client_id") != clientID_ || field("client_secret") != clientSecret_)
        return errorResponse(400, "INVALID_CLIENT", "The client id or secret is not valid.");
    if (field("redirect_uri") != redirectURI_)
        return errorResponse(400, "INVALID_REDIRECT_URI", "The redirect address is not registered.");
    const auto code = std::find(codes_.begin(), codes_.end(), field("code").value_or(QString()));
    // The test for a missing field is needed beside the search, because value_or turned it into an
    // empty string, which would match an empty code in the list.
    if (!field("code") || code == codes_.end())
        return errorResponse(400, "INVALID_CODE", "The authorization code is not valid.");
    codes_.erase(code);
    // The header must be exactly "application/json" to get JSON; any other value, or a longer list
    // of types, gets the form-encoded answer below.
    if (request.header("accept") == "application/json")
        return jsonResponse(200, QJsonObject{{"access_token", token_}, {"login", userLogin_}});
    // Token and login are percent-encoded so that a "&" or "=" in either does not split the pairs
    // for the reader.
    ScriptedResponse answer(
        200, ("access_token=" + QUrl::toPercentEncoding(token_) + "&login=" + QUrl::toPercentEncoding(userLogin_))
                 .toStdString());
    answer.contentType = "application/x-www-form-urlencoded";
    return answer;
}

// The handlers capture this and use the members of this class, which are gone by the time a base
// class destructor runs. The server therefore has to stop here, while they still exist.
FakeBitly::~FakeBitly() { stop(); }

// The trailing slash matters when a client resolves relative paths: "user" becomes /v4/user, while
// without the slash it would replace "v4".
QUrl FakeBitly::apiBase() const { return url(QStringLiteral("/v4/")); }

// Takes effect with the next request: a client still sending the old token gets 403, and a code
// exchange hands out the new one.
void FakeBitly::setToken(const QString &token) {
    std::lock_guard lock(stateMutex_);
    token_ = token;
}

void FakeBitly::setUser(const QString &login, const QString &name) {
    std::lock_guard lock(stateMutex_);
    userLogin_ = login;
    userName_ = name;
}

// Replaces the whole list but leaves groups_ alone; getGroups reads only groups_, so groups of an
// organization dropped here are still listed.
void FakeBitly::setOrganizations(const QList<QPair<QString, QString>> &guidAndName) {
    std::lock_guard lock(stateMutex_);
    organizations_ = guidAndName;
}

// Replaces the groups of this one organization and keeps those of the others. Tags and links are
// still served only for groupGuid(), whatever groups are set.
void FakeBitly::setGroups(const QString &organizationGuid, const QList<QPair<QString, QString>> &guidAndName) {
    std::lock_guard lock(stateMutex_);
    groups_[organizationGuid] = guidAndName;
}

void FakeBitly::setDefaultGroup(const QString &guid) {
    std::lock_guard lock(stateMutex_);
    defaultGroup_ = guid;
}

// Besides being listed by getBSDs, these names decide which domains a new link may use in addition
// to bit.ly, and which a custom address may use at all.
void FakeBitly::setBrandedDomains(const QStringList &names) {
    std::lock_guard lock(stateMutex_);
    brandedDomains_ = names;
}

// Replaces the list, including tags that earlier links added to it; links created later append
// theirs again.
void FakeBitly::setGroupTags(const QStringList &tags) {
    std::lock_guard lock(stateMutex_);
    groupTags_ = tags;
}

// Puts a link straight into the state, without the checks a create request goes through. An empty
// hash takes the next number from the counter that create requests also use, giving ids such as
// "bit.ly/h7". The result is a copy, so later changes to the stored link do not show in it.
FakeBitlink FakeBitly::addLink(const QString &longUrl, const QString &domain, const QString &hash,
                               const QStringList &tags, const QDateTime &createdAt) {
    std::lock_guard lock(stateMutex_);
    const QString slug = hash.isEmpty() ? QStringLiteral("h%1").arg(nextHash_++) : hash;
    FakeBitlink link;
    link.id = domain + QLatin1Char('/') + slug;
    link.link = QStringLiteral("https://") + link.id;
    link.longUrl = longUrl;
    link.createdAt = createdAt.toTimeZone(QTimeZone::utc());
    link.tags = tags;
    // Keeps the group's tag list covering the tags of links added here, with each new tag appended
    // once.
    for (const QString &tag : tags)
        if (!groupTags_.contains(tag)) groupTags_.append(tag);
    links_.push_back(link);
    return link;
}

// The link may be named by its id or by a custom address, as findLocked takes both. With no such
// link nothing is stored, and no error is reported.
void FakeBitly::setMetrics(const QString &linkId, const QList<QPair<QDateTime, qint64>> &clicks,
                           const QList<QPair<QString, qint64>> &countries,
                           const QList<QPair<QString, qint64>> &referrers) {
    std::lock_guard lock(stateMutex_);
    if (FakeBitlink *link = findLocked(linkId)) {
        link->clicks = clicks;
        link->countries = countries;
        link->referrers = referrers;
    }
}

void FakeBitly::setUpgradeRequired(bool required) {
    std::lock_guard lock(stateMutex_);
    upgradeRequired_ = required;
}

// Queues an answer for one operation, named as operationFor names it; several for the same
// operation are used up in the order they were added. An empty name applies to requests
// operationFor does not know.
void FakeBitly::failNext(const QString &operationId, ScriptedResponse response) {
    std::lock_guard lock(stateMutex_);
    scripted_[operationId].push_back(std::move(response));
}

// Clears both records, the server's and the one with operation names. Links, settings and scripted
// answers not yet used stay.
void FakeBitly::clearRequests() {
    FakeHttpServer::clearRequests();
    std::lock_guard lock(stateMutex_);
    calls_.clear();
}

std::vector<FakeBitly::Call> FakeBitly::calls() const {
    std::lock_guard lock(stateMutex_);
    return calls_;
}

std::vector<FakeBitly::Call> FakeBitly::calls(const QString &operationId) const {
    std::lock_guard lock(stateMutex_);
    std::vector<Call> out;
    for (const Call &call : calls_)
        if (call.operationId == operationId) out.push_back(call);
    return out;
}

// links_ grows at its end, so copying it backwards gives the newest first, the order
// getBitlinksByGroup also uses.
std::vector<FakeBitlink> FakeBitly::links() const {
    std::lock_guard lock(stateMutex_);
    std::vector<FakeBitlink> out(links_.rbegin(), links_.rend());
    return out;
}

// Looks at the id only, such as "bit.ly/h1"; a custom address finds nothing here, unlike in
// findLocked.
std::optional<FakeBitlink> FakeBitly::link(const QString &id) const {
    std::lock_guard lock(stateMutex_);
    for (const FakeBitlink &link : links_)
        if (link.id == id) return link;
    return std::nullopt;
}

// The resource key is left out altogether when empty, rather than sent as an empty string.
ScriptedResponse FakeBitly::errorResponse(int status, const QString &message, const QString &description,
                                          const QString &resource) {
    QJsonObject body{{"message", message}, {"description", description}};
    if (!resource.isEmpty()) body.insert("resource", resource);
    return jsonResponse(status, body);
}

// Converts to UTC first, because the "+0000" is fixed text: 14:30 at two hours ahead of UTC is
// written as 12:30:00+0000.
QString FakeBitly::dateText(const QDateTime &date) {
    return date.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+0000");
}

QJsonObject FakeBitly::linkJson(const FakeBitlink &link) {
    QJsonObject object{{"id", link.id},
                       {"link", link.link},
                       {"long_url", link.longUrl},
                       {"archived", false},
                       {"created_at", dateText(link.createdAt)},
                       {"created_by", "alice"},
                       {"tags", QJsonArray::fromStringList(link.tags)},
                       {"custom_bitlinks", QJsonArray::fromStringList(link.customBitlinks)},
                       {"deeplinks", QJsonArray()},
                       {"references", QJsonObject{{"group", "https://api-ssl.bitly.com/v4/groups/Bg1"}}}};
    // A link without a title sends null, which a client can tell from an empty title.
    object.insert("title", link.title ? QJsonValue(*link.title) : QJsonValue());
    return object;
}

// The caller must hold stateMutex_ and finish with the pointer before links_ gains or loses an
// entry, since it points at the stored link. Null means no link has that id or custom address.
FakeBitlink *FakeBitly::findLocked(const QString &bitlink) {
    for (FakeBitlink &link : links_) {
        if (link.id == bitlink) return &link;
        for (const QString &custom : link.customBitlinks)
            if (custom.section(QStringLiteral("://"), 1) == bitlink) return &link;
    }
    return nullptr;
}

// Works from method and path alone and touches no shared state, which is why handle can call it
// before locking. An empty result means no known operation; handle turns that into a 404, once the
// token is accepted.
QString FakeBitly::operationFor(const RecordedRequest &request) const {
    const QString path = QString::fromStdString(request.path);
    const QString method = QString::fromStdString(request.method);
    static const QRegularExpression groupPath(QStringLiteral("^/v4/groups/[^/]+/(tags|bitlinks)$"));
    static const QRegularExpression groupItemPath(QStringLiteral("^/v4/groups/[^/]+$"));
    // The link part has to accept slashes, because an id holds one. For
    // "/v4/bitlinks/bit.ly/h1/clicks/summary" the end of the pattern forces the capture to be
    // "clicks/summary", not a part of it.
    static const QRegularExpression metricsPath(
        QStringLiteral("^/v4/bitlinks/.+/(clicks/summary|clicks|countries|referrers)$"));
    if (method == "GET") {
        if (path == "/v4/user") return QStringLiteral("getUser");
        if (path == "/v4/organizations") return QStringLiteral("getOrganizations");
        if (path == "/v4/groups") return QStringLiteral("getGroups");
        if (groupItemPath.match(path).hasMatch()) return QStringLiteral("getGroup");
        if (path == "/v4/bsds") return QStringLiteral("getBSDs");
        if (const auto m = groupPath.match(path); m.hasMatch())
            return m.captured(1) == "tags" ? QStringLiteral("getGroupTags") : QStringLiteral("getBitlinksByGroup");
        if (const auto m = metricsPath.match(path); m.hasMatch()) {
            const QString kind = m.captured(1);
            if (kind == "clicks") return QStringLiteral("getClicksForBitlink");
            if (kind == "clicks/summary") return QStringLiteral("getClicksSummaryForBitlink");
            if (kind == "countries") return QStringLiteral("getMetricsForBitlinkByCountries");
            return QStringLiteral("getMetricsForBitlinkByReferrers");
        }
    } else if (method == "POST") {
        if (path == "/v4/bitlinks") return QStringLiteral("createFullBitlink");
        if (path == "/v4/shorten") return QStringLiteral("createBitlink");
        if (path == "/v4/custom_bitlinks") return QStringLiteral("addCustomBitlink");
        if (path == "/oauth/access_token") return QStringLiteral("exchangeOAuthCode");
    } else if (method == "PATCH") {
        if (path.startsWith("/v4/bitlinks/")) return QStringLiteral("updateBitlink");
    } else if (method == "DELETE") {
        if (path.startsWith("/v4/bitlinks/")) return QStringLiteral("deleteBitlink");
    }
    return {};
}

ScriptedResponse FakeBitly::handle(const RecordedRequest &request) {
    const QString operationId = operationFor(request);
    // Held until the answer is built, so a setter called meanwhile takes effect before or after a
    // request, not halfway through it.
    std::lock_guard lock(stateMutex_);
    // Recorded before any check, so tests also see calls that are refused, scripted or unknown,
    // the last with an empty operation name.
    calls_.push_back({operationId, request});
    // Scripted answers come before the token check and before route: they are given even for a
    // wrong token, and the request changes nothing in the state beyond the record. Each is removed
    // as it is used, after which the operation answers normally again.
    if (auto scripted = scripted_.find(operationId); scripted != scripted_.end() && !scripted->second.empty()) {
        ScriptedResponse answer = scripted->second.front();
        scripted->second.erase(scripted->second.begin());
        return answer;
    }
    // The exchange has to come before the token check, since a client makes this call to get its
    // token.
    if (operationId == QLatin1String("exchangeOAuthCode")) return exchangeCodeLocked(request);
    // Checked before the unknown-path case, so a wrong token gives 403 even for a path that does
    // not exist.
    if (request.header("authorization") != "Bearer " + token_.toStdString())
        return errorResponse(403, "FORBIDDEN", "You are currently forbidden to access this resource.");
    if (operationId.isEmpty()) return errorResponse(404, "NOT_FOUND", "The resource was not found.");
    return route(operationId, request, queryOf(request.target));
}

// Runs with stateMutex_ held by handle. Each operation has a branch that returns, and whatever is
// left at the end is treated as a metrics request, so a new operation needs its branch before that
// point.
ScriptedResponse FakeBitly::route(const QString &op, const RecordedRequest &request,
                                  const std::map<QString, QStringList> &query) {
    const QString path = QString::fromStdString(request.path);
    const auto queryValue = [&](const char *key) -> std::optional<QString> {
        const auto it = query.find(QString::fromLatin1(key));
        if (it == query.end()) return std::nullopt;
        // Only the first value counts for a repeated key; tags, which may repeat, are read from
        // the query map directly.
        return QUrl::fromPercentEncoding(it->second.first().toLatin1());
    };
    QJsonObject body;
    // A body that is there must be a JSON object, whatever the operation. Without one, body stays
    // an empty object, and an operation that needs a field reports that field as missing or
    // invalid.
    const bool hasBody = !request.body.empty();
    if (hasBody) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return errorResponse(400, "INVALID_BODY", "The request body is not valid JSON.");
        body = doc.object();
    }

    if (op == "getUser") {
        QJsonObject user{{"login", userLogin_}, {"is_active", true}};
        if (!userName_.isEmpty()) user.insert("name", userName_);
        if (!defaultGroup_.isEmpty()) user.insert("default_group_guid", defaultGroup_);
        return jsonResponse(200, user);
    }
    if (op == "getOrganizations") {
        QJsonArray list;
        for (const auto &[guid, name] : organizations_) list.append(QJsonObject{{"guid", guid}, {"name", name}});
        return jsonResponse(200, {{"organizations", list}});
    }
    if (op == "getGroups") {
        QJsonArray list;
        // A missing or empty filter lists the groups of all organizations; an unknown organization
        // gives an empty list with 200, not an error.
        const QString organization = queryValue("organization_guid").value_or(QString());
        for (const auto &[orgGuid, groups] : groups_) {
            if (!organization.isEmpty() && orgGuid != organization) continue;
            for (const auto &[guid, name] : groups)
                list.append(QJsonObject{{"guid", guid}, {"name", name}, {"organization_guid", orgGuid}});
        }
        return jsonResponse(200, {{"groups", list}});
    }
    if (op == "getGroup") {
        // The path starts with "/", so section 0 is empty: in "/v4/groups/X" the guid X is section
        // 3.
        const QString wanted = path.section('/', 3, 3);
        for (const auto &[orgGuid, groups] : groups_)
            for (const auto &[guid, name] : groups)
                if (guid == wanted)
                    return jsonResponse(200, {{"guid", guid}, {"name", name}, {"organization_guid", orgGuid}});
        return errorResponse(404, "NOT_FOUND", "The group was not found.", "groups");
    }
    if (op == "getBSDs") return jsonResponse(200, {{"bsds", QJsonArray::fromStringList(brandedDomains_)}});

    if (op == "getGroupTags" || op == "getBitlinksByGroup") {
        const QString guid = path.section('/', 3, 3);
        // Links carry no group of their own; all of them belong to groupGuid(). Any other guid is
        // a 404 here, even one that getGroup finds.
        if (guid != groupGuid()) return errorResponse(404, "NOT_FOUND", "The group was not found.", "groups");
        if (op == "getGroupTags") return jsonResponse(200, {{"tags", QJsonArray::fromStringList(groupTags_)}});

        // Text that is no number becomes 0 and is refused by the range check below, as is anything
        // above 100.
        const int size = queryValue("size").value_or(QStringLiteral("50")).toInt();
        if (size < 1 || size > 100)
            return errorResponse(400, "INVALID_ARG_SIZE", "The size must be between 1 and 100.", "bitlinks");
        const QString text = queryValue("query").value_or(QString());
        // An array parameter: every "tags=" pair is one whole tag name.
        QStringList tags;
        if (const auto raw = query.find(QStringLiteral("tags")); raw != query.end())
            for (const QString &value : raw->second) tags << QUrl::fromPercentEncoding(value.toLatin1());
        std::vector<const FakeBitlink *> matching;
        for (auto it = links_.rbegin(); it != links_.rend(); ++it) {
            const FakeBitlink &link = *it;
            // The text is looked for, ignoring case, in the destination, the short address and the
            // title; tags and custom addresses are not searched.
            const bool textMatches = text.isEmpty() || link.longUrl.contains(text, Qt::CaseInsensitive) ||
                                     link.link.contains(text, Qt::CaseInsensitive) ||
                                     (link.title && link.title->contains(text, Qt::CaseInsensitive));
            // One shared tag is enough, but the whole name must match, including case. Text and
            // tags together narrow the result, as both must hold.
            const bool tagsMatch = tags.isEmpty() || std::any_of(tags.begin(), tags.end(), [&](const QString &tag) {
                                       return link.tags.contains(tag);
                                   });
            if (textMatches && tagsMatch) matching.push_back(&link);
        }
        // search_after is the offset of the next batch, as an opaque token.
        const QString after = queryValue("search_after").value_or(QString());
        // A token that does not start with "o", or none, begins at the first match. The offset
        // counts within the filtered list, not within links_.
        const int offset = after.startsWith("o") ? after.mid(1).toInt() : 0;
        QJsonArray page;
        for (int i = offset; i < int(matching.size()) && i < offset + size; ++i) page.append(linkJson(*matching[i]));
        // With 120 matches and size 50, the first answer carries "o50" and the second "o100"; the
        // third holds the last 20 and, as 150 is past the end, an empty token and an empty next.
        // Its page number is 100 / 50 + 1 = 3.
        const int nextOffset = offset + size;
        const bool more = nextOffset < int(matching.size());
        const QString nextToken = more ? QStringLiteral("o%1").arg(nextOffset) : QString();
        QJsonObject pagination{
            {"size", size},
            {"page", offset / size + 1},
            {"total", int(matching.size())},
            {"search_after", nextToken},
            {"next", more ? QStringLiteral("https://api-ssl.bitly.com/v4/groups/%1/bitlinks?search_after=%2&size=%3")
                                .arg(guid, nextToken)
                                .arg(size)
                          : QString()}};
        if (offset > 0)
            pagination.insert("prev", QStringLiteral("https://api-ssl.bitly.com/v4/groups/%1/bitlinks").arg(guid));
        return jsonResponse(200, {{"links", page}, {"pagination", pagination}});
    }

    if (op == "createFullBitlink" || op == "createBitlink") {
        const QString longUrl = body.value("long_url").toString();
        // Strict parsing alone is not enough: "example.com" is a valid relative address, and only
        // the missing scheme gives it away. A missing long_url is an empty string, which is not
        // valid either.
        if (!QUrl(longUrl, QUrl::StrictMode).isValid() || QUrl(longUrl).scheme().isEmpty()) {
            QJsonObject error{{"message", "INVALID_ARG_LONG_URL"},
                              {"description", "The value provided is invalid."},
                              {"resource", "bitlinks"},
                              {"errors", QJsonArray{QJsonObject{{"field", "long_url"}, {"error_code", "invalid"}}}}};
            return jsonResponse(400, error);
        }
        // bit.ly is used when the domain is missing or is not a string.
        const QString domain = body.value("domain").toString(QStringLiteral("bit.ly"));
        if (domain != "bit.ly" && !brandedDomains_.contains(domain))
            return errorResponse(400, "INVALID_ARG_DOMAIN", "The value provided is invalid.", "bitlinks");
        // The group may be left out; only a different one is refused.
        if (body.contains("group_guid") && body.value("group_guid").toString() != groupGuid())
            return errorResponse(403, "FORBIDDEN", "You are currently forbidden to access this resource.", "bitlinks");
        // A destination shortened before on that domain: the same link, 200.
        for (const FakeBitlink &known : links_)
            if (known.longUrl == longUrl && known.id.section('/', 0, 0) == domain)
                return jsonResponse(200, linkJson(known));
        FakeBitlink link;
        link.id = domain + QStringLiteral("/h%1").arg(nextHash_++);
        link.link = QStringLiteral("https://") + link.id;
        link.longUrl = longUrl;
        link.createdAt = QDateTime::currentDateTimeUtc();
        // Only a string sets a title; a null or missing one leaves the link without.
        if (body.value("title").isString()) link.title = body.value("title").toString();
        for (const QJsonValue &tag : body.value("tags").toArray()) {
            link.tags.append(tag.toString());
            if (!groupTags_.contains(tag.toString())) groupTags_.append(tag.toString());
        }
        links_.push_back(link);
        return jsonResponse(201, linkJson(link));
    }

    if (op == "addCustomBitlink") {
        const QString custom = body.value("custom_bitlink").toString();
        // Only the link's own id names it here, not one of its custom addresses.
        const QString bitlinkId = body.value("bitlink_id").toString();
        const auto byId =
            std::find_if(links_.begin(), links_.end(), [&](const FakeBitlink &l) { return l.id == bitlinkId; });
        FakeBitlink *link = byId == links_.end() ? nullptr : &*byId;
        if (!link) return errorResponse(404, "NOT_FOUND", "The Bitlink was not found.", "custom_bitlinks");
        // "brand.example/sale" splits into the domain "brand.example" and the back-half "sale". An
        // empty back-half is refused, and so is bit.ly unless it is among the branded domains.
        const QString domain = custom.section('/', 0, 0);
        if (!brandedDomains_.contains(domain) || custom.section('/', 1).isEmpty())
            return errorResponse(400, "INVALID_ARG_CUSTOM_BITLINK", "The value provided is invalid.",
                                 "custom_bitlinks");
        // Covers the ids and custom addresses of all links, so adding the same address twice to
        // one link is refused too.
        if (findLocked(custom))
            return errorResponse(400, "ALREADY_A_BITLY_LINK", "This custom back-half is already taken.",
                                 "custom_bitlinks");
        const QString address = QStringLiteral("https://") + custom;
        // Put in front, so the address added last is the first in the list.
        link->customBitlinks.prepend(address);
        return jsonResponse(200, {{"custom_bitlink", address}, {"bitlink", linkJson(*link)}});
    }

    if (op == "updateBitlink") {
        // Unlike addCustomBitlink, this also accepts one of the link's custom addresses.
        FakeBitlink *link = findLocked(path.mid(QStringLiteral("/v4/bitlinks/").size()));
        if (!link) return errorResponse(404, "NOT_FOUND", "The Bitlink was not found.", "bitlinks");
        // Sending the destination it already has does not count as an edit. Once set, edited stays
        // set, even when the old destination is put back, and deleteBitlink refuses the link from
        // then on.
        if (body.contains("long_url") && body.value("long_url").toString() != link->longUrl) {
            link->longUrl = body.value("long_url").toString();
            link->edited = true;
        }
        if (body.contains("title")) link->title = body.value("title").toString();
        // Tags are replaced as a whole: an empty array removes them all, while a request without
        // the key leaves them as they are.
        if (body.contains("tags")) {
            link->tags.clear();
            for (const QJsonValue &tag : body.value("tags").toArray()) link->tags.append(tag.toString());
        }
        return jsonResponse(200, linkJson(*link));
    }

    if (op == "deleteBitlink") {
        const QString bitlink = path.mid(QStringLiteral("/v4/bitlinks/").size());
        const auto it =
            std::find_if(links_.begin(), links_.end(), [&](const FakeBitlink &l) { return l.id == bitlink; });
        if (it == links_.end()) {
            // A custom address names an existing link but cannot be deleted by it, so the answer
            // is 403; 404 is kept for names that match nothing.
            if (findLocked(bitlink))
                return errorResponse(403, "FORBIDDEN", "Only unedited hash Bitlinks can be deleted.", "bitlinks");
            return errorResponse(404, "NOT_FOUND", "The Bitlink was not found.", "bitlinks");
        }
        if (it->edited || !it->customBitlinks.isEmpty())
            return errorResponse(403, "FORBIDDEN", "Only unedited hash Bitlinks can be deleted.", "bitlinks");
        links_.erase(it);
        return jsonResponse(200, {{"links_deleted", QJsonArray{QJsonObject{{"id", bitlink}}}}});
    }

    // Metrics.
    static const QRegularExpression metricsPath(
        QStringLiteral("^/v4/bitlinks/(.+)/(clicks/summary|clicks|countries|referrers)$"));
    // The first capture is the link here, while in operationFor's pattern it is the kind of
    // metric.
    const QString bitlink = metricsPath.match(path).captured(1);
    // Comes before the search for the link, so all metrics answer 402 while this is set, even for
    // a link that does not exist.
    if (upgradeRequired_)
        return errorResponse(402, "UPGRADE_REQUIRED", "Your account needs an upgrade to see this metric.", "bitlinks");
    const FakeBitlink *link = findLocked(bitlink);
    if (!link) return errorResponse(404, "NOT_FOUND", "The Bitlink was not found.", "bitlinks");
    const QString unit = queryValue("unit").value_or(QStringLiteral("day"));
    if (!QStringList{"minute", "hour", "day", "week", "month"}.contains(unit))
        return errorResponse(400, "INVALID_ARG_UNIT", "The value provided is invalid.", "bitlinks");
    bool ok = true;
    const int units = queryValue("units").value_or(QStringLiteral("-1")).toInt(&ok);
    // Accepts -1, the default, and any positive number; 0, numbers below -1 and text that is no
    // number are refused.
    if (!ok || units == 0 || units < -1)
        return errorResponse(400, "INVALID_ARG_UNITS", "The value provided is invalid.", "bitlinks");
    const QString reference = queryValue("unit_reference").value_or(dateText(QDateTime::currentDateTimeUtc()));
    // The time range is only checked and echoed. It does not narrow the numbers below, which are
    // those given to setMetrics, in full.
    QJsonObject answer{{"unit", unit}, {"units", units}, {"unit_reference", reference}};
    // Both operations walk the same entries, so the summary is the sum of the list: clicks of 3
    // and 4 give a total of 7. A link without metrics gives 0 or an empty list.
    if (op == "getClicksForBitlink" || op == "getClicksSummaryForBitlink") {
        qint64 total = 0;
        QJsonArray entries;
        for (const auto &[date, clicks] : link->clicks) {
            total += clicks;
            entries.append(QJsonObject{{"date", dateText(date)}, {"clicks", double(clicks)}});
        }
        if (op == "getClicksSummaryForBitlink")
            answer.insert("total_clicks", double(total));
        else
            answer.insert("link_clicks", entries);
        return jsonResponse(200, answer);
    }
    const bool countries = op == "getMetricsForBitlinkByCountries";
    QJsonArray metrics;
    for (const auto &[value, clicks] : countries ? link->countries : link->referrers)
        metrics.append(QJsonObject{{"value", value}, {"clicks", double(clicks)}});
    answer.insert("facet", countries ? "countries" : "referrers");
    answer.insert("metrics", metrics);
    return jsonResponse(200, answer);
}

}  // namespace tessa::test

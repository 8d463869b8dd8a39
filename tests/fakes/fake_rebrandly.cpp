#include "fakes/fake_rebrandly.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

namespace tessa::test {

namespace {

std::map<std::string, std::string> decodePairs(const std::string &text) {
    std::map<std::string, std::string> pairs;
    const QString all = QString::fromStdString(text);
    for (const QString &part : all.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        const QString key = equals < 0 ? part : part.left(equals);
        const QString value = equals < 0 ? QString() : part.mid(equals + 1);
        pairs[QUrl::fromPercentEncoding(key.toUtf8()).toStdString()] =
            QUrl::fromPercentEncoding(value.toUtf8()).toStdString();
    }
    return pairs;
}

ScriptedResponse errorBody(int status, const std::string &code, const std::string &message) {
    QJsonObject object{{"code", QString::fromStdString(code)}, {"message", QString::fromStdString(message)}};
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString()};
}

// Rebrandly's answer to a Link object that fails validation.
ScriptedResponse invalidFormat(const std::string &property) {
    QJsonObject object{
        {"code", "InvalidFormat"}, {"property", QString::fromStdString(property)}, {"message", "Invalid format"}};
    return {403, QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString()};
}

ScriptedResponse oauthError(const std::string &error) {
    return {400, QJsonDocument(QJsonObject{{"error", QString::fromStdString(error)}})
                     .toJson(QJsonDocument::Compact)
                     .toStdString()};
}

}  // namespace

FakeRebrandly::FakeRebrandly() {
    server_.on("*", ".*", [this](const RecordedRequest &request) { return handle(request); });
}

QUrl FakeRebrandly::apiBase() const { return server_.url("/v1"); }
QUrl FakeRebrandly::oauthBase() const { return server_.url("/connect"); }

void FakeRebrandly::install() const {
    qputenv("TESSALINE_REBRANDLY_URL", apiBase().toEncoded());
    qputenv("TESSALINE_REBRANDLY_OAUTH_URL", oauthBase().toEncoded());
    qputenv("TESSALINE_REBRANDLY_CLIENT_ID", clientID);
    qputenv("TESSALINE_REBRANDLY_CLIENT_SECRET", clientSecret);
}

void FakeRebrandly::setAccount(const QString &id, const QString &username) {
    std::lock_guard lock(mutex_);
    accountId_ = id.toStdString();
    username_ = username.toStdString();
}

void FakeRebrandly::addDomain(const QString &id, const QString &fullName, bool active) {
    std::lock_guard lock(mutex_);
    domains_.push_back({id.toStdString(), fullName.toStdString(), active});
}

QString FakeRebrandly::addLink(const QString &slashtag, const QString &destination, const QString &domainId,
                               qint64 clicks) {
    std::lock_guard lock(mutex_);
    Link link;
    link.id = "link" + std::to_string(++counter_);
    link.slashtag = slashtag.toStdString();
    link.destination = destination.toStdString();
    link.domainId = domainId.toStdString();
    link.domainName = "rebrand.ly";
    for (const auto &domain : domains_)
        if (domain.id == link.domainId) link.domainName = domain.fullName;
    link.createdAt = "2024-05-01T10:00:00.000Z";
    link.clicks = clicks;
    links_.push_back(link);
    return QString::fromStdString(link.id);
}

void FakeRebrandly::addAuthorizationCode(const QString &code) {
    std::lock_guard lock(mutex_);
    codes_.insert(code.toStdString());
}

void FakeRebrandly::addRefreshToken(const QString &token) {
    std::lock_guard lock(mutex_);
    refreshTokens_.insert(token.toStdString());
}

void FakeRebrandly::addAccessToken(const QString &token) {
    std::lock_guard lock(mutex_);
    accessTokens_.insert(token.toStdString());
}

void FakeRebrandly::setExpiresIn(int seconds) {
    std::lock_guard lock(mutex_);
    expiresIn_ = seconds;
}

void FakeRebrandly::failNext(const std::string &method, const std::string &pathRegex, ScriptedResponse response) {
    std::lock_guard lock(mutex_);
    failures_.push_back({method, std::regex(pathRegex), std::move(response)});
}

std::vector<RecordedRequest> FakeRebrandly::requestsTo(const std::string &method, const std::string &pathPrefix) const {
    std::vector<RecordedRequest> matching;
    for (const auto &request : server_.requests())
        if (request.method == method && request.path.rfind(pathPrefix, 0) == 0) matching.push_back(request);
    return matching;
}

QStringList FakeRebrandly::linkIDs() const {
    std::lock_guard lock(mutex_);
    QStringList ids;
    for (const auto &link : links_) ids.append(QString::fromStdString(link.id));
    return ids;
}

const FakeRebrandly::Link *FakeRebrandly::findLink(const QString &id) const {
    for (const auto &link : links_)
        if (link.id == id.toStdString()) return &link;
    return nullptr;
}

std::optional<QString> FakeRebrandly::linkDestination(const QString &id) const {
    std::lock_guard lock(mutex_);
    if (const Link *link = findLink(id)) return QString::fromStdString(link->destination);
    return std::nullopt;
}

std::optional<QString> FakeRebrandly::linkSlashtag(const QString &id) const {
    std::lock_guard lock(mutex_);
    if (const Link *link = findLink(id)) return QString::fromStdString(link->slashtag);
    return std::nullopt;
}

void FakeRebrandly::setLinkDetails(const QString &id, const std::optional<QString> &title, bool favourite) {
    std::lock_guard lock(mutex_);
    for (auto &link : links_) {
        if (link.id != id.toStdString()) continue;
        link.title = title ? std::optional<std::string>(title->toStdString()) : std::nullopt;
        link.favourite = favourite;
    }
}

std::optional<QString> FakeRebrandly::linkTitle(const QString &id) const {
    std::lock_guard lock(mutex_);
    const Link *link = findLink(id);
    if (!link || !link->title) return std::nullopt;
    return QString::fromStdString(*link->title);
}

bool FakeRebrandly::linkFavourite(const QString &id) const {
    std::lock_guard lock(mutex_);
    const Link *link = findLink(id);
    return link && link->favourite;
}

QString FakeRebrandly::lastIssuedAccessToken() const {
    std::lock_guard lock(mutex_);
    return QString::fromStdString(lastAccess_);
}

QString FakeRebrandly::lastIssuedRefreshToken() const {
    std::lock_guard lock(mutex_);
    return QString::fromStdString(lastRefresh_);
}

ScriptedResponse FakeRebrandly::handle(const RecordedRequest &request) {
    std::lock_guard lock(mutex_);
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
        if ((it->method == "*" || it->method == request.method) && std::regex_match(request.path, it->path)) {
            ScriptedResponse response = it->response;
            failures_.erase(it);
            return response;
        }
    }
    if (request.path == "/connect/token") return token(request);
    if (request.path.rfind("/v1/", 0) == 0) return api(request);
    return errorBody(404, "NotFound", "Not found");
}

std::string FakeRebrandly::issueTokens() {
    ++counter_;
    lastAccess_ = "access-" + std::to_string(counter_);
    lastRefresh_ = "refresh-" + std::to_string(counter_);
    accessTokens_.insert(lastAccess_);
    refreshTokens_.insert(lastRefresh_);
    QJsonObject object{{"access_token", QString::fromStdString(lastAccess_)},
                       {"refresh_token", QString::fromStdString(lastRefresh_)},
                       {"expires_in", expiresIn_},
                       {"token_type", "Bearer"}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

ScriptedResponse FakeRebrandly::token(const RecordedRequest &request) {
    if (request.method != "POST") return errorBody(405, "MethodNotAllowed", "Method not allowed");
    const auto form = decodePairs(request.body);
    const auto value = [&](const std::string &key) {
        const auto it = form.find(key);
        return it == form.end() ? std::string() : it->second;
    };
    if (value("client_id") != clientID || value("client_secret") != clientSecret) return oauthError("invalid_client");
    const std::string grant = value("grant_type");
    if (grant == "authorization_code") {
        if (!codes_.erase(value("code")) || value("redirect_uri") != "tessa-line://rebrandly")
            return oauthError("invalid_grant");
        return {200, issueTokens()};
    }
    if (grant == "refresh_token") {
        if (!refreshTokens_.erase(value("refresh_token"))) return oauthError("invalid_grant");
        return {200, issueTokens()};
    }
    return oauthError("unsupported_grant_type");
}

std::string FakeRebrandly::linkJson(const Link &link) const {
    QJsonObject object{{"id", QString::fromStdString(link.id)},
                       {"title", link.title ? QJsonValue(QString::fromStdString(*link.title)) : QJsonValue()},
                       {"favourite", link.favourite},
                       {"slashtag", QString::fromStdString(link.slashtag)},
                       {"destination", QString::fromStdString(link.destination)},
                       {"createdAt", QString::fromStdString(link.createdAt)},
                       {"updatedAt", QString::fromStdString(link.createdAt)},
                       {"status", "active"},
                       {"clicks", link.clicks},
                       {"isPublic", false},
                       {"shortUrl", QString::fromStdString(link.domainName + "/" + link.slashtag)},
                       {"domainId", QString::fromStdString(link.domainId)},
                       {"domainName", QString::fromStdString(link.domainName)},
                       {"domain", QJsonObject{{"id", QString::fromStdString(link.domainId)},
                                              {"fullName", QString::fromStdString(link.domainName)},
                                              {"active", true}}},
                       {"https", true}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

ScriptedResponse FakeRebrandly::api(const RecordedRequest &request) {
    const std::string auth = request.header("Authorization");
    if (auth.rfind("Bearer ", 0) != 0 || !accessTokens_.count(auth.substr(7)))
        return errorBody(401, "Unauthorized", "Unauthorized");
    const std::string path = request.path.substr(3);  // after "/v1"
    const auto queryStart = request.target.find('?');
    const auto query =
        decodePairs(queryStart == std::string::npos ? std::string() : request.target.substr(queryStart + 1));
    const auto join = [](const std::vector<std::string> &items) {
        std::string out = "[";
        for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
        return out + "]";
    };

    if (path == "/account" && request.method == "GET") {
        QJsonObject object{{"id", QString::fromStdString(accountId_)},
                           {"username", QString::fromStdString(username_)},
                           {"email", QString::fromStdString(username_ + "@example.com")},
                           {"fullName", "Test User"}};
        return {200, QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString()};
    }
    if (path == "/domains" && request.method == "GET") {
        const bool onlyActive = query.count("active") && query.at("active") == "true";
        std::vector<std::string> items;
        for (const auto &domain : domains_) {
            if (onlyActive && !domain.active) continue;
            items.push_back(QJsonDocument(QJsonObject{{"id", QString::fromStdString(domain.id)},
                                                      {"fullName", QString::fromStdString(domain.fullName)},
                                                      {"active", domain.active}})
                                .toJson(QJsonDocument::Compact)
                                .toStdString());
        }
        return {200, join(items)};
    }
    if (path == "/links" && request.method == "GET") {
        std::size_t start = 0;
        if (query.count("last")) {
            const auto it = std::find_if(links_.begin(), links_.end(),
                                         [&](const Link &link) { return link.id == query.at("last"); });
            if (it == links_.end()) return errorBody(404, "NotFound", "Link not found");
            start = std::size_t(it - links_.begin()) + 1;
        }
        std::vector<std::string> items;
        for (std::size_t i = start; i < links_.size() && items.size() < 25; ++i) items.push_back(linkJson(links_[i]));
        return {200, join(items)};
    }
    if (path == "/links" && request.method == "POST") {
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        Link link;
        link.id = "link" + std::to_string(++counter_);
        link.destination = body.value("destination").toString().toStdString();
        if (body.contains("slashtag")) {
            static const std::regex valid("[A-Za-z0-9_-]{1,40}");
            link.slashtag = body.value("slashtag").toString().toStdString();
            if (!body.value("slashtag").isString() || !std::regex_match(link.slashtag, valid))
                return invalidFormat("slashtag");
        } else {
            link.slashtag = "gen" + std::to_string(counter_);
        }
        // The documented domain reference: by "id" or by "fullName".
        link.domainId = "rebrand-ly-id";
        link.domainName = "rebrand.ly";
        if (body.contains("domain")) {
            const QJsonObject reference = body.value("domain").toObject();
            const std::string id = reference.value("id").toString().toStdString();
            const std::string fullName = reference.value("fullName").toString().toStdString();
            const auto known = std::find_if(domains_.begin(), domains_.end(), [&](const Domain &domain) {
                return id.empty() ? domain.fullName == fullName : domain.id == id;
            });
            if (known == domains_.end()) return invalidFormat("domain");
            link.domainId = known->id;
            link.domainName = known->fullName;
        }
        link.createdAt = "2024-06-01T12:30:00.250Z";
        if (link.destination.empty()) return invalidFormat("destination");
        for (const auto &existing : links_)
            if (existing.domainId == link.domainId && existing.slashtag == link.slashtag)
                return errorBody(403, "AlreadyExists", "Already exists");
        links_.insert(links_.begin(), link);
        return {200, linkJson(link)};
    }
    const std::string prefix = "/links/";
    if (path.rfind(prefix, 0) == 0) {
        const std::string id = path.substr(prefix.size());
        const auto it = std::find_if(links_.begin(), links_.end(), [&](const Link &link) { return link.id == id; });
        if (it == links_.end()) return errorBody(404, "NotFound", "Link not found");
        if (request.method == "GET") return {200, linkJson(*it)};
        if (request.method == "POST") {
            const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
            if (!body.value("destination").isString()) return invalidFormat("destination");
            const QJsonValue title = body.value("title");
            if (!title.isString() && !title.isNull()) return invalidFormat("title");
            if (!body.value("favourite").isBool()) return invalidFormat("favourite");
            it->destination = body.value("destination").toString().toStdString();
            it->title = title.isString() ? std::optional<std::string>(title.toString().toStdString()) : std::nullopt;
            it->favourite = body.value("favourite").toBool();
            return {200, linkJson(*it)};
        }
        if (request.method == "DELETE") {
            const std::string json = linkJson(*it);
            links_.erase(it);
            return {200, json};
        }
    }
    return errorBody(404, "NotFound", "Not found");
}

}  // namespace tessa::test

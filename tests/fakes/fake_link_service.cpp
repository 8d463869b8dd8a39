#include "fakes/fake_link_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>

namespace tessa::test {
namespace {

ScriptedResponse jsonAnswer(int status, const QJsonValue &value) {
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return ScriptedResponse{status, document.toJson(QJsonDocument::Compact).toStdString()};
}

ScriptedResponse errorAnswer(int status, const QString &description, const QString &code = {}) {
    QJsonObject body{{QStringLiteral("errorDescription"), description}};
    if (!code.isEmpty()) body.insert(QStringLiteral("code"), code);
    return jsonAnswer(status, body);
}

std::optional<QJsonObject> parseObject(const std::string &body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

QString queryValue(const QString &query, const QString &name) {
    for (const QString &item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq >= 0 && item.left(eq) == name)
            return QString::fromUtf8(QByteArray::fromPercentEncoding(item.mid(eq + 1).toUtf8()));
    }
    return {};
}

}  // namespace

FakeLinkService::FakeLinkService() {
    on("*", ".*", [this](const RecordedRequest &request) { return handle(request); });
}

FakeLinkService::~FakeLinkService() { stop(); }

QString FakeLinkService::nextId(const QString &prefix) {
    return prefix + QLatin1Char('-') + QString::number(++counter_);
}

QString FakeLinkService::isoDate(const QDateTime &date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

FakeDomain FakeLinkService::addDomain(const QString &name, bool custom) {
    std::lock_guard lock(mutex_);
    FakeDomain domain{nextId(QStringLiteral("domain")), name, true, std::nullopt};
    if (custom)
        domain.customDomainMetadata = QJsonObject{{QStringLiteral("status"), QStringLiteral("ACTIVE")},
                                                  {QStringLiteral("dnsRecords"), QJsonArray{}},
                                                  {QStringLiteral("verificationErrors"), QJsonArray{}}};
    domains_.append(domain);
    return domain;
}

FakeTag FakeLinkService::addTag(const QString &name) {
    std::lock_guard lock(mutex_);
    const QString id = tagIdForNameLocked(name);
    return FakeTag{id, name};
}

QString FakeLinkService::tagIdForNameLocked(const QString &name) {
    for (const auto &tag : tags_)
        if (tag.name == name) return tag.id;
    FakeTag tag{nextId(QStringLiteral("tag")), name};
    tags_.append(tag);
    return tag.id;
}

FakeLink FakeLinkService::addLink(const QString &destinationUrl, const QString &domainId, const QString &slug,
                                  const QStringList &tagNames, double clickCount, const QDateTime &createdAt) {
    std::lock_guard lock(mutex_);
    FakeLink link;
    link.id = nextId(QStringLiteral("link"));
    link.createdAt = createdAt.toUTC();
    link.destinationUrl = destinationUrl;
    link.slug = slug.isEmpty() ? QStringLiteral("s") + QString::number(counter_) : slug;
    link.domainId = domainId;
    link.clickCount = clickCount;
    for (const auto &name : tagNames) link.tagIds.append(tagIdForNameLocked(name));
    links_.append(link);
    return link;
}

void FakeLinkService::setAnalytics(const QString &linkId, const QJsonObject &body) {
    std::lock_guard lock(mutex_);
    analytics_[linkId] = body;
}

void FakeLinkService::setAccountPortalUrl(const QString &url) {
    std::lock_guard lock(mutex_);
    accountPortalUrl_ = url;
}

void FakeLinkService::requireBearerToken(const std::optional<QString> &token) {
    std::lock_guard lock(mutex_);
    bearerToken_ = token;
}

void FakeLinkService::setLinkLimit(std::optional<int> limit) {
    std::lock_guard lock(mutex_);
    linkLimit_ = limit;
}

void FakeLinkService::setCustomDomainLimit(std::optional<int> limit) {
    std::lock_guard lock(mutex_);
    customDomainLimit_ = limit;
}

void FakeLinkService::setNewDomainsReady(bool ready) {
    std::lock_guard lock(mutex_);
    newDomainsReady_ = ready;
}

void FakeLinkService::setNewDomainRecords(const QJsonArray &records) {
    std::lock_guard lock(mutex_);
    newDomainRecords_ = records;
}

bool FakeLinkService::setCustomDomainStatus(const QString &idOrName, const QString &status) {
    std::lock_guard lock(mutex_);
    FakeDomain *domain = findDomainLocked(idOrName);
    if (!domain || !domain->customDomainMetadata) return false;
    domain->customDomainMetadata->insert(QStringLiteral("status"), status);
    return true;
}

void FakeLinkService::scriptNext(const QString &operationId, ScriptedResponse response) {
    std::lock_guard lock(mutex_);
    scripted_[operationId].push_back(std::move(response));
}

QList<FakeLink> FakeLinkService::links() const {
    std::lock_guard lock(mutex_);
    return links_;
}

QList<FakeTag> FakeLinkService::tags() const {
    std::lock_guard lock(mutex_);
    return tags_;
}

QList<FakeDomain> FakeLinkService::domains() const {
    std::lock_guard lock(mutex_);
    return domains_;
}

QStringList FakeLinkService::claimedLinks() const {
    std::lock_guard lock(mutex_);
    return claimed_;
}

std::optional<FakeLink> FakeLinkService::link(const QString &id) const {
    std::lock_guard lock(mutex_);
    for (const auto &l : links_)
        if (l.id == id) return l;
    return std::nullopt;
}

std::optional<FakeDomain> FakeLinkService::domain(const QString &id) const {
    std::lock_guard lock(mutex_);
    for (const auto &d : domains_)
        if (d.id == id) return d;
    return std::nullopt;
}

std::vector<FakeLinkService::Call> FakeLinkService::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

QStringList FakeLinkService::operationLog() const {
    std::lock_guard lock(mutex_);
    QStringList out;
    for (const auto &call : calls_) out.append(call.operationId);
    return out;
}

std::optional<RecordedRequest> FakeLinkService::lastRequestFor(const QString &operationId) const {
    std::lock_guard lock(mutex_);
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
        if (it->operationId == operationId) return it->request;
    return std::nullopt;
}

QJsonObject FakeLinkService::linkJson(const FakeLink &link) const {
    std::lock_guard lock(mutex_);
    return linkJsonLocked(link);
}

QString FakeLinkService::shortUrl(const FakeLink &link) const {
    std::lock_guard lock(mutex_);
    return linkJsonLocked(link).value(QStringLiteral("shortUrl")).toString();
}

FakeLink *FakeLinkService::findLinkLocked(const QString &id) {
    for (auto &l : links_)
        if (l.id == id) return &l;
    return nullptr;
}

FakeDomain *FakeLinkService::findDomainLocked(const QString &idOrName) {
    for (auto &d : domains_)
        if (d.id == idOrName) return &d;
    for (auto &d : domains_)
        if (d.name == idOrName) return &d;
    return nullptr;
}

QJsonObject FakeLinkService::domainJsonLocked(const FakeDomain &domain) const {
    QJsonObject o{{QStringLiteral("id"), domain.id}, {QStringLiteral("name"), domain.name}};
    if (domain.customDomainMetadata) o.insert(QStringLiteral("customDomainMetadata"), *domain.customDomainMetadata);
    return o;
}

QJsonObject FakeLinkService::tagJsonLocked(const QString &tagId) const {
    for (const auto &tag : tags_)
        if (tag.id == tagId) return QJsonObject{{QStringLiteral("id"), tag.id}, {QStringLiteral("name"), tag.name}};
    return QJsonObject{{QStringLiteral("id"), tagId}, {QStringLiteral("name"), tagId}};
}

QJsonObject FakeLinkService::linkJsonLocked(const FakeLink &link) const {
    FakeDomain domain{link.domainId, link.domainId, true, std::nullopt};
    for (const auto &d : domains_)
        if (d.id == link.domainId) domain = d;
    QJsonArray tags;
    for (const auto &id : link.tagIds) tags.append(tagJsonLocked(id));
    QJsonObject o{{QStringLiteral("id"), link.id},
                  {QStringLiteral("createdAt"), isoDate(link.createdAt)},
                  {QStringLiteral("destinationUrl"), link.destinationUrl},
                  {QStringLiteral("slug"), link.slug},
                  {QStringLiteral("domain"), domainJsonLocked(domain)},
                  {QStringLiteral("shortUrl"), QStringLiteral("https://") + domain.name + QLatin1Char('/') + link.slug},
                  {QStringLiteral("clickCount"), link.clickCount},
                  {QStringLiteral("tags"), tags}};
    if (link.title) o.insert(QStringLiteral("title"), *link.title);
    return o;
}

ScriptedResponse FakeLinkService::handle(const RecordedRequest &request) {
    // Route on the raw target: the decoded path would turn %2F into a separator.
    const QString target = QString::fromStdString(request.target);
    const qsizetype mark = target.indexOf(QLatin1Char('?'));
    const QString rawPath = mark < 0 ? target : target.left(mark);
    const QString query = mark < 0 ? QString() : target.mid(mark + 1);
    QStringList segments;
    for (const QString &s : rawPath.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        segments.append(QString::fromUtf8(QByteArray::fromPercentEncoding(s.toUtf8())));

    const QString m = QString::fromStdString(request.method);
    const auto is = [&](const QString &method, std::initializer_list<const char *> fixed, bool withId) {
        if (m != method || segments.size() != qsizetype(fixed.size()) + (withId ? 1 : 0)) return false;
        qsizetype i = 0;
        for (const char *s : fixed)
            if (segments.at(i++) != QLatin1String(s)) return false;
        return true;
    };
    QString op;
    if (is(QStringLiteral("GET"), {"links"}, false))
        op = QStringLiteral("getLinkHistory");
    else if (is(QStringLiteral("POST"), {"links"}, false))
        op = QStringLiteral("createLink");
    else if (is(QStringLiteral("POST"), {"links", "claim"}, false))
        op = QStringLiteral("claimLegacyLinks");
    else if (is(QStringLiteral("PUT"), {"links"}, true))
        op = QStringLiteral("updateLink");
    else if (is(QStringLiteral("DELETE"), {"links"}, true))
        op = QStringLiteral("deleteLink");
    else if (is(QStringLiteral("GET"), {"analytics", "link"}, true))
        op = QStringLiteral("getLinkAnalytics");
    else if (is(QStringLiteral("GET"), {"tags"}, false))
        op = QStringLiteral("getTags");
    else if (is(QStringLiteral("DELETE"), {"tags"}, true))
        op = QStringLiteral("removeTag");
    else if (is(QStringLiteral("GET"), {"users", "account-portal"}, false))
        op = QStringLiteral("getAccountPortal");
    else if (is(QStringLiteral("GET"), {"domains"}, false))
        op = QStringLiteral("getDomains");
    else if (is(QStringLiteral("POST"), {"domains"}, false))
        op = QStringLiteral("createDomain");
    else if (is(QStringLiteral("GET"), {"domains"}, true))
        op = QStringLiteral("getDomain");
    else if (is(QStringLiteral("PUT"), {"domains"}, true))
        op = QStringLiteral("updateDomain");
    else if (is(QStringLiteral("DELETE"), {"domains"}, true))
        op = QStringLiteral("deleteDomain");

    {
        std::lock_guard lock(mutex_);
        calls_.push_back(Call{op, request});
        if (!op.isEmpty()) {
            auto it = scripted_.find(op);
            if (it != scripted_.end() && !it->second.empty()) {
                ScriptedResponse answer = std::move(it->second.front());
                it->second.erase(it->second.begin());
                return answer;
            }
        }
        if (bearerToken_ &&
            request.header("Authorization") != (QStringLiteral("Bearer ") + *bearerToken_).toStdString())
            return errorAnswer(401, QStringLiteral("Unauthorized"));
    }
    if (op.isEmpty()) return errorAnswer(404, QStringLiteral("Not found"));
    return serve(op, segments, query, request);
}

ScriptedResponse FakeLinkService::serve(const QString &op, const QStringList &segments, const QString &query,
                                        const RecordedRequest &request) {
    std::lock_guard lock(mutex_);
    const QString id = segments.isEmpty() ? QString() : segments.last();
    const auto badBody = [] { return errorAnswer(400, QStringLiteral("Malformed request body")); };

    if (op == QLatin1String("getLinkHistory")) {
        const QString search = queryValue(query, QStringLiteral("query"));
        QStringList wantedTags;
        for (const QString &item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts))
            if (item.startsWith(QLatin1String("tags=")))
                wantedTags.append(QString::fromUtf8(QByteArray::fromPercentEncoding(item.mid(5).toUtf8())));
        QJsonArray links;
        for (const auto &link : links_) {
            const QJsonObject json = linkJsonLocked(link);
            if (!search.isEmpty() && !link.destinationUrl.contains(search, Qt::CaseInsensitive) &&
                !link.slug.contains(search, Qt::CaseInsensitive) &&
                !link.title.value_or(QString()).contains(search, Qt::CaseInsensitive))
                continue;
            bool hasTags = true;
            for (const auto &name : wantedTags) {
                bool found = false;
                for (const auto &tag : json.value(QStringLiteral("tags")).toArray())
                    found = found || tag.toObject().value(QStringLiteral("name")).toString() == name;
                hasTags = hasTags && found;
            }
            if (hasTags) links.append(json);
        }
        QJsonArray tags;
        for (const auto &tag : tags_) tags.append(tagJsonLocked(tag.id));
        return jsonAnswer(200, QJsonObject{{QStringLiteral("links"), links}, {QStringLiteral("tags"), tags}});
    }
    if (op == QLatin1String("createLink")) {
        const auto body = parseObject(request.body);
        if (!body || !body->value(QStringLiteral("destinationUrl")).isString() ||
            !body->value(QStringLiteral("domain")).isString() || !body->value(QStringLiteral("tags")).isArray())
            return badBody();
        if (linkLimit_ && links_.size() >= *linkLimit_)
            return errorAnswer(400, QStringLiteral("Link limit reached"), QStringLiteral("LINK_LIMIT_REACHED"));
        const FakeDomain *domain = findDomainLocked(body->value(QStringLiteral("domain")).toString());
        if (!domain) return errorAnswer(404, QStringLiteral("Domain not found"));
        FakeLink link;
        link.id = nextId(QStringLiteral("link"));
        link.createdAt = QDateTime::currentDateTimeUtc();
        link.destinationUrl = body->value(QStringLiteral("destinationUrl")).toString();
        link.domainId = domain->id;
        link.slug = body->value(QStringLiteral("slug")).toString();
        if (link.slug.isEmpty()) link.slug = QStringLiteral("s") + QString::number(counter_);
        for (const auto &other : links_)
            if (other.domainId == link.domainId && other.slug == link.slug)
                return errorAnswer(400, QStringLiteral("Slug already taken"));
        for (const auto &tag : body->value(QStringLiteral("tags")).toArray())
            link.tagIds.append(tagIdForNameLocked(tag.toObject().value(QStringLiteral("name")).toString()));
        links_.append(link);
        return jsonAnswer(201, linkJsonLocked(link));
    }
    if (op == QLatin1String("updateLink")) {
        const auto body = parseObject(request.body);
        if (!body) return badBody();
        FakeLink *link = findLinkLocked(id);
        if (!link) return errorAnswer(404, QStringLiteral("Link not found"));
        if (body->contains(QStringLiteral("title"))) link->title = body->value(QStringLiteral("title")).toString();
        if (body->contains(QStringLiteral("destinationUrl")))
            link->destinationUrl = body->value(QStringLiteral("destinationUrl")).toString();
        if (body->contains(QStringLiteral("tags"))) {
            QStringList ids;
            for (const auto &tag : body->value(QStringLiteral("tags")).toArray())
                ids.append(tagIdForNameLocked(tag.toObject().value(QStringLiteral("name")).toString()));
            link->tagIds = ids;
        }
        return jsonAnswer(200, linkJsonLocked(*link));
    }
    if (op == QLatin1String("deleteLink")) {
        const auto before = links_.size();
        links_.removeIf([&](const FakeLink &l) { return l.id == id; });
        if (links_.size() == before) return errorAnswer(404, QStringLiteral("Link not found"));
        return ScriptedResponse{200, {}, "text/plain"};
    }
    if (op == QLatin1String("claimLegacyLinks")) {
        const auto body = parseObject(request.body);
        if (!body || !body->value(QStringLiteral("links")).isArray()) return badBody();
        for (const auto &l : body->value(QStringLiteral("links")).toArray()) claimed_.append(l.toString());
        return ScriptedResponse{201, {}, "text/plain"};
    }
    if (op == QLatin1String("getLinkAnalytics")) {
        const FakeLink *link = findLinkLocked(id);
        if (!link) return errorAnswer(404, QStringLiteral("Link not found"));
        if (auto it = analytics_.find(id); it != analytics_.end()) return jsonAnswer(200, it->second);
        QString unit = queryValue(query, QStringLiteral("unit"));
        if (unit.isEmpty()) unit = QStringLiteral("day");
        return jsonAnswer(
            200, QJsonObject{{QStringLiteral("linkId"), link->id},
                             {QStringLiteral("clickCount"), link->clickCount},
                             {QStringLiteral("timeline"),
                              QJsonObject{{QStringLiteral("unit"), unit}, {QStringLiteral("entries"), QJsonArray{}}}},
                             {QStringLiteral("countries"), QJsonArray{}},
                             {QStringLiteral("regions"), QJsonArray{}},
                             {QStringLiteral("devices"), QJsonArray{}},
                             {QStringLiteral("referrers"), QJsonArray{}}});
    }
    if (op == QLatin1String("getTags")) {
        QJsonArray tags;
        for (const auto &tag : tags_) tags.append(tagJsonLocked(tag.id));
        return jsonAnswer(200, tags);
    }
    if (op == QLatin1String("removeTag")) {
        const auto before = tags_.size();
        tags_.removeIf([&](const FakeTag &t) { return t.id == id; });
        if (tags_.size() == before) return errorAnswer(404, QStringLiteral("Tag not found"));
        for (auto &link : links_) link.tagIds.removeAll(id);
        return ScriptedResponse{200, {}, "text/plain"};
    }
    if (op == QLatin1String("getAccountPortal"))
        return jsonAnswer(200, QJsonObject{{QStringLiteral("url"), accountPortalUrl_}});
    if (op == QLatin1String("getDomains")) {
        QJsonArray domains;
        for (const auto &d : domains_) domains.append(domainJsonLocked(d));
        return jsonAnswer(200, QJsonObject{{QStringLiteral("domains"), domains}});
    }
    if (op == QLatin1String("createDomain")) {
        const auto body = parseObject(request.body);
        if (!body || !body->value(QStringLiteral("name")).isString()) return badBody();
        const QString name = body->value(QStringLiteral("name")).toString();
        const auto custom = std::count_if(domains_.begin(), domains_.end(),
                                          [](const FakeDomain &d) { return d.customDomainMetadata.has_value(); });
        if (customDomainLimit_ && custom >= *customDomainLimit_)
            return errorAnswer(409, QStringLiteral("Custom domain limit reached"),
                               QStringLiteral("CUSTOM_DOMAIN_LIMIT_REACHED"));
        for (const auto &d : domains_)
            if (d.name == name) return errorAnswer(409, QStringLiteral("Domain already exists"));
        FakeDomain domain{nextId(QStringLiteral("domain")), name, newDomainsReady_, std::nullopt};
        const QJsonObject record{{QStringLiteral("name"), QJsonObject{{QStringLiteral("name"), name}}},
                                 {QStringLiteral("type"), QStringLiteral("CNAME")},
                                 {QStringLiteral("value"), QStringLiteral("links.tessaline.example")}};
        domain.customDomainMetadata =
            QJsonObject{{QStringLiteral("status"), QStringLiteral("PENDING")},
                        {QStringLiteral("dnsRecords"), newDomainRecords_.value_or(QJsonArray{record})},
                        {QStringLiteral("verificationErrors"), QJsonArray{}}};
        domains_.append(domain);
        return jsonAnswer(201, QJsonObject{{QStringLiteral("ready"), domain.ready},
                                           {QStringLiteral("domain"), domainJsonLocked(domain)}});
    }
    if (op == QLatin1String("getDomain")) {
        for (const auto &d : domains_)
            if (d.id == id)
                return jsonAnswer(200, QJsonObject{{QStringLiteral("ready"), d.ready},
                                                   {QStringLiteral("domain"), domainJsonLocked(d)}});
        return errorAnswer(404, QStringLiteral("Domain not found"));
    }
    if (op == QLatin1String("updateDomain")) {
        const auto body = parseObject(request.body);
        if (!body) return badBody();
        for (auto &d : domains_) {
            if (d.id != id) continue;
            if (!d.customDomainMetadata)
                return errorAnswer(400, QStringLiteral("Domain settings are not available"),
                                   QStringLiteral("DOMAIN_SETTINGS_NOT_AVAILABLE"));
            const QJsonValue redirect = body->value(QStringLiteral("redirectUrl"));
            if (redirect.isString())
                d.customDomainMetadata->insert(QStringLiteral("redirectUrl"), redirect);
            else
                d.customDomainMetadata->remove(QStringLiteral("redirectUrl"));
            return jsonAnswer(200, domainJsonLocked(d));
        }
        return errorAnswer(404, QStringLiteral("Domain not found"));
    }
    if (op == QLatin1String("deleteDomain")) {
        const auto before = domains_.size();
        domains_.removeIf([&](const FakeDomain &d) { return d.id == id; });
        if (domains_.size() == before) return errorAnswer(404, QStringLiteral("Domain not found"));
        return ScriptedResponse{200, {}, "text/plain"};
    }
    return errorAnswer(404, QStringLiteral("Not found"));
}

}  // namespace tessa::test

#include "fakes/fake_tinycc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>
#include <QUrlQuery>

#include <algorithm>

namespace tessa::test {

namespace {

QJsonObject ok() { return QJsonObject{{"code", 0}, {"message", ""}}; }

std::string jsonText(const QJsonObject &object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

ScriptedResponse toBody(const QJsonObject &object) { return ScriptedResponse(200, jsonText(object)); }

QString utcText(const QDateTime &date) {
    return QLocale::c().toString(date.toUTC(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QJsonObject linkJson(const FakeTinycc::Link &link) {
    return QJsonObject{{"hash", link.hash},
                       {"long_url", link.longUrl},
                       {"short_url", link.domain + "/" + link.hash},
                       {"total_clicks", link.clicks},
                       {"unique_clicks", link.clicks},
                       {"created", utcText(link.created)},
                       {"last_visit", QJsonValue()},
                       {"note", ""},
                       {"archived", false},
                       {"tags", QJsonArray::fromStringList(link.tags)}};
}

}  // namespace

FakeTinycc::FakeTinycc(Flavor flavor, QString user, QString apiKey)
    : flavor_(flavor),
      user_(std::move(user)),
      apiKey_(std::move(apiKey)),
      batchSize_(flavor == Flavor::tinycc ? 50 : 100) {
    on("*", "/tiny/api/3/.*", [this](const RecordedRequest &request) { return handle(request); });
}

FakeTinycc::~FakeTinycc() { stop(); }

QUrl FakeTinycc::apiBase() const { return url(QStringLiteral("/tiny/api/3/")); }
QString FakeTinycc::user() const { return user_; }

std::string FakeTinycc::errorBody(int code, const QString &message) {
    return jsonText(QJsonObject{{"error", QJsonObject{{"code", code}, {"message", message}}}});
}

void FakeTinycc::addDomain(const QString &domain, const QString &status) {
    std::lock_guard lock(stateMutex_);
    domains_.push_back(domain);
    domainStatus_[domain] = status;
}

QString FakeTinycc::defaultDomain() const {
    if (!domains_.empty()) return domains_.front();
    return flavor_ == Flavor::tinycc ? QStringLiteral("tiny.cc") : QStringLiteral("tinycc.com");
}

FakeTinycc::Link FakeTinycc::addLink(const QString &longUrl, const QString &hash, const QDateTime &created,
                                     qint64 clicks, const QString &domain) {
    std::lock_guard lock(stateMutex_);
    Link link{hash, longUrl, domain.isEmpty() ? defaultDomain() : domain, created, clicks, {}, {}};
    links_.push_back(link);
    return link;
}

void FakeTinycc::setDailyClicks(const QString &hash, const QMap<QString, qint64> &days) {
    std::lock_guard lock(stateMutex_);
    for (auto &link : links_)
        if (link.hash == hash) link.dailyClicks = days;
}

void FakeTinycc::setBatchSize(int size) {
    std::lock_guard lock(stateMutex_);
    batchSize_ = size;
}

void FakeTinycc::scriptNext(const QString &operation, ScriptedResponse response) {
    std::lock_guard lock(stateMutex_);
    scripted_[operation].push_back(std::move(response));
}

std::vector<FakeTinycc::Call> FakeTinycc::calls() const {
    std::lock_guard lock(stateMutex_);
    return calls_;
}

std::vector<FakeTinycc::Call> FakeTinycc::calls(const QString &operation) const {
    std::vector<Call> out;
    for (const Call &call : calls())
        if (call.operation == operation) out.push_back(call);
    return out;
}

std::vector<FakeTinycc::Link> FakeTinycc::links() const {
    std::lock_guard lock(stateMutex_);
    return links_;
}

ScriptedResponse FakeTinycc::handle(const RecordedRequest &request) {
    const QUrl target = QUrl::fromEncoded(QByteArray::fromStdString("http://fake" + request.target));
    const QString path = target.path().mid(QStringLiteral("/tiny/api/3/").size());
    const QUrlQuery query(target.query(QUrl::FullyEncoded));
    const QString method = QString::fromStdString(request.method);
    const QStringList parts = path.split(u'/');

    QString operation;
    QString hash;
    if (method == "GET" && path == "account")
        operation = "account";
    else if (method == "GET" && path == "domains" && flavor_ == Flavor::tinyccDotCom)
        operation = "domains";
    else if (method == "GET" && path == "urls")
        operation = query.hasQueryItem("search") ? "search" : "list";
    else if (method == "POST" && path == "urls")
        operation = "shorten";
    else if (method == "PATCH" && parts.size() == 2 && parts[0] == "urls")
        operation = "update", hash = parts[1];
    else if (method == "GET" && parts.size() == 2 && parts[0] == "stats")
        operation = "stats", hash = parts[1];

    {
        std::lock_guard lock(stateMutex_);
        calls_.push_back(Call{operation, request});
        auto scripted = scripted_.find(operation);
        if (scripted != scripted_.end() && !scripted->second.empty()) {
            ScriptedResponse response = std::move(scripted->second.front());
            scripted->second.pop_front();
            return response;
        }
    }
    if (operation.isEmpty()) return ScriptedResponse(404, errorBody(1404, "Unknown resource"));
    const QString user = QString::fromStdString(request.header("X-Tinycc-User"));
    const QString key = QString::fromStdString(request.header("X-Tinycc-Key"));
    if (user.compare(user_, Qt::CaseInsensitive) != 0 || key != apiKey_)
        return ScriptedResponse(401, errorBody(1101, "Authentication failed"));
    return answer(operation, request, QUrl::fromPercentEncoding(hash.toUtf8()));
}

ScriptedResponse FakeTinycc::answer(const QString &operation, const RecordedRequest &request, const QString &hash) {
    std::lock_guard lock(stateMutex_);
    const QUrl target = QUrl::fromEncoded(QByteArray::fromStdString("http://fake" + request.target));
    const QUrlQuery query(target.query(QUrl::FullyEncoded));

    if (operation == "account") {
        return toBody(QJsonObject{
            {"error", ok()},
            {"account", QJsonObject{{"user_id", "4274"}, {"username", user_}, {"subscription_plan", "Free"}}}});
    }
    if (operation == "domains") {
        QJsonArray domains;
        for (const QString &domain : domains_)
            domains.append(QJsonObject{{"domain", domain}, {"status", domainStatus_[domain]}});
        return toBody(QJsonObject{{"error", ok()}, {"domains", domains}});
    }
    if (operation == "list" || operation == "search") {
        std::vector<Link> matching;
        const QString search = query.queryItemValue("search", QUrl::FullyDecoded);
        for (const Link &link : links_)
            if (search.isEmpty() || link.longUrl.contains(search, Qt::CaseInsensitive) ||
                link.hash.contains(search, Qt::CaseInsensitive))
                matching.push_back(link);
        std::stable_sort(matching.begin(), matching.end(),
                         [](const Link &a, const Link &b) { return a.created > b.created; });
        const int offset = std::max(0, query.queryItemValue("offset").toInt());
        const int limit = query.hasQueryItem("limit") ? query.queryItemValue("limit").toInt() : batchSize_;
        QJsonArray urls;
        for (int i = offset; i < int(matching.size()) && urls.size() < limit; ++i) urls.append(linkJson(matching[i]));
        return toBody(QJsonObject{
            {"error", ok()},
            {"urls", urls},
            {"page",
             QJsonObject{{"results_count", urls.size()}, {"total_count", int(matching.size())}, {"offset", offset}}}});
    }
    if (operation == "shorten" || operation == "update") {
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        const QJsonArray items = body.value("urls").toArray();
        if (items.isEmpty()) return ScriptedResponse(400, errorBody(1301, "No URLs given"));
        const QJsonObject item = items.first().toObject();
        Link *target = nullptr;
        if (operation == "update") {
            for (auto &link : links_)
                if (link.hash == hash) target = &link;
            if (!target) return ScriptedResponse(404, errorBody(1208, "URL not found"));
            if (item.contains("long_url")) target->longUrl = item.value("long_url").toString();
        } else {
            QString wanted = item.value("custom_hash").toString();
            const bool taken = std::any_of(links_.begin(), links_.end(),
                                           [&](const Link &l) { return !wanted.isEmpty() && l.hash == wanted; });
            if (taken) {
                QJsonObject failed{{"error", QJsonObject{{"code", 1215},
                                                         {"message", "Hash is not available."},
                                                         {"details", " Try another one."}}}};
                return toBody(QJsonObject{{"error", ok()}, {"urls", QJsonArray{failed}}});
            }
            if (wanted.isEmpty()) wanted = QStringLiteral("h%1").arg(links_.size() + 1);
            links_.push_back(Link{wanted,
                                  item.value("long_url").toString(),
                                  defaultDomain(),
                                  QDateTime::currentDateTimeUtc(),
                                  0,
                                  {},
                                  {}});
            target = &links_.back();
        }
        QJsonObject done = linkJson(*target);
        done.insert("error", QJsonObject{{"code", 0}, {"message", ""}});
        return toBody(QJsonObject{{"error", ok()}, {"urls", QJsonArray{done}}});
    }
    if (operation == "stats") {
        for (const Link &link : links_) {
            if (link.hash != hash) continue;
            QJsonObject days;
            for (auto it = link.dailyClicks.begin(); it != link.dailyClicks.end(); ++it)
                days.insert(it.key(), QJsonObject{{"total", *it}, {"unique", *it}});
            return toBody(QJsonObject{{"error", ok()},
                                      {"stats", QJsonArray{QJsonObject{{"hash", link.hash},
                                                                       {"total_clicks", link.clicks},
                                                                       {"unique_clicks", link.clicks},
                                                                       {"daily_clicks", days}}}}});
        }
        return ScriptedResponse(404, errorBody(1208, "URL not found"));
    }
    return ScriptedResponse(404, errorBody(1404, "Unknown resource"));
}

}  // namespace tessa::test

#pragma once

#include "fakes/fake_http_server.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace tessa::test {

// One of the two Tinycc REST APIs (v3) on 127.0.0.1, backed by memory, as
// their public documentation describes them: every call needs the headers
// "X-Tinycc-User" (matched without regard to case) and "X-Tinycc-Key", else
// 401 with the error object; replies carry {"error": {"code": 0, ...}} and
// dates "yyyy-MM-dd HH:mm:ss" in UTC. Operations, under /tiny/api/3/:
//   account   GET account
//   domains   GET domains                     (tinycc-dot-com)
//   list      GET urls[?offset=&limit=]       newest first, one batch (50 or
//                                             100 by default) with "page"
//   search    GET urls?search=...             matches long_url or hash
//   shorten   POST urls                       per-item errors (hash taken)
//   update    PATCH urls/<hash>               404 for an unknown hash
//   stats     GET stats/<hash>                total and daily clicks
// Each call is logged under its operation; scriptNext() replaces the next
// call's answer of one operation.
class FakeTinycc : public FakeHttpServer {
public:
    enum class Flavor { tinycc, tinyccDotCom };

    struct Link {
        QString hash;
        QString longUrl;
        QString domain;
        QDateTime created;
        qint64 clicks = 0;
        QStringList tags;
        QMap<QString, qint64> dailyClicks;  // "yyyy-MM-dd" -> clicks
    };

    struct Call {
        QString operation;  // empty when the request matched none
        RecordedRequest request;
    };

    explicit FakeTinycc(Flavor flavor, QString user = QStringLiteral("alice"),
                        QString apiKey = QStringLiteral("secret-key"));
    ~FakeTinycc() override;

    // http://127.0.0.1:<port>/tiny/api/3/
    QUrl apiBase() const;
    QString user() const;

    void addDomain(const QString &domain, const QString &status = QStringLiteral("active"));
    // An empty domain: the first added, or the service's own host.
    Link addLink(const QString &longUrl, const QString &hash, const QDateTime &created, qint64 clicks = 0,
                 const QString &domain = {});
    void setDailyClicks(const QString &hash, const QMap<QString, qint64> &days);
    void setBatchSize(int size);
    void scriptNext(const QString &operation, ScriptedResponse response);

    std::vector<Call> calls() const;
    std::vector<Call> calls(const QString &operation) const;
    std::vector<Link> links() const;

    // The API's error object as a body.
    static std::string errorBody(int code, const QString &message);

private:
    ScriptedResponse handle(const RecordedRequest &request);
    ScriptedResponse answer(const QString &operation, const RecordedRequest &request, const QString &hash);
    QString defaultDomain() const;

    Flavor flavor_;
    QString user_;
    QString apiKey_;
    mutable std::mutex stateMutex_;
    std::vector<QString> domains_;
    std::map<QString, QString> domainStatus_;
    std::vector<Link> links_;
    int batchSize_;
    std::map<QString, std::deque<ScriptedResponse>> scripted_;
    std::vector<Call> calls_;
};

}  // namespace tessa::test

#pragma once

#include "platform/clock/clock.h"
#include "platform/http/http_client.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <deque>
#include <optional>

namespace tessa::platform::telemetry {

struct UsageAnalyticsOptions {
    // Off (nothing is queued or sent) when absent.
    std::optional<QUrl> endpoint;
    // Names the project at the collector; sent with every batch when set.
    QString projectToken;
    // Queued entries leave at most this often.
    Clock::Duration flushInterval = std::chrono::seconds(60);
    // Oldest entries are dropped beyond this while the collector is away.
    int maxQueuedEntries = 1000;
};

// A batching usage-analytics client. Entries wait in a queue; the first one
// queued after a flush arms a timer of one flush interval, and when it fires
// the whole queue goes in one request:
//
//   POST <endpoint>   Content-Type: application/json
//   {"token": "<project token, when set>",
//    "entries": [
//      {"type": "track", "event": "create_link", "distinct_id": "…",
//       "time": <ms since 1970, UTC>, "properties": {<super properties>, <event properties>}},
//      {"type": "identify", "distinct_id": "<user id>", "anonymous_id": "<id used until now>", "time": …},
//      {"type": "set", "distinct_id": "…", "time": …, "properties": {"<name>": "<value>"}},
//      {"type": "set_once", "distinct_id": "…", "time": …, "properties": {"<name>": "<value>"}}]}
//
// Until identify() the distinct id is an anonymous one made per client.
// Properties are redacted (redaction.h). A 2xx answer ends the batch; a
// transport failure, 408, 429 or 5xx puts it back for the next flush; any
// other status drops it, as sending it again would fail again. Failures are
// never reported through the app's own diagnostics (which may end here).
class UsageAnalyticsClient : public QObject {
    Q_OBJECT
public:
    // `http` and `clock` are not owned and must outlive the client.
    UsageAnalyticsClient(UsageAnalyticsOptions options, HttpClient &http, Clock &clock, QObject *parent = nullptr);
    ~UsageAnalyticsClient() override;

    bool isEnabled() const { return options_.endpoint.has_value(); }
    const UsageAnalyticsOptions &options() const { return options_; }

    void track(const QString &event, const QVariantMap &properties = {});
    void identify(const QString &distinctID);
    // Added to every later event; an event's own property of the same name wins.
    void registerSuperProperties(const QVariantMap &properties);
    QVariantMap superProperties() const { return superProperties_; }
    void setUserProperty(const QString &name, const QString &value);
    void setUserPropertyOnce(const QString &name, const QString &value);

    QString distinctID() const { return distinctID_; }
    int queuedCount() const { return int(queue_.size()); }
    // A batch is on its way; entries in it do not count as queued.
    bool isFlushing() const { return flushing_; }

    // Sends what is queued now (the timer does this by itself). Never throws.
    QCoro::Task<> flush();

private:
    void enqueue(QJsonObject entry);
    void armTimer();
    static QCoro::Task<> flushFromTimer(QPointer<UsageAnalyticsClient> self);

    UsageAnalyticsOptions options_;
    HttpClient &http_;
    Clock &clock_;
    QString distinctID_;
    QVariantMap superProperties_;
    std::deque<QJsonObject> queue_;
    std::optional<quint64> timer_;
    bool flushing_ = false;
};

}  // namespace tessa::platform::telemetry

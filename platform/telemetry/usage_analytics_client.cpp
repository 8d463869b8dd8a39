#include "platform/telemetry/usage_analytics_client.h"

#include "platform/telemetry/redaction.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUuid>

namespace tessa::platform::telemetry {

UsageAnalyticsClient::UsageAnalyticsClient(UsageAnalyticsOptions options, HttpClient &http, Clock &clock,
                                           QObject *parent)
    : QObject(parent),
      options_(std::move(options)),
      http_(http),
      clock_(clock),
      distinctID_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

UsageAnalyticsClient::~UsageAnalyticsClient() {
    if (timer_) clock_.cancel(*timer_);
}

void UsageAnalyticsClient::track(const QString &event, const QVariantMap &properties) {
    if (!isEnabled()) return;
    QVariantMap merged = superProperties_;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) merged.insert(it.key(), it.value());
    enqueue({{"type", "track"}, {"event", event}, {"properties", redactedJsonObject(merged)}});
}

void UsageAnalyticsClient::identify(const QString &distinctID) {
    if (!isEnabled() || distinctID.isEmpty() || distinctID == distinctID_) return;
    const QString previous = distinctID_;
    distinctID_ = distinctID;
    enqueue({{"type", "identify"}, {"anonymous_id", previous}});
}

void UsageAnalyticsClient::registerSuperProperties(const QVariantMap &properties) {
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) superProperties_.insert(it.key(), it.value());
}

void UsageAnalyticsClient::setUserProperty(const QString &name, const QString &value) {
    if (!isEnabled() || isSecretKey(name)) return;
    enqueue({{"type", "set"}, {"properties", redactedJsonObject({{name, value}})}});
}

void UsageAnalyticsClient::setUserPropertyOnce(const QString &name, const QString &value) {
    if (!isEnabled() || isSecretKey(name)) return;
    enqueue({{"type", "set_once"}, {"properties", redactedJsonObject({{name, value}})}});
}

void UsageAnalyticsClient::enqueue(QJsonObject entry) {
    entry.insert("distinct_id", distinctID_);
    entry.insert("time", QDateTime::currentMSecsSinceEpoch());
    queue_.push_back(std::move(entry));
    while (int(queue_.size()) > std::max(1, options_.maxQueuedEntries)) queue_.pop_front();
    armTimer();
}

void UsageAnalyticsClient::armTimer() {
    if (timer_ || queue_.empty()) return;
    timer_ = clock_.callAfter(options_.flushInterval, this, [this] {
        timer_.reset();
        flushFromTimer(this);  // runs on by itself; holds only a QPointer
    });
}

QCoro::Task<> UsageAnalyticsClient::flushFromTimer(QPointer<UsageAnalyticsClient> self) {
    if (self) co_await self->flush();
}

QCoro::Task<> UsageAnalyticsClient::flush() {
    if (!isEnabled() || flushing_ || queue_.empty()) co_return;
    QPointer<UsageAnalyticsClient> self(this);
    flushing_ = true;
    if (timer_) {
        clock_.cancel(*timer_);
        timer_.reset();
    }
    std::deque<QJsonObject> batch;
    batch.swap(queue_);

    QJsonArray entries;
    for (const QJsonObject &entry : batch) entries.append(entry);
    QJsonObject body{{"entries", entries}};
    if (!options_.projectToken.isEmpty()) body.insert("token", options_.projectToken);
    HttpRequest request;
    request.method = "POST";
    request.url = *options_.endpoint;
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);

    bool retry = false;
    try {
        const HttpResponse response = co_await http_.send(std::move(request));
        retry = response.status == 408 || response.status == 429 || response.status >= 500;
    } catch (...) {
        retry = true;  // no answer: offline, refused or timed out
    }
    if (!self) co_return;
    flushing_ = false;
    if (retry) {
        // Back in front of what arrived meanwhile, still within the cap.
        batch.insert(batch.end(), queue_.begin(), queue_.end());
        queue_.swap(batch);
        while (int(queue_.size()) > std::max(1, options_.maxQueuedEntries)) queue_.pop_front();
    }
    armTimer();
}

}  // namespace tessa::platform::telemetry

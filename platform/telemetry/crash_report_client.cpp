#include "platform/telemetry/crash_report_client.h"

#include "platform/telemetry/redaction.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUuid>

namespace tessa::platform::telemetry {

CrashReportClient::CrashReportClient(HttpClient &http, QObject *parent)
    : QObject(parent), http_(http), random_([] { return QRandomGenerator::global()->generateDouble(); }) {}

CrashReportClient &CrashReportClient::shared() {
    static CrashReportClient *client = new CrashReportClient(NetworkHttpClient::shared());  // lives for the process
    return *client;
}

void CrashReportClient::start(CrashReportOptions options) {
    options_ = std::move(options);
    if (!isEnabled()) breadcrumbs_.clear();
}

void CrashReportClient::addBreadcrumb(Breadcrumb breadcrumb) {
    if (!isEnabled()) return;
    breadcrumbs_.push_back(std::move(breadcrumb));
    while (int(breadcrumbs_.size()) > std::max(0, options_.maxBreadcrumbs)) breadcrumbs_.pop_front();
}

void CrashReportClient::setUser(std::optional<QString> userID) {
    if (userID && userID->isEmpty()) userID.reset();
    user_ = std::move(userID);
}

std::optional<QString> CrashReportClient::captureError(const QString &type, const QString &message) {
    if (!isEnabled()) return std::nullopt;
    if (!(random_() < options_.sampleRate)) return std::nullopt;

    const QString eventID = QUuid::createUuid().toString(QUuid::Id128);
    QJsonArray crumbs;
    for (const Breadcrumb &crumb : breadcrumbs_) {
        QJsonObject item{{"timestamp", crumb.timestamp.toUTC().toString(Qt::ISODateWithMs)},
                         {"level", crumb.level},
                         {"category", crumb.category},
                         {"message", redactedText(crumb.message)}};
        if (crumb.data) item.insert("data", redactedJsonObject(*crumb.data));
        crumbs.append(item);
    }
    QJsonObject event{
        {"event_id", eventID},
        {"timestamp", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {"level", "error"},
        {"environment", options_.environment},
        {"release", options_.release},
        {"exception", QJsonObject{{"type", type}, {"value", redactedText(message)}}},
        {"breadcrumbs", crumbs},
    };
    if (user_) event.insert("user", QJsonObject{{"id", *user_}});

    const QUrl dsn = *options_.dsn;
    HttpRequest request;
    request.method = "POST";
    request.url = redactedUrl(dsn);
    request.setHeader("Content-Type", "application/json");
    if (!dsn.userName().isEmpty()) request.setHeader("X-Crash-Report-Key", dsn.userName(QUrl::FullyEncoded).toUtf8());
    request.body = QJsonDocument(event).toJson(QJsonDocument::Compact);
    post(http_, std::move(request));  // runs on by itself
    return eventID;
}

QCoro::Task<> CrashReportClient::post(HttpClient &http, HttpRequest request) {
    try {
        co_await http.send(std::move(request));
    } catch (...) {
        // Dropped: see the class comment.
    }
}

}  // namespace tessa::platform::telemetry

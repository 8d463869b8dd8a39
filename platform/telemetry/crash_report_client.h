#pragma once

#include "platform/http/http_client.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <optional>

namespace tessa::platform::telemetry {

struct CrashReportOptions {
    // Where reports go, in the form https://<public key>@<host>/<path>. The
    // key (optional) travels in the header "X-Crash-Report-Key", never in the
    // address. Off when absent.
    std::optional<QUrl> dsn;
    // Share of captured errors that are sent, 0…1.
    double sampleRate = 1.0;
    QString environment;
    QString release;
    int maxBreadcrumbs = 100;
};

struct Breadcrumb {
    QString level = QStringLiteral("info");
    QString category;
    QString message;
    std::optional<QVariantMap> data;
    QDateTime timestamp = QDateTime::currentDateTimeUtc();
};

// A small crash-report client: keeps the latest breadcrumbs and the user,
// and posts each captured error at once, with them:
//
//   POST <dsn without user info>   Content-Type: application/json
//   {"event_id": "<32 hex>", "timestamp": "2026-01-02T03:04:05.678Z", "level": "error",
//    "environment": "production_direct", "release": "1.2 (34)",
//    "user": {"id": "…"},                       (when set)
//    "exception": {"type": "…", "value": "…"},
//    "breadcrumbs": [{"timestamp": …, "level": "info", "category": "…", "message": "…", "data": {…}}]}
//
// Texts and data are redacted (redaction.h). A failed post is dropped
// silently: reporting it would only come back here.
class CrashReportClient : public QObject {
    Q_OBJECT
public:
    // `http` is not owned and must outlive the client and its posts.
    explicit CrashReportClient(HttpClient &http, QObject *parent = nullptr);

    // The process's client, over the shared HTTP client.
    static CrashReportClient &shared();

    // Enabled once started with a DSN.
    bool isEnabled() const { return options_.dsn.has_value(); }
    // Replaces the options; without a DSN the client is off and forgets
    // its breadcrumbs.
    void start(CrashReportOptions options);
    const CrashReportOptions &options() const { return options_; }

    void addBreadcrumb(Breadcrumb breadcrumb);
    const std::deque<Breadcrumb> &breadcrumbs() const { return breadcrumbs_; }
    // Nothing or an empty id: no user.
    void setUser(std::optional<QString> userID);
    std::optional<QString> user() const { return user_; }

    // Sends a report unless off or sampled out; returns its event id when sent.
    std::optional<QString> captureError(const QString &type, const QString &message);

    // For tests: the source of the sampling draws, uniform in [0, 1).
    void setRandomSource(std::function<double()> source) { random_ = std::move(source); }

private:
    static QCoro::Task<> post(HttpClient &http, HttpRequest request);

    HttpClient &http_;
    CrashReportOptions options_;
    std::deque<Breadcrumb> breadcrumbs_;
    std::optional<QString> user_;
    std::function<double()> random_;
};

}  // namespace tessa::platform::telemetry

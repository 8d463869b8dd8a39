#pragma once

#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/o11y.h"
#include "platform/telemetry/crash_report_client.h"
#include "platform/telemetry/telemetry_configuration.h"

namespace tessa::app {

// Usage events and diagnostics become breadcrumbs of the crash-report
// client, errors become reports (except a network layer's offline and
// time-out failures), and the user id becomes the report's user.
class CrashReportingAdapter : public Analytics::Adapter, public o11y::Adapter {
public:
    // `client` must outlive the adapter.
    explicit CrashReportingAdapter(
        platform::telemetry::CrashReportClient &client = platform::telemetry::CrashReportClient::shared());

    // What the client is started with: the configured address (none: off),
    // every error sent, environment "production_direct", this build's release.
    static platform::telemetry::CrashReportOptions startOptions(
        const platform::telemetry::TelemetryConfiguration &configuration, const QString &release);
    // Starts the client with `options` unless it already runs, which keeps
    // its own.
    static void startClientIfNeeded(platform::telemetry::CrashReportClient &client,
                                    const platform::telemetry::CrashReportOptions &options);

    using Analytics::Adapter::track;
    void track(const QString &event, const QVariantMap &properties) override;
    void identifyUser(const QString &userID) override;
    void setUserProperty(const QString &name, const QString &value) override;
    void setUserPropertyOnce(const QString &name, const QString &value) override;

    void setUserID(const QString &userID) override;
    void logEvent(const QString &category, const QString &message, const std::optional<QVariantMap> &data) override;
    void logError(const std::exception_ptr &error) override;

private:
    platform::telemetry::CrashReportClient &client_;
};

}  // namespace tessa::app

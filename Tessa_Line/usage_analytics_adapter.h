#pragma once

#include "TessalineKit/model/analytics.h"
#include "platform/clock/clock.h"
#include "platform/http/http_client.h"
#include "platform/telemetry/usage_analytics_client.h"

#include <QPointer>

namespace tessa::app {

// Usage events and user properties to the usage-analytics client. Creating
// the adapter sets the client up, once per process and project token: a
// later adapter for the same token shares that client.
class UsageAnalyticsAdapter : public Analytics::Adapter {
public:
    // The configured collector (telemetry_configuration.h: settings of the
    // standard suite, environment first), the shared HTTP client, the
    // system clock. Off when no collector is configured.
    UsageAnalyticsAdapter();
    // `http` and `clock` must outlive the process's client.
    UsageAnalyticsAdapter(const platform::telemetry::UsageAnalyticsOptions &options, platform::HttpClient &http,
                          Clock &clock);

    using Analytics::Adapter::track;
    // Property values the client cannot carry are sent as null.
    void track(const QString &event, const QVariantMap &properties) override;
    void identifyUser(const QString &userID) override;
    void setUserProperty(const QString &name, const QString &value) override;
    void setUserPropertyOnce(const QString &name, const QString &value) override;

    platform::telemetry::UsageAnalyticsClient *client() const { return client_; }

    // Forgets the process's clients. For tests only.
    static void resetForTesting();

private:
    QPointer<platform::telemetry::UsageAnalyticsClient> client_;
};

}  // namespace tessa::app

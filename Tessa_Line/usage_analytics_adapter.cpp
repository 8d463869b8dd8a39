#include "Tessa_Line/usage_analytics_adapter.h"

#include "platform/defaults/file_defaults_suite.h"
#include "platform/telemetry/redaction.h"
#include "platform/telemetry/telemetry_configuration.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>

namespace tessa::app {

using platform::telemetry::UsageAnalyticsClient;
using platform::telemetry::UsageAnalyticsOptions;

namespace {

// The process's clients by project token.
QHash<QString, QPointer<UsageAnalyticsClient>> &instances() {
    static QHash<QString, QPointer<UsageAnalyticsClient>> clients;
    return clients;
}

// The facades call on whichever thread logs; the client lives on the main
// thread.
template <typename F> void onClientThread(UsageAnalyticsClient *client, F call) {
    if (!client) return;
    if (QThread::currentThread() == client->thread())
        call(client);
    else
        QMetaObject::invokeMethod(
            client, [client, call = std::move(call)] { call(client); }, Qt::QueuedConnection);
}

UsageAnalyticsOptions configuredOptions() {
    const auto configuration =
        platform::telemetry::TelemetryConfiguration::read(platform::FileDefaultsSuite::standard());
    UsageAnalyticsOptions options;
    options.endpoint = configuration.analyticsURL;
    options.projectToken = configuration.analyticsToken;
    return options;
}

}  // namespace

UsageAnalyticsAdapter::UsageAnalyticsAdapter()
    : UsageAnalyticsAdapter(configuredOptions(), platform::NetworkHttpClient::shared(), Clock::system()) {}

UsageAnalyticsAdapter::UsageAnalyticsAdapter(const UsageAnalyticsOptions &options, platform::HttpClient &http,
                                             Clock &clock) {
    QPointer<UsageAnalyticsClient> &client = instances()[options.projectToken];
    if (!client) {
        // Owned by the application object: it flushes on the main thread
        // for as long as the process runs.
        client = new UsageAnalyticsClient(options, http, clock, QCoreApplication::instance());
        client->registerSuperProperties({{QStringLiteral("app_type"), QStringLiteral("direct")}});
    }
    client_ = client;
}

void UsageAnalyticsAdapter::track(const QString &event, const QVariantMap &properties) {
    QVariantMap carried;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        carried.insert(it.key(), platform::telemetry::carryableValue(it.value()));
    onClientThread(client_, [event, carried](UsageAnalyticsClient *client) { client->track(event, carried); });
}

void UsageAnalyticsAdapter::identifyUser(const QString &userID) {
    onClientThread(client_, [userID](UsageAnalyticsClient *client) { client->identify(userID); });
}

void UsageAnalyticsAdapter::setUserProperty(const QString &name, const QString &value) {
    onClientThread(client_, [name, value](UsageAnalyticsClient *client) { client->setUserProperty(name, value); });
}

void UsageAnalyticsAdapter::setUserPropertyOnce(const QString &name, const QString &value) {
    onClientThread(client_, [name, value](UsageAnalyticsClient *client) { client->setUserPropertyOnce(name, value); });
}

void UsageAnalyticsAdapter::resetForTesting() {
    for (const QPointer<UsageAnalyticsClient> &client : std::as_const(instances())) delete client.data();
    instances().clear();
}

}  // namespace tessa::app

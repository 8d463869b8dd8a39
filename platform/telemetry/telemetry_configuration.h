#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <optional>

namespace tessa::platform {
class DefaultsSuite;
}

namespace tessa::platform::telemetry {

// Where usage events and crash reports go. Both are off unless an address
// is configured: there are no built-in addresses. Each comes from the
// environment variable if set, else from the application's settings:
//
//   usage analytics  TESSALINE_ANALYTICS_URL     setting "analyticsURL"
//   project token    TESSALINE_ANALYTICS_TOKEN   setting "analyticsToken"
//   crash reports    TESSALINE_CRASH_REPORT_URL  setting "crashReportURL"
//
// Only http and https addresses with a host count; anything else is
// ignored with a warning (which names the source, never the value).
struct TelemetryConfiguration {
    std::optional<QUrl> analyticsURL;
    QString analyticsToken;
    std::optional<QUrl> crashReportURL;

    static TelemetryConfiguration read(const DefaultsSuite &settings, const QProcessEnvironment &environment =
                                                                          QProcessEnvironment::systemEnvironment());
};

// The address under `variable` in the environment, else under `settingKey`
// in the settings; nothing when neither holds a usable http(s) address.
std::optional<QUrl> configuredUrl(const DefaultsSuite &settings, const QString &settingKey,
                                  const QProcessEnvironment &environment, const QString &variable);

}  // namespace tessa::platform::telemetry

#include "platform/telemetry/telemetry_configuration.h"

#include "platform/defaults/defaults_suite.h"

#include <QtDebug>

namespace tessa::platform::telemetry {
namespace {

std::optional<QUrl> usableUrl(const QString &text, const QString &source) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
        !url.host().isEmpty())
        return url;
    qWarning().noquote() << source << "is not an http(s) address; ignored.";
    return std::nullopt;
}

}  // namespace

std::optional<QUrl> configuredUrl(const DefaultsSuite &settings, const QString &settingKey,
                                  const QProcessEnvironment &environment, const QString &variable) {
    const QString fromEnvironment = environment.value(variable);
    if (!fromEnvironment.trimmed().isEmpty()) return usableUrl(fromEnvironment, variable);
    const std::optional<QString> fromSettings = settings.string(settingKey);
    if (fromSettings && !fromSettings->trimmed().isEmpty())
        return usableUrl(*fromSettings, QStringLiteral("The setting \"%1\"").arg(settingKey));
    return std::nullopt;
}

TelemetryConfiguration TelemetryConfiguration::read(const DefaultsSuite &settings,
                                                    const QProcessEnvironment &environment) {
    TelemetryConfiguration configuration;
    configuration.analyticsURL =
        configuredUrl(settings, QStringLiteral("analyticsURL"), environment, QStringLiteral("TESSALINE_ANALYTICS_URL"));
    configuration.crashReportURL = configuredUrl(settings, QStringLiteral("crashReportURL"), environment,
                                                 QStringLiteral("TESSALINE_CRASH_REPORT_URL"));
    const QString token = environment.value(QStringLiteral("TESSALINE_ANALYTICS_TOKEN")).trimmed();
    configuration.analyticsToken =
        !token.isEmpty() ? token : settings.string(QStringLiteral("analyticsToken")).value_or(QString()).trimmed();
    return configuration;
}

}  // namespace tessa::platform::telemetry

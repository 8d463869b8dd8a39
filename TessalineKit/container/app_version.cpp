#include "TessalineKit/container/app_version.h"

#include "TessalineKit/json/json.h"
#include "TessalineKit/model/o11y.h"
#include "platform/defaults/file_defaults_suite.h"

#include <exception>

#ifndef TESSALINE_VERSION
#define TESSALINE_VERSION ""
#endif
#ifndef TESSALINE_BUILD_NUMBER
#define TESSALINE_BUILD_NUMBER ""
#endif

namespace tessa {
namespace {

const QString firstLaunchDateKey = QStringLiteral("firstLaunchDate");
const QString firstLaunchVersionKey = QStringLiteral("platform-first-launch-version");
const QString appCategory = QStringLiteral("app");

}  // namespace

QJsonValue AppVersion::toJson() const {
    return json::Writer()
        .set(QStringLiteral("releaseVersion"), releaseVersion)
        .set(QStringLiteral("bundleVersion"), bundleVersion);
}

AppVersion AppVersion::fromJson(const QJsonValue &value) {
    const json::Reader reader(value);
    return {reader.required<QString>(QStringLiteral("releaseVersion")),
            reader.required<QString>(QStringLiteral("bundleVersion"))};
}

std::optional<AppVersion> AppVersion::fromBuild(const QString &releaseVersion, const QString &bundleVersion) {
    if (releaseVersion.isEmpty() || bundleVersion.isEmpty()) return std::nullopt;
    return AppVersion{releaseVersion, bundleVersion};
}

std::optional<AppVersion> AppVersion::bundled() {
    return fromBuild(QStringLiteral(TESSALINE_VERSION), QStringLiteral(TESSALINE_BUILD_NUMBER));
}

AppVersion AppVersion::current() {
    if (auto version = bundled()) return *version;
    o11y::logEvent(appCategory, QStringLiteral("Failed to construct current app version from info.plist"),
                   std::nullopt);
    return {};
}

void AppVersion::saveFirstLaunchedVersionIfNeeded() {
    saveFirstLaunchedVersionIfNeeded(platform::FileDefaultsSuite::standard(), bundled());
}

void AppVersion::saveFirstLaunchedVersionIfNeeded(platform::DefaultsSuite &standard,
                                                  const std::optional<AppVersion> &running, const QDateTime &now) {
    if (!standard.contains(firstLaunchDateKey))
        standard.setObject(firstLaunchDateKey, json::encodeReferenceDate(now).toDouble());

    if (firstLaunchedVersion(standard)) return;
    const bool onboardedOnLegacyRelease = standard.boolValue(QStringLiteral("onboarding_5.0_default_complete")) ||
                                          standard.boolValue(QStringLiteral("onboarding_5.0_legacy_complete"));
    const std::optional<AppVersion> first = onboardedOnLegacyRelease ? legacyFirstLaunch() : running;
    if (!first) {
        o11y::logEvent(appCategory, QStringLiteral("Failed to read app version from bundle"), std::nullopt);
        return;
    }
    o11y::logEvent(appCategory, QStringLiteral("Saving first launched version"),
                   QVariantMap{{QStringLiteral("releaseVersion"), first->releaseVersion},
                               {QStringLiteral("bundleVersion"), first->bundleVersion}});
    standard.setData(firstLaunchVersionKey, json::toBytes(*first));
}

std::optional<AppVersion> AppVersion::firstLaunchedVersion(const platform::DefaultsSuite &from) {
    const std::optional<QByteArray> data = from.data(firstLaunchVersionKey);
    if (!data) return std::nullopt;
    try {
        return json::fromBytes<AppVersion>(*data);
    } catch (const std::exception &) {
        return std::nullopt;  // unreadable counts as absent; the next save replaces it
    }
}

bool AppVersion::isFirstLaunchedVersion(const platform::DefaultsSuite &from) const {
    const std::optional<AppVersion> first = firstLaunchedVersion(from);
    return !first || *first == *this;
}

std::optional<QDateTime> AppVersion::firstLaunchedDate() {
    return firstLaunchedDate(platform::FileDefaultsSuite::standard());
}

std::optional<QDateTime> AppVersion::firstLaunchedDate(const platform::DefaultsSuite &from) {
    const std::optional<double> seconds = from.number(firstLaunchDateKey);
    if (!seconds) return std::nullopt;
    try {
        return json::decodeReferenceDate(*seconds);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

}  // namespace tessa

#pragma once

#include "platform/defaults/defaults_suite.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tessa {

// A release of the application: its marketing version ("5.2") and build
// number ("5210"). Equal when both texts are equal; there is no order.
struct AppVersion {
    QString releaseVersion;
    QString bundleVersion;

    bool operator==(const AppVersion &) const = default;

    // {"releaseVersion": …, "bundleVersion": …}
    QJsonValue toJson() const;
    static AppVersion fromJson(const QJsonValue &value);

    // A version from a release and a build text; none when either is empty.
    static std::optional<AppVersion> fromBuild(const QString &releaseVersion, const QString &bundleVersion);
    // The version this build was made as (the build system's version and
    // build number); none when the build names none.
    static std::optional<AppVersion> bundled();
    // The running version; both texts empty (and logged) when the build
    // names none.
    static AppVersion current();

    // Users who finished the 5.0 onboarding before the first launch was
    // recorded count as first launched on this version.
    static AppVersion legacyFirstLaunch() { return {QStringLiteral("5.0"), QStringLiteral("5000")}; }

    // In the application's standard suite: the first launch's time
    // ("firstLaunchDate") where missing, and the first launched version
    // ("platform-first-launch-version") where missing: 5.0 (5000) when an
    // onboarding was already complete, else `running`. Never overwrites.
    static void saveFirstLaunchedVersionIfNeeded();
    static void saveFirstLaunchedVersionIfNeeded(platform::DefaultsSuite &standard,
                                                 const std::optional<AppVersion> &running,
                                                 const QDateTime &now = QDateTime::currentDateTimeUtc());

    // The stored first launched version; none when absent or unreadable.
    static std::optional<AppVersion> firstLaunchedVersion(const platform::DefaultsSuite &from);
    // True when no first version is stored, or it equals this one.
    bool isFirstLaunchedVersion(const platform::DefaultsSuite &from) const;
    // The stored first launch time, from the standard suite or `from`.
    static std::optional<QDateTime> firstLaunchedDate();
    static std::optional<QDateTime> firstLaunchedDate(const platform::DefaultsSuite &from);
};

}  // namespace tessa

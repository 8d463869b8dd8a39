#pragma once

#include "platform/clock/clock.h"
#include "platform/http/http_client.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace tessa::platform {
class DefaultsSuite;
}

namespace tessa::platform::updater {

// The update feed: one small JSON document describing the latest release.
//
//   {"version": "1.4.2", "build": "57", "notes": "https://tessaline.example/releases/1.4.2"}
//
// "version" (required): dotted non-negative integers, compared part by part
// with missing parts as 0 ("1.4" == "1.4.0" < "1.10"). "build" (optional):
// a non-negative integer, compared only when the versions are equal.
// "notes" (optional): an http(s) address of the release notes. Other keys
// are ignored. Nothing is downloaded or run: the checker only tells.
struct AppRelease {
    QString version;
    QString build;
    QUrl notesURL;

    // Throws UpdateFeedError naming what is wrong.
    static AppRelease fromJson(const QByteArray &document);
};

// The feed cannot be read or does not say what it must.
class UpdateFeedError : public std::runtime_error {
public:
    explicit UpdateFeedError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// <0, 0, >0 as `a` is older than, the same as or newer than `b`; throws
// UpdateFeedError for a version that is not dotted integers. Builds are
// compared only when the versions are equal and both builds are given.
int compareReleases(const QString &aVersion, const QString &aBuild, const QString &bVersion, const QString &bBuild);

// https://tessaline.example/updates/linux.json, or TESSALINE_UPDATE_FEED_URL,
// or the setting "updateFeedURL" (the variable first).
QUrl configuredFeedURL(const DefaultsSuite &settings,
                       const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
inline constexpr char defaultFeedURL[] = "https://tessaline.example/updates/linux.json";

// Checks the feed now and then, and tells when a newer release than the
// running one exists.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    // `http` and `clock` are not owned and must outlive the checker.
    UpdateChecker(QUrl feedURL, QString runningVersion, QString runningBuild, HttpClient &http, Clock &clock,
                  QObject *parent = nullptr);
    ~UpdateChecker() override;

    // While on, a check runs one interval after the last one.
    bool automaticallyChecksForUpdates() const { return automaticChecks_; }
    void setAutomaticallyChecksForUpdates(bool on);
    // While on, background checks emit updateAvailable, once per release.
    bool automaticallyNotifies() const { return automaticNotify_; }
    void setAutomaticallyNotifies(bool on);
    Clock::Duration updateCheckInterval() const { return interval_; }
    void setUpdateCheckInterval(Clock::Duration interval);

    // Starts a check now without waiting for it; failures are only logged
    // (info level: a machine offline is no news).
    void checkForUpdatesInBackground();
    // Checks now: the newer release, or nothing when the running one is the
    // latest. Throws HttpTransportError or UpdateFeedError (also for a
    // non-2xx answer). Always emits updateAvailable for a newer release.
    QCoro::Task<std::optional<AppRelease>> checkForUpdates();

    QUrl feedURL() const { return feedURL_; }

signals:
    void updateAvailable(const QString &version, const QUrl &releaseNotesURL);

private:
    void schedule();
    QCoro::Task<std::optional<AppRelease>> check(bool background);
    static QCoro::Task<> backgroundCheck(QPointer<UpdateChecker> self);

    QUrl feedURL_;
    QString runningVersion_;
    QString runningBuild_;
    HttpClient &http_;
    Clock &clock_;
    bool automaticChecks_ = false;
    bool automaticNotify_ = false;
    Clock::Duration interval_ = std::chrono::seconds(86400);
    std::optional<quint64> timer_;
    std::optional<QString> announced_;  // version and build last told about
};

}  // namespace tessa::platform::updater

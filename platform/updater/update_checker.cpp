#include "platform/updater/update_checker.h"

#include "platform/defaults/defaults_suite.h"
#include "platform/telemetry/redaction.h"
#include "platform/telemetry/telemetry_configuration.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

namespace tessa::platform::updater {
namespace {

Q_LOGGING_CATEGORY(updaterLog, "tessa.updater")

bool isNumber(const QString &text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// Compares two digit strings of any length by value.
int compareNumbers(QString a, QString b) {
    while (a.size() > 1 && a.startsWith(u'0')) a.remove(0, 1);
    while (b.size() > 1 && b.startsWith(u'0')) b.remove(0, 1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

QStringList versionParts(const QString &version) {
    const QStringList parts = version.split(u'.');
    for (const QString &part : parts)
        if (!isNumber(part))
            throw UpdateFeedError(QStringLiteral("\"%1\" is not a version (dotted numbers).").arg(version));
    return parts;
}

}  // namespace

AppRelease AppRelease::fromJson(const QByteArray &document) {
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(document, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw UpdateFeedError(QStringLiteral("The update feed is not JSON: %1").arg(parseError.errorString()));
    if (!json.isObject()) throw UpdateFeedError(QStringLiteral("The update feed is not a JSON object."));
    const QJsonObject object = json.object();

    AppRelease release;
    const QJsonValue version = object.value("version");
    if (!version.isString()) throw UpdateFeedError(QStringLiteral("The update feed has no text at \"version\"."));
    release.version = version.toString().trimmed();
    versionParts(release.version);

    const QJsonValue build = object.value("build");
    if (!build.isUndefined() && !build.isNull()) {
        if (!build.isString() || !isNumber(build.toString().trimmed()))
            throw UpdateFeedError(QStringLiteral("The update feed's \"build\" is not a number in text."));
        release.build = build.toString().trimmed();
    }

    const QJsonValue notes = object.value("notes");
    if (!notes.isUndefined() && !notes.isNull()) {
        const QUrl url(notes.toString(), QUrl::StrictMode);
        if (!notes.isString() || !url.isValid() ||
            (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) || url.host().isEmpty())
            throw UpdateFeedError(QStringLiteral("The update feed's \"notes\" is not an http(s) address."));
        release.notesURL = url;
    }
    return release;
}

int compareReleases(const QString &aVersion, const QString &aBuild, const QString &bVersion, const QString &bBuild) {
    const QStringList a = versionParts(aVersion);
    const QStringList b = versionParts(bVersion);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const int order =
            compareNumbers(i < a.size() ? a[i] : QStringLiteral("0"), i < b.size() ? b[i] : QStringLiteral("0"));
        if (order != 0) return order;
    }
    if (isNumber(aBuild) && isNumber(bBuild)) return compareNumbers(aBuild, bBuild);
    return 0;
}

QUrl configuredFeedURL(const DefaultsSuite &settings, const QProcessEnvironment &environment) {
    return telemetry::configuredUrl(settings, QStringLiteral("updateFeedURL"), environment,
                                    QStringLiteral("TESSALINE_UPDATE_FEED_URL"))
        .value_or(QUrl(QString::fromLatin1(defaultFeedURL)));
}

UpdateChecker::UpdateChecker(QUrl feedURL, QString runningVersion, QString runningBuild, HttpClient &http, Clock &clock,
                             QObject *parent)
    : QObject(parent),
      feedURL_(std::move(feedURL)),
      runningVersion_(std::move(runningVersion)),
      runningBuild_(std::move(runningBuild)),
      http_(http),
      clock_(clock) {}

UpdateChecker::~UpdateChecker() {
    if (timer_) clock_.cancel(*timer_);
}

void UpdateChecker::setAutomaticallyChecksForUpdates(bool on) {
    automaticChecks_ = on;
    if (!on && timer_) {
        clock_.cancel(*timer_);
        timer_.reset();
    }
    schedule();
}

void UpdateChecker::setAutomaticallyNotifies(bool on) { automaticNotify_ = on; }

void UpdateChecker::setUpdateCheckInterval(Clock::Duration interval) {
    // A zero interval would check without pause.
    interval_ = std::max(interval, Clock::Duration(std::chrono::seconds(1)));
    if (timer_) {
        clock_.cancel(*timer_);
        timer_.reset();
    }
    schedule();
}

void UpdateChecker::schedule() {
    if (!automaticChecks_ || timer_) return;
    timer_ = clock_.callAfter(interval_, this, [this] {
        timer_.reset();
        backgroundCheck(this);  // runs on by itself; holds only a QPointer
    });
}

void UpdateChecker::checkForUpdatesInBackground() { backgroundCheck(this); }

QCoro::Task<> UpdateChecker::backgroundCheck(QPointer<UpdateChecker> self) {
    if (!self) co_return;
    try {
        co_await self->check(true);
    } catch (const std::exception &error) {
        qCInfo(updaterLog).noquote() << "Update check failed:"
                                     << telemetry::redactedText(QString::fromUtf8(error.what()));
    } catch (...) {
        qCInfo(updaterLog) << "Update check failed.";
    }
}

QCoro::Task<std::optional<AppRelease>> UpdateChecker::checkForUpdates() { return check(false); }

QCoro::Task<std::optional<AppRelease>> UpdateChecker::check(bool background) {
    QPointer<UpdateChecker> self(this);
    if (timer_) {
        clock_.cancel(*timer_);
        timer_.reset();
    }
    HttpRequest request;
    request.url = feedURL_;
    request.setHeader("Accept", "application/json");
    std::optional<HttpResponse> response;
    std::exception_ptr failure;
    try {
        response = co_await http_.send(std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return std::nullopt;
    // The next automatic check counts from this one, failed or not.
    schedule();
    if (failure) std::rethrow_exception(failure);
    if (!response->isSuccess())
        throw UpdateFeedError(QStringLiteral("The update feed answered with status %1.").arg(response->status));

    const AppRelease latest = AppRelease::fromJson(response->body);
    if (compareReleases(latest.version, latest.build, runningVersion_, runningBuild_) <= 0) co_return std::nullopt;
    const QString key = latest.version + u' ' + latest.build;
    if (!background || (automaticNotify_ && announced_ != key)) {
        announced_ = key;
        emit updateAvailable(latest.version, latest.notesURL);
    }
    co_return latest;
}

}  // namespace tessa::platform::updater

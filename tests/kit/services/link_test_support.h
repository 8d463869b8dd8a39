#pragma once

#include "TessalineKit/model/o11y.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

#include <time.h>

namespace tessa::test {

// Runs the enclosed code in another local time zone.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char *zone) : previous_(qgetenv("TZ")), hadPrevious_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZoneScope() {
        if (hadPrevious_)
            qputenv("TZ", previous_);
        else
            qunsetenv("TZ");
        tzset();
    }
    TimeZoneScope(const TimeZoneScope &) = delete;
    TimeZoneScope &operator=(const TimeZoneScope &) = delete;

private:
    QByteArray previous_;
    bool hadPrevious_;
};

// Keeps what the link repositories log.
class LinkRepoLog : public o11y::Adapter {
public:
    void setUserID(const QString &) override {}
    void logEvent(const QString &category, const QString &message, const std::optional<QVariantMap> &) override {
        if (category == QStringLiteral("link-repo")) messages.push_back(message);
    }
    void logError(const std::exception_ptr &) override { ++errors; }

    int count(const QString &message) const { return int(std::count(messages.begin(), messages.end(), message)); }

    std::vector<QString> messages;
    int errors = 0;
};

}  // namespace tessa::test

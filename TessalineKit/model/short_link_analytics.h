#pragma once

#include "TessalineKit/json/json.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QLocale>
#include <QString>

#include <concepts>
#include <cstddef>
#include <optional>

namespace tessa {

// Length of one timeline bucket.
enum class TimeUnit { hour, day, week, month };

// Exact, case-sensitive raw values.
std::optional<TimeUnit> timeUnitFromRawValue(const QString &raw);
QString rawValue(TimeUnit unit);
// hour, day, week, month.
QList<TimeUnit> allTimeUnits();
size_t qHash(TimeUnit unit, size_t seed = 0);

namespace analytics_detail {
struct RegionKind;
struct DeviceKind;
struct RefererKind;

QString systemImageName(const QString &deviceName);

// A name (region, device kind, referrer as the provider gives it) with clicks.
template <typename Kind> class NamedClicks {
public:
    NamedClicks(QString name, qint64 clickCount) : name_(std::move(name)), clickCount_(clickCount) {}

    const QString &name() const { return name_; }
    qint64 clickCount() const { return clickCount_; }

    // The name of a symbol image for the device kind.
    QString systemImageName() const requires std::same_as<Kind, DeviceKind> {
        return analytics_detail::systemImageName(name_);
    }

    friend bool operator==(const NamedClicks &a, const NamedClicks &b) {
        return a.clickCount_ == b.clickCount_ &&
               a.name_.normalized(QString::NormalizationForm_C) == b.name_.normalized(QString::NormalizationForm_C);
    }
    friend size_t qHash(const NamedClicks &v, size_t seed = 0) {
        return qHashMulti(seed, v.name_.normalized(QString::NormalizationForm_C), v.clickCount_);
    }

private:
    QString name_;
    qint64 clickCount_;
};
}  // namespace analytics_detail

// Click analytics of one link for one timeframe. Lists keep their producer's
// order, and that order is part of equality.
class ShortLinkAnalytics {
public:
    class Timeline {
    public:
        class Entry {
        public:
            Entry(QString id, QDateTime date, qint64 clickCount)
                : id_(std::move(id)), date_(std::move(date)), clickCount_(clickCount) {}

            const QString &id() const { return id_; }
            const QDateTime &date() const { return date_; }
            qint64 clickCount() const { return clickCount_; }

            friend bool operator==(const Entry &a, const Entry &b);
            friend size_t qHash(const Entry &v, size_t seed);

        private:
            QString id_;
            QDateTime date_;
            qint64 clickCount_;
        };

        Timeline(TimeUnit unit, QList<Entry> entries) : unit_(unit), entries_(std::move(entries)) {}

        TimeUnit unit() const { return unit_; }
        const QList<Entry> &entries() const { return entries_; }

        friend bool operator==(const Timeline &a, const Timeline &b) {
            return a.unit_ == b.unit_ && a.entries_ == b.entries_;
        }
        friend size_t qHash(const Timeline &v, size_t seed);

    private:
        TimeUnit unit_;
        QList<Entry> entries_;
    };

    class Country {
    public:
        Country(QString regionCode, qint64 clickCount) : regionCode_(std::move(regionCode)), clickCount_(clickCount) {}

        const QString &id() const { return regionCode_; }
        const QString &regionCode() const { return regionCode_; }
        qint64 clickCount() const { return clickCount_; }

        // The current locale's name of the region; the code itself when the
        // locale has none.
        QString displayName() const;
        // The same in `locale`'s language.
        QString displayName(const QLocale &locale) const;
        // The regional-indicator pair (one symbol per character of the code).
        QString flag() const;

        friend bool operator==(const Country &a, const Country &b);
        friend size_t qHash(const Country &v, size_t seed);

    private:
        QString regionCode_;
        qint64 clickCount_;
    };

    using Region = analytics_detail::NamedClicks<analytics_detail::RegionKind>;
    using Device = analytics_detail::NamedClicks<analytics_detail::DeviceKind>;
    using Referer = analytics_detail::NamedClicks<analytics_detail::RefererKind>;

    ShortLinkAnalytics(qint64 clickCount, Timeline timeline, QList<Country> countries, QList<Region> regions,
                       QList<Device> devices, QList<Referer> referers)
        : clickCount_(clickCount),
          timeline_(std::move(timeline)),
          countries_(std::move(countries)),
          regions_(std::move(regions)),
          devices_(std::move(devices)),
          referers_(std::move(referers)) {}

    qint64 clickCount() const { return clickCount_; }
    const Timeline &timeline() const { return timeline_; }
    const QList<Country> &countries() const { return countries_; }
    const QList<Region> &regions() const { return regions_; }
    const QList<Device> &devices() const { return devices_; }
    const QList<Referer> &referers() const { return referers_; }

    friend bool operator==(const ShortLinkAnalytics &a, const ShortLinkAnalytics &b) = default;
    friend size_t qHash(const ShortLinkAnalytics &v, size_t seed);

private:
    qint64 clickCount_;
    Timeline timeline_;
    QList<Country> countries_;
    QList<Region> regions_;
    QList<Device> devices_;
    QList<Referer> referers_;
};

}  // namespace tessa

namespace tessa::json {
// A bare string of the raw value; any other string fails.
template <> struct Coder<TimeUnit> {
    static QJsonValue encode(TimeUnit unit) { return rawValue(unit); }
    static TimeUnit decode(const QJsonValue &value);
};
}  // namespace tessa::json

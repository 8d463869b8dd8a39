#include "TessalineKit/model/short_link_analytics.h"

#include "TessalineKit/model/canonical_text.h"

#include <QLocale>

#include <unicode/uloc.h>

namespace tessa {

using text::canonicallyEqual;
using text::HashBuilder;

std::optional<TimeUnit> timeUnitFromRawValue(const QString &raw) {
    for (TimeUnit unit : allTimeUnits())
        if (rawValue(unit) == raw) return unit;
    return std::nullopt;
}

QString rawValue(TimeUnit unit) {
    switch (unit) {
    case TimeUnit::hour: return QStringLiteral("hour");
    case TimeUnit::day: return QStringLiteral("day");
    case TimeUnit::week: return QStringLiteral("week");
    case TimeUnit::month: return QStringLiteral("month");
    }
    return QString();
}

QList<TimeUnit> allTimeUnits() { return {TimeUnit::hour, TimeUnit::day, TimeUnit::week, TimeUnit::month}; }

size_t qHash(TimeUnit unit, size_t seed) { return ::qHash(int(unit), seed); }

QString analytics_detail::systemImageName(const QString &deviceName) {
    static const QList<std::pair<QString, QString>> images = {
        {QStringLiteral("Console"), QStringLiteral("gamecontroller")},
        {QStringLiteral("Mobile"), QStringLiteral("iphone")},
        {QStringLiteral("Tablet"), QStringLiteral("ipad")},
        {QStringLiteral("Smarttv"), QStringLiteral("tv")},
        {QStringLiteral("Wearable"), QStringLiteral("applewatch")},
        {QStringLiteral("Embedded"), QStringLiteral("cpu")},
        {QStringLiteral("Desktop"), QStringLiteral("desktopcomputer")},
    };
    for (const auto &[name, image] : images)
        if (name == deviceName) return image;
    return QStringLiteral("questionmark.app.fill");
}

bool operator==(const ShortLinkAnalytics::Timeline::Entry &a, const ShortLinkAnalytics::Timeline::Entry &b) {
    return canonicallyEqual(a.id_, b.id_) && a.date_ == b.date_ && a.clickCount_ == b.clickCount_;
}

size_t qHash(const ShortLinkAnalytics::Timeline::Entry &v, size_t seed) {
    return HashBuilder(seed).text(v.id_).add(v.date_).add(v.clickCount_).value();
}

size_t qHash(const ShortLinkAnalytics::Timeline &v, size_t seed) {
    HashBuilder h(seed);
    h.add(v.unit_).raw(size_t(v.entries_.size()));
    for (const auto &e : v.entries_) h.add(e);
    return h.value();
}

bool operator==(const ShortLinkAnalytics::Country &a, const ShortLinkAnalytics::Country &b) {
    return canonicallyEqual(a.regionCode_, b.regionCode_) && a.clickCount_ == b.clickCount_;
}

size_t qHash(const ShortLinkAnalytics::Country &v, size_t seed) {
    return HashBuilder(seed).text(v.regionCode_).add(v.clickCount_).value();
}

QString ShortLinkAnalytics::Country::displayName() const { return displayName(QLocale()); }

QString ShortLinkAnalytics::Country::displayName(const QLocale &locale) const {
    // QLocale names a territory only in that territory's own language; ICU
    // names any region in the user's language.
    const QByteArray region = QByteArrayLiteral("und_") + regionCode_.toUpper().toUtf8();
    // The C locale (no LANG set) reads English.
    const QByteArray language = locale.language() == QLocale::C ? QByteArrayLiteral("en") : locale.name().toUtf8();
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayCountry(region.constData(), language.constData(), buffer, 256, &status);
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0) return regionCode_;
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length);
}

QString ShortLinkAnalytics::Country::flag() const {
    QString out;
    for (char32_t scalar : regionCode_.toUpper().toUcs4()) {
        const char32_t shifted = scalar + 127397;
        if (shifted > 0x10FFFF || (shifted >= 0xD800 && shifted <= 0xDFFF)) continue;
        out += QString::fromUcs4(&shifted, 1);
    }
    return out;
}

size_t qHash(const ShortLinkAnalytics &v, size_t seed) {
    HashBuilder h(seed);
    h.add(v.clickCount_).add(v.timeline_);
    const auto list = [&h](const auto &items) {
        h.raw(size_t(items.size()));
        for (const auto &item : items) h.add(item);
    };
    list(v.countries_);
    list(v.regions_);
    list(v.devices_);
    list(v.referers_);
    return h.value();
}

}  // namespace tessa

namespace tessa::json {
TimeUnit Coder<TimeUnit>::decode(const QJsonValue &value) {
    const QString raw = json::decode<QString>(value);
    const auto unit = timeUnitFromRawValue(raw);
    if (!unit) throw JsonError(QStringLiteral("unknown time unit \"%1\"").arg(raw));
    return *unit;
}
}  // namespace tessa::json

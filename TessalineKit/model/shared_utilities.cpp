#include "TessalineKit/model/shared_utilities.h"

#include "TessalineKit/json/json.h"

#include <QCalendar>
#include <QLocale>

namespace tessa {
namespace {

const QCalendar &gregorian() {
    static const QCalendar calendar(QCalendar::System::Gregorian);
    return calendar;
}

}  // namespace

std::optional<QDateTime> parseSharedDate(const QString &text) {
    // QDateTime::fromString reads with the C locale; the calendar is fixed
    // explicitly so a user's calendar setting can never shift the year.
    const QDateTime date = QDateTime::fromString(text, sharedDateLayout.toString(), gregorian());
    if (!date.isValid()) return std::nullopt;
    return date.toLocalTime();
}

QString formatSharedDate(const QDateTime &date) {
    return QLocale::c().toString(date.toLocalTime(), sharedDateLayout, gregorian());
}

QDateTime decodeSharedDate(const QJsonValue &value) {
    if (!value.isString()) throw json::JsonError(QStringLiteral("expected a date text"));
    const auto date = parseSharedDate(value.toString());
    if (!date)
        throw json::JsonError(
            QStringLiteral("expected a date in the layout %1, got \"%2\"").arg(sharedDateLayout, value.toString()));
    return *date;
}

std::optional<HostAndSlug> hostAndSlug(const QUrl &address) {
    const QString host = address.host();
    if (host.isEmpty()) return std::nullopt;
    const QString path = address.path(QUrl::FullyDecoded);
    qsizetype start = 0;
    while (start < path.size() && path.at(start) == u'/') ++start;
    return HostAndSlug{host, path.mid(start)};
}

}  // namespace tessa

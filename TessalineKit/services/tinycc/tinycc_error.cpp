#include "TessalineKit/services/tinycc/tinycc_error.h"

#include "TessalineKit/json/json.h"
#include "TessalineKit/model/localization.h"

#include <QCalendar>
#include <QRegularExpression>
#include <QTimeZone>

namespace tessa {

TinyccError::Body TinyccError::Body::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return Body{r.required<qint64>(QStringLiteral("code")), r.required<QString>(QStringLiteral("message"))};
}

TinyccError TinyccError::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return TinyccError(r.required(QStringLiteral("error"), [](const QJsonValue &v) { return Body::fromJson(v); }));
}

QString TinyccStatusError::errorDescription() const { return QStringLiteral("tinycc.error.http-status"); }

QString TinyccStatusError::localizedDescription() const {
    return localizedFormat(errorDescription(), {QString::number(status_)});
}

QString TinyccUnsupportedOperationError::errorDescription() const {
    return QStringLiteral("tinycc.error.link-deletion-unsupported");
}

QString TinyccUnsupportedOperationError::localizedDescription() const {
    return localizedFormat(errorDescription(), {service_});
}

namespace {

const QCalendar &gregorian() {
    static const QCalendar calendar(QCalendar::System::Gregorian);
    return calendar;
}

// Digits are matched explicitly: QDate's readers would accept signs or
// other number forms that the API never writes.
std::optional<QDate> readDay(QStringView text) {
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const QDate day(match.capturedView(1).toInt(), match.capturedView(2).toInt(), match.capturedView(3).toInt(),
                    gregorian());
    if (!day.isValid()) return std::nullopt;
    return day;
}

}  // namespace

std::optional<QDate> TinyccDateFormatter::day(const QString &text) const { return readDay(text); }

std::optional<QDateTime> TinyccDateFormatter::date(const QString &text) const {
    static const QRegularExpression timePattern(QStringLiteral("^([0-9]{2}):([0-9]{2}):([0-9]{2})$"));
    if (text.size() != 19 || text.at(10) != u' ') return std::nullopt;
    const auto day = readDay(QStringView(text).left(10));
    const auto match = timePattern.match(QStringView(text).mid(11));
    if (!day || !match.hasMatch()) return std::nullopt;
    const QTime time(match.capturedView(1).toInt(), match.capturedView(2).toInt(), match.capturedView(3).toInt());
    if (!time.isValid()) return std::nullopt;
    // Built in UTC directly, so a local clock change can never make the
    // wall-clock time invalid or shift it.
    return QDateTime(*day, time, QTimeZone::utc());
}

const TinyccDateFormatter &tinyccDateFormatter() {
    static const TinyccDateFormatter formatter;
    return formatter;
}

QDateTime decodeTinyccDate(const QJsonValue &value) {
    if (!value.isString()) throw json::JsonError(QStringLiteral("expected a date text"));
    const auto date = tinyccDateFormatter().date(value.toString());
    if (!date)
        throw json::JsonError(
            QStringLiteral("expected a date in the layout yyyy-MM-dd HH:mm:ss, got \"%1\"").arg(value.toString()));
    return *date;
}

}  // namespace tessa

#include "platform/openapi/date_transcoder.h"

#include "platform/openapi/runtime_error.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace tessa::platform::openapi {

QString Iso8601FractionalDateTranscoder::encode(const QDateTime &date) const {
    // Qt's ISODateWithMs writes "+00:00" for UTC; peers expect "Z".
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QDateTime Iso8601FractionalDateTranscoder::decode(const QString &text) const {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})\.(\d+)(?:([Zz])|([+-])(\d{2}):?(\d{2}))$)"));
    const auto match = pattern.match(text);
    const auto fail = [&]() -> QDateTime {
        throw RuntimeError(QStringLiteral("Expected date string to be ISO8601-formatted with fractional seconds."));
    };
    if (!match.hasMatch()) return fail();
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    QString fraction = match.captured(7).left(3);
    while (fraction.size() < 3) fraction += QLatin1Char('0');
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), fraction.toInt());
    if (!date.isValid() || !time.isValid()) return fail();
    int offsetSeconds = 0;
    if (match.captured(8).isEmpty()) {
        const int hours = match.captured(10).toInt();
        const int minutes = match.captured(11).toInt();
        if (hours > 23 || minutes > 59) return fail();
        offsetSeconds = (hours * 60 + minutes) * 60 * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
}

std::shared_ptr<const DateTranscoder> Iso8601FractionalDateTranscoder::shared() {
    static const auto instance = std::make_shared<const Iso8601FractionalDateTranscoder>();
    return instance;
}

}  // namespace tessa::platform::openapi

#include "TessalineUIKit/design/day_title.h"

#include <QHash>

#include <unicode/udat.h>
#include <unicode/udatpg.h>

#include <memory>

namespace tessa::ui {
namespace {

// One formatter per locale, made on first use: the pattern lookup costs far
// more than the formatting. Formats in UTC; the caller passes noon UTC of
// the local day, so that the zone never moves the day.
UDateFormat *formatFor(const QString &localeName) {
    static QHash<QString, std::shared_ptr<UDateFormat>> formats;
    if (auto it = formats.constFind(localeName); it != formats.constEnd()) return it->get();
    const QByteArray name = localeName.toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    UDateTimePatternGenerator *generator = udatpg_open(name.constData(), &status);
    UChar pattern[64];
    int32_t length = 0;
    if (U_SUCCESS(status)) length = udatpg_getBestPattern(generator, u"yMMMd", -1, pattern, 64, &status);
    if (generator) udatpg_close(generator);
    std::shared_ptr<UDateFormat> format;
    if (U_SUCCESS(status)) {
        UDateFormat *made =
            udat_open(UDAT_PATTERN, UDAT_PATTERN, name.constData(), u"UTC", -1, pattern, length, &status);
        if (U_SUCCESS(status))
            format.reset(made, udat_close);
        else if (made)
            udat_close(made);
    }
    formats.insert(localeName, format);
    return format.get();
}

}  // namespace

QString dayTitle(const QDateTime &date, const QLocale &locale) {
    const QDate day = date.toLocalTime().date();
    if (UDateFormat *format = formatFor(locale.name())) {
        const QDateTime noon(day, QTime(12, 0), Qt::UTC);
        UChar text[128];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = udat_format(format, UDate(noon.toMSecsSinceEpoch()), text, 128, nullptr, &status);
        if (U_SUCCESS(status)) return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), length);
    }
    return locale.toString(day, QLocale::ShortFormat);
}

}  // namespace tessa::ui

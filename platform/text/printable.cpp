#include "platform/text/printable.h"

#include <QList>

#include <algorithm>

namespace tessa::platform {

bool isUnprintable(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f || c == 0x061c;
}

QString escapeOf(char32_t c) {
    switch (c) {
    case '\n': return QStringLiteral("\\n");
    case '\t': return QStringLiteral("\\t");
    case '\r': return QStringLiteral("\\r");
    default: break;
    }
    if (c < 0x80) return QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    return QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
}

QString printable(QStringView text) {
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return isUnprintable(c.unicode()); }))
        return text.toString();
    QString shown;
    shown.reserve(text.size() + 16);
    for (const char32_t c : text.toUcs4()) {
        if (isUnprintable(c))
            shown += escapeOf(c);
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown;
}

}  // namespace tessa::platform

#include "TessalineKit/account/address_text.h"

#include "TessalineKit/model/url_helpers.h"

#include <QRegularExpression>
#include <QStringEncoder>

namespace tessa::address {

QString Parts::host() const {
    if (!authority) return {};
    QString hostPort = *authority;
    const qsizetype at = hostPort.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) hostPort = hostPort.mid(at + 1);
    if (hostPort.startsWith(QLatin1Char('['))) {
        const qsizetype close = hostPort.indexOf(QLatin1Char(']'));
        return close < 0 ? hostPort.mid(1) : hostPort.mid(1, close - 1);
    }
    const qsizetype colon = hostPort.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? hostPort : hostPort.left(colon);
}

QString Parts::join() const {
    QString out;
    if (!scheme.isEmpty()) out += scheme + QLatin1Char(':');
    if (authority) out += QStringLiteral("//") + *authority;
    out += path;
    if (query) out += QLatin1Char('?') + *query;
    if (fragment) out += QLatin1Char('#') + *fragment;
    return out;
}

Parts split(const QString &text) {
    // The reference splitter of RFC 3986, appendix B.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?$)"),
        QRegularExpression::DotMatchesEverythingOption);
    const auto m = pattern.match(text);
    Parts parts;
    // The pattern matches every text; the guard only keeps a broken build honest.
    if (!m.hasMatch()) {
        parts.path = text;
        return parts;
    }
    parts.scheme = m.captured(2);
    if (m.capturedStart(3) >= 0) parts.authority = m.captured(4);
    parts.path = m.captured(5);
    if (m.capturedStart(6) >= 0) parts.query = m.captured(7);
    if (m.capturedStart(8) >= 0) parts.fragment = m.captured(9);
    return parts;
}

QString QueryItem::rawName() const {
    const qsizetype eq = raw.indexOf(QLatin1Char('='));
    return eq < 0 ? raw : raw.left(eq);
}

QString QueryItem::name() const { return decoded(rawName()); }

std::optional<QString> QueryItem::value() const {
    const qsizetype eq = raw.indexOf(QLatin1Char('='));
    if (eq < 0) return std::nullopt;
    return decoded(raw.mid(eq + 1));
}

QList<QueryItem> queryItems(const QString &query) {
    QList<QueryItem> items;
    if (query.isEmpty()) return items;
    const QStringList texts = query.split(QLatin1Char('&'));
    for (const QString &text : texts) items.append(QueryItem{text});
    return items;
}

QString joinQuery(const QList<QueryItem> &items) {
    QStringList texts;
    for (const QueryItem &item : items) texts.append(item.raw);
    return texts.join(QLatin1Char('&'));
}

QString decoded(const QString &text) { return urlDecodedString(text).value_or(text); }

std::optional<QString> escapedUnreserved(const QString &text) {
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder(text);
    if (encoder.hasError()) return std::nullopt;
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                          b == '.' || b == '_' || b == '~';
        if (keep) {
            out += QLatin1Char(c);
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0xF]);
        }
    }
    return out;
}

bool hostIsWithin(const QString &host, const QString &domain) {
    if (host.isEmpty() || domain.isEmpty()) return false;
    if (host.compare(domain, Qt::CaseInsensitive) == 0) return true;
    return host.endsWith(QLatin1Char('.') + domain, Qt::CaseInsensitive);
}

}  // namespace tessa::address

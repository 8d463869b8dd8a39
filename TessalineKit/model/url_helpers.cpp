#include "TessalineKit/model/url_helpers.h"

#include "TessalineKit/model/canonical_text.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>

namespace tessa {

namespace {
std::optional<QByteArray> utf8(const QString &text) {
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder(text);
    if (encoder.hasError()) return std::nullopt;
    return bytes;
}

void appendEscaped(QString &out, const QByteArray &bytes) {
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += QLatin1Char('%');
        out += QLatin1Char(hex[b >> 4]);
        out += QLatin1Char(hex[b & 0xF]);
    }
}

// Copies the scalars `keep` accepts and writes the others as UTF-8 escapes.
template <typename Keep> std::optional<QString> percentEncode(const QString &text, Keep keep) {
    if (!utf8(text)) return std::nullopt;
    QString out;
    out.reserve(text.size());
    const QList<uint> scalars = text.toUcs4();
    for (const uint s : scalars) {
        const char32_t scalar = s;
        const QString character = QString::fromUcs4(&scalar, 1);
        if (keep(scalar))
            out += character;
        else
            appendEscaped(out, character.toUtf8());
    }
    return out;
}

bool isAsciiAlphanumeric(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

bool hostsEqual(const QString &a, const QString &b) {
    return QString::compare(text::canonical(a), text::canonical(b), Qt::CaseInsensitive) == 0;
}

// A character a reader cannot see, or one that reorders what follows it:
// shown as it would be, it makes an address read as another one.
bool isHiddenCharacter(char32_t c) {
    if (c == U' ') return false;
    switch (u_charType(UChar32(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return true;
    default: break;
    }
    // Fillers and selectors drawn as nothing, and the blank braille cell.
    return u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || c == U'\u2800';
}

// Decoded address text with the hidden characters written as the escapes
// of their UTF-8 bytes, as the address itself writes them.
QString withHiddenCharactersEscaped(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const uint s : text.toUcs4()) {
        const char32_t scalar = s;
        const QString character = QString::fromUcs4(&scalar, 1);
        if (isHiddenCharacter(scalar))
            appendEscaped(out, character.toUtf8());
        else
            out += character;
    }
    return out;
}

// A label written in more than one script, other than the mixes a language
// writes (Japanese kana and Han, Chinese bopomofo, Korean hangul, each with
// Latin): "аpple" with a Cyrillic "а" passes for "apple".
bool mixesScripts(const QString &label) {
    QSet<int> scripts;
    for (const uint s : label.toUcs4()) {
        UErrorCode error = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(UChar32(s), &error);
        if (U_FAILURE(error) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED) continue;
        scripts.insert(script);
    }
    if (scripts.size() < 2) return false;
    static const QList<QSet<int>> writtenTogether{
        {USCRIPT_LATIN, USCRIPT_HAN, USCRIPT_HIRAGANA, USCRIPT_KATAKANA},
        {USCRIPT_LATIN, USCRIPT_HAN, USCRIPT_BOPOMOFO},
        {USCRIPT_LATIN, USCRIPT_HAN, USCRIPT_HANGUL},
    };
    for (const QSet<int> &allowed : writtenTogether)
        if (allowed.contains(scripts)) return false;
    return true;
}
}  // namespace

std::optional<QString> urlQueryEncoded(const QString &text) {
    static const QString allowed = QStringLiteral("!$&'()*+,-./:;=?@_~");
    return percentEncode(text,
                         [](char32_t c) { return isAsciiAlphanumeric(c) || (c < 0x80 && allowed.contains(QChar(c))); });
}

std::optional<QString> urlEncodedString(const QString &text) {
    static const QString reserved = QStringLiteral("!*'();:@&=+$,/?%#[]");
    return percentEncode(text, [](char32_t c) { return !(c < 0x80 && reserved.contains(QChar(c))); });
}

std::optional<QString> urlDecodedString(const QString &text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('%')) {
            // Everything between escapes is taken as it is.
            qsizetype end = text.indexOf(QLatin1Char('%'), i);
            if (end < 0) end = text.size();
            const auto plain = utf8(text.mid(i, end - i));
            if (!plain) return std::nullopt;
            bytes += *plain;
            i = end - 1;
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text.at(i + 1));
        const int low = hexValue(text.at(i + 2));
        if (high < 0 || low < 0) return std::nullopt;
        bytes += char(high * 16 + low);
        i += 2;
    }
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString decoded = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

bool isValidURL(const QString &text) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(
            QStringLiteral(R"((https?://(?:www\.|(?!www))[^\s\.]+\.[^\s]{2,}|www\.[^\s]+\.[^\s]{2,}))")),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

bool matchesHost(const QUrl &url, const QStringList &hosts) {
    const QString host = url.host();
    if (host.isEmpty()) return false;
    for (const QString &entry : hosts) {
        if (hostsEqual(host, entry) || hostsEqual(host, QStringLiteral("www.") + entry)) return true;
    }
    return false;
}

bool matchesHost(const QString &text, const QStringList &hosts) {
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid()) return false;
    return matchesHost(url, hosts);
}

std::optional<QUrl> httpURL(const QUrl &url) {
    // QUrl keeps the scheme in lower case, and the prefix tests ignore case
    // anyway: "HTTPS://A.BC" is an https address, not the host "HTTPS".
    const QString text = QString::fromUtf8(url.toEncoded());
    const auto startsWith = [&text](const char *prefix) {
        return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
    };
    if (startsWith("file://")) return std::nullopt;
    QString candidate;
    if (startsWith("http://") || startsWith("https://")) {
        candidate = text;
    } else if (startsWith("http:/") || startsWith("https:/")) {
        // "http:/a.bc" is read as browsers read it, not as the host "http".
        candidate = text;
        candidate.insert(candidate.indexOf(QLatin1Char('/')), QLatin1Char('/'));
    } else {
        candidate = QStringLiteral("http://") + text;
    }
    const QUrl parsed = QUrl::fromEncoded(candidate.toUtf8(), QUrl::StrictMode);
    if (!parsed.isValid()) return std::nullopt;
    return parsed;
}

QString hostURL(const QUrl &url) { return url.scheme() + QStringLiteral("://") + url.host(); }

QString displayHost(const QUrl &url) {
    // QUrl decodes ACE labels only under the top-level domains of its list;
    // the path beside it is always decoded.
    const QString ace = url.host(QUrl::EncodeUnicode);
    const QString shown = QUrl::fromAce(ace.toLatin1(), QUrl::IgnoreIDNWhitelist);
    if (shown.isEmpty()) return withHiddenCharactersEscaped(url.host());
    // As browsers do: a host that passes for another stays in its ASCII form.
    const QStringList labels = shown.split(QLatin1Char('.'));
    if (std::any_of(labels.begin(), labels.end(), mixesScripts)) return ace;
    return withHiddenCharactersEscaped(shown);
}

QString formatShortURL(const QUrl &url) { return displayHost(url) + withHiddenCharactersEscaped(url.path()); }

QString formatDestinationURL(const QUrl &url) {
    QString out = displayHost(url);
    if (url.port() >= 0) out += QLatin1Char(':') + QString::number(url.port());
    out += withHiddenCharactersEscaped(url.path());
    if (url.hasQuery()) out += QLatin1Char('?') + withHiddenCharactersEscaped(url.query());
    return out;
}

}  // namespace tessa

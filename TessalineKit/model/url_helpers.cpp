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

constexpr char32_t zeroWidthNonJoiner = U'\u200C';
constexpr char32_t zeroWidthJoiner = U'\u200D';

int joiningType(char32_t c) { return u_getIntPropertyValue(UChar32(c), UCHAR_JOINING_TYPE); }

bool isLetter(char32_t c) { return (U_GET_GC_MASK(UChar32(c)) & U_GC_L_MASK) != 0; }

bool sameScript(char32_t a, char32_t b) {
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode first = uscript_getScript(UChar32(a), &error);
    const UScriptCode second = uscript_getScript(UChar32(b), &error);
    return U_SUCCESS(error) && first == second;
}

bool isPictographic(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_EXTENDED_PICTOGRAPHIC); }

bool isTag(char32_t c) { return c >= U'\U000E0020' && c <= U'\U000E007F'; }

// Whether the hidden character at `i` is one the text around it uses, and
// so changes what is drawn: a joiner or non-joiner after an Indic virama,
// a non-joiner between two Arabic-script letters that would join, a joiner
// between the pictographs of an emoji sequence, a variation selector after
// a character that has variants, the tags of a subdivision flag. Anywhere
// else it only hides a difference from the text it appears to be.
bool isUsedInPlace(const QList<uint> &text, qsizetype i) {
    const qsizetype count = text.size();
    const char32_t c = text[i];
    const char32_t before = i > 0 ? text[i - 1] : 0;
    const char32_t after = i + 1 < count ? text[i + 1] : 0;
    if (c == zeroWidthNonJoiner || c == zeroWidthJoiner) {
        if (i == 0 || i + 1 == count) return false;
        // Half forms and explicit viramas of Devanagari and its kin.
        if (u_getCombiningClass(UChar32(before)) == 9 && isLetter(after) && sameScript(before, after)) return true;
        if (c == zeroWidthNonJoiner) {
            // Persian and other Arabic-script words: breaks a join that would
            // be drawn (marks between count for nothing).
            qsizetype from = i - 1;
            while (from > 0 && joiningType(text[from]) == U_JT_TRANSPARENT) --from;
            qsizetype to = i + 1;
            while (to + 1 < count && joiningType(text[to]) == U_JT_TRANSPARENT) ++to;
            const int left = joiningType(text[from]);
            const int right = joiningType(text[to]);
            return (left == U_JT_LEFT_JOINING || left == U_JT_DUAL_JOINING) &&
                   (right == U_JT_RIGHT_JOINING || right == U_JT_DUAL_JOINING);
        }
        // Emoji ZWJ sequences: the pictograph before may carry its
        // presentation selector and a skin tone.
        qsizetype from = i - 1;
        while (from > 0 && (text[from] == U'\uFE0F' || u_hasBinaryProperty(UChar32(text[from]), UCHAR_EMOJI_MODIFIER)))
            --from;
        return isPictographic(text[from]) && isPictographic(after);
    }
    if (u_hasBinaryProperty(UChar32(c), UCHAR_VARIATION_SELECTOR)) {
        if (i == 0) return false;
        if (c == U'\uFE0E' || c == U'\uFE0F') {
            // Text or emoji style of a symbol; a digit, "#" or "*" only as
            // the base of a keycap.
            if (before < 0x80) return u_hasBinaryProperty(UChar32(before), UCHAR_EMOJI) && after == U'\u20E3';
            return u_hasBinaryProperty(UChar32(before), UCHAR_EMOJI);
        }
        // Ideographic variants, and the free variation selectors of
        // Mongolian.
        UErrorCode error = U_ZERO_ERROR;
        if (c >= U'\u180B' && c <= U'\u180F')
            return uscript_getScript(UChar32(before), &error) == USCRIPT_MONGOLIAN && U_SUCCESS(error);
        return u_hasBinaryProperty(UChar32(before), UCHAR_IDEOGRAPHIC);
    }
    if (isTag(c)) {
        // A subdivision flag: the black flag, tags, the cancel tag last.
        qsizetype from = i;
        while (from > 0 && isTag(text[from - 1])) --from;
        qsizetype to = i;
        while (to + 1 < count && isTag(text[to + 1])) ++to;
        return from > 0 && text[from - 1] == U'\U0001F3F4' && to > from && text[to] == U'\U000E007F';
    }
    return false;
}

// Decoded address text with the hidden characters written as the escapes
// of their UTF-8 bytes, as the address itself writes them; the joiners and
// selectors the text uses stay, as a Persian word or an emoji needs them.
QString withHiddenCharactersEscaped(const QString &text) {
    QString out;
    out.reserve(text.size());
    const QList<uint> scalars = text.toUcs4();
    for (qsizetype i = 0; i < scalars.size(); ++i) {
        const char32_t scalar = scalars[i];
        const QString character = QString::fromUcs4(&scalar, 1);
        if (isHiddenCharacter(scalar) && !isUsedInPlace(scalars, i))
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

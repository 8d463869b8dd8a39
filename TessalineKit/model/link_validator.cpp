#include "TessalineKit/model/link_validator.h"

#include "TessalineKit/account/domain_repository.h"
#include "TessalineKit/model/url_helpers.h"

#include <QRegularExpression>
#include <QStringEncoder>
#include <QTextBoundaryFinder>

#include <unicode/uidna.h>

#include <algorithm>
#include <memory>

namespace tessa {

namespace {
using Error = LinkValidator::ValidationError;

const QRegularExpression &strongPattern() {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(
            QStringLiteral(R"(^http(s?)://[^\s\.]+\.[^\s]{2,}|www\.[^\s]+\.[^\s]{2,}$)")),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption |
            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &loosePattern() {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(
            QStringLiteral(R"(^((?:www\.|(?!www))[^\s\.]+\.[^\s]{2,}|www\.[^\s]+\.[^\s]{2,})$)")),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption |
            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool matches(const QRegularExpression &pattern, const QString &text) {
    return pattern.isValid() && pattern.match(text).hasMatch();
}

qsizetype graphemeCount(const QString &text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

bool isHex(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

bool isUnicodeLetterMarkOrDigit(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: return true;
    default: return false;
    }
}

// Characters left as they are before the fragment: RFC 3986's unreserved and
// reserved characters except "#", plus letters, marks and digits of any script.
bool keptBeforeFragment(char32_t c) {
    if (c >= 0x80) return isUnicodeLetterMarkOrDigit(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return QStringLiteral("-._~!$&'()*+,;=:/?@[]").contains(QChar(c));
}

// In the fragment: unreserved, sub-delimiters, ":", "@", "/" and "?".
bool keptInFragment(char32_t c) {
    if (c >= 0x80) return isUnicodeLetterMarkOrDigit(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return QStringLiteral("-._~!$&'()*+,;=:/?@").contains(QChar(c));
}

// Percent-encodes what an address may not hold. Escapes that are already
// there stay as they are (a pasted address is usually encoded already), and
// the first "#" still starts the fragment.
std::optional<QString> encodeAddressText(const QString &text) {
    QStringEncoder check(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    (void)check(text);
    if (check.hasError()) return std::nullopt;

    QString out;
    out.reserve(text.size());
    bool inFragment = false;
    const QList<uint> scalars = text.toUcs4();
    qsizetype offset = 0;
    for (const uint s : scalars) {
        const char32_t c = s;
        const QString character = QString::fromUcs4(&c, 1);
        if (c == '%' && offset + 2 < text.size() && isHex(text.at(offset + 1)) && isHex(text.at(offset + 2))) {
            out += character;
        } else if (c == '#' && !inFragment) {
            inFragment = true;
            out += character;
        } else if (inFragment ? keptInFragment(c) : keptBeforeFragment(c)) {
            out += character;
        } else {
            static const char hex[] = "0123456789ABCDEF";
            for (const char byte : character.toUtf8()) {
                const auto b = static_cast<unsigned char>(byte);
                out += QLatin1Char('%');
                out += QLatin1Char(hex[b >> 4]);
                out += QLatin1Char(hex[b & 0xF]);
            }
        }
        offset += character.size();
    }
    return out;
}

// The URL Standard's IPv4 number: decimal, octal after a leading "0", hex
// after "0x"; "0x" alone is 0.
std::optional<quint64> ipv4Number(QStringView text) {
    if (text.isEmpty()) return std::nullopt;
    int radix = 10;
    if (text.size() >= 2 && text[0] == QLatin1Char('0') &&
        (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X'))) {
        text = text.mid(2);
        radix = 16;
    } else if (text.size() >= 2 && text[0] == QLatin1Char('0')) {
        text = text.mid(1);
        radix = 8;
    }
    if (text.isEmpty()) return 0;
    quint64 value = 0;
    for (const QChar c : text) {
        const int digit = c.isDigit() && c.unicode() < 0x80 ? c.unicode() - '0'
                          : isHex(c)                        ? (c.toLower().unicode() - 'a' + 10)
                                                            : -1;
        if (digit < 0 || digit >= radix) return std::nullopt;
        value = value * radix + digit;
        if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // too large either way; no overflow
    }
    return value;
}

QStringList hostLabels(const QString &host) {
    QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() > 1 && labels.last().isEmpty()) labels.removeLast();
    return labels;
}

// A host whose last label is a number is an IPv4 address to a browser.
bool endsInANumber(const QString &host) {
    const QString last = hostLabels(host).last();
    if (last.isEmpty()) return false;
    if (std::all_of(last.begin(), last.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return true;
    return ipv4Number(last).has_value();
}

bool isIPv4Address(const QString &host) {
    const QStringList parts = hostLabels(host);
    if (parts.size() > 4) return false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const std::optional<quint64> number = ipv4Number(parts[i]);
        if (!number) return false;
        const bool last = i == parts.size() - 1;
        if (!last && *number > 255) return false;
        if (last && *number >= (quint64(1) << (8 * (5 - parts.size())))) return false;
    }
    return true;
}

// UTS 46 to ASCII as the URL Standard runs it: hyphen positions and DNS
// lengths are not checked, everything else is.
std::optional<QString> domainToASCII(const QString &host) {
    UErrorCode status = U_ZERO_ERROR;
    static const std::unique_ptr<UIDNA, decltype(&uidna_close)> idna(
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status),
        &uidna_close);
    if (!idna) return std::nullopt;
    status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    std::u16string out(256, u'\0');
    const auto *source = reinterpret_cast<const UChar *>(host.utf16());
    int32_t length = uidna_nameToASCII(idna.get(), source, int32_t(host.size()), reinterpret_cast<UChar *>(out.data()),
                                       int32_t(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(length);
        status = U_ZERO_ERROR;
        info = UIDNA_INFO_INITIALIZER;
        length = uidna_nameToASCII(idna.get(), source, int32_t(host.size()), reinterpret_cast<UChar *>(out.data()),
                                   int32_t(out.size()), &info, &status);
    }
    constexpr uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
                                 UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                 UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return std::nullopt;
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(out.data()), length);
}

// The URL Standard's host check for what QUrl let through: QUrl reads
// "1.2.3.08" or "256.0.0.1" as names and takes any "xn--" label.
std::optional<LinkValidator::ValidationError::Kind> hostFault(const QUrl &url) {
    const QString host = url.host(QUrl::EncodeUnicode);
    if (host.contains(QLatin1Char(':'))) return std::nullopt;  // IPv6, which QUrl checked
    const std::optional<QString> ascii = domainToASCII(host);
    if (!ascii || ascii->isEmpty()) return LinkValidator::ValidationError::Kind::invalidCharacters;
    if (endsInANumber(*ascii) && !isIPv4Address(*ascii)) return LinkValidator::ValidationError::Kind::unknownFormat;
    return std::nullopt;
}

QStringList domainNames(const DomainRepository *repo) {
    QStringList names;
    if (!repo) return names;
    for (const Domain &domain : repo->domains()) names.append(domain.name());
    return names;
}
}  // namespace

QString LinkValidator::ValidationError::errorDescription() const {
    switch (kind_) {
    case Kind::empty: return QStringLiteral("Empty");
    case Kind::missingHTTP: return QStringLiteral("Missing HTTP");
    case Kind::isRootDomain: return QStringLiteral("Is root domain");
    case Kind::invalidCharacters: return QStringLiteral("Invalid characters");
    case Kind::unknownFormat: return QStringLiteral("Unknown format");
    case Kind::inBlacklist: return QStringLiteral("In blacklist");
    case Kind::notInWhitelist: return QStringLiteral("Not in whitelist");
    case Kind::isLongURL: return QStringLiteral("Is long URL");
    }
    return QString();
}

LinkValidator::LinkValidator(std::shared_ptr<DomainRepository> domainRepo) : domainRepo_(std::move(domainRepo)) {}

LinkValidator::~LinkValidator() = default;

bool LinkValidator::validate(const URLValidation &validation) const {
    try {
        normalize(validation);
        return true;
    } catch (const ValidationError &) {
        return false;
    }
}

QUrl LinkValidator::normalize(const URLValidation &validation) const {
    using Kind = ValidationError::Kind;
    const QString &text = validation.urlString;

    if (text.isEmpty()) throw ValidationError(Kind::empty);

    const bool matched = matches(validation.strongValidation ? strongPattern() : loosePattern(), text);
    // Very short texts go on: a later check may name a better reason.
    if (!matched && graphemeCount(text) >= 4) {
        if (validation.strongValidation && matches(loosePattern(), text)) throw ValidationError(Kind::missingHTTP);
        throw ValidationError(Kind::unknownFormat);
    }

    const auto encoded = encodeAddressText(text);
    if (!encoded) throw ValidationError(Kind::invalidCharacters);
    const QUrl parsed(*encoded, QUrl::StrictMode);
    if (!parsed.isValid()) throw ValidationError(Kind::invalidCharacters);

    const auto result = httpURL(parsed);
    if (!result) throw ValidationError(Kind::invalidCharacters);
    // "http://user@/a.bc" has no host to send anyone to.
    if (result->host().isEmpty()) throw ValidationError(Kind::unknownFormat);
    if (const auto fault = hostFault(*result)) throw ValidationError(*fault);

    if (validation.ignoreDomainRoot) {
        const QString path = result->path(QUrl::FullyDecoded);
        if (path.isEmpty() || path == QLatin1String("/")) throw ValidationError(Kind::isRootDomain);
    }

    const URLValidation::IgnoreList &ignore = validation.hostIgnoreList;
    QStringList ignored;
    switch (ignore.kind) {
    case URLValidation::IgnoreList::Kind::custom: ignored = ignore.hosts; break;
    case URLValidation::IgnoreList::Kind::shortenerDomains: ignored = domainNames(domainRepo_.get()); break;
    case URLValidation::IgnoreList::Kind::none: break;
    }
    if (matchesHost(*result, ignored)) throw ValidationError(Kind::inBlacklist);

    const URLValidation::Mode &mode = validation.mode;
    switch (mode.kind) {
    case URLValidation::Mode::Kind::longURLBlacklist:
        if (matchesHost(*result, mode.hosts)) throw ValidationError(Kind::inBlacklist);
        break;
    case URLValidation::Mode::Kind::longURLWhitelist:
        if (!matchesHost(*result, mode.hosts)) throw ValidationError(Kind::notInWhitelist);
        break;
    case URLValidation::Mode::Kind::longURL: break;
    }

    if (!matched) throw ValidationError(Kind::unknownFormat);
    return *result;
}

}  // namespace tessa

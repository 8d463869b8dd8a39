#include "TessalineKit/model/link_validator.h"

#include "TessalineKit/account/domain_repository.h"
#include "TessalineKit/model/url_helpers.h"

#include <QRegularExpression>
#include <QStringEncoder>
#include <QTextBoundaryFinder>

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

/*
 * Checks typed host names and redirect addresses and brings them to one normal form. The checks
 * build on one another: asciiLabels() converts a name and tests each label, hostName() adds the
 * rules for a top-level domain, and domainHost() and redirectAddress() first cut or parse the host
 * out of a longer text. A refused text gives nullopt, while an empty string from redirectAddress()
 * is a valid result, so callers must keep the two apart.
 */
#include "TessalineUIKit/domains/custom_domain_names.h"

#include <QHostAddress>
#include <QStringList>
#include <QUrl>

namespace tessa::ui::CustomDomainNames {

namespace {

constexpr qsizetype maxHostLength = 253;
constexpr qsizetype maxLabelLength = 63;

bool isLabel(const QString &label) {
    // Expects lower-case input, as asciiLabels() passes it; a capital letter would be refused
    // below.
    if (label.isEmpty() || label.size() > maxLabelLength) return false;
    if (label.startsWith(u'-') || label.endsWith(u'-')) return false;
    for (QChar c : label) {
        const bool letterOrDigit = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        if (!letterOrDigit && c != u'-') return false;
    }
    return true;
}

// The dot-separated labels of `text`, lower-case, each in its A-label form.
std::optional<QString> asciiLabels(const QString &text) {
    if (text.isEmpty()) return std::nullopt;
    for (QChar c : text)
        if (c.isSpace()) return std::nullopt;
    // Lengths are tested after this conversion because it can lengthen a name: "bücher" has 6
    // characters, its form "xn--bcher-kva" has 13.
    const QByteArray ace = QUrl::toAce(text);
    if (ace.isEmpty()) return std::nullopt;
    const QString name = QString::fromLatin1(ace).toLower();
    if (name.size() > maxHostLength) return std::nullopt;
    const QStringList labels = name.split(u'.');
    for (const QString &label : labels)
        if (!isLabel(label)) return std::nullopt;
    return name;
}

// A name under a top-level domain: two labels at least, the last of two or
// more characters and not all digits (which would make it an IP address).
std::optional<QString> hostName(const QString &text) {
    std::optional<QString> name = asciiLabels(text);
    if (!name) return std::nullopt;
    const QString last = name->section(u'.', -1);
    if (!name->contains(u'.') || last.size() < 2) return std::nullopt;
    bool numeric = false;
    last.toLongLong(&numeric);
    if (numeric) return std::nullopt;
    return name;
}

bool isWebScheme(const QString &scheme) {
    return scheme.compare(u"http", Qt::CaseInsensitive) == 0 || scheme.compare(u"https", Qt::CaseInsensitive) == 0;
}

}  // namespace

std::optional<QString> domainHost(const QString &text) {
    QString rest = text.trimmed();
    const qsizetype schemeEnd = rest.indexOf(u"://");
    if (schemeEnd >= 0) {
        if (!isWebScheme(rest.left(schemeEnd))) return std::nullopt;
        rest = rest.mid(schemeEnd + 3);
    }
    // The earliest delimiter ends the host: "example.com?next=/a" is cut at the question mark, not
    // at the slash.
    qsizetype authorityEnd = rest.size();
    for (QChar end : {u'/', u'?', u'#'}) {
        const qsizetype at = rest.indexOf(end);
        if (at >= 0) authorityEnd = std::min(authorityEnd, at);
    }
    const QString authority = rest.left(authorityEnd);
    // A user or a port (or an IPv6 address) is no part of a domain.
    if (authority.contains(u'@') || authority.contains(u':')) return std::nullopt;
    return hostName(authority);
}

// Does without hostName(), since a single label such as "go" is enough here.
std::optional<QString> subdomainLabels(const QString &text) { return asciiLabels(text.trimmed()); }

std::optional<QString> fullName(const QString &subdomain, const QString &domainHost) {
    // Both parts are expected to be checked already. Joining can still break the length limit: 200
    // characters, a dot and 60 more make 261, which is refused.
    const QString name = subdomain.isEmpty() ? domainHost : subdomain + u'.' + domainHost;
    if (name.size() > maxHostLength) return std::nullopt;
    return name;
}

std::optional<QString> redirectAddress(const QString &text) {
    QString address = text.trimmed();
    if (address.isEmpty()) return QString();
    // Without a scheme QUrl would read "example.com/page" as a relative path and find no host.
    if (!address.contains(u"://")) address.prepend(u"https://");
    QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid() || !isWebScheme(url.scheme()) || !url.userInfo().isEmpty()) return std::nullopt;
    const QString host = url.host(QUrl::FullyDecoded);
    // A literal IP address is accepted as a redirect target and skips hostName(), which would
    // refuse it.
    if (QHostAddress(host).isNull()) {
        const std::optional<QString> name = hostName(host);
        if (!name) return std::nullopt;
        url.setHost(*name);
    }
    url.setScheme(url.scheme().toLower());
    return url.toString(QUrl::FullyEncoded);
}

}  // namespace tessa::ui::CustomDomainNames

#pragma once

// Text and address helpers shared by the validator, the custom services'
// response reader, affiliate rewriting and the link lists.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tessa {

// Percent-encodes everything but ASCII letters, digits and
// ! $ & ' ( ) * + , - . / : ; = ? @ _ ~ . Absent when the text is not valid
// UTF-16 (a lone surrogate).
std::optional<QString> urlQueryEncoded(const QString &text);
// Percent-encodes exactly the nineteen characters of "!*'();:@&=+$,/?%#[]";
// everything else, the space included, is copied.
std::optional<QString> urlEncodedString(const QString &text);
// Absent on a malformed escape or bytes that are not UTF-8.
std::optional<QString> urlDecodedString(const QString &text);
// The whole text looks like a web address (case-sensitive).
bool isValidURL(const QString &text);

// The address's host is an entry of `hosts`, or "www." followed by one.
// Hosts compare without regard to letter case, as DNS does.
bool matchesHost(const QUrl &url, const QStringList &hosts);
// The same on text that parses as an address; false when it does not.
bool matchesHost(const QString &text, const QStringList &hosts);

// The address as an http(s) address: http and https addresses as they are
// ("http:/a.bc" read as "http://a.bc"), file addresses none, anything else
// with "http://" in front.
std::optional<QUrl> httpURL(const QUrl &url);
// "scheme://host", with empty parts where the address has none.
QString hostURL(const QUrl &url);
// The host as its owner writes it: an internationalised name in its own
// script ("bücher.example", not "xn--bcher-kva.example") whatever its
// top-level domain, so that an address never shows half converted. A host
// one of whose labels mixes scripts ("xn--pple-43d.com", a Cyrillic "а"
// in "apple") shows in that ASCII form instead.
QString displayHost(const QUrl &url);
// Host and path. These shown forms write characters that draw nothing or
// turn the text around (controls, line breaks, direction marks, zero-width
// and other invisible spaces) as the escapes of their UTF-8 bytes.
QString formatShortURL(const QUrl &url);
// Host, port, path and query.
QString formatDestinationURL(const QUrl &url);

}  // namespace tessa

#pragma once

#include <QString>

#include <optional>

namespace tessa::ui {

// What the custom-domain screens accept as typed names and addresses, and the
// one form each is sent in. Every result is lower-case and ASCII: names with
// other letters are given in their A-label ("xn--") form.
namespace CustomDomainNames {

// The host a domain text stands for: the text alone, or the host of a pasted
// http(s) address, whose path, query and fragment are dropped. None for
// anything that is no such host: a port, a user, an empty or malformed label
// ("a..com", "-a.com", "a_b.com"), a last label shorter than two letters or
// all digits (an IP address), more than 253 characters.
std::optional<QString> domainHost(const QString &text);

// The labels a subdomain text adds in front of a domain ("go", "links.eu"):
// one or more valid labels; none for anything else, the empty text included.
std::optional<QString> subdomainLabels(const QString &text);

// The joined name, when it is no longer than a host may be.
std::optional<QString> fullName(const QString &subdomain, const QString &domainHost);

// The redirect address to store: empty (no redirect) for an empty or blank
// text; an http or https address with a host, in its normalised form, for
// such an address or for a host with an optional path ("example.com/page"
// is https://example.com/page); none for anything else (other schemes, a
// user name, malformed hosts).
std::optional<QString> redirectAddress(const QString &text);

}  // namespace CustomDomainNames

}  // namespace tessa::ui

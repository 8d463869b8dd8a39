#pragma once

#include "TessalineKit/services/service_address.h"

#include <QUrl>

#include <array>

namespace tessa {

// One external base address: TESSALINE_<name>_URL overrides the default
// (see serviceAddress()).
struct ServiceAddressEntry {
    const char *name;
    const char *defaultAddress;

    QUrl url() const { return serviceAddress(name, defaultAddress); }
};

// Every external base address the product talks to or opens, in one place.
// The product's own hosts live under the reserved tessaline.example domain
// until it has a domain of its own; the public providers' are the addresses
// they document. Telemetry has no built-in address at all (off unless
// TESSALINE_ANALYTICS_URL / TESSALINE_CRASH_REPORT_URL or a setting names one).
namespace ServiceAddresses {

// The product's own.
inline constexpr ServiceAddressEntry linkServiceAPI{"API", "https://api.tessaline.example"};
inline constexpr ServiceAddressEntry identity{"IDENTITY", "https://clerk.tessaline.example"};
inline constexpr ServiceAddressEntry updateFeed{"UPDATE_FEED", "https://tessaline.example/updates/linux.json"};
inline constexpr ServiceAddressEntry webApp{"WEB_APP", "https://app.tessaline.example"};
// The support site: FAQ and guides.
inline constexpr ServiceAddressEntry website{"WEBSITE", "https://tessaline.example"};
// The previous generation's short-link host, which also serves its feedback page.
inline constexpr ServiceAddressEntry legacyShortLinks{"LEGACY_SHORT_LINKS", "https://tsslne.tessaline.example"};

// Public shortening services.
inline constexpr ServiceAddressEntry bitly{"BITLY", "https://api-ssl.bitly.com/v4/"};
inline constexpr ServiceAddressEntry rebrandly{"REBRANDLY", "https://api.rebrandly.com/v1"};
inline constexpr ServiceAddressEntry rebrandlyOAuth{"REBRANDLY_OAUTH", "https://oauth.rebrandly.com/connect"};
inline constexpr ServiceAddressEntry tinycc{"TINYCC", "https://tiny.cc/tiny/api/3/"};
inline constexpr ServiceAddressEntry tinyccDotCom{"TINYCC_COM", "https://tinycc.com/tiny/api/3/"};
inline constexpr ServiceAddressEntry isGd{"ISGD", "https://is.gd"};
inline constexpr ServiceAddressEntry vGd{"VGD", "https://v.gd"};
inline constexpr ServiceAddressEntry tinyURL{"TINYURL", "https://tinyurl.com"};
inline constexpr ServiceAddressEntry weibo{"WEIBO", "https://api.weibo.com"};

inline constexpr std::array all{linkServiceAPI,   identity, updateFeed, webApp,         website,
                                legacyShortLinks, bitly,    rebrandly,  rebrandlyOAuth, tinycc,
                                tinyccDotCom,     isGd,     vGd,        tinyURL,        weibo};

}  // namespace ServiceAddresses

// The previous generation's short-link host as users knew it (a display
// text: the legacy storage's name begins with it).
inline constexpr char legacyShortLinkHost[] = "tsslne.tessaline.example";

// The fixed pages the interface opens or shows, each built once on first
// read (thread-safe) from its site's address above and a fixed path.
namespace WebAddresses {
// The web application's root.
const QUrl &webApp();
// The support site's frequently asked questions.
const QUrl &supportURL();
// The feedback page on the previous generation's short-link host.
const QUrl &feedbackURL();
// The support site's custom-domain guide.
const QUrl &customDomainHelp();

// `base` with `path` appended to its own path (one "/" between them).
QUrl appendingPath(const QUrl &base, const QString &path);
}  // namespace WebAddresses

}  // namespace tessa

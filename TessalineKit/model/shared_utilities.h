#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace tessa {

// The shared date layout "yyyy-MM-dd HH:mm:ss" in local time, used for
// providers' fixed-format timestamps. Always Gregorian with ASCII digits,
// whatever the user's locale: the text is a machine format, not a display.
inline constexpr QStringView sharedDateLayout = u"yyyy-MM-dd HH:mm:ss";

// The local point in time the text names; nothing when it is not exactly in
// the layout or names no valid date and time.
std::optional<QDateTime> parseSharedDate(const QString &text);
// The 19-character text of `date` in local time.
QString formatSharedDate(const QDateTime &date);
// For JSON readers whose dates come in the shared layout; throws
// json::JsonError on anything else.
QDateTime decodeSharedDate(const QJsonValue &value);

// A short address split into its host and slug: the (percent-decoded) path
// without its leading slashes, which may be empty or hold further slashes.
struct HostAndSlug {
    QString host;
    QString slug;
    bool operator==(const HostAndSlug &) const = default;
};

// Nothing when the address has no host.
std::optional<HostAndSlug> hostAndSlug(const QUrl &address);

}  // namespace tessa

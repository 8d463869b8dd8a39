#pragma once

#include "platform/openapi/date_transcoder.h"
#include "platform/openapi/http_types.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessa::platform::openapi {

// Percent-encodes a path or query value: ASCII letters, digits and "-._~"
// stay, every other byte of the UTF-8 form becomes %XX (upper-case hex).
QByteArray percentEncode(const QString &value);

// Renders a template whose parameters stand as "{}", in order.
QByteArray renderPath(const QByteArray &pathTemplate, const QStringList &parameters);

// Query items, form style, exploded. A present item first adds its separator
// ("?" when the path has none yet, else "&"), then its pairs joined by "&";
// an absent item adds nothing. So an empty list leaves only its separator.
void appendQueryItem(QByteArray &path, const QByteArray &name, const std::optional<QString> &value);
void appendQueryItems(QByteArray &path, const QByteArray &name, const std::optional<QStringList> &values);

// A media type a caller is willing to receive.
class AcceptableContentType {
public:
    static AcceptableContentType json() { return AcceptableContentType(QStringLiteral("application/json")); }
    static AcceptableContentType other(const QString &text) { return AcceptableContentType(text); }
    // "application/json" in any letter case gives json; anything else other.
    static AcceptableContentType fromString(const QString &text);
    static QList<AcceptableContentType> allCases() { return {json()}; }

    bool isJson() const { return rawValue_ == QLatin1String("application/json"); }
    const QString &rawValue() const { return rawValue_; }
    bool operator==(const AcceptableContentType &) const = default;

private:
    explicit AcceptableContentType(QString raw) : rawValue_(std::move(raw)) {}
    QString rawValue_;
};

// A quality between 0 and 1, kept in thousandths.
class QualityValue {
public:
    QualityValue() = default;
    QualityValue(double value);  // NOLINT: reads like a number at call sites
    int thousands() const { return thousands_; }
    double doubleValue() const { return thousands_ / 1000.0; }
    bool isDefault() const { return thousands_ == 1000; }
    bool operator==(const QualityValue &) const = default;

private:
    int thousands_ = 1000;
};

struct AcceptHeaderItem {
    AcceptableContentType contentType = AcceptableContentType::json();
    QualityValue quality;

    // "application/json" or "application/json; q=0.250".
    QByteArray text() const;
    bool operator==(const AcceptHeaderItem &) const = default;
};

// One entry per AcceptableContentType case at quality 1: application/json.
QList<AcceptHeaderItem> defaultAccept();

// Sets "Accept" to the entries joined by ", " (empty when there are none).
void setAcceptHeader(Request &request, const QList<AcceptHeaderItem> &accept);

// Sets "Content-Type: application/json; charset=utf-8" and returns the value
// as JSON text: keys sorted, pretty-printed.
Body setJsonBody(Request &request, const QJsonValue &value);

// Checks a response's Content-Type against application/json: a missing,
// unparsable or wildcard type passes, as does application/json with any
// parameters; any other type throws RuntimeError.
void checkJsonContentType(const HeaderFields &headerFields);

}  // namespace tessa::platform::openapi

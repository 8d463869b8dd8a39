#pragma once

#include "TessalineKit/model/localized_error.h"

#include <QDate>
#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tessa {

// The error object both Tinycc APIs answer with instead of the expected
// reply: {"error": {"code": <integer>, "message": <text>}}. Its text is the
// provider's own and is shown unchanged.
class TinyccError : public LocalizedError {
public:
    struct Body {
        qint64 code = 0;
        QString message;

        bool operator==(const Body &) const = default;
        // Both keys required, "code" a JSON integer; other keys ignored.
        static Body fromJson(const QJsonValue &value);
    };

    explicit TinyccError(Body error) : error_(std::move(error)) {}

    const Body &error() const { return error_; }

    // The provider's message, verbatim (never looked up).
    QString errorDescription() const override { return error_.message; }
    QString localizedDescription() const override { return error_.message; }

    static TinyccError fromJson(const QJsonValue &value);

private:
    Body error_;
};

// A Tinycc API answered with a status outside 2xx and a body that says
// nothing more useful.
class TinyccStatusError : public LocalizedError {
public:
    explicit TinyccStatusError(int status) : status_(status) {}
    int status() const { return status_; }
    QString errorDescription() const override;  // the key
    // The key's text with the status in place of its "%1".
    QString localizedDescription() const override;

private:
    int status_;
};

// The service cannot do what was asked (deleting a link on a domain that
// does not allow it).
class TinyccUnsupportedOperationError : public LocalizedError {
public:
    explicit TinyccUnsupportedOperationError(QString service) : service_(std::move(service)) {}
    const QString &service() const { return service_; }
    QString errorDescription() const override;  // the key
    // The key's text with `service` in place of its "%1".
    QString localizedDescription() const override;

private:
    QString service_;
};

// Reads the Tinycc APIs' timestamps, "yyyy-MM-dd HH:mm:ss". A machine
// format: ASCII digits and the Gregorian calendar whatever the user's locale
// and calendar, and UTC, in which the provider documents all its times.
class TinyccDateFormatter {
public:
    std::optional<QDateTime> date(const QString &text) const;
    // A day key of the click statistics, "yyyy-MM-dd": that calendar day.
    std::optional<QDate> day(const QString &text) const;
};

// The one formatter of the process; immutable, safe to share.
const TinyccDateFormatter &tinyccDateFormatter();

// For JSON readers: a date in the Tinycc layout; throws json::JsonError.
QDateTime decodeTinyccDate(const QJsonValue &value);

}  // namespace tessa

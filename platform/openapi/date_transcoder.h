#pragma once

#include <QDateTime>
#include <QString>

#include <memory>

namespace tessa::platform::openapi {

// Turns dates into the text a peer expects and back. decode throws
// RuntimeError on text it does not accept.
class DateTranscoder {
public:
    virtual ~DateTranscoder() = default;
    virtual QString encode(const QDateTime &date) const = 0;
    virtual QDateTime decode(const QString &text) const = 0;
};

// ISO 8601 internet date-time with fractional seconds. Writes UTC with three
// digits and "Z" (2024-03-01T00:00:00.000Z). Reads only texts that carry
// fractional seconds (any number of digits, kept to the millisecond), with
// "Z" or a numeric offset; the result is in UTC.
class Iso8601FractionalDateTranscoder : public DateTranscoder {
public:
    QString encode(const QDateTime &date) const override;
    QDateTime decode(const QString &text) const override;

    static std::shared_ptr<const DateTranscoder> shared();
};

}  // namespace tessa::platform::openapi

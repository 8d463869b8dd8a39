#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

namespace tessa::platform::openapi {

using HeaderFields = QList<QPair<QByteArray, QByteArray>>;

// A request or response body. Shared, never copied: two payloads hold "the
// same body" exactly when they hold the same object. Null means no body.
using Body = std::shared_ptr<const QByteArray>;

inline Body makeBody(QByteArray bytes) { return std::make_shared<const QByteArray>(std::move(bytes)); }

std::optional<QByteArray> headerValue(const HeaderFields &fields, const QByteArray &name);
void setHeaderValue(HeaderFields &fields, const QByteArray &name, const QByteArray &value);

// The request head: no scheme and no host; `path` is the encoded path and
// query that the transport appends to the server's base address.
struct Request {
    QByteArray method = "GET";
    QByteArray path;
    HeaderFields headerFields;
    // The largest answer body the operation can need (a larger one ends the
    // request); none: the HTTP layer's default.
    std::optional<qint64> maxResponseBytes;

    std::optional<QByteArray> header(const QByteArray &name) const { return headerValue(headerFields, name); }
    void setHeader(const QByteArray &name, const QByteArray &value) { setHeaderValue(headerFields, name, value); }
    bool operator==(const Request &) const = default;
};

struct Response {
    int status = 0;
    HeaderFields headerFields;

    std::optional<QByteArray> header(const QByteArray &name) const { return headerValue(headerFields, name); }
    bool operator==(const Response &) const = default;
};

}  // namespace tessa::platform::openapi

#pragma once

#include "TessalineKit/json/json.h"
#include "TessalineKit/model/localized_error.h"
#include "platform/http/http_client.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace tessa {

// Bitly's REST API v4 base address, ending in "/v4/"; TESSALINE_BITLY_URL
// points it elsewhere (tests, self-hosters).
QUrl bitlyBaseAddress();

// The error body Bitly answers with. Its description is Bitly's own text,
// shown as it is.
class BitlyError : public LocalizedError {
public:
    BitlyError(QString message, QString description)
        : message_(std::move(message)), description_(std::move(description)) {}

    const QString &message() const { return message_; }
    const QString &description() const { return description_; }

    QString errorDescription() const override { return description_; }
    QString localizedDescription() const override { return description_; }

    // Both "message" and "description" are required texts.
    static BitlyError fromJson(const QJsonValue &value);

private:
    QString message_;
    QString description_;
};

// Bitly answered with a failure status and no error body of its own.
class BitlyHTTPStatusError : public LocalizedError {
public:
    explicit BitlyHTTPStatusError(int status) : status_(status) {}
    int status() const { return status_; }
    QString errorDescription() const override;  // the key
    QString localizedDescription() const override;

private:
    int status_;
};

// The analytics' time reference: the instant in UTC as
// "yyyy-MM-ddTHH:mm:ss+0000" (no fraction, no colon in the zone).
QString bitlyTimestamp(const QDateTime &date);

// The text of an answer as diagnostics may carry it: UTF-8 or "n/a", with
// the values of secret-bearing members (tokens, client secrets, codes) in
// JSON or form bodies replaced by "<redacted>".
QString bitlyLoggableText(const QByteArray &body);

namespace bitly_detail {

struct Answer {
    int status = 0;
    QByteArray body;
};

// Sends one request; no token throws GenericError before anything is sent.
QCoro::Task<Answer> send(QString endpoint, std::optional<QString> token, QByteArray method,
                         std::optional<QByteArray> body, platform::HttpClient *client);

// The failure for an answer that did not give the expected value:
// BitlyError when the body is Bitly's error body; else, after logging
// "Invalid Response", `decodingError` for a success status or
// BitlyHTTPStatusError for any other.
[[noreturn]] void throwFailure(const QString &endpoint, const Answer &answer, std::exception_ptr decodingError);

}  // namespace bitly_detail

// One call of Bitly's API: `endpoint` (relative to the base address, query
// included, sent as it stands), the bearer `token`, the HTTP method and an
// optional JSON body (Content-Type "application/json" with it, no body and no
// Content-Type without). A success status whose body decodes as `Response` is
// the result; every other answer throws (see throwFailure); transport errors
// pass through unchanged. Keeps no state; `client` defaults to the shared one.
template <typename Response>
QCoro::Task<Response> bitlyRequest(QString endpoint, std::optional<QString> token, QByteArray method,
                                   std::optional<QByteArray> body = std::nullopt,
                                   platform::HttpClient *client = nullptr) {
    const bitly_detail::Answer answer =
        co_await bitly_detail::send(endpoint, std::move(token), std::move(method), std::move(body), client);
    if (answer.status < 200 || answer.status >= 300) bitly_detail::throwFailure(endpoint, answer, nullptr);
    std::exception_ptr decodingError;
    try {
        co_return json::decode<Response>(json::parse(answer.body));
    } catch (const json::JsonError &) {
        decodingError = std::current_exception();
    }
    bitly_detail::throwFailure(endpoint, answer, decodingError);
}

}  // namespace tessa

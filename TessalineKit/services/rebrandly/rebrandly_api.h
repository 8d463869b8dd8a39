#pragma once

#include "TessalineKit/json/json.h"
#include "TessalineKit/model/localized_error.h"
#include "platform/http/http_client.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <variant>

namespace tessa {

// The two Rebrandly services: the REST API (JSON bodies) and the OAuth
// service (form bodies).
enum class RebrandlyEndpoint { api, oauth };

// Base addresses, overridable with TESSALINE_REBRANDLY_URL and
// TESSALINE_REBRANDLY_OAUTH_URL.
QUrl rebrandlyBaseAddress(RebrandlyEndpoint endpoint);
QByteArray rebrandlyContentType(RebrandlyEndpoint endpoint);

// Rebrandly's error body. Its texts come from the provider unchanged.
class RebrandlyError : public LocalizedError {
public:
    RebrandlyError(std::optional<QString> error, std::optional<QString> message)
        : error_(std::move(error)), message_(std::move(message)) {}

    const std::optional<QString> &error() const { return error_; }
    const std::optional<QString> &message() const { return message_; }

    // `message`, else `error`, else the generic text.
    QString errorDescription() const override;

    // The body as an error when it is an object holding a text "message" or
    // "error"; any other body (also `{}`) is no error body.
    static std::optional<RebrandlyError> fromBody(const QByteArray &body);

private:
    std::optional<QString> error_;
    std::optional<QString> message_;
};

// A failure status whose body is not a Rebrandly error.
class RebrandlyStatusError : public LocalizedError {
public:
    explicit RebrandlyStatusError(int status) : status_(status) {}
    int status() const { return status_; }
    QString errorDescription() const override;
    QString localizedDescription() const override;

private:
    int status_;
};

// Internet date-time with fractional seconds and a zone ("Z" or ±hh:mm), the
// form of every Rebrandly date. Throws JsonError "Invalid date" otherwise.
QDateTime decodeISO8601Date(const QJsonValue &value);

// Form pairs; an absent value leaves its pair out.
using RebrandlyForm = QList<QPair<QString, std::optional<QString>>>;
// application/x-www-form-urlencoded: pairs sorted by key, key and value each
// percent-encoded once (everything but the unreserved characters).
QByteArray encodeRebrandlyForm(const RebrandlyForm &form);

// JSON for the REST API, a form for the OAuth service.
using RebrandlyBody = std::variant<std::monostate, QJsonValue, RebrandlyForm>;

struct RebrandlyCall {
    RebrandlyEndpoint endpoint = RebrandlyEndpoint::api;
    // After the base address and "/", with any query.
    QString resource;
    QByteArray method = "GET";
    RebrandlyBody body;
};

namespace detail {
// Replies are read with each type's fromJson(); lists element by element.
template <typename T> struct RebrandlyDecoder {
    static T decode(const QJsonValue &value) { return T::fromJson(value); }
};
template <typename T> struct RebrandlyDecoder<QList<T>> {
    static QList<T> decode(const QJsonValue &value) {
        if (!value.isArray()) throw json::JsonError(QStringLiteral("expected an array"));
        const QJsonArray array = value.toArray();
        QList<T> items;
        items.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            try {
                items.append(T::fromJson(array.at(i)));
            } catch (const json::JsonError &error) {
                throw error.within(QStringLiteral("[%1]").arg(i));
            }
        }
        return items;
    }
};

// Sends the call (with "Authorization: Bearer <token>" when a token is given)
// and returns the answer of a 2xx status; throws the transport's error, or
// for any other status the Rebrandly error body or RebrandlyStatusError.
QCoro::Task<platform::HttpResponse> sendRebrandlyCall(platform::HttpClient &http, RebrandlyCall call,
                                                      std::optional<QString> token);
// A 2xx body that did not decode: a Rebrandly error body is thrown as such;
// anything else is logged as "Invalid Response" and `decodeError` thrown.
[[noreturn]] void failUndecodable(const RebrandlyCall &call, const platform::HttpResponse &response,
                                  std::exception_ptr decodeError);

template <typename Response>
QCoro::Task<Response> decodeRebrandlyCall(platform::HttpClient &http, RebrandlyCall call,
                                          std::optional<QString> token) {
    const platform::HttpResponse response = co_await sendRebrandlyCall(http, call, std::move(token));
    std::exception_ptr decodeError;
    try {
        co_return RebrandlyDecoder<Response>::decode(json::parse(response.body));
    } catch (const json::JsonError &) {
        decodeError = std::current_exception();
    }
    failUndecodable(call, response, decodeError);
}
}  // namespace detail

// Every call to Rebrandly with the account's access token: without a token it
// fails with GenericError and sends nothing.
//
// g++ 12 destroys some temporaries of a co_await expression twice: callers
// build the call and the token as named variables first.
template <typename Response>
QCoro::Task<Response> rebrandlyRequest(platform::HttpClient &http, RebrandlyCall call, std::optional<QString> token) {
    if (!token) throw GenericError();
    co_return co_await detail::decodeRebrandlyCall<Response>(http, std::move(call), std::move(token));
}

// A call that authenticates by its body alone (the token refresh).
template <typename Response>
QCoro::Task<Response> rebrandlyRequestWithoutToken(platform::HttpClient &http, RebrandlyCall call) {
    std::optional<QString> noToken;
    co_return co_await detail::decodeRebrandlyCall<Response>(http, std::move(call), std::move(noToken));
}

}  // namespace tessa

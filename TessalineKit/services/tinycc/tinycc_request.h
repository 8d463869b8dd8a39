#pragma once

#include "TessalineKit/json/json.h"
#include "TessalineKit/services/tinycc/tinycc_error.h"
#include "platform/http/http_client.h"
#include "platform/keychain/keychain.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace tessa {

// Public hosts of the two Tinycc services (their short links and APIs).
inline constexpr auto tinyccHost = "tiny.cc";
inline constexpr auto tinyccDotComHost = "tinycc.com";

// Keychain services of the two integrations; items are keyed by user name.
inline constexpr auto tinyccKeychainService = "tinycc";
inline constexpr auto tinyccDotComKeychainService = "tinycc-dot-com";

// The documented v3 API bases, overridable with TESSALINE_TINYCC_URL and
// TESSALINE_TINYCC_COM_URL.
QUrl tinyccBaseAddress();
QUrl tinyccDotComBaseAddress();

// One of the two APIs: where it lives, how it is reached and under which
// category its failures are logged.
struct TinyccAPI {
    QUrl baseAddress;                      // ends with "/"; endpoints are appended as text
    QString category;                      // "tinycc-api" or "tinycc-dot-com-api"
    platform::HttpClient *http = nullptr;  // none: the process's shared client

    static TinyccAPI tinycc(platform::HttpClient *http = nullptr);
    static TinyccAPI tinyccDotCom(platform::HttpClient *http = nullptr);
};

// The APIs' JSON names are snake_case; the wire types here use the lower
// camel-case field names. Both convert every key of the tree: a reply's
// "short_url" reads as "shortUrl" (a key without underscores is kept, so
// "shortUrl" matches too); a body's "longUrl" travels as "long_url".
QJsonValue convertFromSnakeCase(const QJsonValue &value);
QJsonValue convertToSnakeCase(const QJsonValue &value);

namespace tinycc_detail {
// Sends the request: user and key headers (no key header without a key),
// a JSON body with snake_case names and "Content-Type: application/json"
// only when there is a body. Transport errors are thrown unchanged.
QCoro::Task<platform::HttpResponse> send(TinyccAPI api, QString endpoint, QString user, std::optional<QString> key,
                                         QByteArray method, std::optional<QJsonValue> body,
                                         qint64 maxResponseBytes = platform::HttpRequest::defaultMaxResponseBytes);
// The largest reply a T can come in: its `maxAnswerBytes` where it says,
// else the HTTP layer's default.
template <typename T> constexpr qint64 maxReplyBytes() {
    if constexpr (requires { T::maxAnswerBytes; })
        return T::maxAnswerBytes;
    else
        return platform::HttpRequest::defaultMaxResponseBytes;
}
// The reply's JSON with converted keys; throws json::JsonError.
QJsonValue parseReply(const QByteArray &body);
// A decoded 2xx reply may still carry the APIs' error object with a code
// other than 0: that is a failure (TinyccError, or GenericError without a
// message).
void throwIfErrorObject(const QJsonValue &reply);
// The failure for a reply that is not the expected one: the provider's
// error object with a message as TinyccError; else, for a status outside
// 2xx, TinyccStatusError; else the first decoding error. Everything but a
// TinyccError is logged ("Invalid Response" with "endpoint" and "response").
[[noreturn]] void fail(const TinyccAPI &api, const QString &endpoint, const platform::HttpResponse &response,
                       std::exception_ptr decodingError);
}  // namespace tinycc_detail

// The reply decoded as T (T::fromJson over converted keys), or the failure
// above. A status outside 2xx is never a success.
template <typename T>
T decodeTinyccReply(const TinyccAPI &api, const QString &endpoint, const platform::HttpResponse &response) {
    std::exception_ptr decodingError;
    if (response.isSuccess()) {
        std::optional<T> value;
        QJsonValue reply;
        try {
            reply = tinycc_detail::parseReply(response.body);
            value.emplace(T::fromJson(reply));
        } catch (const std::exception &) {
            decodingError = std::current_exception();
        }
        if (value) {
            tinycc_detail::throwIfErrorObject(reply);
            return std::move(*value);
        }
    }
    tinycc_detail::fail(api, endpoint, response, decodingError);
}

// One call of a Tinycc API. `endpoint` is appended to the base address as
// text: callers percent-encode their path segments and query values.
template <typename T>
QCoro::Task<T> tinyccAPIRequest(TinyccAPI api, QString endpoint, QString user, std::optional<QString> key,
                                QByteArray method, std::optional<QJsonValue> body = std::nullopt) {
    const platform::HttpResponse response = co_await tinycc_detail::send(api, endpoint, std::move(user), std::move(key),
                                                                         std::move(method), std::move(body),
                                                                         tinycc_detail::maxReplyBytes<T>());
    co_return decodeTinyccReply<T>(api, endpoint, response);
}

// The first Tinycc API ("tinycc-api"), for the account check and the Tinycc
// service.
template <typename T>
QCoro::Task<T> tinyccRequest(QString endpoint, QString user, std::optional<QString> key, QByteArray method,
                             std::optional<QJsonValue> body = std::nullopt, platform::HttpClient *http = nullptr) {
    return tinyccAPIRequest<T>(TinyccAPI::tinycc(http), std::move(endpoint), std::move(user), std::move(key),
                               std::move(method), std::move(body));
}

// API keys in the keychain (service "tinycc" or "tinycc-dot-com", key the
// user name). Reading never fails: a missing item or a keychain error gives
// none, and the request then goes without the key header.
QCoro::Task<std::optional<QString>> readTinyccAPIKey(platform::Keychain &keychain, QString service, QString user);

// A call on behalf of a connected account: the key is read from the
// keychain first (none: no key header). Takes everything by value, so the
// calling service may go away while it runs.
template <typename T>
QCoro::Task<T> tinyccAccountRequest(TinyccAPI api, platform::Keychain *keychain, QString keychainService, QString user,
                                    QString endpoint, QByteArray method,
                                    std::optional<QJsonValue> body = std::nullopt) {
    std::optional<QString> key = co_await readTinyccAPIKey(*keychain, keychainService, user);
    co_return co_await tinyccAPIRequest<T>(std::move(api), std::move(endpoint), std::move(user), std::move(key),
                                           std::move(method), std::move(body));
}

// A value for a query string or a path segment: everything but the
// unreserved characters is percent-encoded, so "&", "=", "+", "#", "?" and
// "/" cannot change the request's structure; a blank becomes "%20".
QString tinyccEncodedComponent(const QString &value);

// Replaces any item under `user`; keychain errors are thrown.
QCoro::Task<> storeTinyccAPIKey(platform::Keychain &keychain, QString service, QString user, QString apiKey);
// For disconnecting an account (and for the old user name after an edit
// that changed it): removes the item; a missing one is not an error,
// keychain errors are thrown.
QCoro::Task<> removeTinyccAPIKey(platform::Keychain &keychain, QString service, QString user);

}  // namespace tessa

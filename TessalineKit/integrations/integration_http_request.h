#pragma once

#include "TessalineKit/json/json.h"
#include "TessalineKit/model/create_link_request.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/short_link.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <optional>

namespace tessa {

namespace platform {
class HttpClient;
struct HttpRequest;
}

// The endpoint of a GET request is not a usable web address.
class InvalidRequestURLError : public LocalizedError {
public:
    QString errorDescription() const override;
};

// No short address could be read from the service's answer.
class InvalidShortURLError : public LocalizedError {
public:
    QString errorDescription() const override;
};

// The service answered with a status outside 2xx. Its body is kept only as
// a short excerpt for diagnostics: error pages may echo request secrets.
class CustomServiceStatusError : public LocalizedError {
public:
    CustomServiceStatusError(int status, QString bodyExcerpt);

    int status() const { return status_; }
    const QString &bodyExcerpt() const { return bodyExcerpt_; }

    QString errorDescription() const override;  // the key
    // The key's text with the status in place of its "%1".
    QString localizedDescription() const override;

private:
    int status_;
    QString bodyExcerpt_;
};

// How to call one user-defined HTTP shortening service. Its JSON form has
// exactly the seven keys named like the fields, all required; the method and
// content type must be one of their raw values exactly.
struct IntegrationHTTPRequest {
    enum class HTTPMethod { GET, POST };
    enum class ContentType { json, form };

    HTTPMethod httpMethod = HTTPMethod::GET;
    // Body encoding of POST requests.
    ContentType contentType = ContentType::json;
    QUrl endpointURL;
    // Extra header fields; entries with an empty key or value are not sent.
    QMap<QString, QString> headers;
    // Extra body (POST) or query (GET) parameters.
    QMap<QString, QString> body;
    // The parameter carrying the address to shorten.
    QString urlParameterKey;
    // The parameter carrying the wanted slug; empty when the service takes none.
    QString slugParameterKey;

    // The largest answer a shortening request takes.
    static constexpr qint64 maxAnswerBytes = 1024 * 1024;

    static QString rawValue(HTTPMethod method);
    static QString rawValue(ContentType contentType);
    static std::optional<HTTPMethod> httpMethodFromRawValue(const QString &raw);
    static std::optional<ContentType> contentTypeFromRawValue(const QString &raw);
    // The picker's order.
    static QList<HTTPMethod> allHTTPMethods();
    static QList<ContentType> allContentTypes();
    // "JSON", "Form Encoded".
    static QString displayString(ContentType contentType);

    friend bool operator==(const IntegrationHTTPRequest &, const IntegrationHTTPRequest &) = default;

    QJsonValue toJson() const;
    static IntegrationHTTPRequest fromJson(const QJsonValue &value);

    // Shortens `request.destinationURL()` with one call to the service and
    // returns the new link (not stored anywhere). Throws
    // InvalidRequestURLError, InvalidShortURLError, CustomServiceStatusError,
    // GenericError for a destination that is not an address, or the HTTP
    // client's HttpTransportError.
    QCoro::Task<ShortLink> createLink(CreateLinkRequest request, platform::HttpClient &client) const;
    // Over the process's shared HTTP client.
    QCoro::Task<ShortLink> createLink(CreateLinkRequest request) const;

    // The HTTP request for shortening `destination` (with `slug` when not
    // empty), 60-second time-out. GET: the endpoint's own query is kept and
    // the body pairs (empty keys or values dropped), the address and the slug
    // are appended, each name and value percent-encoded once. POST: the
    // endpoint unchanged; the body pairs plus address and slug as JSON or as
    // a form body.
    platform::HttpRequest makeCustomServiceRequest(const QString &destination, const QString &slug) const;

    // application/x-www-form-urlencoded (the WHATWG serializer): ASCII
    // letters, digits and "*-._" stay, a space becomes "+", every other
    // character is written as the %XX escapes of its UTF-8 bytes.
    static QByteArray formURLEncoded(const QString &text);
    // name=value pairs in the map's order, each part encoded as above,
    // joined with "&". No entry is skipped.
    static QByteArray formURLEncodedBody(const QMap<QString, QString> &pairs);
    // A query component as RFC 3986 has it: only the unreserved characters
    // (letters, digits, "-._~") stay, everything else, the space included,
    // is escaped, so "&", "=", "+", "#" and "%" reach the server as data.
    static QByteArray queryComponentEncoded(const QString &text);

    // The short address text in a service's answer, or nothing: one object
    // (known keys shorturl, shortUrl, shortURL, short, url_short, data.url,
    // id, the first present one only), an array's first object, {"urls":
    // [first object]}, or a body that is one web address and nothing else.
    static std::optional<QString> parseCustomServiceResponse(const QByteArray &body);
};

}  // namespace tessa

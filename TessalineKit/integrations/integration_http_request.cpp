#include "TessalineKit/integrations/integration_http_request.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/shared_utilities.h"
#include "platform/http/http_client.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>

namespace tessa {

namespace {

// Longest body excerpt kept in a status error.
constexpr qsizetype excerptLength = 160;

const QString addressPattern =
    QStringLiteral("(https?://(?:www\\.|(?!www))[^\\s\\.]+\\.[^\\s]{2,}|www\\.[^\\s]+\\.[^\\s]{2,})");

// The whole text is one web address.
bool isWholeAddress(const QString &text) {
    static const QRegularExpression expression(addressPattern);
    const QRegularExpressionMatch match = expression.match(text);
    return match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == text.size();
}

QMap<QString, QString> stringMap(const QJsonValue &value) {
    if (!value.isObject()) throw json::JsonError(QStringLiteral("expected an object"));
    QMap<QString, QString> out;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) throw json::JsonError(QStringLiteral("expected a string"), it.key());
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

QJsonObject stringObject(const QMap<QString, QString> &map) {
    QJsonObject out;
    for (auto it = map.begin(); it != map.end(); ++it) out.insert(it.key(), it.value());
    return out;
}

// One object of a shortening answer. A known member of the wrong type makes
// the whole object unreadable.
struct CustomServiceResponse {
    // shorturl, shortUrl, shortURL, short, url_short, data.url, id: the
    // order in which they are tried.
    std::optional<QString> candidates[7];

    static std::optional<CustomServiceResponse> decode(const QJsonValue &value) {
        if (!value.isObject()) return std::nullopt;
        const QJsonObject object = value.toObject();
        CustomServiceResponse out;
        const auto text = [&object](const QString &key, std::optional<QString> &into) {
            const QJsonValue v = object.value(key);
            if (v.isUndefined() || v.isNull()) return true;
            if (!v.isString()) return false;
            into = v.toString();
            return true;
        };
        std::optional<QString> message;
        if (!text(QStringLiteral("shorturl"), out.candidates[0]) ||
            !text(QStringLiteral("shortUrl"), out.candidates[1]) ||
            !text(QStringLiteral("shortURL"), out.candidates[2]) || !text(QStringLiteral("short"), out.candidates[3]) ||
            !text(QStringLiteral("url_short"), out.candidates[4]) || !text(QStringLiteral("id"), out.candidates[6]) ||
            !text(QStringLiteral("message"), message))
            return std::nullopt;
        const QJsonValue data = object.value(QStringLiteral("data"));
        if (!data.isUndefined() && !data.isNull()) {
            if (!data.isObject()) return std::nullopt;
            const QJsonValue url = data.toObject().value(QStringLiteral("url"));
            if (!url.isUndefined() && !url.isNull()) {
                if (!url.isString()) return std::nullopt;
                out.candidates[5] = url.toString();
            }
        }
        return out;
    }

    static std::optional<QList<CustomServiceResponse>> decodeArray(const QJsonValue &value) {
        if (!value.isArray()) return std::nullopt;
        QList<CustomServiceResponse> out;
        for (const QJsonValue &element : value.toArray()) {
            auto decoded = decode(element);
            if (!decoded) return std::nullopt;
            out.append(*decoded);
        }
        return out;
    }

    // Only the first present member counts.
    std::optional<QString> shortURLString() const {
        for (const auto &candidate : candidates) {
            if (!candidate) continue;
            if (isWholeAddress(*candidate)) return candidate;
            return std::nullopt;
        }
        return std::nullopt;
    }
};

std::optional<QString> firstShortURLString(const std::optional<QList<CustomServiceResponse>> &list) {
    if (!list || list->isEmpty()) return std::nullopt;
    return list->first().shortURLString();
}

QByteArray percentEncoded(const QString &text, bool formStyle) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        const bool alphanumeric = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                  (byte >= '0' && byte <= '9');
        const bool kept = alphanumeric || byte == '-' || byte == '.' || byte == '_' ||
                          (formStyle ? byte == '*' : byte == '~');
        if (kept) {
            out.append(char(byte));
        } else if (formStyle && byte == ' ') {
            out.append('+');
        } else {
            out.append('%');
            out.append(hex[byte >> 4]);
            out.append(hex[byte & 0xF]);
        }
    }
    return out;
}

}  // namespace

QString InvalidRequestURLError::errorDescription() const {
    return QStringLiteral("integrations.error.invalid-request-url");
}

QString InvalidShortURLError::errorDescription() const {
    return QStringLiteral("integrations.error.invalid-short-url");
}

CustomServiceStatusError::CustomServiceStatusError(int status, QString bodyExcerpt)
    : status_(status), bodyExcerpt_(std::move(bodyExcerpt)) {}

QString CustomServiceStatusError::errorDescription() const { return QStringLiteral("integrations.error.http-status"); }

QString CustomServiceStatusError::localizedDescription() const {
    return localizedFormat(errorDescription(), {QString::number(status_)});
}

QString IntegrationHTTPRequest::rawValue(HTTPMethod method) {
    return method == HTTPMethod::GET ? QStringLiteral("GET") : QStringLiteral("POST");
}

QString IntegrationHTTPRequest::rawValue(ContentType contentType) {
    return contentType == ContentType::json ? QStringLiteral("application/json")
                                            : QStringLiteral("application/x-www-form-urlencoded");
}

std::optional<IntegrationHTTPRequest::HTTPMethod> IntegrationHTTPRequest::httpMethodFromRawValue(const QString &raw) {
    for (HTTPMethod method : allHTTPMethods())
        if (rawValue(method) == raw) return method;
    return std::nullopt;
}

std::optional<IntegrationHTTPRequest::ContentType> IntegrationHTTPRequest::contentTypeFromRawValue(const QString &raw) {
    for (ContentType type : allContentTypes())
        if (rawValue(type) == raw) return type;
    return std::nullopt;
}

QList<IntegrationHTTPRequest::HTTPMethod> IntegrationHTTPRequest::allHTTPMethods() {
    return {HTTPMethod::GET, HTTPMethod::POST};
}

QList<IntegrationHTTPRequest::ContentType> IntegrationHTTPRequest::allContentTypes() {
    return {ContentType::json, ContentType::form};
}

QString IntegrationHTTPRequest::displayString(ContentType contentType) {
    return contentType == ContentType::json ? QStringLiteral("JSON") : QStringLiteral("Form Encoded");
}

QJsonValue IntegrationHTTPRequest::toJson() const {
    return json::Writer()
        .set(QStringLiteral("httpMethod"), rawValue(httpMethod))
        .set(QStringLiteral("contentType"), rawValue(contentType))
        .set(QStringLiteral("endpointURL"), endpointURL)
        .setValue(QStringLiteral("headers"), stringObject(headers))
        .setValue(QStringLiteral("body"), stringObject(body))
        .set(QStringLiteral("urlParameterKey"), urlParameterKey)
        .set(QStringLiteral("slugParameterKey"), slugParameterKey);
}

IntegrationHTTPRequest IntegrationHTTPRequest::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    IntegrationHTTPRequest out;
    out.httpMethod = r.required(QStringLiteral("httpMethod"), [](const QJsonValue &v) {
        const auto method = httpMethodFromRawValue(json::decode<QString>(v));
        if (!method) throw json::JsonError(QStringLiteral("not a request method"));
        return *method;
    });
    out.contentType = r.required(QStringLiteral("contentType"), [](const QJsonValue &v) {
        const auto type = contentTypeFromRawValue(json::decode<QString>(v));
        if (!type) throw json::JsonError(QStringLiteral("not a content type"));
        return *type;
    });
    out.endpointURL = r.required<QUrl>(QStringLiteral("endpointURL"));
    out.headers = r.required(QStringLiteral("headers"), stringMap);
    out.body = r.required(QStringLiteral("body"), stringMap);
    out.urlParameterKey = r.required<QString>(QStringLiteral("urlParameterKey"));
    out.slugParameterKey = r.required<QString>(QStringLiteral("slugParameterKey"));
    return out;
}

QByteArray IntegrationHTTPRequest::formURLEncoded(const QString &text) { return percentEncoded(text, true); }

QByteArray IntegrationHTTPRequest::queryComponentEncoded(const QString &text) { return percentEncoded(text, false); }

QByteArray IntegrationHTTPRequest::formURLEncodedBody(const QMap<QString, QString> &pairs) {
    QByteArrayList parts;
    for (auto it = pairs.begin(); it != pairs.end(); ++it)
        parts << formURLEncoded(it.key()) + '=' + formURLEncoded(it.value());
    return parts.join('&');
}

platform::HttpRequest IntegrationHTTPRequest::makeCustomServiceRequest(const QString &destination,
                                                                       const QString &slug) const {
    platform::HttpRequest request;
    request.timeout = std::chrono::seconds(60);
    // The answer names one short link: a page of text at most.
    request.maxResponseBytes = maxAnswerBytes;
    request.method = rawValue(httpMethod).toLatin1();

    if (httpMethod == HTTPMethod::GET) {
        if (!endpointURL.isValid() || endpointURL.isRelative()) throw InvalidRequestURLError();
        // The endpoint's own pairs (often its API key) stay, in their encoded
        // form; ours follow.
        QByteArrayList items;
        if (endpointURL.hasQuery() && !endpointURL.query(QUrl::FullyEncoded).isEmpty())
            items << endpointURL.query(QUrl::FullyEncoded).toUtf8();
        const auto append = [&items](const QString &name, const QString &value) {
            items << queryComponentEncoded(name) + '=' + queryComponentEncoded(value);
        };
        for (auto it = body.begin(); it != body.end(); ++it)
            if (!it.key().isEmpty() && !it.value().isEmpty()) append(it.key(), it.value());
        append(urlParameterKey, destination);
        if (!slug.isEmpty()) append(slugParameterKey, slug);
        const QByteArray target =
            endpointURL.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment) + '?' + items.join('&');
        request.url = QUrl::fromEncoded(target, QUrl::StrictMode);
        if (!request.url.isValid()) throw InvalidRequestURLError();
    } else {
        request.url = endpointURL;
    }

    for (auto it = headers.begin(); it != headers.end(); ++it)
        if (!it.key().isEmpty() && !it.value().isEmpty()) request.setHeader(it.key().toUtf8(), it.value().toUtf8());

    if (httpMethod == HTTPMethod::POST) {
        request.setHeader("Content-Type", rawValue(contentType).toLatin1());
        QMap<QString, QString> pairs = body;
        pairs.insert(urlParameterKey, destination);
        if (!slug.isEmpty()) pairs.insert(slugParameterKey, slug);
        request.body = contentType == ContentType::form
                           ? formURLEncodedBody(pairs)
                           : QJsonDocument(stringObject(pairs)).toJson(QJsonDocument::Compact);
    }
    return request;
}

std::optional<QString> IntegrationHTTPRequest::parseCustomServiceResponse(const QByteArray &body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError) {
        const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        if (const auto single = CustomServiceResponse::decode(value))
            if (auto text = single->shortURLString()) return text;
        if (auto text = firstShortURLString(CustomServiceResponse::decodeArray(value))) return text;
        if (value.isObject()) {
            const QJsonValue urls = value.toObject().value(QStringLiteral("urls"));
            if (auto text = firstShortURLString(CustomServiceResponse::decodeArray(urls))) return text;
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    if (decoder.hasError() || !isWholeAddress(text)) return std::nullopt;
    return text;
}

QCoro::Task<ShortLink> IntegrationHTTPRequest::createLink(CreateLinkRequest request) const {
    return createLink(std::move(request), platform::NetworkHttpClient::shared());
}

QCoro::Task<ShortLink> IntegrationHTTPRequest::createLink(CreateLinkRequest request,
                                                          platform::HttpClient &client) const {
    // Callers pass validated addresses; anything else is refused before a
    // request goes out.
    const QUrl destination(request.destinationURL());
    if (request.destinationURL().isEmpty() || !destination.isValid()) throw GenericError();

    // Built before the first suspension: the description may not outlive it.
    platform::HttpRequest httpRequest = makeCustomServiceRequest(request.destinationURL(), request.slug());
    const platform::HttpResponse response = co_await client.send(std::move(httpRequest));

    if (!response.isSuccess()) {
        const QString excerpt = QString::fromUtf8(response.body.left(excerptLength * 4)).simplified();
        throw CustomServiceStatusError(response.status, excerpt.left(excerptLength));
    }

    const std::optional<QString> text = parseCustomServiceResponse(response.body);
    if (!text) throw InvalidShortURLError();
    const QUrl shortURL(*text);
    if (!shortURL.isValid()) throw InvalidShortURLError();
    const std::optional<HostAndSlug> parts = hostAndSlug(shortURL);
    if (!parts) throw InvalidShortURLError();

    co_return ShortLink(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), shortURL, destination,
                        request.domain(), parts->slug, QDateTime::currentDateTime(), {}, std::nullopt, std::nullopt);
}

}  // namespace tessa

#include "TessalineKit/services/tinycc/tinycc_request.h"

#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/service_address.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace tessa {

QUrl tinyccBaseAddress() { return serviceAddress("TINYCC", "https://tiny.cc/tiny/api/3/"); }
QUrl tinyccDotComBaseAddress() { return serviceAddress("TINYCC_COM", "https://tinycc.com/tiny/api/3/"); }

TinyccAPI TinyccAPI::tinycc(platform::HttpClient *http) {
    return TinyccAPI{tinyccBaseAddress(), QStringLiteral("tinycc-api"), http};
}

TinyccAPI TinyccAPI::tinyccDotCom(platform::HttpClient *http) {
    return TinyccAPI{tinyccDotComBaseAddress(), QStringLiteral("tinycc-dot-com-api"), http};
}

namespace {

QString camelFromSnake(const QString &key) {
    if (!key.contains(u'_')) return key;
    // Leading and trailing underscores stay; inner words are capitalised.
    qsizetype first = 0;
    while (first < key.size() && key.at(first) == u'_') ++first;
    qsizetype last = key.size();
    while (last > first && key.at(last - 1) == u'_') --last;
    if (first == last) return key;
    const QStringList words = key.mid(first, last - first).split(u'_', Qt::SkipEmptyParts);
    QString out = key.left(first) + words.value(0);
    for (qsizetype i = 1; i < words.size(); ++i) out += words.at(i).left(1).toUpper() + words.at(i).mid(1).toLower();
    return out + key.mid(last);
}

QString snakeFromCamel(const QString &key) {
    QString out;
    out.reserve(key.size() + 4);
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (c.isUpper() && i > 0) out += u'_';
        out += c.toLower();
    }
    return out;
}

template <typename Convert> QJsonValue convertKeys(const QJsonValue &value, Convert convert) {
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            out.insert(convert(it.key()), convertKeys(*it, convert));
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &item : value.toArray()) out.append(convertKeys(item, convert));
        return out;
    }
    return value;
}

QString responseText(const QByteArray &body) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder(body);
    if (decoder.hasError()) return QStringLiteral("n/a");
    return text;
}

void logInvalidResponse(const TinyccAPI &api, const QString &endpoint, const QByteArray &body) {
    o11y::logEvent(
        api.category, QStringLiteral("Invalid Response"),
        QVariantMap{{QStringLiteral("endpoint"), endpoint}, {QStringLiteral("response"), responseText(body)}});
}

std::optional<TinyccError> errorWithMessage(const QByteArray &body) {
    try {
        TinyccError error = TinyccError::fromJson(tinycc_detail::parseReply(body));
        if (error.error().message.isEmpty()) return std::nullopt;
        return error;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

}  // namespace

QJsonValue convertFromSnakeCase(const QJsonValue &value) { return convertKeys(value, camelFromSnake); }
QJsonValue convertToSnakeCase(const QJsonValue &value) { return convertKeys(value, snakeFromCamel); }

QString tinyccEncodedComponent(const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

namespace tinycc_detail {

QCoro::Task<platform::HttpResponse> send(TinyccAPI api, QString endpoint, QString user, std::optional<QString> key,
                                         QByteArray method, std::optional<QJsonValue> body, qint64 maxResponseBytes) {
    platform::HttpRequest request;
    request.maxResponseBytes = maxResponseBytes;
    request.method = method;
    request.url = QUrl::fromEncoded(api.baseAddress.toEncoded() + endpoint.toUtf8(), QUrl::StrictMode);
    request.timeout = std::chrono::seconds(60);
    request.setHeader("X-Tinycc-User", user.toUtf8());
    if (key) request.setHeader("X-Tinycc-Key", key->toUtf8());
    if (body) {
        const QJsonValue wire = convertToSnakeCase(*body);
        request.body = wire.isArray() ? QJsonDocument(wire.toArray()).toJson(QJsonDocument::Compact)
                                      : QJsonDocument(wire.toObject()).toJson(QJsonDocument::Compact);
        request.setHeader("Content-Type", "application/json");
    }
    if (!request.url.isValid()) {
        // Callers encode their parts; an address that still does not parse
        // is a programming error, reported rather than sent somewhere else.
        const auto error = std::make_exception_ptr(GenericError());
        o11y::logError(error);
        std::rethrow_exception(error);
    }
    platform::HttpClient &http = api.http ? *api.http : platform::NetworkHttpClient::shared();
    co_return co_await http.send(std::move(request));
}

QJsonValue parseReply(const QByteArray &body) { return convertFromSnakeCase(json::parse(body)); }

void throwIfErrorObject(const QJsonValue &reply) {
    const QJsonValue error = reply.toObject().value(QStringLiteral("error"));
    if (!error.isObject()) return;
    TinyccError::Body body;
    try {
        body = TinyccError::Body::fromJson(error);
    } catch (const std::exception &) {
        return;  // not the APIs' error object
    }
    if (body.code == 0) return;
    if (body.message.isEmpty()) throw GenericError();
    throw TinyccError(body);
}

void fail(const TinyccAPI &api, const QString &endpoint, const platform::HttpResponse &response,
          std::exception_ptr decodingError) {
    if (auto error = errorWithMessage(response.body)) throw *error;
    if (!response.isSuccess() || !decodingError) {
        logInvalidResponse(api, endpoint, response.body);
        throw TinyccStatusError(response.status);
    }
    o11y::logError(decodingError);
    logInvalidResponse(api, endpoint, response.body);
    std::rethrow_exception(decodingError);
}

}  // namespace tinycc_detail

QCoro::Task<std::optional<QString>> readTinyccAPIKey(platform::Keychain &keychain, QString service, QString user) {
    try {
        co_return co_await keychain.get(service, user);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<> storeTinyccAPIKey(platform::Keychain &keychain, QString service, QString user, QString apiKey) {
    co_await keychain.set(service, user, apiKey);
}

QCoro::Task<> removeTinyccAPIKey(platform::Keychain &keychain, QString service, QString user) {
    co_await keychain.remove(service, user);
}

}  // namespace tessa

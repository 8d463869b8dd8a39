#include "TessalineKit/services/bitly/bitly_request.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/service_address.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>

namespace tessa {

QUrl bitlyBaseAddress() { return serviceAddress("BITLY", "https://api-ssl.bitly.com/v4/"); }

BitlyError BitlyError::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return BitlyError(r.required<QString>(QStringLiteral("message")),
                      r.required<QString>(QStringLiteral("description")));
}

QString BitlyHTTPStatusError::errorDescription() const { return QStringLiteral("bitly.error.http-status"); }

QString BitlyHTTPStatusError::localizedDescription() const {
    return localizedFormat(errorDescription(), {QString::number(status_)});
}

QString bitlyTimestamp(const QDateTime &date) {
    return date.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+0000");
}

QString bitlyLoggableText(const QByteArray &body) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError()) return QStringLiteral("n/a");
    static const QString names = QStringLiteral("access_token|refresh_token|client_secret|token|code|password");
    // "name": "value" in JSON, name=value in forms.
    static const QRegularExpression jsonMember(QStringLiteral(R"re(("(?:%1)"\s*:\s*)"(?:[^"\\]|\\.)*")re").arg(names));
    static const QRegularExpression formPair(QStringLiteral(R"((^|[&?])(%1)=[^&]*)").arg(names));
    text.replace(jsonMember, QStringLiteral(R"(\1"<redacted>")"));
    text.replace(formPair, QStringLiteral(R"(\1\2=<redacted>)"));
    return text;
}

namespace bitly_detail {

QCoro::Task<Answer> send(QString endpoint, std::optional<QString> token, QByteArray method,
                         std::optional<QByteArray> body, platform::HttpClient *client) {
    if (!token) throw GenericError();
    platform::HttpRequest request;
    request.method = method;
    // The endpoint's own encoding (query included) goes out unchanged.
    request.url = QUrl::fromEncoded(bitlyBaseAddress().toEncoded() + endpoint.toUtf8());
    request.setHeader("Authorization", "Bearer " + token->toUtf8());
    if (body) {
        request.body = *body;
        request.setHeader("Content-Type", "application/json");
    }
    platform::HttpClient &http = client ? *client : platform::NetworkHttpClient::shared();
    const platform::HttpResponse response = co_await http.send(std::move(request));
    co_return Answer{response.status, response.body};
}

void throwFailure(const QString &endpoint, const Answer &answer, std::exception_ptr decodingError) {
    try {
        throw BitlyError::fromJson(json::parse(answer.body));
    } catch (const json::JsonError &) {
        // Not Bitly's error body.
    }
    const bool success = answer.status >= 200 && answer.status < 300;
    std::exception_ptr error = success && decodingError ? decodingError
                                                        : std::make_exception_ptr(BitlyHTTPStatusError(answer.status));
    o11y::logError(error);
    o11y::logEvent(QStringLiteral("bitly-api"), QStringLiteral("Invalid Response"),
                   QVariantMap{{QStringLiteral("endpoint"), endpoint},
                               {QStringLiteral("response"), bitlyLoggableText(answer.body)}});
    std::rethrow_exception(error);
}

}  // namespace bitly_detail

}  // namespace tessa

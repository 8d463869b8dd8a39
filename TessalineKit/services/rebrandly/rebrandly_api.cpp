#include "TessalineKit/services/rebrandly/rebrandly_api.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/service_address.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace tessa {

namespace {

const QString apiCategory = QStringLiteral("rebrandly-api");
const QString redacted = QStringLiteral("<redacted>");

std::optional<QString> textMember(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    if (value.isString()) return value.toString();
    return std::nullopt;
}

QByteArray encodeBody(const RebrandlyBody &body) {
    if (const auto *value = std::get_if<QJsonValue>(&body)) {
        if (value->isArray()) return QJsonDocument(value->toArray()).toJson(QJsonDocument::Compact);
        return QJsonDocument(value->toObject()).toJson(QJsonDocument::Compact);
    }
    if (const auto *form = std::get_if<RebrandlyForm>(&body)) return encodeRebrandlyForm(*form);
    return {};
}

std::optional<QString> utf8Text(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The "Invalid Response" event. Token calls carry the client secret, codes
// and tokens both ways, so their bodies are never logged.
void logInvalidResponse(const RebrandlyCall &call, const platform::HttpResponse &response) {
    QVariantMap data;
    data.insert(QStringLiteral("endpoint"), rebrandlyBaseAddress(call.endpoint).toString());
    data.insert(QStringLiteral("resource"), call.resource);
    data.insert(QStringLiteral("method"), QString::fromLatin1(call.method));
    data.insert(QStringLiteral("status"), response.status);
    if (call.endpoint == RebrandlyEndpoint::oauth) {
        data.insert(QStringLiteral("body"), redacted);
        data.insert(QStringLiteral("response"), redacted);
    } else {
        if (!std::holds_alternative<std::monostate>(call.body))
            data.insert(QStringLiteral("body"), QString::fromUtf8(encodeBody(call.body)));
        else
            data.insert(QStringLiteral("body"), QVariant());
        if (const auto text = utf8Text(response.body)) data.insert(QStringLiteral("response"), *text);
    }
    o11y::logEvent(apiCategory, QStringLiteral("Invalid Response"), data);
}

}  // namespace

QUrl rebrandlyBaseAddress(RebrandlyEndpoint endpoint) {
    switch (endpoint) {
    case RebrandlyEndpoint::api: return serviceAddress("REBRANDLY", "https://api.rebrandly.com/v1");
    case RebrandlyEndpoint::oauth: return serviceAddress("REBRANDLY_OAUTH", "https://oauth.rebrandly.com/connect");
    }
    return {};
}

QByteArray rebrandlyContentType(RebrandlyEndpoint endpoint) {
    return endpoint == RebrandlyEndpoint::api ? QByteArrayLiteral("application/json")
                                              : QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8");
}

QString RebrandlyError::errorDescription() const {
    if (message_) return *message_;
    if (error_) return *error_;
    return GenericError().errorDescription();
}

std::optional<RebrandlyError> RebrandlyError::fromBody(const QByteArray &body) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    auto error = textMember(object, QStringLiteral("error"));
    auto message = textMember(object, QStringLiteral("message"));
    if (!error && !message) return std::nullopt;
    return RebrandlyError(std::move(error), std::move(message));
}

QString RebrandlyStatusError::errorDescription() const { return QStringLiteral("rebrandly.error.status"); }

QString RebrandlyStatusError::localizedDescription() const {
    return localizedFormat(errorDescription(), {QString::number(status_)});
}

QDateTime decodeISO8601Date(const QJsonValue &value) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d+)(Z|([+-])(\d{2}):(\d{2}))$)"));
    if (!value.isString()) throw json::JsonError(QStringLiteral("expected a date text"));
    const auto match = pattern.match(value.toString());
    if (!match.hasMatch()) throw json::JsonError(QStringLiteral("Invalid date"));
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QString fraction = (match.captured(7) + QStringLiteral("00")).left(3);
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), fraction.toInt());
    if (!date.isValid() || !time.isValid()) throw json::JsonError(QStringLiteral("Invalid date"));
    int offset = 0;
    if (match.captured(8) != QLatin1String("Z")) {
        const int hours = match.captured(10).toInt();
        const int minutes = match.captured(11).toInt();
        if (hours > 23 || minutes > 59) throw json::JsonError(QStringLiteral("Invalid date"));
        offset = (hours * 3600 + minutes * 60) * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

QByteArray encodeRebrandlyForm(const RebrandlyForm &form) {
    // Absent values are left out.
    QList<std::pair<QString, QString>> pairs;
    for (const auto &pair : form)
        if (pair.second) pairs.append({pair.first, *pair.second});
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QByteArrayList parts;
    for (const auto &pair : pairs)
        parts.append(QUrl::toPercentEncoding(pair.first) + '=' + QUrl::toPercentEncoding(pair.second));
    return parts.join('&');
}

namespace detail {

QCoro::Task<platform::HttpResponse> sendRebrandlyCall(platform::HttpClient &http, RebrandlyCall call,
                                                      std::optional<QString> token) {
    platform::HttpRequest request;
    request.method = call.method;
    request.url = QUrl::fromEncoded(rebrandlyBaseAddress(call.endpoint).toEncoded() + '/' + call.resource.toUtf8());
    if (token) request.setHeader("Authorization", "Bearer " + token->toUtf8());
    request.setHeader("Accept", "application/json");
    request.setHeader("Content-Type", rebrandlyContentType(call.endpoint));
    request.body = encodeBody(call.body);
    platform::HttpResponse response = co_await http.send(std::move(request));
    if (response.isSuccess()) co_return response;
    if (auto error = RebrandlyError::fromBody(response.body)) throw *error;
    logInvalidResponse(call, response);
    throw RebrandlyStatusError(response.status);
}

void failUndecodable(const RebrandlyCall &call, const platform::HttpResponse &response,
                     std::exception_ptr decodeError) {
    if (auto error = RebrandlyError::fromBody(response.body)) throw *error;
    o11y::logError(decodeError);
    logInvalidResponse(call, response);
    std::rethrow_exception(decodeError);
}

}  // namespace detail

}  // namespace tessa

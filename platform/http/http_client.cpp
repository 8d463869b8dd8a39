#include "platform/http/http_client.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace tessa::platform {
namespace {

std::optional<QByteArray> findHeader(const HttpHeaders &headers, const QByteArray &name) {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
}

HttpTransportError::Kind kindOf(QNetworkReply::NetworkError error) {
    using E = QNetworkReply::NetworkError;
    using K = HttpTransportError::Kind;
    switch (error) {
    case E::ConnectionRefusedError:
    case E::RemoteHostClosedError: return K::ConnectionRefused;
    case E::HostNotFoundError: return K::HostNotFound;
    case E::TimeoutError:
    case E::OperationCanceledError:  // our transfer timeout aborts the reply
        return K::TimedOut;
    case E::NetworkSessionFailedError:
    case E::TemporaryNetworkFailureError:
    case E::UnknownNetworkError: return K::NotConnected;
    case E::SslHandshakeFailedError:
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError: return K::SecureConnectionFailed;
    case E::ProtocolUnknownError:
    case E::ProtocolInvalidOperationError: return K::InvalidRequest;
    default: return K::Other;
    }
}

}  // namespace

std::optional<QByteArray> HttpRequest::header(const QByteArray &name) const { return findHeader(headers, name); }

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value) {
    headers.removeIf([&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

std::optional<QByteArray> HttpResponse::header(const QByteArray &name) const { return findHeader(headers, name); }

bool HttpTransportError::isOfflineOrTimeout() const {
    return kind_ == Kind::TimedOut || kind_ == Kind::NotConnected || kind_ == Kind::HostNotFound ||
           kind_ == Kind::ConnectionRefused;
}

NetworkHttpClient::NetworkHttpClient(QNetworkAccessManager *manager) : manager_(manager) {}

NetworkHttpClient &NetworkHttpClient::shared() {
    static NetworkHttpClient client;
    return client;
}

QCoro::Task<HttpResponse> NetworkHttpClient::send(HttpRequest request) {
    // Only web addresses; other schemes would reach other Qt backends.
    const QString scheme = request.url.scheme();
    if (!request.url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        request.url.host().isEmpty())
        throw HttpTransportError(HttpTransportError::Kind::InvalidRequest,
                                 QStringLiteral("Not a valid address: %1").arg(request.url.toString()));
    QNetworkAccessManager *manager = manager_;
    if (!manager) {
        thread_local QNetworkAccessManager perThread;
        manager = &perThread;
    }

    QNetworkRequest networkRequest(request.url);
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    for (const auto &[name, value] : request.headers) networkRequest.setRawHeader(name, value);

    QNetworkReply *raw = nullptr;
    if (request.body.isEmpty() && request.method != "POST" && request.method != "PUT" && request.method != "PATCH") {
        raw = manager->sendCustomRequest(networkRequest, request.method);
    } else {
        raw = manager->sendCustomRequest(networkRequest, request.method, request.body);
    }
    // Deleted later: this coroutine resumes inside the reply's finished(),
    // where Qt forbids deleting it.
    struct DeleteLater {
        void operator()(QNetworkReply *r) const { r->deleteLater(); }
    };
    std::unique_ptr<QNetworkReply, DeleteLater> reply(raw);
    co_await qCoro(reply.get()).waitForFinished();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError ||
                          reply->error() == QNetworkReply::TimeoutError;
    if (!status.isValid() || timedOut) {
        // No HTTP answer at all: the connection failed.
        const auto error = reply->error();
        QString message = reply->errorString();
        if (error == QNetworkReply::OperationCanceledError)
            message = QStringLiteral("The request to %1 timed out.").arg(request.url.host());
        throw HttpTransportError(kindOf(error), message);
    }
    HttpResponse response;
    response.status = status.toInt();
    response.body = reply->readAll();
    response.url = reply->url();
    for (const auto &pair : reply->rawHeaderPairs()) response.headers.append(pair);
    co_return response;
}

}  // namespace tessa::platform

#include "platform/openapi/http_client_transport.h"

namespace tessa::platform::openapi {
namespace {
QCoro::Task<Exchange> sendOver(HttpClient *client, HttpRequest request) {
    const HttpResponse response = co_await client->send(std::move(request));
    Exchange exchange;
    exchange.response.status = response.status;
    exchange.response.headerFields = response.headers;
    // No content reads as no body.
    if (!response.body.isEmpty()) exchange.body = makeBody(response.body);
    co_return exchange;
}
}  // namespace

HttpClientTransport::HttpClientTransport(HttpClient *client)
    : client_(client ? client : &NetworkHttpClient::shared()) {}

QUrl HttpClientTransport::targetUrl(const QUrl &baseURL, const QByteArray &path) {
    QByteArray base = baseURL.toEncoded();
    while (base.endsWith('/')) base.chop(1);
    return QUrl::fromEncoded(base + path, QUrl::StrictMode);
}

QCoro::Task<Exchange> HttpClientTransport::send(Request request, Body body, QUrl baseURL, QString) {
    HttpRequest http;
    http.method = request.method;
    http.url = targetUrl(baseURL, request.path);
    http.headers = request.headerFields;
    if (request.maxResponseBytes) http.maxResponseBytes = *request.maxResponseBytes;
    if (body) http.body = *body;
    return sendOver(client_, std::move(http));
}

}  // namespace tessa::platform::openapi

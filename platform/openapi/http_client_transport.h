#pragma once

#include "platform/http/http_client.h"
#include "platform/openapi/universal_client.h"

namespace tessa::platform::openapi {

// Sends over the platform HTTP layer. The target is the base address's
// encoded text followed by the request's encoded path and query, kept byte
// for byte. Throws HttpTransportError when there is no answer.
class HttpClientTransport : public ClientTransport {
public:
    // `client` must outlive the transport; by default the process's shared one.
    explicit HttpClientTransport(HttpClient *client = nullptr);
    QCoro::Task<Exchange> send(Request request, Body body, QUrl baseURL, QString operationID) override;

    // The full address a request is sent to.
    static QUrl targetUrl(const QUrl &baseURL, const QByteArray &path);

private:
    HttpClient *client_;
};

}  // namespace tessa::platform::openapi

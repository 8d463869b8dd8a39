#pragma once

#include "platform/openapi/client_error.h"
#include "platform/openapi/date_transcoder.h"
#include "platform/openapi/http_types.h"
#include "platform/openapi/output.h"

#include <QList>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <utility>

namespace tessa::platform::openapi {

// A response head and its body, as they travel back to the caller.
struct Exchange {
    Response response;
    Body body;
};

// Hands a request on to the next middleware, or to the transport after the last one.
using Next = std::function<QCoro::Task<Exchange>(Request request, Body body, QUrl baseURL)>;

// Sends a request to the base address with the request's path and query
// appended, and returns whatever the server answered.
class ClientTransport {
public:
    virtual ~ClientTransport() = default;
    virtual QCoro::Task<Exchange> send(Request request, Body body, QUrl baseURL, QString operationID) = 0;
};

// Sees every request on its way out and every response on its way back; may
// change either, or throw. Middlewares run in list order on the way out and
// in reverse order on the way back. They may be used by concurrent calls.
// A coroutine implementation must not capture: take everything as parameters.
class ClientMiddleware {
public:
    virtual ~ClientMiddleware() = default;
    virtual QCoro::Task<Exchange> intercept(Request request, Body body, QUrl baseURL, QString operationID,
                                            Next next) = 0;
    // The name a failure of this middleware is reported under; by default the
    // class's name.
    virtual QString typeName() const;
};

struct Configuration {
    std::shared_ptr<const DateTranscoder> dateTranscoder = Iso8601FractionalDateTranscoder::shared();
};

// Server address, converter (the date transcoder), transport and the ordered
// middlewares. Cheap to copy; never changes after construction.
class UniversalClient {
public:
    UniversalClient(QUrl serverURL, Configuration configuration, std::shared_ptr<ClientTransport> transport,
                    QList<std::shared_ptr<ClientMiddleware>> middlewares = {});

    const QUrl &serverURL() const { return serverURL_; }
    const DateTranscoder &dates() const { return *configuration_.dateTranscoder; }

    // Runs the request through the middlewares and the transport. Failures
    // come out as ClientError.
    QCoro::Task<Exchange> exchange(QString operationID, QString operationInput, Request request, Body body) const;

    ClientError makeError(QString operationID, QString operationInput, std::optional<Request> request, Body requestBody,
                          std::optional<Response> response, Body responseBody, std::exception_ptr error) const;

private:
    QUrl serverURL_;
    Configuration configuration_;
    std::shared_ptr<ClientTransport> transport_;
    std::shared_ptr<const QList<std::shared_ptr<ClientMiddleware>>> middlewares_;
};

// One call: builds the request with `build` (returning the request head and
// body), sends it, and reads the answer into OutputT. Every failure reaches
// the caller as ClientError. The client is taken by value so the call does
// not depend on the caller keeping it.
template <typename OutputT, typename Build>
QCoro::Task<OutputT> send(UniversalClient client, QString operationID, QString operationInput, Build build) {
    std::pair<Request, Body> built;
    try {
        built = build(client.dates());
    } catch (...) {
        throw client.makeError(operationID, operationInput, std::nullopt, nullptr, std::nullopt, nullptr,
                               std::current_exception());
    }
    const Exchange answer = co_await client.exchange(operationID, operationInput, built.first, built.second);
    try {
        co_return readResponse<OutputT>(answer.response, answer.body, client.dates());
    } catch (...) {
        throw client.makeError(operationID, operationInput, built.first, built.second, answer.response, answer.body,
                               std::current_exception());
    }
}

}  // namespace tessa::platform::openapi

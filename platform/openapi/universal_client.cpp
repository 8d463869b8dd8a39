#include "platform/openapi/universal_client.h"

#include "platform/openapi/runtime_error.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace tessa::platform::openapi {
namespace {

using Middlewares = QList<std::shared_ptr<ClientMiddleware>>;

// Where in the chain a call failed, with the request as it was there.
struct ChainFailure {
    QString cause;
    std::exception_ptr underlying;
    Request request;
    Body body;
    QUrl baseURL;
};

QCoro::Task<Exchange> runChain(std::shared_ptr<const Middlewares> middlewares, qsizetype index,
                               std::shared_ptr<ClientTransport> transport, Request request, Body body, QUrl baseURL,
                               QString operationID) {
    if (index == middlewares->size()) {
        try {
            co_return co_await transport->send(request, body, baseURL, operationID);
        } catch (...) {
            throw ChainFailure{QStringLiteral("Transport threw an error."), std::current_exception(), request, body,
                               baseURL};
        }
    }
    const std::shared_ptr<ClientMiddleware> middleware = middlewares->at(index);
    Next next = [middlewares, index, transport, operationID](Request r, Body b, QUrl u) {
        return runChain(middlewares, index + 1, transport, std::move(r), std::move(b), std::move(u), operationID);
    };
    try {
        co_return co_await middleware->intercept(request, body, baseURL, operationID, std::move(next));
    } catch (const ChainFailure &) {
        throw;  // failed further down; keep that cause
    } catch (...) {
        throw ChainFailure{QStringLiteral("Middleware of type '%1' threw an error.").arg(middleware->typeName()),
                           std::current_exception(), request, body, baseURL};
    }
}

}  // namespace

QString ClientMiddleware::typeName() const {
    const char *mangled = typeid(*this).name();
    int status = 0;
    char *name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString text = QString::fromUtf8(status == 0 && name ? name : mangled);
    std::free(name);
    return text;
}

UniversalClient::UniversalClient(QUrl serverURL, Configuration configuration,
                                 std::shared_ptr<ClientTransport> transport,
                                 QList<std::shared_ptr<ClientMiddleware>> middlewares)
    : serverURL_(std::move(serverURL)),
      configuration_(std::move(configuration)),
      transport_(std::move(transport)),
      middlewares_(std::make_shared<const Middlewares>(std::move(middlewares))) {
    if (!configuration_.dateTranscoder) configuration_.dateTranscoder = Iso8601FractionalDateTranscoder::shared();
}

QCoro::Task<Exchange> UniversalClient::exchange(QString operationID, QString operationInput, Request request,
                                                Body body) const {
    // Copies: the caller's client may be gone when this resumes.
    const UniversalClient self = *this;
    try {
        co_return co_await runChain(self.middlewares_, 0, self.transport_, request, body, self.serverURL_, operationID);
    } catch (const ChainFailure &failure) {
        ClientError::Context context{operationID,     operationInput, failure.request, failure.body,
                                     failure.baseURL, std::nullopt,   nullptr};
        throw ClientError(std::move(context), failure.cause, failure.underlying);
    }
}

ClientError UniversalClient::makeError(QString operationID, QString operationInput, std::optional<Request> request,
                                       Body requestBody, std::optional<Response> response, Body responseBody,
                                       std::exception_ptr error) const {
    QString cause = QStringLiteral("Unknown");
    try {
        std::rethrow_exception(error);
    } catch (const ClientError &already) {
        return already;
    } catch (const RuntimeError &runtime) {
        cause = runtime.message();
    } catch (...) {
    }
    ClientError::Context context{
        std::move(operationID), std::move(operationInput), std::move(request), std::move(requestBody), serverURL_,
        std::move(response),    std::move(responseBody)};
    return ClientError(std::move(context), cause, error);
}

}  // namespace tessa::platform::openapi

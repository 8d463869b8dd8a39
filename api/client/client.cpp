#include "api/client/client.h"

namespace tessa::api {

Client::Client(QUrl serverURL, platform::openapi::Configuration configuration,
               std::shared_ptr<platform::openapi::ClientTransport> transport,
               QList<std::shared_ptr<platform::openapi::ClientMiddleware>> middlewares)
    : client_(std::move(serverURL), std::move(configuration), std::move(transport), std::move(middlewares)) {}

}  // namespace tessa::api

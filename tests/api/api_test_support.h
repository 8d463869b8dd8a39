#pragma once

#include "api/client/client.h"
#include "fakes/fake_link_service.h"
#include "platform/openapi/http_client_transport.h"

#include <QString>

#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace tessa::test {

// What a call came back with, whatever the operation.
struct Outcome {
    QString caseName;
    int undocumentedStatus = 0;
    std::optional<api::schemas::ErrorResponseDTO> error;
};

template <typename OutputT> Outcome outcomeOf(const OutputT &output) {
    Outcome out;
    out.caseName = output.caseName();
    std::visit(
        [&](const auto &c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, platform::openapi::Undocumented>) {
                out.undocumentedStatus = c.statusCode;
            } else if constexpr (C::hasBody) {
                if constexpr (std::is_same_v<std::decay_t<decltype(c.body.json)>, api::schemas::ErrorResponseDTO>)
                    out.error = c.body.json;
            }
        },
        output.value());
    return out;
}

inline api::Client clientFor(const QUrl &server,
                             QList<std::shared_ptr<platform::openapi::ClientMiddleware>> middlewares = {}) {
    return api::Client(server, {}, std::make_shared<platform::openapi::HttpClientTransport>(), std::move(middlewares));
}

}  // namespace tessa::test

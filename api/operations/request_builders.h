#pragma once

#include "api/operations/operation_support.h"

#include <utility>

namespace tessa::api::operations::detail {

using Built = std::pair<openapi::Request, openapi::Body>;

// Method, rendered path and Accept; no body.
inline Built head(const QByteArray &method, const QByteArray &pathTemplate, const QStringList &parameters,
                  const AcceptHeaders &headers) {
    openapi::Request request;
    request.method = method;
    request.path = openapi::renderPath(pathTemplate, parameters);
    openapi::setAcceptHeader(request, headers.accept);
    return {request, nullptr};
}

// The same with a JSON body (after Accept).
template <typename Schema>
Built withJsonBody(const QByteArray &method, const QByteArray &pathTemplate, const QStringList &parameters,
                   const AcceptHeaders &headers, const Schema &body, const openapi::DateTranscoder &dates) {
    Built built = head(method, pathTemplate, parameters, headers);
    built.second = openapi::setJsonBody(built.first, body.toJson(dates));
    return built;
}

}  // namespace tessa::api::operations::detail

#pragma once

#include "api/operations/operation_support.h"
#include "api/schemas/domain_schemas.h"

namespace tessa::api::operations {

namespace getTags {
inline const QString id = QStringLiteral("getTags");
struct Input {
    using Headers = AcceptHeaders;
    Headers headers;
    bool operator==(const Input &) const = default;
};
using Ok = openapi::JsonResponse<QList<schemas::TagDTO>, 200>;
using Unauthorized = operations::Unauthorized;
struct Output : openapi::Output<Ok, Unauthorized> {
    using openapi::Output<Ok, Unauthorized>::Output;
    const Ok &ok() const { return as<Ok>(); }
    const Unauthorized &unauthorized() const { return as<Unauthorized>(); }
};
}  // namespace getTags

namespace removeTag {
inline const QString id = QStringLiteral("removeTag");
struct Input {
    using Path = IdPath;
    using Headers = AcceptHeaders;
    Path path;
    Headers headers;
    bool operator==(const Input &) const = default;
};
using Ok = openapi::EmptyResponse<200>;
using Unauthorized = operations::Unauthorized;
using NotFound = operations::NotFound;
struct Output : openapi::Output<Ok, Unauthorized, NotFound> {
    using openapi::Output<Ok, Unauthorized, NotFound>::Output;
    const Ok &ok() const { return as<Ok>(); }
    const Unauthorized &unauthorized() const { return as<Unauthorized>(); }
    const NotFound &notFound() const { return as<NotFound>(); }
};
}  // namespace removeTag

}  // namespace tessa::api::operations

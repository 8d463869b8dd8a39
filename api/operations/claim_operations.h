#pragma once

#include "api/operations/operation_support.h"
#include "api/schemas/claim_schemas.h"

namespace tessa::api::operations::claimLegacyLinks {

inline const QString id = QStringLiteral("claimLegacyLinks");
struct Input {
    using Headers = AcceptHeaders;
    struct Body {
        schemas::ClaimLinksDTO json;
        bool operator==(const Body &) const = default;
    };
    Headers headers;
    Body body;
    bool operator==(const Input &) const = default;
};
using Created = openapi::EmptyResponse<201>;
using BadRequest = operations::BadRequest;
using Unauthorized = operations::Unauthorized;
struct Output : openapi::Output<Created, BadRequest, Unauthorized> {
    using openapi::Output<Created, BadRequest, Unauthorized>::Output;
    const Created &created() const { return as<Created>(); }
    const BadRequest &badRequest() const { return as<BadRequest>(); }
    const Unauthorized &unauthorized() const { return as<Unauthorized>(); }
};

}  // namespace tessa::api::operations::claimLegacyLinks

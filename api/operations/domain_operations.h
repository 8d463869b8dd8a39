#pragma once

#include "api/operations/operation_support.h"
#include "api/schemas/domain_schemas.h"

namespace tessa::api::operations {

namespace getDomains {
inline const QString id = QStringLiteral("getDomains");
struct Input {
    using Headers = AcceptHeaders;
    Headers headers;
    bool operator==(const Input &) const = default;
};
using Ok = openapi::JsonResponse<schemas::DomainListDTO, 200>;
using Unauthorized = operations::Unauthorized;
struct Output : openapi::Output<Ok, Unauthorized> {
    using openapi::Output<Ok, Unauthorized>::Output;
    const Ok &ok() const { return as<Ok>(); }
    const Unauthorized &unauthorized() const { return as<Unauthorized>(); }
};
}  // namespace getDomains

namespace createDomain {
inline const QString id = QStringLiteral("createDomain");
struct Input {
    using Headers = AcceptHeaders;
    struct Body {
        schemas::CreateDomainDTO json;
        bool operator==(const Body &) const = default;
    };
    Headers headers;
    Body body;
    bool operator==(const Input &) const = default;
};
using Created = openapi::JsonResponse<schemas::DomainResponseDTO, 201>;
using BadRequest = operations::BadRequest;
using Unauthorized = operations::Unauthorized;
using Conflict = operations::Conflict;
struct Output : openapi::Output<Created, BadRequest, Unauthorized, Conflict> {
    using openapi::Output<Created, BadRequest, Unauthorized, Conflict>::Output;
    const Created &created() const { return as<Created>(); }
    const BadRequest &badRequest() const { return as<BadRequest>(); }
    const Unauthorized &unauthorized() const { return as<Unauthorized>(); }
    const Conflict &conflict() const { return as<Conflict>(); }
};
}  // namespace createDomain

namespace getDomain {
inline const QString id = QStringLiteral("getDomain");
struct Input {
    using Path = IdPath;
    using Headers = AcceptHeaders;
    Path path;
    Headers headers;
    bool operator==(const Input &) const = default;
};
using Ok = openapi::JsonResponse<schemas::DomainResponseDTO, 200>;
using BadRequest = operations::BadRequest;
using Unauthorized = operations::Unauthorized;
using NotFound = operations::NotFound;
struct Output : openapi::Output<Ok, BadRequest, Unauthorized, NotFound> {
    using openapi::Output<Ok, BadRequest, Unauthorized, NotFound>::Output;
    const Ok &ok() const { return as<Ok>(); }
    const BadRequest &badRequest() const { return as<BadRequest>(); }
    const Unauthorized &unauthorized() const { return as<Unauthorized>(); }
    const NotFound &notFound() const { return as<NotFound>(); }
};
}  // namespace getDomain

namespace updateDomain {
inline const QString id = QStringLiteral("updateDomain");
struct Input {
    using Path = IdPath;
    using Headers = AcceptHeaders;
    struct Body {
        schemas::UpdateDomainDTO json;
        bool operator==(const Body &) const = default;
    };
    Path path;
    Headers headers;
    Body body;
    bool operator==(const Input &) const = default;
};
using Ok = openapi::JsonResponse<schemas::DomainDTO, 200>;
using BadRequest = operations::BadRequest;
using Unauthorized = operations::Unauthorized;
using NotFound = operations::NotFound;
struct Output : openapi::Output<Ok, BadRequest, Unauthorized, NotFound> {
    using openapi::Output<Ok, BadRequest, Unauthorized, NotFound>::Output;
    const Ok &ok() const { return as<Ok>(); }
    const BadRequest &badRequest() const { return as<BadRequest>(); }
    const Unauthorized &unauthorized() const { return as<Unauthorized>(); }
    const NotFound &notFound() const { return as<NotFound>(); }
};
}  // namespace updateDomain

namespace deleteDomain {
inline const QString id = QStringLiteral("deleteDomain");
struct Input {
    using Path = IdPath;
    using Headers = AcceptHeaders;
    Path path;
    Headers headers;
    bool operator==(const Input &) const = default;
};
using Ok = openapi::EmptyResponse<200>;
using BadRequest = operations::BadRequest;
using Unauthorized = operations::Unauthorized;
using NotFound = operations::NotFound;
struct Output : openapi::Output<Ok, BadRequest, Unauthorized, NotFound> {
    using openapi::Output<Ok, BadRequest, Unauthorized, NotFound>::Output;
    const Ok &ok() const { return as<Ok>(); }
    const BadRequest &badRequest() const { return as<BadRequest>(); }
    const Unauthorized &unauthorized() const { return as<Unauthorized>(); }
    const NotFound &notFound() const { return as<NotFound>(); }
};
}  // namespace deleteDomain

}  // namespace tessa::api::operations

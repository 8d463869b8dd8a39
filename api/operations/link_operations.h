#pragma once

#include "api/operations/operation_support.h"
#include "api/schemas/link_schemas.h"

#include <optional>

namespace tessa::api::operations {

namespace getLinkHistory {
inline const QString id = QStringLiteral("getLinkHistory");
struct Input {
    struct Query {
        std::optional<QString> query;     // search text
        std::optional<QStringList> tags;  // tag names
        bool operator==(const Query &) const = default;
    };
    using Headers = AcceptHeaders;
    Query query;
    Headers headers;
    bool operator==(const Input &) const = default;
};
using Ok = openapi::JsonResponse<schemas::LinkHistoryDTO, 200>;
using Unauthorized = operations::Unauthorized;
struct Output : openapi::Output<Ok, Unauthorized> {
    using openapi::Output<Ok, Unauthorized>::Output;
    const Ok &ok() const { return as<Ok>(); }
    const Unauthorized &unauthorized() const { return as<Unauthorized>(); }
};
}  // namespace getLinkHistory

namespace createLink {
inline const QString id = QStringLiteral("createLink");
struct Input {
    using Headers = AcceptHeaders;
    struct Body {
        schemas::CreateLinkDTO json;
        bool operator==(const Body &) const = default;
    };
    Headers headers;
    Body body;
    bool operator==(const Input &) const = default;
};
using Created = openapi::JsonResponse<schemas::LinkDTO, 201>;
using BadRequest = operations::BadRequest;
using Unauthorized = operations::Unauthorized;
using NotFound = operations::NotFound;
struct Output : openapi::Output<Created, BadRequest, Unauthorized, NotFound> {
    using openapi::Output<Created, BadRequest, Unauthorized, NotFound>::Output;
    const Created &created() const { return as<Created>(); }
    const BadRequest &badRequest() const { return as<BadRequest>(); }
    const Unauthorized &unauthorized() const { return as<Unauthorized>(); }
    const NotFound &notFound() const { return as<NotFound>(); }
};
}  // namespace createLink

namespace updateLink {
inline const QString id = QStringLiteral("updateLink");
struct Input {
    using Path = IdPath;
    using Headers = AcceptHeaders;
    struct Body {
        schemas::EditLinkDTO json;
        bool operator==(const Body &) const = default;
    };
    Path path;
    Headers headers;
    Body body;
    bool operator==(const Input &) const = default;
};
using Ok = openapi::JsonResponse<schemas::LinkDTO, 200>;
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
}  // namespace updateLink

namespace deleteLink {
inline const QString id = QStringLiteral("deleteLink");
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
}  // namespace deleteLink

}  // namespace tessa::api::operations

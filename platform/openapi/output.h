#pragma once

#include "platform/openapi/conventions.h"
#include "platform/openapi/date_transcoder.h"
#include "platform/openapi/http_types.h"
#include "platform/openapi/json_coding.h"
#include "platform/openapi/runtime_error.h"

#include <QString>

#include <variant>

namespace tessa::platform::openapi {

// The name of the output case of a documented status.
constexpr const char *caseNameOf(int status) {
    switch (status) {
    case 200: return "ok";
    case 201: return "created";
    case 400: return "badRequest";
    case 401: return "unauthorized";
    case 404: return "notFound";
    case 409: return "conflict";
    default: return "documented";
    }
}

// A documented status with a JSON body: `output.ok().body.json`.
template <typename Schema, int Status> struct JsonResponse {
    static constexpr int statusCode = Status;
    static constexpr const char *caseName = caseNameOf(Status);
    static constexpr bool hasBody = true;
    struct Body {
        Schema json;
        bool operator==(const Body &) const = default;
    };
    Body body;
    bool operator==(const JsonResponse &) const = default;
};

// A documented status without content.
template <int Status> struct EmptyResponse {
    static constexpr int statusCode = Status;
    static constexpr const char *caseName = caseNameOf(Status);
    static constexpr bool hasBody = false;
    bool operator==(const EmptyResponse &) const = default;
};

struct UndocumentedPayload {
    HeaderFields headerFields;
    Body body;  // as received, unread; null when there was none
    // Bodies are equal only when they are the same object.
    bool operator==(const UndocumentedPayload &) const = default;
};

// Any status the operation does not document.
struct Undocumented {
    static constexpr const char *caseName = "undocumented";
    int statusCode = 0;
    UndocumentedPayload payload;
    bool operator==(const Undocumented &) const = default;
};

// An operation's outcome: one of the documented cases, or undocumented.
template <typename... Cases> class Output {
public:
    using Variant = std::variant<Cases..., Undocumented>;

    template <typename Case> Output(Case value) : value_(std::move(value)) {}  // NOLINT: a case is an output

    const Variant &value() const { return value_; }
    template <typename Case> bool is() const { return std::holds_alternative<Case>(value_); }
    bool isUndocumented() const { return is<Undocumented>(); }
    const Undocumented *undocumented() const { return std::get_if<Undocumented>(&value_); }

    // The case, or RuntimeError naming the expected case.
    template <typename Case> const Case &as() const {
        if (const auto *value = std::get_if<Case>(&value_)) return *value;
        throw RuntimeError(QStringLiteral("Unexpected response, expected status code: ") +
                           QLatin1String(Case::caseName) + QStringLiteral(", response: ") + description());
    }

    QString caseName() const {
        return std::visit([](const auto &c) { return QString::fromLatin1(std::decay_t<decltype(c)>::caseName); },
                          value_);
    }
    QString description() const {
        return std::visit(
            [](const auto &c) -> QString {
                using C = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<C, Undocumented>)
                    return QStringLiteral("undocumented(statusCode: %1, body: %2)")
                        .arg(c.statusCode)
                        .arg(c.payload.body ? QStringLiteral("<%1 bytes>").arg(c.payload.body->size())
                                            : QStringLiteral("<nil>"));
                else
                    return QString::fromLatin1(C::caseName) + QStringLiteral("(status %1)").arg(C::statusCode);
            },
            value_);
    }

    bool operator==(const Output &) const = default;

private:
    Variant value_;
};


// The response convention: a documented status with content passes the
// content-type check and is decoded as its schema; a documented status
// without content is its case at once (body and type unread); any other
// status is undocumented. Throws RuntimeError or DecodingError.
template <typename OutputT, typename... Cases>
OutputT readResponseAs(const Response &response, const Body &body, const DateTranscoder &dates) {
    std::optional<OutputT> result;
    const auto attempt = [&](auto tag) {
        using Case = typename decltype(tag)::type;
        if (result || response.status != Case::statusCode) return;
        if constexpr (Case::hasBody) {
            checkJsonContentType(response.headerFields);
            if (!body) throw RuntimeError(QStringLiteral("Missing required response body"));
            using Schema = decltype(Case::Body::json);
            const JsonReader reader(parseJson(*body), &dates);
            result.emplace(Case{{JsonBodyDecoder<Schema>::decode(reader)}});
        } else {
            result.emplace(Case{});
        }
    };
    (attempt(std::type_identity<Cases>{}), ...);
    if (result) return std::move(*result);
    return OutputT(Undocumented{response.status, UndocumentedPayload{response.headerFields, body}});
}

namespace detail {
template <typename OutputT, typename... Cases>
OutputT readResponseInto(const Output<Cases...> *, const Response &response, const Body &body,
                         const DateTranscoder &dates) {
    return readResponseAs<OutputT, Cases...>(response, body, dates);
}
}  // namespace detail

// Reads a response into an operation's output type (derived from Output<...>).
template <typename OutputT>
OutputT readResponse(const Response &response, const Body &body, const DateTranscoder &dates) {
    return detail::readResponseInto<OutputT>(static_cast<const OutputT *>(nullptr), response, body, dates);
}

}  // namespace tessa::platform::openapi

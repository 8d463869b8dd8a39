#pragma once

#include "platform/openapi/http_types.h"

#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace tessa::platform::openapi {

// Any failure of one call: building the request, a middleware, the transport
// or reading the response. Carries what was known at that point. Its text
// never shows credentials: credential headers read "<redacted>" and bodies
// are shown by size only.
class ClientError : public std::exception {
public:
    struct Context {
        QString operationID;
        QString operationInput;  // the input's rendering
        std::optional<Request> request;
        Body requestBody;
        std::optional<QUrl> baseURL;
        std::optional<Response> response;
        Body responseBody;
    };

    ClientError(Context context, QString causeDescription, std::exception_ptr underlyingError);

    const QString &operationID() const { return context_.operationID; }
    const QString &operationInput() const { return context_.operationInput; }
    const std::optional<Request> &request() const { return context_.request; }
    const Body &requestBody() const { return context_.requestBody; }
    const std::optional<QUrl> &baseURL() const { return context_.baseURL; }
    const std::optional<Response> &response() const { return context_.response; }
    const Body &responseBody() const { return context_.responseBody; }
    const QString &causeDescription() const { return cause_; }
    std::exception_ptr underlyingError() const { return underlying_; }
    QString underlyingErrorDescription() const;

    // Also the localised description.
    const QString &description() const { return text_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    Context context_;
    QString cause_;
    std::exception_ptr underlying_;
    QString text_;
    QByteArray utf8_;
};

// Whether a header carries a credential and must never be shown.
bool isCredentialHeader(const QByteArray &name);
// "GET /links [Accept: application/json, Authorization: <redacted>]"
QString describe(const Request &request);
// "401 [Content-Type: application/json]"
QString describe(const Response &response);
QString describeBody(const Body &body);
// The message of an exception, or its type when it has none.
QString describeException(std::exception_ptr error);

}  // namespace tessa::platform::openapi

#include "platform/openapi/client_error.h"

#include <cxxabi.h>

#include <cstdlib>
#include <stdexcept>

namespace tessa::platform::openapi {
namespace {

QString describeHeaders(const HeaderFields &fields) {
    QStringList parts;
    for (const auto &[name, value] : fields)
        parts.append(QString::fromLatin1(name) + QStringLiteral(": ") +
                     (isCredentialHeader(name) ? QStringLiteral("<redacted>") : QString::fromUtf8(value)));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString orNil(const std::optional<QString> &text) { return text ? *text : QStringLiteral("<nil>"); }

}  // namespace

bool isCredentialHeader(const QByteArray &name) {
    QByteArray key = name.toLower();
    key.replace('-', "").replace('_', "");
    return key.contains("auth") || key.contains("cookie") || key.contains("token") || key.contains("apikey") ||
           key.contains("secret") || key.contains("password") || key.endsWith("key") || key.contains("session");
}

QString describe(const Request &request) {
    return QString::fromLatin1(request.method) + QLatin1Char(' ') + QString::fromUtf8(request.path) + QLatin1Char(' ') +
           describeHeaders(request.headerFields);
}

QString describe(const Response &response) {
    return QString::number(response.status) + QLatin1Char(' ') + describeHeaders(response.headerFields);
}

QString describeBody(const Body &body) {
    if (!body) return QStringLiteral("<nil>");
    return QStringLiteral("<%1 bytes>").arg(body->size());
}

QString describeException(std::exception_ptr error) {
    if (!error) return QStringLiteral("<nil>");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        const std::type_info *type = abi::__cxa_current_exception_type();
        if (!type) return QStringLiteral("unknown error");
        int status = 0;
        char *name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        const QString text = QString::fromUtf8(status == 0 && name ? name : type->name());
        std::free(name);
        return text;
    }
}

ClientError::ClientError(Context context, QString causeDescription, std::exception_ptr underlyingError)
    : context_(std::move(context)), cause_(std::move(causeDescription)), underlying_(std::move(underlyingError)) {
    const auto &c = context_;
    text_ = QStringLiteral("Client error - cause description: '") + cause_ + QStringLiteral("', underlying error: ") +
            underlyingErrorDescription() + QStringLiteral(", operationID: ") + c.operationID +
            QStringLiteral(", operationInput: ") + c.operationInput + QStringLiteral(", request: ") +
            orNil(c.request ? std::optional(describe(*c.request)) : std::nullopt) + QStringLiteral(", requestBody: ") +
            describeBody(c.requestBody) + QStringLiteral(", baseURL: ") +
            // User info in a base address is a credential too.
            orNil(c.baseURL ? std::optional(c.baseURL->toString(QUrl::RemoveUserInfo)) : std::nullopt) +
            QStringLiteral(", response: ") + orNil(c.response ? std::optional(describe(*c.response)) : std::nullopt) +
            QStringLiteral(", responseBody: ") + describeBody(c.responseBody);
    utf8_ = text_.toUtf8();
}

QString ClientError::underlyingErrorDescription() const { return describeException(underlying_); }

}  // namespace tessa::platform::openapi

#include "TessalineKit/services/backend_errors.h"

#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/service_errors.h"

namespace tessa {

std::exception_ptr backendError(std::optional<BackendErrorCode> code, const QString &errorDescription) {
    if (!code) return std::make_exception_ptr(RemoteError(errorDescription));
    switch (*code) {
    case BackendErrorCode::LINK_LIMIT_REACHED: return std::make_exception_ptr(LinkLimitReachedError(errorDescription));
    case BackendErrorCode::CUSTOM_DOMAIN_LIMIT_REACHED:
        return std::make_exception_ptr(CustomDomainLimitReachedError(errorDescription));
    case BackendErrorCode::DOMAIN_SETTINGS_NOT_AVAILABLE:
        return std::make_exception_ptr(DomainSettingsNotAvailableError(errorDescription));
    }
    return std::make_exception_ptr(RemoteError(errorDescription));
}

std::exception_ptr backendError(const api::schemas::ErrorResponseDTO &answer) {
    return backendError(answer.code, answer.errorDescription);
}

void throwBackendError(std::optional<BackendErrorCode> code, const QString &errorDescription) {
    auto error = backendError(code, errorDescription);
    if (!code) o11y::logError(error);
    std::rethrow_exception(error);
}

void throwBackendError(const api::schemas::ErrorResponseDTO &answer) {
    throwBackendError(answer.code, answer.errorDescription);
}

}  // namespace tessa

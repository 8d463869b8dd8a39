#include "TessalineKit/model/localized_error.h"

#include "TessalineKit/model/localization.h"

namespace tessa {

QString LocalizedError::localizedDescription() const { return localized(errorDescription()); }

std::optional<QString> LocalizedError::localizedRecoverySuggestion() const {
    const auto key = recoverySuggestion();
    if (!key) return std::nullopt;
    return localized(*key);
}

const char *LocalizedError::what() const noexcept {
    try {
        what_ = localizedDescription().toStdString();
    } catch (...) {
        return "error";
    }
    return what_.c_str();
}

}  // namespace tessa

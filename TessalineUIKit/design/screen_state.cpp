#include "TessalineUIKit/design/screen_state.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"

namespace tessa::ui {

AnyLocalizedError AnyLocalizedError::from(const std::exception &error) {
    if (auto *localizedError = dynamic_cast<const LocalizedError *>(&error))
        return {localizedError->localizedDescription(), localizedError->localizedRecoverySuggestion()};
    return {QString::fromUtf8(error.what()), std::nullopt};
}

AnyLocalizedError AnyLocalizedError::from(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return from(e);
    } catch (...) {
        return {localized(QStringLiteral("generic-error")), std::nullopt};
    }
}

ScreenStateKind::Kind CRUDState::kind() const {
    switch (value_.index()) {
    case 0: return ScreenStateKind::Failure;
    case 1: return ScreenStateKind::Idle;
    case 2: return ScreenStateKind::Loading;
    default: return ScreenStateKind::Success;
    }
}

std::optional<AnyLocalizedError> CRUDState::error() const {
    if (auto *f = std::get_if<Failure>(&value_)) return f->error;
    return std::nullopt;
}

QString CRUDState::errorDescription() const {
    auto e = error();
    return e ? e->localizedDescription() : QString();
}

bool operator==(const CRUDState &a, const CRUDState &b) {
    if (a.value_.index() != b.value_.index()) return false;
    if (auto *fa = std::get_if<CRUDState::Failure>(&a.value_))
        return fa->error.localizedDescription() == std::get<CRUDState::Failure>(b.value_).error.localizedDescription();
    return true;
}

}  // namespace tessa::ui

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

AnyLocalizedError AnyLocalizedError::describing(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const LocalizedError &e) {
        return from(e);
    } catch (...) {
        return from(GenericError());
    }
}

CRUDStateKind::Kind CRUDState::kind() const {
    return std::visit(Overloaded{
                          [](const Failure &) { return CRUDStateKind::Failure; },
                          [](const Idle &) { return CRUDStateKind::Idle; },
                          [](const Loading &) { return CRUDStateKind::Loading; },
                          [](const Success &) { return CRUDStateKind::Success; },
                      },
                      value_);
}

std::optional<AnyLocalizedError> CRUDState::error() const {
    if (auto *f = std::get_if<Failure>(&value_)) return f->error;
    return std::nullopt;
}

QString CRUDState::errorDescription() const {
    auto e = error();
    return e ? e->errorDescription() : QString();
}

bool operator==(const CRUDState &a, const CRUDState &b) {
    if (a.kind() != b.kind()) return false;
    auto *fa = std::get_if<CRUDState::Failure>(&a.value_);
    auto *fb = std::get_if<CRUDState::Failure>(&b.value_);
    return !fa || fa->error.errorDescription() == fb->error.errorDescription();
}

}  // namespace tessa::ui

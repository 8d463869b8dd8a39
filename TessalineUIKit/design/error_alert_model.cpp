#include "TessalineUIKit/design/error_alert_model.h"

namespace tessa::ui {

QVariant ErrorAlertModel::error() const { return error_ ? QVariant::fromValue(*error_) : QVariant(); }

void ErrorAlertModel::setError(const QVariant &error) {
    // QML's null arrives as a null of its own type.
    if (error.isNull() || !error.isValid() || !error.canConvert<AnyLocalizedError>())
        setErrorTexts(std::nullopt);
    else
        setErrorTexts(error.value<AnyLocalizedError>());
}

void ErrorAlertModel::setErrorTexts(std::optional<AnyLocalizedError> texts) {
    if (texts == error_) return;
    error_ = std::move(texts);
    emit errorChanged();
}

}  // namespace tessa::ui

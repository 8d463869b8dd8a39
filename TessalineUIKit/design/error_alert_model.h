#pragma once

#include "TessalineUIKit/design/screen_state.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tessa::ui {

// The base of a view model whose screen shows a failure in an ErrorAlert:
//   ErrorAlert { error: model.error; onDismissed: model.error = null }
// Name it fully qualified in the class head (public tessa::ui::ErrorAlertModel):
// Qt 6.4's type registrar does not resolve a base by its short name, and QML
// tooling would not see `error`.
class ErrorAlertModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    // An anyLocalizedError, or null while there is no failure to show.
    // Writing null or undefined clears it; any other value that is no
    // error clears it too.
    Q_PROPERTY(QVariant error READ error WRITE setError NOTIFY errorChanged)

public:
    using QObject::QObject;

    QVariant error() const;
    void setError(const QVariant &error);
    const std::optional<AnyLocalizedError> &errorTexts() const { return error_; }
    void setErrorTexts(std::optional<AnyLocalizedError> texts);

signals:
    void errorChanged();

private:
    std::optional<AnyLocalizedError> error_;
};

}  // namespace tessa::ui

#pragma once

#include "TessalineKit/model/domain.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// How a custom domain's state is shown: each status has its text and its
// colour, used for the badge's text and, faintly, for its background.
class CustomDomainStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // In the order of CustomDomainMetadata::Status.
    enum Status { Active, Pending, Blocked };
    Q_ENUM(Status)

    using QObject::QObject;

    static Status of(CustomDomainMetadata::Status status);
    // Pending while the link service has told nothing about the domain.
    static Status of(const Domain &domain);

    // The string key of the status's text.
    Q_INVOKABLE static QString textKey(tessa::ui::CustomDomainStatus::Status status);
    // The name of its colour in the colour catalogue (Theme.named()).
    Q_INVOKABLE static QString colorName(tessa::ui::CustomDomainStatus::Status status);
};

}  // namespace tessa::ui

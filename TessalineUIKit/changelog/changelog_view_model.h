#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// The what's-new screen's model: each appearance of the screen is reported.
class ChangelogViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    using QObject::QObject;

    // The screen appeared: "open_changelog_view".
    Q_INVOKABLE void appeared();
};

}  // namespace tessa::ui

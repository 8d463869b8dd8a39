#pragma once

#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// Measurements the self-sizing text input needs.
class TextMeasurement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The width a self-sizing input asks for: the width its text (or, when
    // empty, its placeholder) needs, plus twice the font size as room for
    // the caret, rounded up to whole points.
    Q_INVOKABLE static qreal selfSizedWidth(const QString &text, const QString &placeholder, const QFont &font);
    static qreal selfSizedWidthFor(qreal fittingWidth, qreal fontSize);
};

}  // namespace tessa::ui

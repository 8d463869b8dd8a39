#include "TessalineUIKit/design/text_measurement.h"

#include <QFontMetricsF>

#include <cmath>

namespace tessa::ui {

qreal TextMeasurement::selfSizedWidthFor(qreal fittingWidth, qreal fontSize) {
    return std::ceil(fittingWidth + 2 * (fontSize > 0 ? fontSize : 10));
}

qreal TextMeasurement::selfSizedWidth(const QString &text, const QString &placeholder, const QFont &font) {
    const QFontMetricsF metrics(font);
    const qreal fitting = metrics.horizontalAdvance(text.isEmpty() ? placeholder : text);
    const qreal size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
    return selfSizedWidthFor(fitting, size);
}

}  // namespace tessa::ui

#include "TessalineUIKit/design/fade_stops.h"

#include <algorithm>

namespace tessa::ui {

std::vector<double> fadeStopLocations(double percentage, int gradientSize) {
    std::vector<double> out;
    if (!(percentage > 0)) return out;
    const int n = std::max(gradientSize, 1);
    out.reserve(n);
    for (int i = 0; i < n; ++i) out.push_back(i * percentage / n);
    return out;
}

QVariantList Effects::fadeStops(double percentage, int gradientSize) {
    QVariantList out;
    for (double location : fadeStopLocations(percentage, gradientSize))
        out << QVariantMap{{QStringLiteral("position"), location}, {QStringLiteral("opaque"), true}};
    out << QVariantMap{{QStringLiteral("position"), percentage}, {QStringLiteral("opaque"), false}};
    return out;
}

}  // namespace tessa::ui

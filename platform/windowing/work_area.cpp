#include "platform/windowing/work_area.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include "platform/windowing/xcb_atom.h"

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tessa::platform {
namespace {

// The CARDINALs of `property` on `window`; empty when it is not set.
QList<quint32> cardinals(xcb_connection_t *connection, xcb_window_t window, const QByteArray &property) {
    QList<quint32> values;
    const xcb_atom_t atom = xcbAtom(connection, property, true);
    if (atom == XCB_ATOM_NONE) return values;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom, XCB_ATOM_CARDINAL, 0, 4096), nullptr);
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        values.reserve(count);
        for (int i = 0; i < count; ++i) values << data[i];
    }
    std::free(reply);
    return values;
}

QRect rectAt(const QList<quint32> &values, qsizetype at) {
    return QRect(int(values[at]), int(values[at + 1]), int(values[at + 2]), int(values[at + 3]));
}

// The part of `native` (display pixels) inside a screen whose top left
// corner is `origin` in both units, in Qt's units: rounded inwards.
QRect toScreenUnits(const QRect &native, const QPoint &origin, qreal ratio) {
    const auto inwards = [ratio](int offset, bool start) {
        const qreal scaled = offset / ratio;
        return int(start ? std::ceil(scaled - 1e-9) : std::floor(scaled + 1e-9));
    };
    const int left = origin.x() + inwards(native.x() - origin.x(), true);
    const int top = origin.y() + inwards(native.y() - origin.y(), true);
    const int right = origin.x() + inwards(native.x() + native.width() - origin.x(), false);
    const int bottom = origin.y() + inwards(native.y() + native.height() - origin.y(), false);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

}  // namespace

ReportedWorkAreas reportedWorkAreas() {
    ReportedWorkAreas reported;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection) return reported;
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (!screens.rem) return reported;
    const xcb_window_t root = screens.data->root;
    const QList<quint32> current = cardinals(connection, root, "_NET_CURRENT_DESKTOP");
    const quint32 desktop = current.isEmpty() ? 0 : current.first();
    const QList<quint32> areas = cardinals(connection, root, "_NET_WORKAREA");
    // Four values per desktop; the first desktop's where the current one has none.
    const qsizetype at = qsizetype(desktop) * 4 + 4 <= areas.size() ? qsizetype(desktop) * 4 : 0;
    if (areas.size() >= at + 4) reported.desktop = rectAt(areas, at);
    const QList<quint32> monitors = cardinals(connection, root, "_GTK_WORKAREAS_D" + QByteArray::number(desktop));
    for (qsizetype i = 0; i + 4 <= monitors.size(); i += 4) reported.monitors << rectAt(monitors, i);
    return reported;
}

QRect screenWorkArea(const QRect &geometry, qreal ratio, const QRect &available, const ReportedWorkAreas &reported) {
    if (ratio <= 0) ratio = 1;
    const QRect native(geometry.topLeft(), QSize(qRound(geometry.width() * ratio), qRound(geometry.height() * ratio)));
    // A monitor's own area lies on it; the one covering most of it is its.
    QRect area;
    qint64 covered = 0;
    for (const QRect &monitor : reported.monitors) {
        const QRect on = monitor & native;
        const qint64 size = qint64(on.width()) * on.height();
        if (native.contains(monitor) && size > covered) {
            area = monitor;
            covered = size;
        }
    }
    if (area.isEmpty() && reported.desktop) area = *reported.desktop & native;
    if (area.isEmpty()) return available;
    const QRect scaled = toScreenUnits(area, geometry.topLeft(), ratio);
    if (scaled.isEmpty()) return available;
    const QRect both = scaled & available;
    return both.isEmpty() ? scaled : both;
}

QRect workArea(const QScreen *screen) {
    if (!screen) return {};
    return screenWorkArea(screen->geometry(), screen->devicePixelRatio(), screen->availableGeometry(),
                          reportedWorkAreas());
}

}  // namespace tessa::platform

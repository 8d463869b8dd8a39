#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// The layout a view draws: this application always runs with Desktop; the
// phone layout stays selectable through this one value (Theme.idiom, or a
// view's own `idiom` property).
namespace Idiom {
Q_NAMESPACE
QML_ELEMENT
enum Kind { Mobile, Desktop };
Q_ENUM_NS(Kind)
}  // namespace Idiom

}  // namespace tessa::ui

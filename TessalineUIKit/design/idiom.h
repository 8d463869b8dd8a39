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

// The horizontal size class a phone layout is drawn for; None (what the
// desktop has) counts as neither compact nor regular.
namespace SizeClass {
Q_NAMESPACE
QML_ELEMENT
enum Kind { None, Compact, Regular };
Q_ENUM_NS(Kind)
}  // namespace SizeClass

}  // namespace tessa::ui

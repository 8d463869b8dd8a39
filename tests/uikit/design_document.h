#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace tessa::test {

// A QML document of the Tessaline.UI module whose root is `body`.
inline QString doc(const QString &body) {
    return QStringLiteral("import QtQuick\nimport Tessaline.UI\n%1\n").arg(body);
}

// The property `name` of `o`; invalid without an object.
inline QVariant prop(QObject *o, const char *name) { return o ? o->property(name) : QVariant(); }

}  // namespace tessa::test

#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace tessa::ui {

// The breakdown charts' rules for the views: which rows show, the toggle and
// the bars' lengths (see bar_chart.h).
class BarChartRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE int shownRowCount(int rowCount, bool isExpanded) const;
    Q_INVOKABLE bool showsToggle(int rowCount) const;
    // The toggle's text, resolved.
    Q_INVOKABLE QString toggleText(bool isExpanded) const;
    Q_INVOKABLE qreal chevronRotation(bool isExpanded) const;
    // The filled part of a bar `width` wide, and the capsule cut off at it.
    Q_INVOKABLE qreal barLength(qreal width, qint64 clickCount, qint64 maxValue) const;
    Q_INVOKABLE qreal capsuleWidth(qreal width, qint64 clickCount, qint64 maxValue) const;
};

}  // namespace tessa::ui

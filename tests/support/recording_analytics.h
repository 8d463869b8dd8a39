#pragma once

#include "TessalineKit/model/analytics.h"

#include <QStringList>

namespace tessa::test {

// The names of the usage events it received, in order.
class RecordingAnalytics : public Analytics::Adapter {
public:
    void track(const QString &event, const QVariantMap &) override { events << event; }
    void identifyUser(const QString &) override {}
    void setUserProperty(const QString &, const QString &) override {}
    void setUserPropertyOnce(const QString &, const QString &) override {}
    QStringList events;
};

}  // namespace tessa::test

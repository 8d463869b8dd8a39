#pragma once

#include "TessalineKit/model/analytics.h"

#include <QStringList>

namespace tessa::test {

// The usage events it received, in order: `events` by name, `described` as
// "name {key=value, ...}" with their properties.
class RecordingAnalytics : public Analytics::Adapter {
public:
    void track(const QString &event, const QVariantMap &properties) override {
        events << event;
        QStringList parts;
        for (auto it = properties.begin(); it != properties.end(); ++it)
            parts << it.key() + "=" + it.value().toString();
        described << (parts.isEmpty() ? event : event + " {" + parts.join(", ") + "}");
    }
    void identifyUser(const QString &) override {}
    void setUserProperty(const QString &, const QString &) override {}
    void setUserPropertyOnce(const QString &, const QString &) override {}

    QStringList events;
    QStringList described;
};

}  // namespace tessa::test

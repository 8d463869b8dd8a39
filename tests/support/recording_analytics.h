#pragma once

#include "TessalineKit/model/analytics.h"

#include <QStringList>

namespace tessa::test {

// The usage events it received, in order: `events` by name, `described` as
// "name {key=value, ...}" with their properties; `userPropertiesOnce` the
// set-once user properties as "name=value".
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
    void setUserPropertyOnce(const QString &name, const QString &value) override {
        userPropertiesOnce << name + "=" + value;
    }

    QStringList events;
    QStringList described;
    QStringList userPropertiesOnce;
};

}  // namespace tessa::test

#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

namespace tessa {

// The one way usage events leave the system: every call goes to the
// registered adapters in registration order, on the caller's thread. Event
// names are snake_case ("create_link"); properties are a flat map of texts,
// numbers and Booleans. The user's identity and properties are kept and
// replayed to adapters that register later; events are not.
class Analytics {
public:
    class Adapter {
    public:
        virtual ~Adapter() = default;
        virtual void track(const QString &event, const QVariantMap &properties) = 0;
        void track(const QString &event) { track(event, {}); }
        virtual void identifyUser(const QString &userID) = 0;
        virtual void setUserProperty(const QString &name, const QString &value) = 0;
        virtual void setUserPropertyOnce(const QString &name, const QString &value) = 0;
    };

    Analytics() = delete;

    // Appends the adapter (the same one twice gets everything twice), then
    // brings it up to date: the identified user, then the latest value of
    // every user property, then of every set-once property.
    static void registerAdapter(std::shared_ptr<Adapter> adapter);
    static void track(const QString &event, const QVariantMap &properties = {});
    static void identifyUser(const QString &userID);
    static void setUserProperty(const QString &name, const QString &value);
    // Forwarded on every call, repeated ones too; what a repeat means is the
    // adapter's business.
    static void setUserPropertyOnce(const QString &name, const QString &value);

    // Forgets every adapter, the user and the properties. For tests only.
    static void resetForTesting();
};

}  // namespace tessa

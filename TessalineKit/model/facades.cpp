#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/o11y.h"

#include <QHash>

#include <mutex>
#include <optional>
#include <vector>

namespace tessa {
namespace {

// The facades' state is touched from whichever thread logs; a lock guards
// it, and adapters are called outside the lock (on a snapshot of the list),
// so an adapter may itself log.
struct AnalyticsState {
    std::mutex mutex;
    std::vector<std::shared_ptr<Analytics::Adapter>> adapters;
    std::optional<QString> userID;
    QHash<QString, QString> userProperties;
    QHash<QString, QString> userPropertiesOnce;
};

AnalyticsState &analyticsState() {
    static AnalyticsState state;
    return state;
}

struct O11yState {
    std::mutex mutex;
    std::vector<std::shared_ptr<o11y::Adapter>> adapters;
    std::optional<QString> userID;
};

O11yState &o11yState() {
    static O11yState state;
    return state;
}

template <typename State> auto snapshot(State &state) {
    std::lock_guard lock(state.mutex);
    return state.adapters;
}

}  // namespace

void Analytics::registerAdapter(std::shared_ptr<Adapter> adapter) {
    if (!adapter) return;
    auto &state = analyticsState();
    std::optional<QString> userID;
    QHash<QString, QString> properties, propertiesOnce;
    {
        std::lock_guard lock(state.mutex);
        state.adapters.push_back(adapter);
        userID = state.userID;
        properties = state.userProperties;
        propertiesOnce = state.userPropertiesOnce;
    }
    if (userID) adapter->identifyUser(*userID);
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) adapter->setUserProperty(it.key(), it.value());
    for (auto it = propertiesOnce.cbegin(); it != propertiesOnce.cend(); ++it)
        adapter->setUserPropertyOnce(it.key(), it.value());
}

void Analytics::track(const QString &event, const QVariantMap &properties) {
    for (const auto &adapter : snapshot(analyticsState())) adapter->track(event, properties);
}

// Identity and properties are stored together with taking the snapshot, so
// an adapter registering at the same time gets them either from this call or
// from its replay, never from neither.
void Analytics::identifyUser(const QString &userID) {
    auto &state = analyticsState();
    std::vector<std::shared_ptr<Adapter>> adapters;
    {
        std::lock_guard lock(state.mutex);
        adapters = state.adapters;
        state.userID = userID;
    }
    for (const auto &adapter : adapters) adapter->identifyUser(userID);
}

void Analytics::setUserProperty(const QString &name, const QString &value) {
    auto &state = analyticsState();
    std::vector<std::shared_ptr<Adapter>> adapters;
    {
        std::lock_guard lock(state.mutex);
        adapters = state.adapters;
        state.userProperties.insert(name, value);
    }
    for (const auto &adapter : adapters) adapter->setUserProperty(name, value);
}

void Analytics::setUserPropertyOnce(const QString &name, const QString &value) {
    auto &state = analyticsState();
    std::vector<std::shared_ptr<Adapter>> adapters;
    {
        std::lock_guard lock(state.mutex);
        adapters = state.adapters;
        state.userPropertiesOnce.insert(name, value);
    }
    for (const auto &adapter : adapters) adapter->setUserPropertyOnce(name, value);
}

void Analytics::resetForTesting() {
    auto &state = analyticsState();
    std::lock_guard lock(state.mutex);
    state.adapters.clear();
    state.userID.reset();
    state.userProperties.clear();
    state.userPropertiesOnce.clear();
}

void o11y::registerAdapter(std::shared_ptr<Adapter> adapter) {
    if (!adapter) return;
    auto &state = o11yState();
    std::optional<QString> userID;
    {
        std::lock_guard lock(state.mutex);
        state.adapters.push_back(adapter);
        userID = state.userID;
    }
    if (userID) adapter->setUserID(*userID);
}

void o11y::setUserID(const QString &userID) {
    auto &state = o11yState();
    std::vector<std::shared_ptr<Adapter>> adapters;
    {
        std::lock_guard lock(state.mutex);
        adapters = state.adapters;
        state.userID = userID;
    }
    for (const auto &adapter : adapters) adapter->setUserID(userID);
}

void o11y::logEvent(const QString &category, const QString &message, const std::optional<QVariantMap> &data) {
    for (const auto &adapter : snapshot(o11yState())) adapter->logEvent(category, message, data);
}

void o11y::logEvent(const QString &category, const QString &message) { logEvent(category, message, std::nullopt); }

void o11y::logError(const std::exception_ptr &error) {
    for (const auto &adapter : snapshot(o11yState())) adapter->logError(error);
}

void o11y::logAndThrow(const std::exception_ptr &error) {
    // Rethrowing a null pointer is undefined; there is still a failure to report.
    const std::exception_ptr thrown = error ? error : std::make_exception_ptr(GenericError());
    logError(thrown);
    std::rethrow_exception(thrown);
}

void o11y::resetForTesting() {
    auto &state = o11yState();
    std::lock_guard lock(state.mutex);
    state.adapters.clear();
    state.userID.reset();
}

}  // namespace tessa

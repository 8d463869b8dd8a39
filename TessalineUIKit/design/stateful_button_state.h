#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <concepts>

namespace tessa::ui {

// What a stateful button reads from the state a screen binds to it: is the
// action running (show progress, refuse taps) and is the button resting
// (actionable). A screen's own form-state type models it by offering both.
template <typename S>
concept StatefulButtonState = requires(const S &s) {
    { s.isLoading() } -> std::convertible_to<bool>;
    { s.isDefault() } -> std::convertible_to<bool>;
};

// A plain Boolean state: busy or idle, always resting.
struct BoolButtonState {
    bool value = false;
    bool isLoading() const { return value; }
    bool isDefault() const { return true; }
    friend bool operator==(const BoolButtonState &, const BoolButtonState &) = default;
};

// The plain state value; the initialiser keeps the loading flag it is given.
class StatefulButtonStateDefault {
    Q_GADGET
    QML_VALUE_TYPE(statefulButtonStateDefault)
    Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading)
    Q_PROPERTY(bool isDefault READ isDefault WRITE setIsDefault)

public:
    StatefulButtonStateDefault() = default;
    explicit StatefulButtonStateDefault(bool isLoading) : isLoading_(isLoading) {}

    bool isLoading() const { return isLoading_; }
    bool isDefault() const { return isDefault_; }
    void setIsLoading(bool v) { isLoading_ = v; }
    void setIsDefault(bool v) { isDefault_ = v; }

    friend bool operator==(const StatefulButtonStateDefault &, const StatefulButtonStateDefault &) = default;

private:
    bool isLoading_ = false;
    bool isDefault_ = true;
};

static_assert(StatefulButtonState<BoolButtonState>);
static_assert(StatefulButtonState<StatefulButtonStateDefault>);

}  // namespace tessa::ui

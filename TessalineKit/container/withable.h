#pragma once

#include <type_traits>
#include <utility>

namespace tessa {

// A modified copy of a configuration value: `change` edits the copy in
// place; the original stays as it was.
template <typename T, typename F>
requires std::is_invocable_v<F &, T &> T with(T value, F &&change) {
    std::forward<F>(change)(value);
    return value;
}

// Gives a value type `value.with([](T &copy) { … })`. Derive as
// `struct Card : Withable<Card> { … };`.
template <typename Derived> struct Withable {
    template <typename F>
    requires std::is_invocable_v<F &, Derived &> Derived with(F &&change)
    const { return tessa::with(static_cast<const Derived &>(*this), std::forward<F>(change)); }

    // Lets the derived type default its own comparison.
    bool operator==(const Withable &) const = default;
};

}  // namespace tessa

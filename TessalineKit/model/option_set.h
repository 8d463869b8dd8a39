#pragma once

// A set of options held in one signed 64-bit integer. Every integer is a
// valid set: bits without a named option pass through every operation.
//
//     struct Features : OptionSet<Features> {
//         using OptionSet::OptionSet;
//         static const Features first;
//     };
//     inline constexpr Features Features::first{1};

#include "TessalineKit/json/json.h"

#include <QHashFunctions>
#include <QList>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

namespace tessa {

template <typename Derived> class OptionSet {
public:
    using RawValue = qint64;

    constexpr OptionSet() = default;
    constexpr explicit OptionSet(RawValue rawValue) : rawValue_(rawValue) {}

    // The union of the listed options; the empty list gives the empty set.
    static constexpr Derived fromList(std::initializer_list<Derived> options) {
        RawValue raw = 0;
        for (const Derived &o : options) raw |= o.rawValue();
        return Derived(raw);
    }
    static Derived fromList(const QList<Derived> &options) {
        RawValue raw = 0;
        for (const Derived &o : options) raw |= o.rawValue();
        return Derived(raw);
    }

    constexpr RawValue rawValue() const { return rawValue_; }
    constexpr bool isEmpty() const { return rawValue_ == 0; }

    constexpr Derived united(Derived other) const { return Derived(rawValue_ | other.rawValue()); }
    constexpr Derived intersected(Derived other) const { return Derived(rawValue_ & other.rawValue()); }
    constexpr Derived symmetricDifference(Derived other) const { return Derived(rawValue_ ^ other.rawValue()); }
    constexpr Derived subtracting(Derived other) const { return Derived(rawValue_ & ~other.rawValue()); }

    constexpr void formUnion(Derived other) { rawValue_ |= other.rawValue(); }
    constexpr void formIntersection(Derived other) { rawValue_ &= other.rawValue(); }
    constexpr void formSymmetricDifference(Derived other) { rawValue_ ^= other.rawValue(); }
    constexpr void subtract(Derived other) { rawValue_ &= ~other.rawValue(); }

    // Every bit of `other` is present.
    constexpr bool contains(Derived other) const { return (rawValue_ & other.rawValue()) == other.rawValue(); }
    constexpr bool isSubset(Derived other) const { return (rawValue_ & ~other.rawValue()) == 0; }
    constexpr bool isSuperset(Derived other) const { return contains(other); }
    constexpr bool isDisjoint(Derived other) const { return (rawValue_ & other.rawValue()) == 0; }

    // Adds the bits; answers whether any of them was missing, and `other`.
    constexpr std::pair<bool, Derived> insert(Derived other) {
        const bool inserted = !contains(other);
        formUnion(other);
        return {inserted, other};
    }
    // Takes the bits out; answers those that were present, or none.
    constexpr std::optional<Derived> remove(Derived other) {
        const Derived present = intersected(other);
        subtract(other);
        if (present.isEmpty()) return std::nullopt;
        return present;
    }
    // Adds the bits; answers those of `other` that were present already, or none.
    constexpr std::optional<Derived> update(Derived other) {
        const Derived present = intersected(other);
        formUnion(other);
        if (present.isEmpty()) return std::nullopt;
        return present;
    }

    friend constexpr bool operator==(const Derived &a, const Derived &b) { return a.rawValue() == b.rawValue(); }
    friend size_t qHash(const Derived &set, size_t seed = 0) { return ::qHash(set.rawValue(), seed); }

    // Stored as a bare integer.
    QJsonValue toJson() const { return json::encode(rawValue_); }
    static Derived fromJson(const QJsonValue &value) { return Derived(json::decode<RawValue>(value)); }

private:
    RawValue rawValue_ = 0;
};

}  // namespace tessa

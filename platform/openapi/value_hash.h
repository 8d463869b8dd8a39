#pragma once

#include <QHash>
#include <QList>

#include <cstddef>
#include <optional>
#include <type_traits>

namespace tessa::platform::openapi {

// Feeds values into one hash in order, consistent with field-wise equality:
// an optional feeds a presence mark and then its value, a list its count and
// then its elements, a schema its own fields (through `hashInto`).
class Hasher {
public:
    explicit Hasher(std::size_t seed = 0) : seed_(seed) {}
    std::size_t finalize() const { return seed_; }

    template <typename T> Hasher &add(const T &value) {
        using ::qHash;  // a qHash overload in an enclosing namespace would hide Qt's
        if constexpr (IsOptional<T>::value) {
            combine(qHash(int(value.has_value())));
            if (value) add(*value);
        } else if constexpr (IsList<T>::value) {
            combine(qHash(qint64(value.size())));
            for (const auto &element : value) add(element);
        } else if constexpr (std::is_same_v<T, bool>) {
            combine(qHash(int(value)));
        } else if constexpr (std::is_enum_v<T>) {
            combine(qHash(static_cast<std::underlying_type_t<T>>(value)));
        } else if constexpr (requires(Hasher & h) { value.hashInto(h); }) {
            value.hashInto(*this);
        } else {
            combine(qHash(value));
        }
        return *this;
    }

private:
    template <typename T> struct IsOptional : std::false_type {};
    template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};
    template <typename T> struct IsList : std::false_type {};
    template <typename T> struct IsList<QList<T>> : std::true_type {};

    void combine(std::size_t h) { seed_ ^= h + 0x9e3779b97f4a7c15ULL + (seed_ << 6) + (seed_ >> 2); }

    std::size_t seed_;
};

}  // namespace tessa::platform::openapi

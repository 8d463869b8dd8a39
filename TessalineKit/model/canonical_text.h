#pragma once

// Texts of the model compare under canonical Unicode equivalence: "é" written
// precomposed and "e" + combining accent are the same text. Hashes and order
// follow the NFC form so that they agree with equality.

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <cstddef>
#include <optional>

namespace tessa::text {

QString canonical(const QString &text);
bool canonicallyEqual(const QString &a, const QString &b);
// Order by Unicode scalar values of the NFC forms, no locale, no case folding.
bool scalarLess(const QString &a, const QString &b);
size_t canonicalHash(const QString &text, size_t seed = 0);

bool canonicallyEqual(const std::optional<QString> &a, const std::optional<QString> &b);

// Feeds fields into one hash in order; an optional adds a presence mark first.
class HashBuilder {
public:
    explicit HashBuilder(size_t seed = 0) : value_(seed) {}
    HashBuilder &text(const QString &t) { return raw(canonicalHash(t)); }
    HashBuilder &text(const std::optional<QString> &t) {
        raw(t ? 1 : 0);
        if (t) text(*t);
        return *this;
    }
    template <typename T> HashBuilder &add(const T &v) {
        using ::qHash;
        return raw(qHash(v, 0));
    }
    template <typename T> HashBuilder &add(const std::optional<T> &v) {
        raw(v ? 1 : 0);
        if (v) add(*v);
        return *this;
    }
    HashBuilder &raw(size_t h) {
        value_ = QtPrivate::QHashCombine()(value_, h);
        return *this;
    }
    size_t value() const { return value_; }

private:
    size_t value_;
};

}  // namespace tessa::text

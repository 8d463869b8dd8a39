#pragma once

#include <QList>

#include <optional>
#include <utility>

namespace tessa {

// Bounds-tolerant element access: no value outside the list.
template <typename T> std::optional<T> safeAt(const QList<T> &list, qsizetype index) {
    if (index < 0 || index >= list.size()) return std::nullopt;
    return list.at(index);
}

// Writing through a tolerant index: a value replaces the element, or is
// appended at one past the end; no value removes the element. Anything else
// out of range changes nothing.
template <typename T> void safeSet(QList<T> &list, qsizetype index, const std::optional<T> &value) {
    if (index < 0 || index > list.size()) return;
    if (value) {
        if (index == list.size())
            list.append(*value);
        else
            list[index] = *value;
    } else if (index < list.size()) {
        list.removeAt(index);
    }
}

template <typename A, typename B> std::pair<QList<A>, QList<B>> unzip(const QList<std::pair<A, B>> &pairs) {
    std::pair<QList<A>, QList<B>> out;
    out.first.reserve(pairs.size());
    out.second.reserve(pairs.size());
    for (const auto &[a, b] : pairs) {
        out.first.append(a);
        out.second.append(b);
    }
    return out;
}

}  // namespace tessa

#include "TessalineKit/model/canonical_text.h"

#include <algorithm>

namespace tessa::text {

QString canonical(const QString &text) { return text.normalized(QString::NormalizationForm_C); }

bool canonicallyEqual(const QString &a, const QString &b) { return a == b || canonical(a) == canonical(b); }

bool canonicallyEqual(const std::optional<QString> &a, const std::optional<QString> &b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || canonicallyEqual(*a, *b);
}

bool scalarLess(const QString &a, const QString &b) {
    // QString's own operator< compares UTF-16 units, which puts U+FF01 after
    // U+1F600; scalars put it before.
    const QList<uint> x = canonical(a).toUcs4();
    const QList<uint> y = canonical(b).toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

size_t canonicalHash(const QString &text, size_t seed) { return qHash(canonical(text), seed); }

}  // namespace tessa::text

#include "TessalineUIKit/design/keyed_rows.h"

#include <algorithm>

namespace tessa::ui {

QString linkKey(const ShortLink &link) { return link.id() + QChar(0x1f) + link.domain().serviceID(); }

QString RowKeys::next(const QString &key) {
    int &occurrence = seen_[key];
    const int before = occurrence++;
    return before > 0 ? key + QChar(0x1e) + QString::number(before) : key;
}

std::vector<bool> rowsInOrder(const std::vector<int> &target) {
    std::vector<int> tails;  // index into target of the smallest tail of each run length
    std::vector<int> before(target.size(), -1);
    for (int i = 0; i < int(target.size()); ++i) {
        if (target[std::size_t(i)] < 0) continue;
        const auto at = std::lower_bound(tails.begin(), tails.end(), target[std::size_t(i)],
                                         [&](int t, int value) { return target[std::size_t(t)] < value; });
        if (at != tails.begin()) before[std::size_t(i)] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<bool> keep(target.size(), false);
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = before[std::size_t(i)]) keep[std::size_t(i)] = true;
    return keep;
}

}  // namespace tessa::ui

#include "TessalineUIKit/integrations/key_value_pair_collection.h"

namespace tessa::ui {

KeyValuePairCollection::KeyValuePairCollection(const QMap<QString, QString> &dictionary, QObject *parent)
    : QAbstractListModel(parent) {
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        pairs_.append(EditableKeyValuePair{QUuid::createUuid(), it.key(), it.value()});
    pairs_.append(EditableKeyValuePair{});
    incomplete_ = hasIncompleteRow();
}

int KeyValuePairCollection::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(pairs_.size());
}

QVariant KeyValuePairCollection::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const EditableKeyValuePair &pair = pairs_.at(index.row());
    switch (role) {
    case KeyRole: return pair.key;
    case ValueRole: return pair.value;
    case PairIdRole: return pair.id.toString(QUuid::WithoutBraces);
    case IsIncompleteRole: return pair.isIncomplete();
    default: return {};
    }
}

QHash<int, QByteArray> KeyValuePairCollection::roleNames() const {
    return {{KeyRole, "key"}, {ValueRole, "value"}, {PairIdRole, "pairId"}, {IsIncompleteRole, "isIncomplete"}};
}

void KeyValuePairCollection::setKey(int row, const QString &key) { edit(row, key, true); }

void KeyValuePairCollection::setValue(int row, const QString &value) { edit(row, value, false); }

void KeyValuePairCollection::edit(int row, const QString &text, bool isKey) {
    if (row < 0 || row >= pairs_.size()) return;
    QString &field = isKey ? pairs_[row].key : pairs_[row].value;
    if (field == text) return;
    field = text;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {isKey ? KeyRole : ValueRole, IsIncompleteRole});
    applyTailRule();
    const bool incomplete = hasIncompleteRow();
    if (incomplete != incomplete_) {
        incomplete_ = incomplete;
        emit hasIncompleteRowChanged();
    }
}

void KeyValuePairCollection::applyTailRule() {
    if (!pairs_.isEmpty() && !pairs_.last().isEmpty()) {
        const int row = int(pairs_.size());
        beginInsertRows({}, row, row);
        pairs_.append(EditableKeyValuePair{});
        endInsertRows();
        return;
    }
    // Empty rows in the middle stay where the user left them.
    while (pairs_.size() >= 2 && pairs_.at(pairs_.size() - 2).isEmpty()) {
        const int row = int(pairs_.size()) - 1;
        beginRemoveRows({}, row, row);
        pairs_.removeLast();
        endRemoveRows();
    }
}

QMap<QString, QString> KeyValuePairCollection::dictionary() const {
    QMap<QString, QString> out;
    for (const EditableKeyValuePair &pair : pairs_)
        if (!pair.key.isEmpty()) out.insert(pair.key, pair.value);
    return out;
}

bool KeyValuePairCollection::hasIncompleteRow() const {
    for (const EditableKeyValuePair &pair : pairs_)
        if (pair.isIncomplete()) return true;
    return false;
}

}  // namespace tessa::ui

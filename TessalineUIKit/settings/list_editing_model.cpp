#include "TessalineUIKit/settings/list_editing_model.h"

#include "platform/defaults/defaults_suite.h"

namespace tessa::ui {

ListEditingModel::ListEditingModel(QString key, platform::DefaultsSuite &defaults, std::function<void()> reloadSettings,
                                   QObject *parent)
    : QAbstractListModel(parent),
      key_(std::move(key)),
      defaults_(defaults),
      reloadSettings_(std::move(reloadSettings)) {
    QStringList stored = defaults_.stringList(key_).value_or(QStringList());
    stored.append(QString());
    for (const QString &value : std::as_const(stored)) list_.append({QUuid::createUuid(), value});
}

void ListEditingModel::setValue(int row, const QString &value) {
    if (row < 0 || row >= list_.size() || list_[row].value == value) return;
    list_[row].value = value;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {ValueRole});
    normalizeAndSave();
}

void ListEditingModel::normalizeAndSave() {
    // The list ends in one empty row: a typed-into last row gets one below,
    // and of two empty rows at the end the last goes.
    if (list_.isEmpty() || !list_.last().value.isEmpty()) {
        beginInsertRows({}, int(list_.size()), int(list_.size()));
        list_.append({QUuid::createUuid(), QString()});
        endInsertRows();
    }
    while (list_.size() >= 2 && list_[list_.size() - 2].value.isEmpty()) {
        beginRemoveRows({}, int(list_.size()) - 1, int(list_.size()) - 1);
        list_.removeLast();
        endRemoveRows();
    }
    QStringList hosts;
    for (const ListEntry &entry : std::as_const(list_)) {
        const QString host = entry.value.trimmed();
        if (!host.isEmpty()) hosts.append(host);
    }
    defaults_.setStringList(key_, hosts);
    if (reloadSettings_) reloadSettings_();
}

int ListEditingModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(list_.size()); }

QVariant ListEditingModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const ListEntry &entry = list_.at(index.row());
    switch (role) {
    case ValueRole:
    case Qt::DisplayRole: return entry.value;
    case EntryIdRole: return entry.id.toString(QUuid::WithoutBraces);
    }
    return {};
}

QHash<int, QByteArray> ListEditingModel::roleNames() const { return {{ValueRole, "value"}, {EntryIdRole, "entryId"}}; }

}  // namespace tessa::ui

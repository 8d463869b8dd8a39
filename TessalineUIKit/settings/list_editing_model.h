#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace tessa::platform {
class DefaultsSuite;
}

namespace tessa::ui {

// One editable row of a host list.
struct ListEntry {
    QUuid id;
    QString value;
};

// The rows of one stored host list, always ending in exactly one empty row
// to type a new host into. Every change is saved at once: the non-blank rows,
// trimmed (a host with a stray space would never match), under `key`; then
// the shortening service is told to read its settings again. A row cleared
// in the middle stays on screen until the model is made again.
class ListEditingModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by AutoShortSettingsModel.")

public:
    enum Role { ValueRole = Qt::UserRole + 1, EntryIdRole };

    // Reads the list stored under `key` (none, or not all text: empty) and
    // adds the empty row; writes nothing.
    ListEditingModel(QString key, platform::DefaultsSuite &defaults, std::function<void()> reloadSettings,
                     QObject *parent = nullptr);

    QString key() const { return key_; }
    const QList<ListEntry> &list() const { return list_; }
    // The row's text, as the user typed it.
    Q_INVOKABLE void setValue(int row, const QString &value);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void normalizeAndSave();

    QString key_;
    platform::DefaultsSuite &defaults_;
    std::function<void()> reloadSettings_;
    QList<ListEntry> list_;
};

}  // namespace tessa::ui

#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// One row of the header or parameter editor.
struct EditableKeyValuePair {
    QUuid id = QUuid::createUuid();
    QString key;
    QString value;

    bool isEmpty() const { return key.isEmpty() && value.isEmpty(); }
    // A value typed without a name: it cannot be sent, so the form refuses it.
    bool isIncomplete() const { return key.isEmpty() && !value.isEmpty(); }
};

// The rows of a string dictionary being edited. There are no add or delete
// buttons: the list always ends with one empty row, typing into it creates
// the next, and clearing the last filled row removes the spare empty row
// behind it. Rows keep their id, so a delegate and its focus stay with the
// row while rows come and go after it.
class KeyValuePairCollection : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the HTTP request form")
    // Some row has a value but no name.
    Q_PROPERTY(bool hasIncompleteRow READ hasIncompleteRow NOTIFY hasIncompleteRowChanged)

public:
    enum Role { KeyRole = Qt::UserRole + 1, ValueRole, PairIdRole, IsIncompleteRole };
    Q_ENUM(Role)

    // One row per entry, in the map's order, then one empty row.
    explicit KeyValuePairCollection(const QMap<QString, QString> &dictionary = {}, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<EditableKeyValuePair> &pairs() const { return pairs_; }
    Q_INVOKABLE void setKey(int row, const QString &key);
    Q_INVOKABLE void setValue(int row, const QString &value);

    // The named rows; a later row with the same name wins. Rows without a
    // name are left out: a request never carries an empty-named pair.
    QMap<QString, QString> dictionary() const;
    bool hasIncompleteRow() const;

signals:
    void hasIncompleteRowChanged();

private:
    void edit(int row, const QString &text, bool isKey);
    // Keeps exactly one empty row at the end.
    void applyTailRule();

    QList<EditableKeyValuePair> pairs_;
    bool incomplete_ = false;
};

}  // namespace tessa::ui

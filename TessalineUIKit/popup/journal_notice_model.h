#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tessa::platform {
class CloudStore;
}

namespace tessa::ui {

// The panel's line while no journal can be written (see journalNotice()):
// `text` is empty while one can, and follows the application's store
// (AppStores::cloudStore) as it fails and is mended.
class JournalNoticeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
public:
    explicit JournalNoticeModel(QObject *parent = nullptr);

    QString text() const;

signals:
    void textChanged();

private:
    QPointer<platform::CloudStore> store_;
};

}  // namespace tessa::ui

#include "TessalineUIKit/popup/journal_notice_model.h"

#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/services/journal_notice.h"
#include "TessalineUIKit/design/app_services.h"
#include "platform/cloud/cloud_store.h"

namespace tessa::ui {

JournalNoticeModel::JournalNoticeModel(QObject *parent) : QObject(parent), store_(AppServices::stores().cloudStore) {
    if (store_) connect(store_, &platform::CloudStore::writingDownChanged, this, &JournalNoticeModel::textChanged);
}

QString JournalNoticeModel::text() const { return journalNotice(store_.data()); }

}  // namespace tessa::ui

#include "TessalineKit/services/journal_notice.h"

#include "TessalineKit/model/localization.h"
#include "platform/cloud/cloud_store.h"
#include "platform/storage/stored_file.h"

namespace tessa {

QString journalNotice(const platform::CloudStore *store) {
    if (!store || store->writesDown()) return {};
    return localizedFormat(QStringLiteral("storage.unjournaled"),
                           {platform::StoredFile::journalFolder(), platform::StoredFile::secondJournalFolder()});
}

}  // namespace tessa

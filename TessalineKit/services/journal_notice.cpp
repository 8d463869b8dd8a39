#include "TessalineKit/services/journal_notice.h"

#include "TessalineKit/model/localization.h"
#include "platform/cloud/cloud_store.h"
#include "platform/storage/change_journal.h"

#include <QDir>

namespace tessa {

namespace {

// "~/…" below the home: short enough for the panel's width.
QString shown(const QString &folder) {
    const QString home = QDir::homePath();
    return folder.startsWith(home + QLatin1Char('/')) ? QLatin1Char('~') + folder.mid(home.size()) : folder;
}

}  // namespace

QString journalNotice(const platform::CloudStore *store) {
    if (!store || store->writesDown()) return {};
    return localizedFormat(
        QStringLiteral("storage.unjournaled"),
        {shown(platform::ChangeJournal::journalFolder()), shown(platform::ChangeJournal::secondJournalFolder())});
}

}  // namespace tessa

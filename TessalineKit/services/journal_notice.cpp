#include "TessalineKit/services/journal_notice.h"

#include "TessalineKit/model/localization.h"
#include "platform/cloud/cloud_store.h"
#include "platform/storage/change_journal.h"
#include "platform/storage/private_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <unistd.h>

namespace tessa {

namespace {

// "~/…" below the home: short enough for the panel's width.
QString shown(const QString &folder) {
    const QString home = QDir::homePath();
    return folder.startsWith(home + QLatin1Char('/')) ? QLatin1Char('~') + folder.mid(home.size()) : folder;
}

// `folder` as a shell takes it, "~/" kept outside the quotes.
QString shellWord(const QString &folder) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+,:@%=-]*$"));
    QString text = shown(folder);
    const QString start = text.startsWith(QLatin1String("~/")) ? QStringLiteral("~/") : QString();
    text = text.mid(start.size());
    if (plain.match(text).hasMatch()) return start + text;
    return start + QLatin1Char('\'') + text.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
}

// What is wrong with `fault`'s folder, and what mends it.
QString said(const platform::FolderFault &fault) {
    using Kind = platform::FolderFault::Kind;
    const QString folder = shown(fault.folder);
    switch (fault.kind) {
    case Kind::unseen: return localizedFormat(QStringLiteral("storage.folder.unseen"), {folder, fault.detail});
    case Kind::notAFolder: return localizedFormat(QStringLiteral("storage.folder.not-a-folder"), {folder});
    case Kind::othersLink: return localizedFormat(QStringLiteral("storage.folder.others-link"), {folder, fault.who});
    case Kind::otherOwner:
        return localizedFormat(QStringLiteral("storage.folder.other-owner"),
                               {folder, fault.who, platform::userNameOf(::geteuid()), shellWord(fault.folder)});
    case Kind::othersWrite:
        return localizedFormat(QStringLiteral("storage.folder.others-write"), {folder, shellWord(fault.folder)});
    case Kind::sharedGroup:
        return localizedFormat(fault.others.isEmpty() ? QStringLiteral("storage.folder.empty-group")
                                                      : QStringLiteral("storage.folder.shared-group"),
                               {folder, fault.who, fault.others.join(QLatin1String(", ")), shellWord(fault.folder)});
    case Kind::groupUnknown:
        return localizedFormat(QStringLiteral("storage.folder.unknown-group"),
                               {folder, fault.who, shellWord(fault.folder)});
    }
    return folder;
}

}  // namespace

QString journalNotice(const platform::CloudStore *store) {
    if (!store || store->writesDown()) return {};
    QStringList text{localizedFormat(
        QStringLiteral("storage.unjournaled"),
        {shown(platform::ChangeJournal::journalFolder()), shown(platform::ChangeJournal::secondJournalFolder())})};
    // Only the folders at fault are named, each with what mends it: a full
    // or read-only disk leaves the folders as they should be.
    QSet<QString> told;
    for (const QString &place :
         {platform::ChangeJournal::journalFolder(), platform::ChangeJournal::secondJournalFolder()}) {
        // A folder not made yet is made in the first one there is.
        QString folder = place;
        while (!QFileInfo::exists(folder) && QFileInfo(folder).absolutePath() != folder)
            folder = QFileInfo(folder).absolutePath();
        for (const platform::FolderFault &fault : platform::folderFaults(folder)) {
            const QString sentence = said(fault);
            if (!told.contains(sentence)) text << sentence;
            told.insert(sentence);
        }
    }
    return text.join(QLatin1Char(' '));
}

}  // namespace tessa

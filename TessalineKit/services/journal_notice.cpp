#include "TessalineKit/services/journal_notice.h"

#include "TessalineKit/model/localization.h"
#include "platform/cloud/cloud_store.h"
#include "platform/storage/change_journal.h"
#include "platform/storage/private_folder.h"
#include "platform/text/printable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <sys/statvfs.h>
#include <unistd.h>

namespace tessa {

namespace {

using platform::printable;

// "~/…" below the home (reached through links or not): short enough for the
// panel's width.
QString unescapedShown(const QString &folder) {
    for (const QString &home : {QDir::homePath(), platform::resolvedPath(QDir::homePath())})
        if (folder.startsWith(home + QLatin1Char('/'))) return QLatin1Char('~') + folder.mid(home.size());
    return folder;
}

QString shown(const QString &folder) { return printable(unescapedShown(folder)); }

// `word` as a shell takes it: plain, in '…', or where it holds characters
// that would act on a terminal, in bash's $'…' with those escaped.
QString shellQuoted(const QString &word) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+,:@%=-]*$"));
    if (plain.match(word).hasMatch()) return word;
    bool unprintable = false;
    for (const char32_t c : word.toUcs4()) unprintable = unprintable || platform::isUnprintable(c);
    if (!unprintable)
        return QLatin1Char('\'') + QString(word).replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
    QString text = QStringLiteral("$'");
    for (const char32_t c : word.toUcs4()) {
        if (c == '\\' || c == '\'')
            text += QLatin1Char('\\') + QChar(char16_t(c));
        else if (platform::isUnprintable(c))
            text += platform::escapeOf(c);
        else
            text += QString::fromUcs4(&c, 1);
    }
    return text + QLatin1Char('\'');
}

// `folder` as a shell takes it, "~/" kept outside the quotes.
QString shellWord(const QString &folder) {
    QString text = unescapedShown(folder);
    const QString start = text.startsWith(QLatin1String("~/")) ? QStringLiteral("~/") : QString();
    return start + shellQuoted(text.mid(start.size()));
}

}  // namespace

QString folderFaultSentence(const platform::FolderFault &fault) {
    using Kind = platform::FolderFault::Kind;
    const QString folder = shown(fault.folder);
    const QString who = printable(fault.who);
    const QString word = shellWord(fault.folder);
    const bool yours = fault.yours;
    switch (fault.kind) {
    case Kind::unseen:
        if (!fault.blocker.isEmpty())
            return localizedFormat(
                yours ? QStringLiteral("storage.folder.unseen-blocked")
                      : QStringLiteral("storage.folder.unseen-blocked.admin"),
                {folder, shown(fault.blocker), shellWord(fault.blocker), printable(platform::userNameOf(fault.owner))});
        return localizedFormat(QStringLiteral("storage.folder.unseen"), {folder, fault.detail});
    case Kind::notAFolder:
        return localizedFormat(yours ? QStringLiteral("storage.folder.not-a-folder")
                                     : QStringLiteral("storage.folder.not-a-folder.admin"),
                               {folder, word, shellWord(fault.folder + QLatin1String(".old"))});
    case Kind::othersLink:
        return localizedFormat(yours ? QStringLiteral("storage.folder.others-link")
                                     : QStringLiteral("storage.folder.others-link.admin"),
                               {folder, who, word});
    case Kind::otherOwner:
        if (fault.owner == 0)
            return localizedFormat(QStringLiteral("storage.folder.other-owner"),
                                   {folder, who, shellQuoted(platform::userNameOf(::geteuid())), word});
        return localizedFormat(fault.belowHome ? QStringLiteral("storage.folder.users-folder")
                                               : QStringLiteral("storage.folder.users-folder-above"),
                               {folder, who, shellQuoted(platform::userNameOf(::geteuid())), word});
    case Kind::othersWrite:
        return localizedFormat(yours ? QStringLiteral("storage.folder.others-write")
                                     : QStringLiteral("storage.folder.others-write.admin"),
                               {folder, word});
    case Kind::othersAllowed:
        return localizedFormat(yours ? QStringLiteral("storage.folder.others-allowed")
                                     : QStringLiteral("storage.folder.others-allowed.admin"),
                               {folder, who, word});
    case Kind::sharedGroup:
        return localizedFormat(fault.others.isEmpty() ? (yours ? QStringLiteral("storage.folder.empty-group")
                                                               : QStringLiteral("storage.folder.empty-group.admin"))
                                                      : (yours ? QStringLiteral("storage.folder.shared-group")
                                                               : QStringLiteral("storage.folder.shared-group.admin")),
                               {folder, who, printable(fault.others.join(QLatin1String(", "))), word});
    case Kind::groupUnknown:
        return localizedFormat(yours ? QStringLiteral("storage.folder.unknown-group")
                                     : QStringLiteral("storage.folder.unknown-group.admin"),
                               {folder, who, word});
    // Nothing is known yet that asks for a change.
    case Kind::groupPending: return localizedFormat(QStringLiteral("storage.folder.pending-group"), {folder, who});
    }
    return folder;
}

namespace {

// Why a folder that is fine takes no file: its disk.
QString diskProblem(const QString &folder) {
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0) return {};
    if (disk.f_flag & ST_RDONLY) return localizedFormat(QStringLiteral("storage.disk-read-only"), {shown(folder)});
    if (disk.f_bavail == 0 || (disk.f_files != 0 && disk.f_favail == 0))
        return localizedFormat(QStringLiteral("storage.disk-full"), {shown(folder)});
    return {};
}

}  // namespace

QString journalNotice(const platform::CloudStore *store) {
    if (!store || store->writesDown()) return {};
    QStringList text{localizedFormat(
        QStringLiteral("storage.unjournaled"),
        {shown(platform::ChangeJournal::journalFolder()), shown(platform::ChangeJournal::secondJournalFolder())})};
    // Only the folders at fault are named, each with what mends it; where
    // none is, a full or read-only disk is.
    QSet<QString> told;
    for (const QString &place :
         {platform::ChangeJournal::journalFolder(), platform::ChangeJournal::secondJournalFolder()}) {
        // A folder not made yet is made in the first one there is.
        QString folder = place;
        while (!QFileInfo::exists(folder) && QFileInfo(folder).absolutePath() != folder)
            folder = QFileInfo(folder).absolutePath();
        QList<platform::FolderFault> faults = platform::folderFaults(folder);
        QStringList sentences;
        for (const platform::FolderFault &fault : faults) sentences << folderFaultSentence(fault);
        if (faults.isEmpty()) sentences << diskProblem(folder);
        for (const QString &sentence : std::as_const(sentences)) {
            if (!sentence.isEmpty() && !told.contains(sentence)) text << sentence;
            told.insert(sentence);
        }
    }
    return text.join(QLatin1Char(' '));
}

}  // namespace tessa

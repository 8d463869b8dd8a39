#include "platform/cloud/last_written.h"

#include "platform/storage/change_journal.h"
#include "platform/storage/journal.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tessa::platform::last_written {

void keep(const QString &filePath, const QByteArray &text, const QHash<QString, qint64> &writes) {
    QJsonObject record;
    for (auto it = writes.constBegin(); it != writes.constEnd(); ++it) record.insert(it.key(), it.value());
    // Not synced: until the kernel writes it out, the journal still holds
    // the changes it has.
    const QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    Journal(ChangeJournal::lastWrittenPath(filePath)).rewriteText({line, text}, false);
}

QHash<QString, qint64> writes(const QString &filePath) {
    QHash<QString, qint64> places;
    const std::optional<QByteArray> line = Journal::readText(ChangeJournal::lastWrittenPath(filePath), true);
    if (!line) return places;
    const QJsonObject record = QJsonDocument::fromJson(*line).object();
    for (auto it = record.constBegin(); it != record.constEnd(); ++it)
        if (const qint64 place = it.value().toInteger(); place > 0) places.insert(it.key(), place);
    return places;
}

std::optional<QByteArray> text(const QString &filePath) {
    std::optional<QByteArray> kept = Journal::readText(ChangeJournal::lastWrittenPath(filePath));
    if (!kept) return std::nullopt;
    const qsizetype end = kept->indexOf('\n');
    if (end < 0) return std::nullopt;
    kept->remove(0, end + 1);
    return kept;
}

}  // namespace tessa::platform::last_written

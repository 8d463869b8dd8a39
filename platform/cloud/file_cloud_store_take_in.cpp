// What the cloud store takes in besides a file from outside: what still
// reads of a file set aside, and, of the journals of processes that ended,
// what the start's take-in makes (see StartTakeIn).
#include "platform/cloud/file_cloud_store.h"

#include "platform/cloud/store_merge.h"
#include "platform/storage/salvage.h"
#include "platform/storage/stored_data_text.h"
#include "platform/text/printable.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace tessa::platform {

using store_merge::editedKey;
using store_merge::removedKey;
using store_merge::writesKey;

namespace {

Q_LOGGING_CATEGORY(lcCloudStore, "tessaline.cloud-store", QtInfoMsg)

// Two records of the store's own keys (see removedKey, editedKey) as one:
// every entry of either; of one in both, the later. `depth`: the levels of
// names above the entries.
QJsonValue unitedRecords(const QJsonValue &a, const QJsonValue &b, int depth) {
    if (a.isObject() && b.isObject() && depth > 0) {
        QJsonObject united = a.toObject();
        const QJsonObject other = b.toObject();
        for (auto it = other.constBegin(); it != other.constEnd(); ++it) {
            const auto was = united.constFind(it.key());
            united.insert(it.key(), was == united.constEnd() ? *it : unitedRecords(*was, *it, depth - 1));
        }
        return united;
    }
    if (a.isDouble() && b.isDouble()) return std::max(a.toDouble(), b.toDouble());
    if (a.isObject() && b.isObject()) {
        const auto at = [](const QJsonValue &record) {
            return record.toObject().value(QLatin1String("at")).toDouble();
        };
        return at(a) >= at(b) ? a : b;
    }
    return b;
}

// Two values of `key` read from one damaged file (a key written twice) as
// one, in file form: a joined value holds what either holds; of any other,
// the later stands, as of a file that came later.
QJsonValue salvagedTogether(const QString &key, const QJsonValue &earlier, const QJsonValue &later) {
    const std::optional<QByteArray> a = decodeStoredData(earlier), b = decodeStoredData(later);
    if (!a || !b) return b ? later : earlier;
    if (key == removedKey || key == editedKey) {
        const QJsonValue united = unitedRecords(QJsonDocument::fromJson(*a).object(),
                                                QJsonDocument::fromJson(*b).object(), key == removedKey ? 2 : 3);
        return encodeStoredData(QJsonDocument(united.toObject()).toJson(QJsonDocument::Compact));
    }
    const std::optional<CloudStore::Join> join = CloudStore::joinForKey(key);
    if (!join) return later;
    try {
        const std::optional<CloudStore::Stored> joined =
            join->join(CloudStore::Stored{*a, std::nullopt}, CloudStore::Stored{*b, std::nullopt}, {});
        return joined ? encodeStoredData(joined->bytes) : later;
    } catch (const std::exception &error) {
        qCWarning(lcCloudStore).noquote() << "A value of" << printable(key)
                                          << "read from a file set aside does not join with another:" << error.what();
        return earlier;
    }
}

// What to add to the report of a copy set aside, of what still read in it.
QString toldOf(const Salvaged &salvaged) {
    if (salvaged.parts.isEmpty()) return QStringLiteral("; nothing in it could be read");
    const qsizetype read = salvaged.values + salvaged.cut;
    QString told = read == 1 ? QStringLiteral("; the one value that still reads in it is taken in")
                             : QStringLiteral("; the %1 values that still read in it are taken in").arg(read);
    if (salvaged.cut > 0)
        told += salvaged.cut == 1 ? QStringLiteral(" (one up to where the file stops)")
                                  : QStringLiteral(" (%1 up to where the file stops)").arg(salvaged.cut);
    if (salvaged.leftOut > 0)
        told += QStringLiteral(
                    "; of each key written again and again in it, only the first value and the last "
                    "%1 are read (%2 others are left out)")
                    .arg(Salvaged::maxValues - 1)
                    .arg(salvaged.leftOut);
    else if (salvaged.twice > 0)
        told += salvaged.twice == 1
                    ? QStringLiteral("; a key written twice in it gives both its values")
                    : QStringLiteral("; %1 keys written twice in it give each of their values").arg(salvaged.twice);
    if (salvaged.tooLong)
        told += QStringLiteral("; only its first %1 MiB are read").arg(Salvaged::maxText / (1024 * 1024));
    return told;
}

}  // namespace

FileCloudStore::Shown FileCloudStore::shown(const QString &key) const {
    Shown shown;
    const auto value = values_.constFind(key);
    if (value == values_.constEnd()) return shown;
    shown.value = *value;
    if (const auto read = asRead_.constFind(key); read != asRead_.constEnd()) shown.plain = *read;
    shown.embedded = embedded_.contains(key);
    return shown;
}

void FileCloudStore::takeMade(const QString &key, KeyTaken made) {
    if (made.value) {
        values_.insert(key, std::move(*made.value));
        if (made.embedded)
            embedded_.insert(key);
        else
            embedded_.remove(key);
    } else {
        values_.remove(key);
        embedded_.remove(key);
    }
    asRead_.remove(key);
    generations_.insert(key, ++generation_);
    unsaved_.insert(key);
}

void FileCloudStore::writeAfterTakeIn() {
    if (toWrite()) file_.requestWrite();
}

void FileCloudStore::announceTakenIn(const QStringList &read) {
    if (!read.isEmpty()) emit externallyChanged(ChangeReason::ServerChange, read);
    announceLoaded();
}

QSet<QString> FileCloudStore::notHeld() const {
    // Those the take-in makes are made again on what came meanwhile once it is in.
    QSet<QString> except = setHere_;
    takeIn_.addKeysMade(except);
    return except;
}

QJsonObject FileCloudStore::salvageCopies(const QList<SetAsideCopy> &copies, QJsonObject salvaged, QStringList &told) {
    const Salvaging rules{
        // A part's writes record would say it holds changes it may have lost
        // with the rest: it is read as one that saw none. A joined value cut
        // short is what it holds up to the cut, and takes nothing out.
        .keepsCut = [](const QString &key) { return CloudStore::joinForKey(key).has_value(); },
        .members =
            [](const QString &key) {
                const std::optional<CloudStore::Join> join = CloudStore::joinForKey(key);
                return join ? join->members : QStringList();
            },
        .skipped = {writesKey},
    };
    for (const SetAsideCopy &copy : copies) {
        QFile file(copy.path);
        if (!file.open(QIODevice::ReadOnly)) {
            told << copy.told + QStringLiteral("; it could not be read again (%1)").arg(file.errorString());
            continue;
        }
        // Past the bound, the text counts as cut there.
        const QByteArray bytes = file.read(Salvaged::maxText + 1);
        const Salvaged read = salvageStoredData(bytes, rules);
        told << copy.told + toldOf(read);
        for (const QJsonObject &part : read.parts)
            for (auto it = part.constBegin(); it != part.constEnd(); ++it) {
                const auto was = salvaged.constFind(it.key());
                salvaged.insert(it.key(), was == salvaged.constEnd() ? *it : salvagedTogether(it.key(), *was, *it));
            }
    }
    return salvaged;
}

void FileCloudStore::takeInWhatStillReads() {
    file_.setSalvaging(true);
    connect(&file_, &StoredFile::setAsideToSalvage, this, [this](const QString &copy, const QString &told) {
        // Read and joined by the next write, however large: the quit's, if
        // it comes first.
        toSalvage_.append({copy, told});
        if (!readLeft_ && !file_.isQuitting()) file_.requestWrite();
    });
    connect(&file_, &StoredFile::keptAsideReadable, this, &FileCloudStore::takeInKeptAside);
}

void FileCloudStore::takeInKeptAside(const QJsonObject &contents) {
    if (readLeft_ || file_.isQuitting()) return;
    settle();
    // After the write under way: the changes it runs show here only once it is in.
    takeInOutside({.contents = std::make_shared<const QJsonObject>(contents),
                   .digest = {},
                   .mayJoinOnWrite = false,
                   .keptAside = true,
                   .then = {}});
}

}  // namespace tessa::platform

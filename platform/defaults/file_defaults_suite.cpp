#include "platform/defaults/file_defaults_suite.h"
#include "platform/text/printable.h"

#include "platform/storage/file_replacement.h"
#include "platform/storage/journal_keys.h"
#include "platform/storage/stored_file.h"
#include "platform/storage/watched_json_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace tessa::platform {
namespace {

const QLatin1String kDoubleMarker("$double");

QJsonValue encodeDouble(double d) {
    if (std::isnan(d)) return QStringLiteral("nan");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return d;
}

std::optional<double> decodeDouble(const QJsonValue &value) {
    if (value.isDouble()) return value.toDouble();
    const QString text = value.toString();
    if (text == QLatin1String("nan")) return std::numeric_limits<double>::quiet_NaN();
    if (text == QLatin1String("inf")) return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-inf")) return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

// Data is written by JsonObjectText::addData, from its bytes.
QJsonValue encodeValue(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::QString: return value.toString();
    case QMetaType::LongLong: return value.toLongLong();
    case QMetaType::QStringList: return QJsonArray::fromStringList(value.toStringList());
    case QMetaType::Double: return QJsonObject{{kDoubleMarker, encodeDouble(value.toDouble())}};
    default: Q_UNREACHABLE();
    }
}

bool isData(const QVariant &value) { return value.typeId() == QMetaType::QByteArray; }

std::optional<QVariant> decodeValue(const QJsonValue &value) {
    switch (value.type()) {
    case QJsonValue::Bool: return QVariant(value.toBool());
    case QJsonValue::String: return QVariant(value.toString());
    case QJsonValue::Double: {
        // Plain numbers are integers; doubles carry a marker. A hand-written
        // fraction still reads as a number.
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong) return number;
        return QVariant(value.toDouble());
    }
    case QJsonValue::Array: {
        QStringList list;
        for (const QJsonValue &item : value.toArray()) {
            if (!item.isString()) return std::nullopt;
            list << item.toString();
        }
        return QVariant(list);
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.size() == 1 && object.contains(kDoubleMarker)) {
            if (const auto d = decodeDouble(object.value(kDoubleMarker))) return QVariant(*d);
            return std::nullopt;
        }
        if (const auto data = decodeStoredData(value)) return QVariant(*data);
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

bool sameValue(const std::optional<QVariant> &a, const std::optional<QVariant> &b) {
    if (!a || !b) return !a && !b;
    // QVariant's == converts between numeric kinds (true == 1); kinds matter here.
    if (a->typeId() != b->typeId()) return false;
    if (a->typeId() == QMetaType::Double) {
        const double x = a->toDouble(), y = b->toDouble();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    return *a == *b;
}

// Data is checked without decoding it: the suite decodes it right after.
bool isReadableValue(const QJsonValue &value);

bool isReadable(const QJsonObject &contents) {
    for (auto it = contents.constBegin(); it != contents.constEnd(); ++it)
        if (!isReadableValue(it.value())) return false;
    return true;
}

bool isReadableValue(const QJsonValue &value) {
    return value.isObject() && !value.toObject().contains(kDoubleMarker) ? isStoredData(value)
                                                                         : decodeValue(value).has_value();
}

// The top-level members of a file that holds one JSON object, each as its
// key's and its value's JSON text, found without judging the texts: so
// that one member that does not read (an invalid byte, a value of no kind
// the suite stores) need not cost the others. None when the bytes are not
// an object's members at all.
struct MemberText {
    QByteArray key;
    QByteArray value;
};

std::optional<QList<MemberText>> memberTexts(const QByteArray &bytes) {
    qsizetype at = 0;
    const qsizetype size = bytes.size();
    const auto skipSpace = [&] {
        while (at < size && (bytes[at] == ' ' || bytes[at] == '\n' || bytes[at] == '\r' || bytes[at] == '\t')) ++at;
    };
    // Past the string that starts at `at`.
    const auto skipString = [&] {
        for (++at; at < size; ++at) {
            if (bytes[at] == '\\')
                ++at;
            else if (bytes[at] == '"') {
                ++at;
                return true;
            }
        }
        return false;
    };
    // Past the value that starts at `at`: brackets balanced, strings whole.
    const auto skipValue = [&] {
        if (at < size && bytes[at] == '"') return skipString();
        int depth = 0;
        while (at < size) {
            const char c = bytes[at];
            if (c == '"') {
                if (!skipString()) return false;
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if (c == '}' || c == ']') {
                if (depth == 0) return true;
                --depth;
            } else if (c == ',' && depth == 0) {
                return true;
            }
            ++at;
        }
        return false;
    };
    skipSpace();
    if (at == size || bytes[at] != '{') return std::nullopt;
    ++at;
    QList<MemberText> members;
    skipSpace();
    if (at < size && bytes[at] == '}') {
        ++at;
    } else {
        for (;;) {
            skipSpace();
            if (at == size || bytes[at] != '"') return std::nullopt;
            const qsizetype keyStart = at;
            if (!skipString()) return std::nullopt;
            MemberText member{bytes.mid(keyStart, at - keyStart), {}};
            skipSpace();
            if (at == size || bytes[at] != ':') return std::nullopt;
            ++at;
            skipSpace();
            const qsizetype valueStart = at;
            if (!skipValue()) return std::nullopt;
            member.value = bytes.mid(valueStart, at - valueStart).trimmed();
            members.append(member);
            skipSpace();
            if (at < size && bytes[at] == ',') {
                ++at;
                continue;
            }
            if (at < size && bytes[at] == '}') {
                ++at;
                break;
            }
            return std::nullopt;
        }
    }
    skipSpace();
    if (at != size) return std::nullopt;
    return members;
}

// One JSON text on its own, as the only item of an array.
std::optional<QJsonValue> parsedText(const QByteArray &text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson('[' + text + ']', &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1) return std::nullopt;
    return doc.array().first();
}

// A file whose object has members that do not read keeps the others: its
// bytes as they are go aside ("<file>.corrupt-<UTC timestamp>", as a file
// that does not read at all), and the file is written again with the
// members that read. Returns what to tell the user; empty when there was
// nothing to set aside (or when only the whole file can go aside, which
// loading does).
QString setAsideUnreadableMembers(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    const QByteArray bytes = file.readAll();
    file.close();
    if (WatchedJsonFile::parse(bytes, isReadable)) return QString();
    const auto members = memberTexts(bytes);
    if (!members) return QString();
    QJsonObject readable;
    QStringList unreadable;
    for (const MemberText &member : *members) {
        const auto key = parsedText(member.key);
        const auto value = key && key->isString() ? parsedText(member.value) : std::nullopt;
        if (value && isReadableValue(*value)) {
            readable.insert(key->toString(), *value);
        } else {
            // Named as the file has it; an invalid byte shows as a replacement.
            unreadable << QString::fromUtf8(member.key);
        }
    }
    if (unreadable.isEmpty()) return QString();
    const QString base = path + QStringLiteral(".corrupt-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside); ++n) aside = base + QLatin1Char('-') + QString::number(n);
    if (FileReplacement::write(aside, bytes).outcome != FileReplacement::Written::Outcome::written) return QString();
    JsonObjectText text;
    for (auto it = readable.constBegin(); it != readable.constEnd(); ++it) text.add(it.key(), it.value());
    if (FileReplacement::write(path, text.text()).outcome != FileReplacement::Written::Outcome::written) {
        QFile::remove(aside);
        return QString();
    }
    return QStringLiteral(
               "%1 could not be read in part: %2 left out, the other settings kept; the file as it was "
               "is kept at %3")
        .arg(path, unreadable.join(QStringLiteral(", ")), aside);
}

// Takes the file's members into `values`, except those in `skip`, and notes
// which data members are embedded. Each value is decoded once.
void readMembers(const QJsonObject &contents, const QSet<QString> &skip, QHash<QString, QVariant> &values,
                 QSet<QString> &embedded) {
    for (auto it = contents.constBegin(); it != contents.constEnd(); ++it) {
        if (skip.contains(it.key())) continue;
        const QVariant value = *decodeValue(it.value());
        if (isData(value) && isEmbeddedData(it.value())) embedded.insert(it.key());
        values.insert(it.key(), value);
    }
}

// The journal: key -> {"value": the value in file form, or null (removed),
// "at": ms since the epoch}, as the cloud store's set and removal (see KeptChanges).
bool isPendingReadable(const QJsonObject &record) {
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        const QJsonValue value = it.value().toObject().value(journal_keys::value);
        if (!it.value().isObject() || !(value.isNull() || isReadableValue(value))) return false;
    }
    return true;
}

FileDefaultsSuite *createShared(QLatin1StringView name) {
    return createOnAppThread<FileDefaultsSuite>(
        [name](QObject *owner) { return new FileDefaultsSuite(FileDefaultsSuite::pathForSuite(name), owner); });
}

}  // namespace

FileDefaultsSuite::FileDefaultsSuite(const QString &filePath, QObject *parent, Clock &clock)
    : DefaultsSuite(parent),
      journal_(
          QFileInfo(filePath).absoluteFilePath(), true, [this] { return file_.knownStamp(); }, clock),
      file_(filePath, isReadable, journal_,
            {.writeNow = [this] { return synchronize(); },
             .pending = [this] { return pendingRecord(); },
             .retry = [this] { retrySave(); },
             .unsettledAtQuit = WatchedJsonFile::Unsettled::moveAside},
            clock) {
    connect(&file_, &StoredFile::storageError, this, &DefaultsSuite::storageError);
    connect(&file_, &StoredFile::changedOutside, this, &FileDefaultsSuite::applyOutsideChange);
    connect(&file_, &StoredFile::movedAside, this, [this] {
        if (!unsaved_.isEmpty()) save();
    });
    if (const QString setAside = setAsideUnreadableMembers(filePath); !setAside.isEmpty()) {
        qWarning().noquote() << printable(setAside);
        // From the event loop, once the owner is listening.
        QMetaObject::invokeMethod(
            this, [this, setAside] { emit storageError(setAside); }, Qt::QueuedConnection);
    }
    readMembers(file_.load(), {}, values_, embedded_);
    takeInPending();
}

FileDefaultsSuite::~FileDefaultsSuite() = default;

FileDefaultsSuite &FileDefaultsSuite::standard() {
    static FileDefaultsSuite *const suite = createShared(standardSuiteName);
    return *suite;
}

FileDefaultsSuite &FileDefaultsSuite::sharedGroup() {
    static FileDefaultsSuite *const suite = createShared(sharedGroupSuiteName);
    return *suite;
}

QString FileDefaultsSuite::pathForSuite(const QString &name) {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QLatin1Char('/') + name +
           QLatin1String(".json");
}

QString FileDefaultsSuite::filePath() const { return file_.path(); }

std::optional<QVariant> FileDefaultsSuite::object(const QString &key) const {
    auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    return *it;
}

void FileDefaultsSuite::setObject(const QString &key, const QVariant &value) {
    const auto normalized = normalizedDefaultsValue(value);
    if (!normalized) {
        emit storageError(QStringLiteral("Cannot store a value of type %1 under \"%2\"")
                              .arg(QString::fromLatin1(value.typeName()), key));
        return;
    }
    // Apply this write to what other processes wrote meanwhile; a file that
    // does not parse yet is written once it does or is moved aside.
    const bool writable = file_.refresh();
    // The same value again (a cache written back at every start) leaves the
    // file alone.
    if (unsaved_.contains(key) || !sameValue(object(key), *normalized)) {
        values_.insert(key, *normalized);
        if (isData(*normalized) && embedsAsJson(normalized->toByteArray()))
            embedded_.insert(key);
        else
            embedded_.remove(key);
        unsaved_.insert(key);
        journal_.changed();
        if (writable) save();
    }
    emit changed(key);
}

void FileDefaultsSuite::remove(const QString &key) {
    const bool writable = file_.refresh();
    if (!values_.remove(key)) return;
    embedded_.remove(key);
    unsaved_.insert(key);
    journal_.changed();
    if (writable) save();
    emit changed(key);
}

QStringList FileDefaultsSuite::keys() const { return values_.keys(); }

void FileDefaultsSuite::save() {
    if (!file_.save(fileText())) return;
    unsaved_.clear();
    // What the last quit kept is in the file now.
    journal_.clear();
}

void FileDefaultsSuite::retrySave() {
    // Applied to what other processes wrote meanwhile, which saves it (and
    // may fail again, scheduling the next try). A file that does not parse
    // now is written once it does or is moved aside.
    if (file_.refresh() && !unsaved_.isEmpty() && !file_.retryPending()) save();
}

bool FileDefaultsSuite::synchronize() {
    if (unsaved_.isEmpty()) return true;
    if (file_.refresh() && !unsaved_.isEmpty()) save();
    return unsaved_.isEmpty();
}

std::optional<QJsonObject> FileDefaultsSuite::pendingRecord() const {
    if (unsaved_.isEmpty()) return std::nullopt;
    const qint64 at = QDateTime::currentMSecsSinceEpoch();
    QJsonObject record;
    for (const QString &key : unsaved_) {
        const auto value = values_.constFind(key);
        const QJsonValue form = value == values_.constEnd() ? QJsonValue(QJsonValue::Null)
                                : isData(*value)            ? encodeStoredData(value->toByteArray())
                                                            : encodeValue(*value);
        record.insert(key, QJsonObject{{journal_keys::value, form}, {journal_keys::at, at}});
    }
    return record;
}

void FileDefaultsSuite::takeInPending() {
    const std::optional<QList<QJsonObject>> records = journal_.takeInPlain(isPendingReadable);
    if (!records) return;
    // In the order kept; a value set or removed here wins over the file's.
    for (const QJsonObject &record : *records) {
        for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
            const QJsonValue form = it.value().toObject().value(journal_keys::value);
            embedded_.remove(it.key());
            if (form.isNull()) {
                values_.remove(it.key());
            } else {
                const QVariant value = *decodeValue(form);
                if (isData(value) && isEmbeddedData(form)) embedded_.insert(it.key());
                values_.insert(it.key(), value);
            }
            unsaved_.insert(it.key());
        }
    }
    qInfo().noquote() << "Took in" << unsaved_.size() << "settings kept in" << printable(journal_.path());
    if (!unsaved_.isEmpty() && file_.refresh()) save();
}

QByteArray FileDefaultsSuite::fileText() const {
    JsonObjectText text;
    for (auto it = values_.constBegin(); it != values_.constEnd(); ++it) {
        if (isData(*it))
            text.addData(it.key(), it->toByteArray(), embedded_.contains(it.key()));
        else
            text.add(it.key(), encodeValue(*it));
    }
    return text.text();
}

void FileDefaultsSuite::applyOutsideChange(const QJsonObject &contents) {
    QHash<QString, QVariant> next;
    QSet<QString> nextEmbedded;
    readMembers(contents, unsaved_, next, nextEmbedded);
    // What we could not write yet still wins over the file.
    for (const QString &key : std::as_const(unsaved_)) {
        const auto value = values_.constFind(key);
        if (value == values_.constEnd()) continue;
        next.insert(key, *value);
        if (embedded_.contains(key)) nextEmbedded.insert(key);
    }
    QSet<QString> candidates(values_.keyBegin(), values_.keyEnd());
    for (auto it = next.keyBegin(); it != next.keyEnd(); ++it) candidates.insert(*it);
    QStringList changedKeys;
    for (const QString &key : std::as_const(candidates)) {
        const auto before = values_.contains(key) ? std::optional(values_.value(key)) : std::nullopt;
        const auto after = next.contains(key) ? std::optional(next.value(key)) : std::nullopt;
        if (!sameValue(before, after)) changedKeys << key;
    }
    values_ = std::move(next);
    embedded_ = std::move(nextEmbedded);
    if (!unsaved_.isEmpty()) save();
    changedKeys.sort();
    for (const QString &key : std::as_const(changedKeys)) emit changed(key);
}

}  // namespace tessa::platform

#include "TessalineKit/services/ubiquitous_shortener_service_cache.h"

#include "TessalineKit/json/json.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/model/user_default_storage.h"

#include <QSet>

namespace tessa {

namespace {

const QString logCategory = QStringLiteral("service-cache");

QString reasonText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const json::JsonError &e) {
        return e.path().isEmpty() ? e.message() : e.message() + QStringLiteral(" at ") + e.path();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QList<ShortLink> mergedHistory(QList<ShortLink> ours, const QList<ShortLink> &stored) {
    QSet<QString> known;
    for (const ShortLink &link : ours) known.insert(link.id());
    QList<ShortLink> theirs;
    for (const ShortLink &link : stored) {
        if (known.contains(link.id())) continue;
        known.insert(link.id());
        theirs.append(link);
    }
    if (theirs.isEmpty()) return ours;

    QList<ShortLink> result;
    result.reserve(ours.size() + theirs.size());
    qsizetype i = 0, j = 0;
    while (i < ours.size() && j < theirs.size()) {
        if (theirs[j].date() > ours[i].date())
            result.append(theirs[j++]);
        else
            result.append(ours[i++]);
    }
    while (i < ours.size()) result.append(ours[i++]);
    while (j < theirs.size()) result.append(theirs[j++]);
    return result;
}

QList<Tag> mergedTags(QList<Tag> ours, const QList<Tag> &stored) {
    QSet<QString> names;
    for (const Tag &tag : ours) names.insert(tag.name());
    for (const Tag &tag : stored) {
        if (names.contains(tag.name())) continue;
        names.insert(tag.name());
        ours.append(tag);
    }
    return ours;
}

}  // namespace

QString UnreadableCloudHistoryError::errorDescription() const {
    return QStringLiteral("service-cache.unreadable-history-error");
}

std::optional<QString> UnreadableCloudHistoryError::recoverySuggestion() const {
    return QStringLiteral("service-cache.unreadable-history-error.recovery");
}

struct UbiquitousShortenerServiceCache::Representation {
    QList<ShortLink> history;
    QList<Tag> tags;

    QJsonValue toJson() const {
        return json::Writer().set(QStringLiteral("history"), history).set(QStringLiteral("tags"), tags);
    }
    static Representation fromJson(const QJsonValue &value) {
        const json::Reader r(value);
        return {r.required<QList<ShortLink>>(QStringLiteral("history")),
                r.required<QList<Tag>>(QStringLiteral("tags"))};
    }
};

struct UbiquitousShortenerServiceCache::StoredValue {
    enum class State { absent, readable, unreadable } state = State::absent;
    Representation representation;
    std::exception_ptr error;  // why an unreadable value does not decode
};

UbiquitousShortenerServiceCache::UbiquitousShortenerServiceCache(QString id, platform::CloudStore &store,
                                                                 QObject *parent)
    : QObject(parent), id_(std::move(id)), key_(id_ + QStringLiteral("-history")), store_(&store) {
    const StoredValue stored = readStored();
    if (stored.state == StoredValue::State::unreadable) o11y::logError(stored.error);
    history_ = stored.representation.history;
    tags_ = stored.representation.tags;
    // Ends with this object: the store never calls a freed cache.
    connect(&store, &platform::CloudStore::externallyChanged, this, &UbiquitousShortenerServiceCache::onExternalChange);
}

UbiquitousShortenerServiceCache::~UbiquitousShortenerServiceCache() = default;

void UbiquitousShortenerServiceCache::setHistory(QList<ShortLink> history) { write(std::move(history), tags_); }

void UbiquitousShortenerServiceCache::setTags(QList<Tag> tags) { write(history_, std::move(tags)); }

void UbiquitousShortenerServiceCache::save() { write(history_, tags_); }

UbiquitousShortenerServiceCache::StoredValue UbiquitousShortenerServiceCache::readStored() const {
    StoredValue result;
    if (!store_) return result;
    const std::optional<QByteArray> data = store_->data(key_);
    if (!data) return result;
    try {
        result.representation = json::fromBytes<Representation>(*data);
        result.state = StoredValue::State::readable;
    } catch (...) {
        result.state = StoredValue::State::unreadable;
        result.error = std::current_exception();
    }
    return result;
}

UbiquitousShortenerServiceCache::StoredValue UbiquitousShortenerServiceCache::readForWriting() const {
    StoredValue stored = readStored();
    if (stored.state == StoredValue::State::unreadable) {
        o11y::logEvent(
            logCategory, QStringLiteral("Kept an unreadable stored history instead of overwriting it"),
            QVariantMap{{QStringLiteral("key"), key_}, {QStringLiteral("reason"), reasonText(stored.error)}});
        throw UnreadableCloudHistoryError(key_);
    }
    return stored;
}

void UbiquitousShortenerServiceCache::keep(Representation value) {
    history_ = value.history;
    tags_ = value.tags;
    QByteArray bytes;
    try {
        bytes = detail::encodeStoredJson(value.toJson());
    } catch (...) {
        o11y::logError(std::current_exception());
        return;
    }
    store_->setData(key_, bytes);
}

void UbiquitousShortenerServiceCache::write(QList<ShortLink> history, QList<Tag> tags) {
    if (!store_) return;
    const StoredValue stored = readForWriting();
    Representation merged{std::move(history), std::move(tags)};
    if (stored.state == StoredValue::State::readable) {
        merged.history = mergedHistory(std::move(merged.history), stored.representation.history);
        merged.tags = mergedTags(std::move(merged.tags), stored.representation.tags);
    }
    keep(std::move(merged));
}

void UbiquitousShortenerServiceCache::removeLinks(const QSet<QString> &shortAddresses) {
    if (!store_) return;
    const StoredValue stored = readForWriting();
    // What is stored now, links from other machines included, less the
    // removed ones; nothing is merged back.
    Representation kept = stored.state == StoredValue::State::readable ? stored.representation
                                                                       : Representation{history_, tags_};
    kept.history.removeIf(
        [&shortAddresses](const ShortLink &link) { return shortAddresses.contains(link.shortURLText()); });
    keep(std::move(kept));
}

void UbiquitousShortenerServiceCache::reload() {
    const StoredValue stored = readStored();
    if (stored.state == StoredValue::State::unreadable) o11y::logError(stored.error);
    history_ = stored.representation.history;
    tags_ = stored.representation.tags;
    emit reloaded();
}

void UbiquitousShortenerServiceCache::onExternalChange(platform::CloudStore::ChangeReason, const QStringList &keys) {
    // Every kind of outside change is handled alike.
    if (!keys.contains(key_)) return;
    reload();
}

}  // namespace tessa

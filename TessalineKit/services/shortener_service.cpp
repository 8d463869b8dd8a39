#include "TessalineKit/services/shortener_service.h"

#include <QStringMatcher>

namespace tessa {

ShortenerService::ShortenerService(QObject *parent) : QObject(parent) {
    // The change signals follow the published values; the immediate first
    // delivery finds no receivers yet.
    domains_.subscribe(this, [this](const QList<Domain> &) { emit domainsChanged(); });
    history_.subscribe(this, [this](const QList<ShortLink> &) { emit historyChanged(); });
    tags_.subscribe(this, [this](const QList<Tag> &) { emit tagsChanged(); });
}

ShortenerService::~ShortenerService() = default;

void ShortenerService::setHistory(QList<ShortLink> history) {
    // A whole list assigned now is newer than one still to be made.
    pendingHistory_ = nullptr;
    seeding_.drop();
    history_.set(std::move(history));
}

void ShortenerService::setHistoryLater(std::function<QList<ShortLink>()> made) {
    const bool scheduled = bool(pendingHistory_);
    pendingHistory_ = std::move(made);
    if (!scheduled)
        QMetaObject::invokeMethod(
            this, [this] { publishPendingHistory(); }, Qt::QueuedConnection);
}

void ShortenerService::publishPendingHistory() const {
    if (!pendingHistory_) return;
    auto *self = const_cast<ShortenerService *>(this);
    // Taken first: a subscriber that reads the history meanwhile gets it
    // as it stands.
    const std::function<QList<ShortLink>()> made = std::exchange(self->pendingHistory_, nullptr);
    self->setHistory(made());
}

void ShortenerService::seedHistory(const UserDefaultStorage<QList<ShortLink>> &cache) {
    // Below this a list decodes faster than a worker starts.
    constexpr qsizetype largeListBytes = 64 * 1024;
    std::optional<QByteArray> data = cache.storedData();
    if (!data || data->size() < largeListBytes) {
        setHistory(data ? UserDefaultStorage<QList<ShortLink>>::decode(*data).value_or(QList<ShortLink>())
                        : QList<ShortLink>());
        return;
    }
    setHistory({});
    seeding_.start(
        this,
        [data = std::move(*data)] {
            QList<ShortLink> history = UserDefaultStorage<QList<ShortLink>>::decode(data).value_or(QList<ShortLink>());
            // Here rather than at the first search, on the main thread.
            for (const ShortLink &link : history) link.searchText();
            return history;
        },
        [this](QList<ShortLink> history) { history_.set(std::move(history)); });
}

QList<ShortLink> ShortenerService::settledHistory() {
    publishPendingHistory();
    if (std::optional<QList<ShortLink>> seeded = seeding_.take()) history_.set(std::move(*seeded));
    return history();
}

QCoro::Task<> ShortenerService::completeWithoutEffect() { co_return; }

namespace {
// ShortenerService::matchesText() with the query's matcher made once.
bool textMatches(const ShortLink &link, const QString &query, const QStringMatcher &matcher) {
    if (query.isEmpty() || matcher.indexIn(link.destinationURLText()) >= 0 || matcher.indexIn(link.shortURLText()) >= 0)
        return true;
    // The shown forms, and a host in its ACE form however the link holds it;
    // made once per link, not per query. A line break would span two of them.
    return !query.contains(QLatin1Char('\n')) && matcher.indexIn(link.searchText()) >= 0;
}
}  // namespace

QList<ShortLink> ShortenerService::matchingHistory(const QString &query, const QList<Tag> &tags) const {
    const QStringMatcher matcher(query);
    QList<ShortLink> found;
    for (const ShortLink &link : history()) {
        const bool textMatches = tessa::textMatches(link, query, matcher);
        bool tagMatches = tags.isEmpty();
        for (const Tag &tag : link.tags()) tagMatches = tagMatches || tags.contains(tag);
        if (textMatches && tagMatches) found.append(link);
    }
    return found;
}

bool ShortenerService::matchesText(const ShortLink &link, const QString &query) {
    return textMatches(link, query, QStringMatcher(query));
}

QCoro::Task<ShortLinkAnalytics> ShortenerService::failAnalyticsUnsupported() const {
    return fail<ShortLinkAnalytics>(std::make_exception_ptr(AnalyticsUnsupportedError(name(), false)));
}

void ShortenerService::requireAnalyticsSupport() const {
    if (analyticsSupport().isUnsupported()) throw AnalyticsUnsupportedError(name(), false);
}

}  // namespace tessa

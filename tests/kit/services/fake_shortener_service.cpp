/*
 * In-memory link shortener service for tests, which records calls and lets a test hold them up,
 * make them fail or switch them off. Each asynchronous operation first awaits enter(), which logs
 * the call, waits while that operation is paused and throws any failure queued for it. Only then
 * does the operation act on the lists the service holds. The object may be destroyed during that
 * wait, so the coroutines go through a QPointer afterwards instead of using this.
 */
#include "kit/services/fake_shortener_service.h"

#include <QPointer>
#include <QUuid>
#include <QCoro/QCoroSignal>

namespace tessa::test {

namespace {
// An empty list gives an empty string, so the recorded argument list keeps its length and
// positions.
QString joinedTagNames(const QList<Tag> &tags) {
    QStringList names;
    for (const Tag &tag : tags) names << tag.name();
    return names.join(QLatin1Char(','));
}
}  // namespace

FakeShortenerService::FakeShortenerService(QString id, QString name, AnalyticsSupport support, QObject *parent)
    : ShortenerService(parent), id_(std::move(id)), name_(std::move(name)), support_(std::move(support)) {}

// Stores only the exceptions: an operation that was never switched off is not in the set.
void FakeShortenerService::setOffered(Operation operation, bool offered) {
    if (offered)
        notOffered_.erase(operation);
    else
        notOffered_.insert(operation);
}

// Keeps one failure per operation; a second call before the first is consumed replaces it.
void FakeShortenerService::failNext(Operation operation, std::exception_ptr error) { failures_[operation] = error; }

void FakeShortenerService::pause(Operation operation) { paused_.insert(operation); }

// The operation leaves the paused set before the signal goes out, because woken waiters check that
// set again. The gate is shared, so calls to other operations that are still paused wake too and
// go back to waiting.
void FakeShortenerService::resume(Operation operation) {
    paused_.erase(operation);
    emit gate_.opened();
}

// Counts calls on entry, so those still paused or ending in an exception are included.
int FakeShortenerService::callCount(Operation operation) const {
    int count = 0;
    for (const Call &call : calls_)
        if (call.operation == operation) ++count;
    return count;
}

// The id joins service id and name: "svc" and "main" give "svc-main".
Domain FakeShortenerService::makeDomain(const QString &name, DomainFeatures features) const {
    return Domain(id_ + QLatin1Char('-') + name, name, features, id_, std::nullopt, std::nullopt);
}

ShortLink FakeShortenerService::makeLink(const QString &id, const Domain &domain, const QString &slug,
                                         const QString &destination, const QDateTime &date, QList<Tag> tags) {
    return ShortLink(id, QUrl(QStringLiteral("https://%1/%2").arg(domain.name(), slug)), QUrl(destination), domain,
                     slug, date, std::move(tags), std::nullopt, std::nullopt);
}

// QCoro tasks start eagerly, so the call is logged before the caller gets its task back, even if
// the operation is paused. Failures are looked up after the wait, so one queued during a pause
// still hits the waiting call.
QCoro::Task<> FakeShortenerService::enter(Operation operation, QStringList arguments) {
    calls_.append(Call{operation, std::move(arguments)});
    QPointer<FakeShortenerService> self(this);
    while (self && self->paused_.count(operation)) co_await qCoro(&self->gate_, &FakeServiceGate::opened);
    if (!self) throw GenericError();
    const auto failure = self->failures_.find(operation);
    if (failure != self->failures_.end()) {
        // Copied out first because erasing invalidates the iterator; erasing before the throw
        // makes the failure strike once.
        const std::exception_ptr error = failure->second;
        self->failures_.erase(failure);
        std::rethrow_exception(error);
    }
}

QCoro::Task<> FakeShortenerService::refreshDomains() {
    QPointer<FakeShortenerService> self(this);
    co_await enter(Operation::refreshDomains, QStringList());
    // The remote list is read after the wait, so a test can change it while the call is paused. If
    // the operation is not offered, the current domains stay and no error is raised.
    if (self && self->offers(Operation::refreshDomains)) self->setDomains(self->remoteDomains);
}

QCoro::Task<> FakeShortenerService::reloadHistory() {
    QPointer<FakeShortenerService> self(this);
    co_await enter(Operation::reloadHistory, QStringList());
    if (self && self->offers(Operation::reloadHistory)) self->setHistory(self->remoteHistory);
}

QCoro::Task<> FakeShortenerService::reloadTags() {
    QPointer<FakeShortenerService> self(this);
    co_await enter(Operation::reloadTags, QStringList());
    if (self && self->offers(Operation::reloadTags)) self->setTags(self->remoteTags);
}

QCoro::Task<QList<ShortLink>> FakeShortenerService::searchLink(QString query, QList<Tag> tags) {
    QPointer<FakeShortenerService> self(this);
    const QStringList arguments{query, joinedTagNames(tags)};
    co_await enter(Operation::searchLink, arguments);
    if (!self) throw GenericError();
    co_return self->matchingHistory(query, tags);
}

QCoro::Task<ShortLink> FakeShortenerService::createLink(CreateLinkRequest request) {
    QPointer<FakeShortenerService> self(this);
    const QStringList arguments{request.destinationURL(), request.slug(), request.domain().id(),
                                request.tags().join(QLatin1Char(','))};
    co_await enter(Operation::createLink, arguments);
    if (!self || !self->offers(Operation::createLink)) throw GenericError();
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Without a requested slug, the first six characters of the UUID are used in lower case:
    // "3F2A9C1B-..." gives "3f2a9c", while the link id keeps the full upper-case form.
    const QString slug = request.slug().isEmpty() ? uuid.left(6).toLower() : request.slug();
    QList<Tag> tags;
    for (const QString &name : request.tags()) tags.append(Tag(std::nullopt, name));
    ShortLink link =
        makeLink(uuid, request.domain(), slug, request.destinationURL(), QDateTime::currentDateTimeUtc(), tags);
    QList<ShortLink> history = self->history();
    // New links go to the front of the history.
    history.prepend(link);
    self->setHistory(history);
    co_return link;
}

QCoro::Task<ShortLink> FakeShortenerService::updateLink(QString linkID, QString destinationURL, QStringList tags) {
    QPointer<FakeShortenerService> self(this);
    const QStringList arguments{linkID, destinationURL, tags.join(QLatin1Char(','))};
    co_await enter(Operation::updateLink, arguments);
    if (!self || !self->offers(Operation::updateLink)) throw GenericError();
    QList<ShortLink> history = self->history();
    // Edits a local copy of the history and publishes it whole once the link is found. An unknown
    // id leaves the stored history unchanged and ends in GenericError.
    for (ShortLink &link : history) {
        if (link.id() != linkID) continue;
        link.setDestinationURL(QUrl(destinationURL));
        QList<Tag> newTags;
        for (const QString &name : tags) newTags.append(Tag(std::nullopt, name));
        link.setTags(newTags);
        ShortLink changed = link;
        self->setHistory(history);
        co_return changed;
    }
    throw GenericError();
}

QCoro::Task<ShortLinkAnalytics> FakeShortenerService::loadAnalytics(ShortLink link, DateInterval interval,
                                                                    TimeUnit unit,
                                                                    QList<AnalyticsContentType> contentTypes) {
    QStringList types;
    for (AnalyticsContentType type : contentTypes) types << rawValue(type);
    QPointer<FakeShortenerService> self(this);
    const QStringList arguments{link.id(), interval.start().toString(Qt::ISODateWithMs),
                                interval.end().toString(Qt::ISODateWithMs), rawValue(unit),
                                types.join(QLatin1Char(','))};
    co_await enter(Operation::loadAnalytics, arguments);
    if (!self) throw GenericError();
    self->requireAnalyticsSupport();
    // A preset result is returned whatever link, interval or unit was asked for; otherwise the
    // result has a zero count and an empty timeline in the requested unit.
    if (self->analytics) co_return ShortLinkAnalytics(*self->analytics);
    co_return ShortLinkAnalytics(0, ShortLinkAnalytics::Timeline(unit, {}), {}, {}, {}, {});
}

QCoro::Task<> FakeShortenerService::deleteLink(QString linkID) {
    QPointer<FakeShortenerService> self(this);
    const QStringList arguments{linkID};
    co_await enter(Operation::deleteLink, arguments);
    // Unlike creating or updating, deleting when not offered finishes quietly. An id that matches
    // nothing is no error either.
    if (!self || !self->offers(Operation::deleteLink)) co_return;
    QList<ShortLink> history = self->history();
    history.removeIf([&linkID](const ShortLink &link) { return link.id() == linkID; });
    self->setHistory(history);
}

}  // namespace tessa::test

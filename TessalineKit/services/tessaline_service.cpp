#include "TessalineKit/services/tessaline_service.h"

#include "TessalineKit/async/spawn.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/backend_errors.h"
#include "TessalineKit/services/service_errors.h"
#include "TessalineKit/services/tessaline_service_mapping.h"
#include "platform/openapi/client_error.h"

#include <QVariantMap>

#include <type_traits>
#include <variant>

namespace tessa {

namespace ops = api::operations;
namespace schemas = api::schemas;
using namespace std::chrono_literals;

namespace {

const QString category = QStringLiteral("tessa-line-service");

void logEvent(const QString &message, const QVariantMap &data) { o11y::logEvent(category, message, data); }
void logEvent(const QString &message) { o11y::logEvent(category, message); }

QStringList tagNames(const QList<Tag> &tags) {
    QStringList names;
    names.reserve(tags.size());
    for (const Tag &tag : tags) names.append(tag.name());
    return names;
}

[[noreturn]] void failUndocumented(const ops::Undocumented &answer) {
    const QString payload = answer.payload.body ? QString::fromUtf8(*answer.payload.body) : QString();
    logEvent(QStringLiteral("Undocumented response from Tessa Line Service"),
             {{QStringLiteral("statusCode"), answer.statusCode}, {QStringLiteral("payload"), payload}});
    throw GenericError();
}

// Throws the error for an answer that is not the success case: the mapped
// error of an error body (reported by throwBackendError when `report`), or
// GenericError after logging an undocumented one.
template <typename OutputT> [[noreturn]] void throwErrorAnswer(const OutputT &output, bool report = true) {
    std::visit(
        [report](const auto &answer) {
            using Case = std::decay_t<decltype(answer)>;
            if constexpr (std::is_same_v<Case, ops::Undocumented>) {
                failUndocumented(answer);
            } else if constexpr (Case::hasBody) {
                if constexpr (std::is_same_v<decltype(Case::Body::json), schemas::ErrorResponseDTO>) {
                    if (report) throwBackendError(answer.body.json);
                    std::rethrow_exception(backendError(answer.body.json));
                }
            }
        },
        output.value());
    throw GenericError();
}

// Awaits a backend call; a client error gives way to the error underneath
// it (what went wrong on the wire), reported first when `report`.
template <typename T> QCoro::Task<T> backendCall(QCoro::Task<T> call, bool report) {
    try {
        T output = co_await call;
        co_return output;
    } catch (const platform::openapi::ClientError &error) {
        const std::exception_ptr underlying = error.underlyingError();
        if (!underlying) throw;
        if (report) o11y::logError(underlying);
        std::rethrow_exception(underlying);
    }
}

// One attempt of each list refresh; the retry loop reports the last failure.

QCoro::Task<QList<Domain>> fetchDomains(api::Client client) {
    logEvent(QStringLiteral("Refreshing domains for Tessa Line"));
    auto call = client.getDomains(ops::getDomains::Input());
    const auto output = co_await backendCall(std::move(call), false);
    if (!output.is<ops::getDomains::Ok>()) throwErrorAnswer(output, false);
    QList<Domain> domains;
    for (const auto &dto : output.ok().body.json.domains) domains.append(tessaline::domainFromDTO(dto));
    co_return domains;
}

QCoro::Task<schemas::LinkHistoryDTO> fetchHistory(api::Client client) {
    logEvent(QStringLiteral("Reloading history for Tessa Line"));
    auto call = client.getLinkHistory(ops::getLinkHistory::Input());
    const auto output = co_await backendCall(std::move(call), false);
    if (!output.is<ops::getLinkHistory::Ok>()) throwErrorAnswer(output, false);
    schemas::LinkHistoryDTO history = output.ok().body.json;
    co_return history;
}

QCoro::Task<QList<Tag>> fetchTags(api::Client client) {
    logEvent(QStringLiteral("Reloading tags for Tessa Line"));
    auto call = client.getTags(ops::getTags::Input());
    const auto output = co_await backendCall(std::move(call), false);
    if (!output.is<ops::getTags::Ok>()) throwErrorAnswer(output, false);
    QList<Tag> tags;
    for (const auto &dto : output.ok().body.json) tags.append(tessaline::tagFromDTO(dto));
    co_return tags;
}

// Reports a refresh's final failure before it goes to the caller.
template <typename T> QCoro::Task<T> reportingFailure(QCoro::Task<T> task) {
    try {
        T value = co_await task;
        co_return value;
    } catch (...) {
        o11y::logError(std::current_exception());
        throw;
    }
}

}  // namespace

TessalineService::TessalineService(AuthState *authState, api::Client client, Clock *clock, QObject *parent)
    : ShortenerService(parent),
      authState_(authState),
      client_(std::move(client)),
      clock_(clock),
      cache_(QString::fromLatin1(tessaline::serviceID)),
      analyticsSupport_(AnalyticsSupport::timelineSelection(allAnalyticsContentTypes())) {
    // Seeded from the cache, not written back.
    const auto cachedDomains = cache_.domainsCache().value();
    setDomains(cachedDomains && !cachedDomains->isEmpty() ? *cachedDomains : tessaline::defaultDomains());
    seedHistory(cache_.historyCache());
    setTags(cache_.tagsCache().value().value_or(QList<Tag>()));

    // The current value at once, then every change.
    startSignInHandling();
    if (authState)
        connect(authState, &AuthState::isAuthenticatedChanged, this, [this](bool) { startSignInHandling(); });
}

TessalineService::~TessalineService() = default;

QString TessalineService::id() const { return QString::fromLatin1(tessaline::serviceID); }

QString TessalineService::name() const { return QStringLiteral("Tessa Line"); }

AnalyticsSupport TessalineService::analyticsSupport() const { return analyticsSupport_; }

bool TessalineService::isAuthenticated() const { return authState_ && authState_->isAuthenticated(); }

bool TessalineService::hasCredentials() const { return authState_ && authState_->hasCredentials(); }

void TessalineService::requireSignedIn() const {
    if (!isAuthenticated()) throw GenericError();
}

TessalineService::RefreshGate TessalineService::refreshGate() const {
    if (isAuthenticated()) return RefreshGate::fetch;
    if (!hasCredentials()) return RefreshGate::reset;
    // Signed in before on this device, account not loaded yet: keep what we have.
    return RefreshGate::keep;
}

void TessalineService::startSignInHandling() {
    // A delayed call, not a sleep: a service gone within the wait, or an app
    // quitting then, leaves no coroutine suspended.
    clock_->callAfter(100ms, this, [this] {
        spawn(handleSignInValue(QPointer<TessalineService>(this)), this, "link service sign-in refresh");
    });
}

QCoro::Task<> TessalineService::handleSignInValue(QPointer<TessalineService> self) {
    try {
        co_await self->refreshDomains();
        if (!self) co_return;
        co_await self->reloadHistory();
    } catch (...) {
        // The refreshes have reported their own failures; a failed domain
        // refresh skips the history.
    }
}

void TessalineService::assignDomains(QList<Domain> domains) {
    setDomains(domains);
    cache_.domainsCache().setValue(domains);
}

void TessalineService::assignHistory(QList<ShortLink> history) {
    setHistory(history);
    cache_.historyCache().setValue(history);
}

void TessalineService::assignTags(QList<Tag> tags) {
    setTags(tags);
    cache_.tagsCache().setValue(tags);
}

void TessalineService::putDomain(const Domain &domain) {
    QList<Domain> list = domains();
    bool replaced = false;
    for (Domain &entry : list) {
        if (entry.id() == domain.id()) {
            entry = domain;
            replaced = true;
        }
    }
    if (!replaced) list.append(domain);
    assignDomains(list);
}

// Refreshes

QCoro::Task<> TessalineService::refreshDomains() {
    switch (refreshGate()) {
    case RefreshGate::keep: co_return;
    case RefreshGate::reset:
        logEvent(QStringLiteral("No credentials for Tessa Line, using default domain"));
        assignDomains(tessaline::defaultDomains());
        co_return;
    case RefreshGate::fetch: break;
    }
    QPointer<TessalineService> self(this);
    auto fetch = [client = client_] { return fetchDomains(client); };
    // Tasks are made outside co_await expressions: GCC 12 may destroy
    // temporaries of such an expression twice.
    auto refresh = reportingFailure(refreshWithRetry(fetch, clock_, QPointer<QObject>(this)));
    const QList<Domain> domains = co_await refresh;
    if (self) self->assignDomains(domains);
}

QCoro::Task<> TessalineService::reloadHistory() {
    switch (refreshGate()) {
    case RefreshGate::keep: co_return;
    case RefreshGate::reset:
        // The tags go with the history: they belong to the account that left.
        logEvent(QStringLiteral("No credentials for Tessa Line, clearing history"));
        assignHistory({});
        assignTags({});
        co_return;
    case RefreshGate::fetch: break;
    }
    QPointer<TessalineService> self(this);
    auto fetch = [client = client_] { return fetchHistory(client); };
    auto refresh = reportingFailure(refreshWithRetry(fetch, clock_, QPointer<QObject>(this)));
    const schemas::LinkHistoryDTO answer = co_await refresh;
    if (!self) co_return;
    QList<Tag> tags;
    for (const auto &dto : answer.tags) tags.append(tessaline::tagFromDTO(dto));
    self->assignHistory(tessaline::shortLinksFromDTOs(answer.links));
    self->assignTags(tags);
}

QCoro::Task<> TessalineService::reloadTags() {
    switch (refreshGate()) {
    case RefreshGate::keep: co_return;
    case RefreshGate::reset:
        logEvent(QStringLiteral("No credentials for Tessa Line, clearing tags"));
        assignTags({});
        co_return;
    case RefreshGate::fetch: break;
    }
    QPointer<TessalineService> self(this);
    auto fetch = [client = client_] { return fetchTags(client); };
    auto refresh = reportingFailure(refreshWithRetry(fetch, clock_, QPointer<QObject>(this)));
    const QList<Tag> tags = co_await refresh;
    if (self) self->assignTags(tags);
}

// Links

QCoro::Task<QList<ShortLink>> TessalineService::searchLink(QString query, QList<Tag> tags) {
    requireSignedIn();
    const QStringList names = tagNames(tags);
    logEvent(QStringLiteral("Searching for links in Tessa Line"),
             {{QStringLiteral("query"), query}, {QStringLiteral("tags"), names}});
    ops::getLinkHistory::Input input;
    input.query.query = query;
    input.query.tags = names;
    auto call = client_.getLinkHistory(input);
    const auto output = co_await backendCall(std::move(call), true);
    if (!output.is<ops::getLinkHistory::Ok>()) throwErrorAnswer(output);
    QList<ShortLink> links = tessaline::shortLinksFromDTOs(output.ok().body.json.links);
    co_return links;
}

QCoro::Task<ShortLink> TessalineService::createLink(CreateLinkRequest request) {
    if (!hasCredentials()) throw GenericError();
    logEvent(QStringLiteral("Creating link with Tessa Line"),
             {{QStringLiteral("destinationUrl"), request.destinationURL()},
              {QStringLiteral("domain"), request.domain().name()},
              {QStringLiteral("slug"), request.slug()},
              {QStringLiteral("tags"), request.tags()}});
    ops::createLink::Input input;
    // The backend knows domains by name; an empty slug is sent as "".
    input.body.json = schemas::CreateLinkDTO{request.destinationURL(), request.domain().name(), request.slug(),
                                             tessaline::tagDTOs(request.tags())};
    QPointer<TessalineService> self(this);
    auto call = client_.createLink(input);
    const auto output = co_await backendCall(std::move(call), true);
    if (!output.is<ops::createLink::Created>()) throwErrorAnswer(output);
    const ShortLink link = tessaline::shortLinkFromDTO(output.created().body.json);
    if (self) {
        QList<ShortLink> history = self->settledHistory();
        history.prepend(link);
        self->assignHistory(history);
    }
    co_return ShortLink(link);
}

QCoro::Task<ShortLink> TessalineService::updateLink(QString linkID, QString destinationURL, QStringList tags) {
    requireSignedIn();
    logEvent(QStringLiteral("Updating link in Tessa Line"), {{QStringLiteral("id"), linkID},
                                                             {QStringLiteral("destinationUrl"), destinationURL},
                                                             {QStringLiteral("tags"), tags}});
    ops::updateLink::Input input;
    input.path.id = linkID;
    // Tags always go along (an empty list clears them); the title never does.
    input.body.json = schemas::EditLinkDTO{std::nullopt, destinationURL, tessaline::tagDTOs(tags)};
    QPointer<TessalineService> self(this);
    auto call = client_.updateLink(input);
    const auto output = co_await backendCall(std::move(call), true);
    if (!output.is<ops::updateLink::Ok>()) throwErrorAnswer(output);
    const ShortLink link = tessaline::shortLinkFromDTO(output.ok().body.json);
    if (self) {
        QList<ShortLink> history = self->settledHistory();
        for (ShortLink &entry : history)
            if (entry.id() == link.id()) entry = link;
        self->assignHistory(history);
    }
    co_return ShortLink(link);
}

QCoro::Task<ShortLinkAnalytics> TessalineService::loadAnalytics(ShortLink link, DateInterval interval, TimeUnit unit,
                                                                QList<AnalyticsContentType> contentTypes) {
    requireSignedIn();
    QStringList contentNames;
    for (const auto type : contentTypes) contentNames.append(rawValue(type));
    logEvent(QStringLiteral("Loading analytics for link in Tessa Line"),
             {{QStringLiteral("link"), link.id()},
              {QStringLiteral("interval"), interval.start().toString(Qt::ISODateWithMs) + QLatin1Char('/') +
                                               interval.end().toString(Qt::ISODateWithMs)},
              {QStringLiteral("unit"), rawValue(unit)},
              {QStringLiteral("contentTypes"), contentNames}});
    ops::getLinkAnalytics::Input input;
    input.path.linkId = link.id();
    input.query.unit = tessaline::unitPayload(unit);
    input.query.startDate = interval.start();
    input.query.endDate = interval.end();
    QList<ops::getLinkAnalytics::Input::Query::contentPayloadPayload> content;
    for (const auto type : contentTypes) content.append(tessaline::contentPayload(type));
    input.query.content = content;
    auto call = client_.getLinkAnalytics(input);
    const auto output = co_await backendCall(std::move(call), true);
    if (!output.is<ops::getLinkAnalytics::Ok>()) throwErrorAnswer(output);
    co_return tessaline::analyticsFromDTO(output.ok().body.json);
}

QCoro::Task<> TessalineService::deleteLink(QString linkID) {
    requireSignedIn();
    logEvent(QStringLiteral("Deleting link in Tessa Line"), {{QStringLiteral("id"), linkID}});
    ops::deleteLink::Input input;
    input.path.id = linkID;
    QPointer<TessalineService> self(this);
    auto call = client_.deleteLink(input);
    const auto output = co_await backendCall(std::move(call), true);
    if (!output.is<ops::deleteLink::Ok>()) throwErrorAnswer(output);
    if (!self) co_return;
    QList<ShortLink> history = self->settledHistory();
    history.removeIf([&linkID](const ShortLink &entry) { return entry.id() == linkID; });
    self->assignHistory(history);
}

// Custom domains

QList<Domain> TessalineService::customDomains() const {
    QList<Domain> custom;
    for (const Domain &domain : domains())
        if (domain.customMetadata()) custom.append(domain);
    return custom;
}

QCoro::Task<Domain> TessalineService::createDomain(QString name) {
    requireSignedIn();
    logEvent(QStringLiteral("Creating domain in Tessa Line"), {{QStringLiteral("name"), name}});
    ops::createDomain::Input input;
    input.body.json.name = name;
    QPointer<TessalineService> self(this);
    api::Client client = client_;
    Clock *clock = clock_;
    auto call = client.createDomain(input);
    const auto output = co_await backendCall(std::move(call), true);
    if (output.is<ops::createDomain::Created>()) {
        auto wait = waitForDomain(self, client, clock, output.created().body.json);
        Domain domain = co_await wait;
        co_return domain;
    }
    if (output.is<ops::createDomain::Conflict>()) {
        // A coded conflict (the plan's domain limit) says more than "taken".
        const auto &answer = output.conflict().body.json;
        if (answer.code) throwBackendError(answer);
        throw DomainTakenError();
    }
    throwErrorAnswer(output);
}

QCoro::Task<Domain> TessalineService::waitForDomain(QPointer<TessalineService> self, api::Client client, Clock *clock,
                                                    schemas::DomainResponseDTO answer) {
    // Every round raises the count whatever happened, so the wait ends after
    // at most five polls (2.0 + 3.5 + 5.0 + 6.5 + 8.0 s of sleep).
    for (int count = 0;; ++count) {
        if (answer.ready || count >= 5 || !self) {
            const Domain domain = tessaline::domainFromDTO(answer.domain);
            if (self) self->putDomain(domain);
            co_return Domain(domain);
        }
        logEvent(QStringLiteral("Domain not ready, retrying"), {{QStringLiteral("retryCount"), count}});
        try {
            co_await clock->sleep(Clock::Duration(count * 1500 + 2000));
            if (!self) continue;
            ops::getDomain::Input input;
            input.path.id = answer.domain.id;
            auto call = client.getDomain(input);
            const auto output = co_await call;
            if (output.is<ops::getDomain::Ok>()) {
                answer = output.ok().body.json;
            } else if (output.is<ops::getDomain::Unauthorized>()) {
                throwBackendError(output.unauthorized().body.json);
            } else if (output.is<ops::getDomain::NotFound>()) {
                throwBackendError(output.notFound().body.json);
            }
            // A bad request or an undocumented answer: ask again with what we had.
        } catch (...) {
            o11y::logError(std::current_exception());
        }
    }
}

QCoro::Task<Domain> TessalineService::updateDomain(Domain domain, QString redirectURL) {
    requireSignedIn();
    logEvent(QStringLiteral("Updating domain in Tessa Line"),
             {{QStringLiteral("domain"), domain.id()}, {QStringLiteral("redirectUrl"), redirectURL}});
    ops::updateDomain::Input input;
    input.path.id = domain.id();
    // Always sent, also empty: that is how a redirect is switched off.
    input.body.json.redirectUrl = redirectURL;
    QPointer<TessalineService> self(this);
    auto call = client_.updateDomain(input);
    const auto output = co_await backendCall(std::move(call), true);
    if (output.is<ops::updateDomain::NotFound>()) throw DomainNotFoundError();
    if (!output.is<ops::updateDomain::Ok>()) throwErrorAnswer(output);
    const Domain updated = tessaline::domainFromDTO(output.ok().body.json);
    if (self) {
        QList<Domain> list = self->domains();
        for (Domain &entry : list)
            if (entry.id() == updated.id()) entry = updated;
        self->assignDomains(list);
    }
    co_return Domain(updated);
}

QCoro::Task<> TessalineService::deleteDomain(Domain domain) {
    requireSignedIn();
    logEvent(QStringLiteral("Deleting domain in Tessa Line"), {{QStringLiteral("domain"), domain.id()}});
    ops::deleteDomain::Input input;
    input.path.id = domain.id();
    QPointer<TessalineService> self(this);
    auto call = client_.deleteDomain(input);
    const auto output = co_await backendCall(std::move(call), true);
    if (output.is<ops::deleteDomain::NotFound>()) throw DomainNotFoundError();
    if (!output.is<ops::deleteDomain::Ok>()) throwErrorAnswer(output);
    if (!self) co_return;
    const QString id = domain.id();
    QList<Domain> list = self->domains();
    list.removeIf([&id](const Domain &entry) { return entry.id() == id; });
    self->assignDomains(list);
}

}  // namespace tessa

/*
 * Turns an incoming address into a request of path segments and query items, finds a registered
 * handler for it, and separately hands outgoing addresses to the desktop. An address is parsed
 * once, then each candidate handler matches its own copy against its pre-parsed route, so captures
 * from a failed match do not reach the next one. The outgoing half keeps its opener, browser and
 * listeners in function-local statics shared by the whole process. A hand-over that fails is
 * reported to the caller's callback and, when no context was given, to the registered listeners as
 * well.
 */
#include "TessalineKit/account/router.h"

#include "TessalineKit/account/address_text.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/o11y.h"
#include "platform/text/printable.h"
#include "platform/url_opener/default_browser.h"
#include "platform/url_opener/url_opener.h"
#include "platform/url_opener/web_address.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace tessa {

namespace {

Q_LOGGING_CATEGORY(routerLog, "tessa.router")

bool isValidScheme(const QString &scheme) {
    // Anchored at both ends and starting with a letter: "tessa-line" passes, "1a" and an empty
    // text do not. Being static, the pattern is built once.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
    return pattern.match(scheme).hasMatch();
}

QList<RoutingRequest::QueryItem> decodedItems(const QString &query) {
    QList<RoutingRequest::QueryItem> items;
    for (const address::QueryItem &item : address::queryItems(query)) items.append({item.name(), item.value()});
    return items;
}

}  // namespace

std::optional<RoutingRequest> RoutingRequest::fromString(const QString &text, bool resolveFragment) {
    // QUrl only judges validity here; the pieces come from splitting the original text, so the
    // host keeps the case it was written in.
    if (text.isEmpty() || !QUrl(text, QUrl::StrictMode).isValid()) return std::nullopt;
    const address::Parts parts = address::split(text);
    if (parts.scheme.isEmpty() || !isValidScheme(parts.scheme)) return std::nullopt;

    RoutingRequest request;
    request.urlString_ = text;
    request.scheme_ = parts.scheme;

    // Routes name the host as their first segment.
    QString path = address::decoded(parts.path);
    const QString host = address::decoded(parts.host());
    if (!host.isEmpty() && host != QLatin1String("/")) path = host + path;

    // Stays none when the address has no query at all, which is distinct from a query that is
    // present but yields no items.
    std::optional<QList<QueryItem>> items;
    if (parts.query) items = decodedItems(*parts.query);

    // OAuth providers may answer in the fragment ("#code=abc&state=s").
    if (resolveFragment && parts.fragment) {
        const address::Parts fragment = address::split(*parts.fragment);
        if (fragment.scheme.isEmpty() || isValidScheme(fragment.scheme)) {
            // A fragment with its own "?" contributes only the part after it; otherwise its whole
            // path is tried as a query, which is what "code=abc&state=s" needs.
            const QString fragmentQuery = fragment.query.value_or(fragment.path);
            const QList<QueryItem> fragmentItems = decodedItems(fragmentQuery);
            // Only the first item decides: without a non-empty value there, the fragment counts as
            // a plain anchor and not as a query.
            const bool merge = !fragmentItems.isEmpty() && fragmentItems.first().value &&
                               !fragmentItems.first().value->isEmpty();
            if (merge) {
                // The address may have had no query of its own, so the list has to exist before
                // the fragment's items are appended after the existing ones.
                if (!items) items.emplace();
                items->append(fragmentItems);
            }
            // When the whole fragment was consumed as a query, its path equals fragmentQuery and
            // nothing is added. A plain "#section", or the "section" of "#section?code=abc", stays
            // in the path as "#section" and must then be matched by the route.
            if (!merge || fragment.path != fragmentQuery) path += QLatin1Char('#') + address::decoded(fragment.path);
        }
    }

    request.pathComponents_ = splitRoutePath(path);
    request.queryItems_ = std::move(items);
    return request;
}

std::optional<RoutingRequest> RoutingRequest::fromUrl(const QUrl &url, bool resolveFragment) {
    if (!url.isValid()) return std::nullopt;
    // The encoded form is passed on because fromString() parses strictly and would refuse
    // characters that have to be percent-encoded.
    return fromString(QString::fromUtf8(url.toEncoded()), resolveFragment);
}

RoutingRequest RoutingRequest::copy() const {
    RoutingRequest fresh = *this;
    fresh.parameters_.reset();
    fresh.wildcardComponents_.reset();
    return fresh;
}

QStringList splitRoutePath(const QString &path) {
    // "/items/7/" gives "items" and "7", while "/" gives one empty segment. Only one slash goes at
    // each end, so "//a" keeps an empty first segment.
    QString rest = path;
    if (rest.startsWith(QLatin1Char('/'))) rest.remove(0, 1);
    if (rest.endsWith(QLatin1Char('/'))) rest.chop(1);
    return rest.split(QLatin1Char('/'), Qt::KeepEmptyParts);
}

QList<RouteComponent> parseRoute(const QString &route) {
    const QStringList segments = splitRoutePath(route);
    QList<RouteComponent> components;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString &segment = segments.at(i);
        // A "*" is a wildcard only as the last segment; anywhere earlier it falls through and
        // becomes a literal that matches just "*".
        if (segment == QLatin1String("*") && i == segments.size() - 1) {
            components.append(RouteComponent::wildcard());
            break;
        }
        if (segment.startsWith(QLatin1Char(':')))
            components.append(RouteComponent::placeholder(segment.mid(1)));
        else
            components.append(RouteComponent::path(segment));
    }
    return components;
}

// Walks segments and components side by side, with `next` pointing at the first component not yet
// used. Wildcard captures are written into the request during the walk, the named ones only once
// the whole path has matched.
bool matchRouteComponents(RoutingRequest &request, const QList<RouteComponent> &components) {
    QHash<QString, QString> captures;
    const QStringList &segments = request.pathComponents();
    qsizetype next = 0;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        // The address has more segments than the route and no wildcard took the rest.
        if (next >= components.size()) return false;
        const RouteComponent &component = components.at(next++);
        if (component.kind == RouteComponent::Kind::wildcard) {
            const QString rest = segments.mid(i).join(QLatin1Char('/'));
            // QUrl calls an empty reference invalid; it is a fine empty path.
            const QUrl relative(rest, QUrl::StrictMode);
            if (rest.isEmpty() || relative.isValid())
                request.setWildcardComponents(relative);
            else
                request.setWildcardComponents(std::nullopt);
            break;
        }
        if (component.kind == RouteComponent::Kind::placeholder)
            captures.insert(component.text, segments.at(i));
        else if (segments.at(i) != component.text)
            return false;
        // More segments than components is checked at the top of the loop.
    }
    const qsizetype left = components.size() - next;
    if (left > 1 || (left == 1 && components.at(next).kind != RouteComponent::Kind::wildcard)) return false;

    if (request.queryItems()) {
        for (const RoutingRequest::QueryItem &item : *request.queryItems()) {
            // Runs after the placeholders, and insert() replaces an existing entry: for route
            // "items/:id", the address "items/7?id=9" ends up with id "9". Of repeated query names
            // the last non-empty one stays.
            if (item.value && !item.value->isEmpty()) captures.insert(item.name, *item.value);
        }
    }
    if (!captures.isEmpty()) request.setParameters(std::move(captures));
    return true;
}

// The pattern is parsed from the member route_, since the parameter has been moved from by then.
// This relies on route_ being declared before routeComponents_.
RouteHandler::RouteHandler(QString route, std::optional<QString> scheme, qint64 priority, Action action)
    : route_(std::move(route)),
      scheme_(std::move(scheme)),
      priority_(priority),
      action_(std::move(action)),
      routeComponents_(parseRoute(route_)) {}

bool RouteHandler::handle(const RoutingRequest &request) const {
    // The comparison is case-sensitive and request.scheme() is as written, so a handler for
    // "https" does not take "HTTPS".
    if (scheme_ && *scheme_ != request.scheme()) return false;
    RoutingRequest candidate = request.copy();
    if (!matchRouteComponents(candidate, routeComponents_)) return false;
    // A handler without an action answers false, and the dispatch moves on to the next one.
    return action_ && action_(candidate);
}

Router::Router(QObject *parent) : QObject(parent) {}

Router &Router::global() {
    // Thread-safe initialisation of a local static; deliberately never
    // destroyed, as handlers may outlive static destruction order.
    static Router *const instance = new Router();
    return *instance;
}

qint64 Router::registerRoute(const QString &route, const std::optional<QString> &scheme, qint64 priority,
                             RouteHandler::Action action) {
    return registerHandler(std::make_shared<RouteHandler>(route, scheme, priority, std::move(action)));
}

QList<qint64> Router::registerRoutes(const QStringList &routes, const std::optional<QString> &scheme, qint64 priority,
                                     const RouteHandler::Action &action) {
    QList<qint64> ids;
    // Every route becomes a handler of its own with its own copy of the action, so each can be
    // removed by its id.
    for (const QString &route : routes) ids.append(registerRoute(route, scheme, priority, action));
    return ids;
}

qint64 Router::registerHandler(std::shared_ptr<RouteHandler> handler) {
    // The counter starts at -1 and is raised first, so the first id is 0. The handler must not be
    // null, as it is told its id before the table takes it.
    const qint64 id = ++currentHandlerIndex_;
    handler->setId(id);
    handlers_[id] = std::move(handler);
    return id;
}

void Router::unregisterAll() { handlers_.clear(); }

void Router::unregisterHandler(qint64 id) { handlers_.erase(id); }

void Router::unregisterRoute(const QString &route, const std::optional<QString> &scheme) {
    // Ids are collected first because erasing inside the loop would invalidate the iterator it
    // stands on.
    std::vector<qint64> ids;
    for (const auto &[id, handler] : handlers_) {
        if (handler->route() != route) continue;
        // A handler registered without a scheme differs from any given scheme and therefore stays.
        if (scheme && handler->scheme() != scheme) continue;
        ids.push_back(handler->id());
    }
    for (const qint64 id : ids) handlers_.erase(id);
}

// The shared pointers keep each handler alive for the walk: one removed by an action meanwhile may
// still be asked, and one added is first asked at the next dispatch.
bool Router::route(const RoutingRequest &request) const {
    // A snapshot: actions may register or remove handlers while we walk.
    std::vector<std::shared_ptr<RouteHandler>> ordered;
    ordered.reserve(handlers_.size());
    for (const auto &entry : handlers_) ordered.push_back(entry.second);
    // The table is ordered by id and the sort is stable, so equal priorities keep registration
    // order: ids 0, 1, 2 with priorities 0, 10, 0 are asked as 1, 0, 2.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto &a, const auto &b) { return a->priority() > b->priority(); });
    for (const auto &handler : ordered) {
        if (handler->handle(request)) return true;
    }
    return false;
}

bool Router::route(const QUrl &url) const {
    const auto request = RoutingRequest::fromUrl(url, resolveURLFragments_);
    return request && route(*request);
}

bool Router::route(const QString &urlString) const {
    const auto request = RoutingRequest::fromString(urlString, resolveURLFragments_);
    return request && route(*request);
}

void Router::handleURL(const QString &url) {
    const bool routed = route(url);
    // Without query and fragment: callbacks carry codes and tokens there.
    const QString shown =
        platform::printable(QUrl(url).toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo));
    if (routed)
        qCInfo(routerLog).noquote() << "Routed" << shown;
    else
        qCInfo(routerLog).noquote() << "No route for" << shown;
}

namespace {
// Returned by reference so that the setter can replace the pointer in place; it is null until one
// is installed.
std::shared_ptr<platform::UrlOpener> &platformOpener() {
    static std::shared_ptr<platform::UrlOpener> opener;
    return opener;
}
}

void URLOpener::setPlatformOpener(std::shared_ptr<platform::UrlOpener> opener) { platformOpener() = std::move(opener); }

namespace {
std::shared_ptr<platform::DefaultBrowser> &installedBrowser() {
    static std::shared_ptr<platform::DefaultBrowser> browser;
    return browser;
}
}  // namespace

void URLOpener::setDefaultBrowser(std::shared_ptr<platform::DefaultBrowser> browser) {
    installedBrowser() = std::move(browser);
}

// The pointer is borrowed: replacing the installed browser may destroy the object behind it.
platform::DefaultBrowser *URLOpener::defaultBrowser() { return installedBrowser().get(); }

void URLOpener::onBrowserAnswered(QObject *context, std::function<void()> changed) {
    // Connects to the browser installed at this moment, and does nothing when there is none. With
    // `context` as the receiver, Qt drops the connection when that object is destroyed.
    if (platform::DefaultBrowser *browser = defaultBrowser())
        QObject::connect(browser, &platform::DefaultBrowser::answered, context, std::move(changed));
}

QString URLOpener::openInBrowserTitle() {
    const std::shared_ptr<platform::DefaultBrowser> browser = installedBrowser();
    const std::optional<QString> name = browser ? browser->name() : std::nullopt;
    return localizedFormat(QStringLiteral("link-open-in-browser.label"),
                           {name ? *name : localized(QStringLiteral("link-open-in-browser.browser-fallback"))});
}

namespace {
struct UnopenedListener {
    QPointer<QObject> context;
    std::function<void(const QUrl &)> unopened;
};
std::vector<UnopenedListener> &unopenedListeners() {
    static std::vector<UnopenedListener> listeners;
    return listeners;
}
void tellUnopened(const QUrl &url) {
    auto &listeners = unopenedListeners();
    // Listeners whose context has been destroyed are dropped here, at the next report, rather than
    // when the context goes.
    std::erase_if(listeners, [](const UnopenedListener &listener) { return !listener.context; });
    // A listener may add another while it runs.
    const std::vector<UnopenedListener> now = listeners;
    for (const UnopenedListener &listener : now)
        if (listener.context) listener.unopened(url);
}
}  // namespace

void URLOpener::onUnopened(QObject *context, std::function<void(const QUrl &)> unopened) {
    // Without a context the entry would look like a dead one and be pruned before its first call,
    // so it is not stored.
    if (context) unopenedListeners().push_back({context, std::move(unopened)});
}

bool URLOpener::isOpenable(const QUrl &url) { return platform::isOpenableAddress(url); }

namespace {

// Hands `url` over with `handOver` (the platform opener's open or compose),
// answering as URLOpener::open says.
void handOver(const QUrl &url, QObject *context, std::function<void(bool opened)> answered,
              const std::function<void(platform::UrlOpener &, platform::UrlOpener::Answer)> &handOver) {
    // A local share keeps the opener alive through the call even if another is installed
    // meanwhile.
    const std::shared_ptr<platform::UrlOpener> opener = platformOpener();
    if (!opener) {
        o11y::logEvent(QStringLiteral("url-opener"), QStringLiteral("No URL opener installed"));
        if (answered) answered(false);
        if (!context) tellUnopened(url);
        return;
    }
    // Remembered separately because a null guard alone cannot tell a context that was never given
    // from one destroyed since. In the first case `answered` still runs, in the second it must
    // not.
    const bool hasContext = context != nullptr;
    handOver(*opener,
             [url, guard = QPointer<QObject>(context), hasContext, answered = std::move(answered)](bool opened) {
                 if (!opened)
                     o11y::logEvent(QStringLiteral("url-opener"), QStringLiteral("No application opened the address"));
                 if (answered && (!hasContext || guard)) answered(opened);
                 // A screen that asked with a context of its own tells it itself.
                 if (!opened && !hasContext) tellUnopened(url);
             });
}

}  // namespace

void URLOpener::open(const QUrl &url, QObject *context, std::function<void(bool opened)> answered) {
    // The address may carry tokens: it is never logged.
    if (!isOpenable(url)) {
        o11y::logEvent(QStringLiteral("url-opener"), QStringLiteral("Refused an address that is not a web address"));
        if (answered) answered(false);
        // Refusals reach the listeners on the same terms as failed hand-overs, so a waiting screen
        // learns of both.
        if (!context) tellUnopened(url);
        return;
    }
    handOver(url, context, std::move(answered), [url](platform::UrlOpener &opener, platform::UrlOpener::Answer answer) {
        opener.open(url, std::move(answer));
    });
}

void URLOpener::compose(const platform::MailDraft &draft, QObject *context, std::function<void(bool opened)> answered) {
    // No isOpenable() test here, as a draft is not a web address. The draft's address serves only
    // to tell the listeners what was not opened.
    handOver(draft.address(), context, std::move(answered),
             [draft](platform::UrlOpener &opener, platform::UrlOpener::Answer answer) {
                 opener.compose(draft, std::move(answer));
             });
}

}  // namespace tessa

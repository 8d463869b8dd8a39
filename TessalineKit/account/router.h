#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tessa {

namespace platform {
class DefaultBrowser;
class UrlOpener;
class MailDraft;
}

// One incoming address, parsed once. Routes see the host as the first path
// segment: "tessa-line://bitly/?code=abc" has the path "bitly/".
class RoutingRequest {
public:
    struct QueryItem {
        QString name;
        std::optional<QString> value;
        bool operator==(const QueryItem &) const = default;
    };

    // None when the text is not a valid address, or has no scheme.
    // `resolveFragment` merges a fragment such as "#code=abc&state=s" into
    // the query items.
    static std::optional<RoutingRequest> fromString(const QString &text, bool resolveFragment = false);
    // QUrl has already lower-cased the host; fromString() keeps the text.
    static std::optional<RoutingRequest> fromUrl(const QUrl &url, bool resolveFragment = false);

    // The same address without captures: what each handler starts from.
    RoutingRequest copy() const;

    // The address exactly as passed in.
    const QString &urlString() const { return urlString_; }
    QUrl url() const { return QUrl(urlString_); }
    // As written, not lower-cased.
    const QString &scheme() const { return scheme_; }

    // Placeholders and non-empty query items captured by a match; none until
    // a match captured something.
    const std::optional<QHash<QString, QString>> &parameters() const { return parameters_; }
    void setParameters(std::optional<QHash<QString, QString>> parameters) { parameters_ = std::move(parameters); }
    // The part of the path a trailing wildcard matched, as a relative
    // reference; none unless a wildcard matched something parsable.
    const std::optional<QUrl> &wildcardComponents() const { return wildcardComponents_; }
    void setWildcardComponents(std::optional<QUrl> components) { wildcardComponents_ = std::move(components); }

    const QStringList &pathComponents() const { return pathComponents_; }
    const std::optional<QList<QueryItem>> &queryItems() const { return queryItems_; }

private:
    RoutingRequest() = default;

    QString urlString_;
    QString scheme_;
    std::optional<QHash<QString, QString>> parameters_;
    std::optional<QUrl> wildcardComponents_;
    QStringList pathComponents_;
    std::optional<QList<QueryItem>> queryItems_;
};

// One segment of a route pattern.
struct RouteComponent {
    enum class Kind { path, placeholder, wildcard };
    Kind kind = Kind::path;
    QString text;  // the literal, or the placeholder's name

    static RouteComponent path(QString text) { return {Kind::path, std::move(text)}; }
    static RouteComponent placeholder(QString name) { return {Kind::placeholder, std::move(name)}; }
    static RouteComponent wildcard() { return {Kind::wildcard, QString()}; }
    bool operator==(const RouteComponent &) const = default;
};

// Splits a path for matching: one leading and one trailing "/" go, the rest
// is split at every "/", keeping empty segments; never an empty list.
QStringList splitRoutePath(const QString &path);
// "items/:id/*" -> path("items"), placeholder("id"), wildcard.
QList<RouteComponent> parseRoute(const QString &route);
// Matches `request` (a fresh copy) against a route and stores the captures
// in it; false when the path does not fit.
bool matchRouteComponents(RoutingRequest &request, const QList<RouteComponent> &components);

class RouteHandler {
public:
    // Gets the matched copy of the request; true ends the dispatch.
    using Action = std::function<bool(const RoutingRequest &)>;

    // `scheme` none accepts every scheme.
    RouteHandler(QString route, std::optional<QString> scheme, qint64 priority, Action action);

    const QString &route() const { return route_; }
    const std::optional<QString> &scheme() const { return scheme_; }
    qint64 priority() const { return priority_; }
    const Action &action() const { return action_; }
    const QList<RouteComponent> &routeComponents() const { return routeComponents_; }
    // -1 until a router registers it; keeps the last id after removal.
    qint64 id() const { return id_; }
    void setId(qint64 id) { id_ = id; }

    // False when the scheme differs or the path does not match; otherwise
    // the action's answer for a matched copy of the request.
    bool handle(const RoutingRequest &request) const;

private:
    QString route_;
    std::optional<QString> scheme_;
    qint64 priority_;
    Action action_;
    qint64 id_ = -1;
    QList<RouteComponent> routeComponents_;
};

// Whoever wants the addresses that reach the application (the URL-event
// handler keeps its listeners weakly, as QPointer<QObject>).
class URLEventListener {
public:
    virtual ~URLEventListener() = default;
    virtual void handleURL(const QString &url) = 0;
};

// Hands addresses to the handlers whose route matches, highest priority
// first, until one accepts. Main thread only.
class Router : public QObject, public URLEventListener {
    Q_OBJECT
public:
    using Handlers = std::map<qint64, std::shared_ptr<RouteHandler>>;

    explicit Router(QObject *parent = nullptr);

    // The process's router, made on first use (from any thread) and never
    // destroyed.
    static Router &global();

    bool resolveURLFragments() const { return resolveURLFragments_; }
    void setResolveURLFragments(bool resolve) { resolveURLFragments_ = resolve; }

    // Each returns the new handler's id; ids run 0, 1, 2, ... and are never
    // reused.
    qint64 registerRoute(const QString &route, const std::optional<QString> &scheme, qint64 priority,
                         RouteHandler::Action action);
    QList<qint64> registerRoutes(const QStringList &routes, const std::optional<QString> &scheme, qint64 priority,
                                 const RouteHandler::Action &action);
    qint64 registerHandler(std::shared_ptr<RouteHandler> handler);

    // Empties the table; ids keep counting.
    void unregisterAll();
    void unregisterHandler(qint64 id);
    // Removes the handlers of `route`; with a scheme only those registered
    // with that scheme, without one those of every scheme.
    void unregisterRoute(const QString &route, const std::optional<QString> &scheme = std::nullopt);

    const Handlers &handlers() const { return handlers_; }
    qint64 currentHandlerIndex() const { return currentHandlerIndex_; }

    // True when some handler's action accepted the address; false also when
    // the address is unusable. The caller's request is never changed.
    bool route(const RoutingRequest &request) const;
    bool route(const QUrl &url) const;
    bool route(const QString &urlString) const;

    // Routes the address and ignores the answer.
    void handleURL(const QString &url) override;

private:
    bool resolveURLFragments_ = false;
    Handlers handlers_;
    qint64 currentHandlerIndex_ = -1;
};

// The one place that opens an address in the user's default browser.
class URLOpener {
public:
    URLOpener() = delete;

    // Hands the address to the desktop without waiting. `answered`, unless
    // `context` (when given) is gone by then, learns whether an application
    // took it: a screen may offer the address to copy when none did (that
    // is also logged, without the address). It may run before open()
    // returns.
    //
    // Only web addresses (isOpenable) are handed over: anything else (a
    // stored `file:`, `mailto:` or custom-scheme record, a service's answer)
    // reaches no application and is answered false; a screen says so with
    // the refusal's own words rather than that no browser took it.
    static void open(const QUrl &url, QObject *context = nullptr, std::function<void(bool opened)> answered = {});
    // A new e-mail with the app's own text (Share by e-mail), answered the
    // same way.
    static void compose(const platform::MailDraft &draft, QObject *context = nullptr,
                        std::function<void(bool opened)> answered = {});
    static bool isOpenable(const QUrl &url);
    // Calls `unopened`, while `context` lives, with every address that no
    // application took and that was opened without a context: for a screen
    // that waits on a page opened further down (a provider's sign-in page).
    static void onUnopened(QObject *context, std::function<void(const QUrl &)> unopened);

    // The application installs the desktop's opener at start-up; tests a
    // recording one; nullptr removes it.
    static void setPlatformOpener(std::shared_ptr<platform::UrlOpener> opener);

    // The desktop's default browser, which titles name: installed like the
    // opener; null when none is.
    static void setDefaultBrowser(std::shared_ptr<platform::DefaultBrowser> browser);
    static platform::DefaultBrowser *defaultBrowser();
    // "link-open-in-browser.label" with the browser's name, or with
    // "link-open-in-browser.browser-fallback" while none is known. The first
    // call starts the look-up; its answer comes with the browser's `answered`.
    static QString openInBrowserTitle();
    // Calls `changed` on `context` when openInBrowserTitle() may say
    // something new.
    static void onBrowserAnswered(QObject *context, std::function<void()> changed);
};

}  // namespace tessa

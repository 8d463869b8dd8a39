#include "TessalineKit/account/router.h"
#include "support/recording_url_opener.h"

#include "TessalineKit/model/o11y.h"
#include "platform/url_opener/url_opener.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tessa;

namespace {

using Params = QHash<QString, QString>;

struct Seen {
    int calls = 0;
    std::optional<Params> parameters;
    std::optional<QUrl> wildcard;
    QString url;
};

RouteHandler::Action recorder(Seen &seen, bool answer = true) {
    return [&seen, answer](const RoutingRequest &request) {
        ++seen.calls;
        seen.parameters = request.parameters();
        seen.wildcard = request.wildcardComponents();
        seen.url = request.urlString();
        return answer;
    };
}

TEST(Router, MatchesRoutesAgainstAddresses) {
    struct Case {
        const char *name;
        QString route;
        QString address;
        bool matched;
        std::optional<Params> parameters;
        std::optional<QString> wildcardPath;
        bool resolveFragments = false;
    } cases[] = {
        {"host as first segment, query captured",
         "bitly",
         "tessa-line://bitly/?code=abc",
         true,
         Params{{"code", "abc"}},
         {}},
        {"host without slash", "rebrandly", "tessa-line://rebrandly?code=abc", true, Params{{"code", "abc"}}, {}},
        {"host folded, so no match", "items/:id", "tessa-line://x/items/42?id=7", false, {}, {}},
        {"query item replaces placeholder", "items/:id", "tessa-line:///items/42?id=7", true, Params{{"id", "7"}}, {}},
        {"placeholder captured", "items/:id", "tessa-line:///items/42", true, Params{{"id", "42"}}, {}},
        {"wildcard takes the rest", "files/*", "tessa-line:///files/a/b", true, {}, QString("a/b")},
        {"wildcard matches nothing", "files/*", "tessa-line:///files", true, {}, {}},
        {"wildcard on another path", "files/*", "tessa-line:///other/a", false, {}, {}},
        {"lone wildcard on an empty path", "*", "tessa-line:", true, {}, QString("")},
        {"star not last is literal", "*/x", "tessa-line:///*/x", true, {}, {}},
        {"star not last is not a wildcard", "*/x", "tessa-line:///a/x", false, {}, {}},
        {"one trailing slash ignored", "a/b", "tessa-line:///a/b/", true, {}, {}},
        {"empty segment kept", "a/b", "tessa-line:///a/b//", false, {}, {}},
        {"more segments than route", "a", "tessa-line:///a/b", false, {}, {}},
        {"literal left over", "a/b", "tessa-line:///a", false, {}, {}},
        {"literals are case-sensitive", "Bitly", "tessa-line://bitly", false, {}, {}},
        {"host keeps its case", "Bitly", "tessa-line://Bitly", true, {}, {}},
        {"empty query value not captured", "bitly", "tessa-line://bitly?code=", true, {}, {}},
        {"no query, no parameters", "bitly", "tessa-line://bitly", true, {}, {}},
        {"escaped query value decoded",
         "bitly",
         "tessa-line://bitly?state=a%20b%26c",
         true,
         Params{{"state", "a b&c"}},
         {}},
        {"fragment merged",
         "bitly",
         "tessa-line://bitly#code=abc&state=s",
         true,
         Params{{"code", "abc"}, {"state", "s"}},
         {},
         true},
        {"fragment merged after query",
         "bitly",
         "tessa-line://bitly?code=q#state=s",
         true,
         Params{{"code", "q"}, {"state", "s"}},
         {},
         true},
        {"plain fragment joins the path", "bitly", "tessa-line://bitly#section", false, {}, {}, true},
        {"plain fragment matched as path", "bitly#section", "tessa-line://bitly#section", true, {}, {}, true},
        {"fragment ignored unless asked", "bitly", "tessa-line://bitly#code=abc", true, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Router router;
        router.setResolveURLFragments(c.resolveFragments);
        Seen seen;
        router.registerRoute(c.route, std::nullopt, 0, recorder(seen));
        EXPECT_EQ(router.route(c.address), c.matched);
        EXPECT_EQ(seen.calls, c.matched ? 1 : 0);
        if (!c.matched) continue;
        EXPECT_EQ(seen.url, c.address);
        EXPECT_EQ(seen.parameters, c.parameters);
        if (c.wildcardPath) {
            ASSERT_TRUE(seen.wildcard.has_value());
            EXPECT_EQ(seen.wildcard->path(), *c.wildcardPath);
        } else {
            EXPECT_FALSE(seen.wildcard.has_value());
        }
    }
}

TEST(Router, ParsesRoutePatterns) {
    using C = RouteComponent;
    EXPECT_EQ(parseRoute("items/:id/*"), (QList<C>{C::path("items"), C::placeholder("id"), C::wildcard()}));
    EXPECT_EQ(parseRoute("*/x"), (QList<C>{C::path("*"), C::path("x")}));
    EXPECT_EQ(parseRoute("/a//:/"), (QList<C>{C::path("a"), C::path(""), C::placeholder("")}));
    EXPECT_EQ(parseRoute(""), (QList<C>{C::path("")}));
    EXPECT_EQ(splitRoutePath("/a/b/"), (QStringList{"a", "b"}));
    EXPECT_EQ(splitRoutePath("a//b"), (QStringList{"a", "", "b"}));
}

TEST(Router, UnusableAddressesRouteNowhere) {
    Router router;
    Seen seen;
    router.registerRoute("*", std::nullopt, 0, recorder(seen));
    for (const QString &text : {QString(), QString("no scheme here"), QString("/relative/path"),
                                QString("tessa-line://bad host"), QString("tessa-line://x/%zz")}) {
        EXPECT_FALSE(RoutingRequest::fromString(text).has_value()) << text.toStdString();
        EXPECT_FALSE(router.route(text)) << text.toStdString();
        router.handleURL(text);
    }
    EXPECT_FALSE(router.route(QUrl()));
    EXPECT_EQ(seen.calls, 0);
}

TEST(Router, TriesHandlersByPriorityAndScheme) {
    Router router;
    std::vector<QString> order;
    auto log = [&order](QString name, bool answer) {
        return [&order, name, answer](const RoutingRequest &) {
            order.push_back(name);
            return answer;
        };
    };
    router.registerRoute("bitly", std::nullopt, 0, log("low", true));
    router.registerRoute("bitly", QString("https"), 50, log("other scheme", true));
    router.registerRoute("bitly", QString("tessa-line"), 10, log("high", false));
    router.registerRoute("rebrandly", std::nullopt, 100, log("other route", true));

    EXPECT_TRUE(router.route(QString("tessa-line://bitly?code=1")));
    EXPECT_EQ(order, (std::vector<QString>{"high", "low"}));

    order.clear();
    EXPECT_TRUE(router.route(QString("https://bitly")));
    EXPECT_EQ(order, (std::vector<QString>{"other scheme"}));

    // Schemes compare exactly.
    order.clear();
    EXPECT_TRUE(router.route(QString("TESSA-LINE://bitly")));
    EXPECT_EQ(order, (std::vector<QString>{"low"}));

    order.clear();
    router.unregisterAll();
    EXPECT_FALSE(router.route(QString("tessa-line://bitly")));
    EXPECT_TRUE(order.empty());
}

TEST(Router, EachHandlerStartsFromAFreshCopy) {
    Router router;
    Seen first, second;
    router.registerRoute("items/:id", std::nullopt, 10, recorder(first, false));
    router.registerRoute("items/*", std::nullopt, 0, recorder(second, true));
    const auto request = RoutingRequest::fromString("tessa-line:///items/42");
    ASSERT_TRUE(request);
    EXPECT_TRUE(router.route(*request));
    EXPECT_EQ(first.parameters, (Params{{"id", "42"}}));
    EXPECT_FALSE(second.parameters.has_value());
    EXPECT_EQ(second.wildcard->path(), "42");
    EXPECT_FALSE(request->parameters().has_value());
    EXPECT_FALSE(request->wildcardComponents().has_value());
}

TEST(Router, HandlesIdsAndRemoval) {
    Router router;
    EXPECT_EQ(router.currentHandlerIndex(), -1);
    auto yes = [](const RoutingRequest &) { return true; };
    EXPECT_EQ(router.registerRoute("bitly", std::nullopt, 0, yes), 0);
    EXPECT_EQ(router.registerRoutes({"a", "b"}, QString("tessa-line"), 0, yes), (QList<qint64>{1, 2}));
    EXPECT_TRUE(router.registerRoutes({}, std::nullopt, 0, yes).isEmpty());
    EXPECT_EQ(router.registerRoute("bitly", QString("tessa-line"), 0, yes), 3);
    EXPECT_EQ(router.registerRoute("bitly", QString("https"), 0, yes), 4);

    router.unregisterRoute("bitly", QString("https"));
    EXPECT_EQ(router.handlers().size(), 4u);
    EXPECT_EQ(router.handlers().count(4), 0u);
    router.unregisterRoute("bitly");
    EXPECT_EQ(router.handlers().size(), 2u);
    router.unregisterHandler(1);
    router.unregisterHandler(99);
    EXPECT_EQ(router.handlers().size(), 1u);
    EXPECT_EQ(router.handlers().begin()->second->route(), "b");

    router.unregisterAll();
    EXPECT_TRUE(router.handlers().empty());
    EXPECT_EQ(router.registerRoute("bitly", std::nullopt, 0, yes), 5);

    auto ready = std::make_shared<RouteHandler>("x", std::nullopt, 0, yes);
    EXPECT_EQ(ready->id(), -1);
    EXPECT_EQ(router.registerHandler(ready), 6);
    EXPECT_EQ(ready->id(), 6);
    router.unregisterHandler(6);
    EXPECT_EQ(ready->id(), 6);
}

TEST(Router, ActionsMayChangeTheTableWhileRouting) {
    Router router;
    int calls = 0;
    router.registerRoute("bitly", std::nullopt, 10, [&router, &calls](const RoutingRequest &) {
        ++calls;
        router.unregisterAll();
        return false;
    });
    router.registerRoute("bitly", std::nullopt, 0, [&calls](const RoutingRequest &) {
        ++calls;
        return true;
    });
    EXPECT_TRUE(router.route(QString("tessa-line://bitly")));
    EXPECT_EQ(calls, 2);
}

TEST(Router, GlobalIsOneInstanceAndAListener) {
    Router &router = Router::global();
    EXPECT_EQ(&router, &Router::global());
    Seen seen;
    const qint64 id = router.registerRoute("global-test", QString("tessa-line"), 0, recorder(seen));
    URLEventListener &listener = router;
    listener.handleURL("tessa-line://global-test?code=x");
    router.unregisterHandler(id);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.parameters, (Params{{"code", "x"}}));
}

using RecordingOpener = test::RecordingUrlOpener;

// The desktop's answer reaches the caller; an
// address no application took and no screen answers for is told to those
// listening (a screen waiting on a provider's sign-in page).
TEST(URLOpener, AnswersTheCallerAndTellsOthersOfAnUnansweredRefusal) {
    const auto opener = std::make_shared<RecordingOpener>();
    opener->opens = false;
    URLOpener::setPlatformOpener(opener);
    QObject listener;
    QList<QUrl> told;
    URLOpener::onUnopened(&listener, [&](const QUrl &url) { told << url; });

    std::optional<bool> answer;
    {
        QObject screen;
        URLOpener::open(QUrl("https://tessaline.example/help"), &screen, [&](bool opened) { answer = opened; });
    }
    EXPECT_EQ(answer, false);
    EXPECT_TRUE(told.isEmpty()) << "the screen told it itself";

    opener->opens = true;
    URLOpener::open(QUrl("https://accounts.example/oauth?state=s"));
    EXPECT_TRUE(told.isEmpty()) << "opened";
    opener->opens = false;
    URLOpener::open(QUrl("https://accounts.example/oauth?state=s"));
    EXPECT_EQ(told, QList<QUrl>{QUrl("https://accounts.example/oauth?state=s")});
    URLOpener::setPlatformOpener(nullptr);
}

TEST(URLOpener, OpensThroughThePlatform) {
    const auto opener = std::make_shared<RecordingOpener>();
    URLOpener::setPlatformOpener(opener);
    URLOpener::open(QUrl("https://tessaline.example/help?a=%2F"));
    URLOpener::setPlatformOpener(nullptr);
    URLOpener::open(QUrl("https://tessaline.example/ignored"));
    EXPECT_EQ(opener->opened, (QList<QUrl>{QUrl("https://tessaline.example/help?a=%2F")}));
}

}  // namespace

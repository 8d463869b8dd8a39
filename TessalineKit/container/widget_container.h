#pragma once

#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/short_link.h"
#include "TessalineKit/model/short_link_analytics.h"
#include "TessalineKit/services/analytics_support.h"

#include <QList>
#include <QString>
#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tessa {

namespace platform {
class CloudStore;
class DefaultsSuite;
class HttpClient;
class IdentityClient;
class Keychain;
}  // namespace platform

class Clock;

// A link's analytics as a widget shows them, with the timeframe actually
// used (which may differ from the one asked for).
struct WidgetLinkAnalytics {
    ShortLink link;
    TimeframeSelection timeframe;
    ShortLinkAnalytics analytics;
};

// The one entry point of a desktop widget living outside the app: reads over
// the account session, cached histories and integrations that the app shares.
class WidgetContainer {
public:
    virtual ~WidgetContainer() = default;

    // The cached history, newest day first; a text that is not blank (spaces
    // and tabs ignored) searches every service with the text as given.
    virtual QCoro::Task<QList<ShortLink>> getAllLinks(std::optional<QString> text) = 0;
    QCoro::Task<QList<ShortLink>> getAllLinks() { return getAllLinks(std::nullopt); }

    // The timeline of the cached link with that id. Throws
    // WidgetContainerMissingLinkError, AllTimeAnalyticsUnsupportedError or
    // AnalyticsUnsupportedError, or the service's own error.
    virtual QCoro::Task<WidgetLinkAnalytics> loadAnalytics(QString linkID, TimeframeSelection selection) = 0;

    // The link with that id after a reload of every service's history.
    virtual QCoro::Task<ShortLink> getUpdatedLink(QString linkID) = 0;
};

// No link with the asked id in the history.
class WidgetContainerMissingLinkError : public std::exception {
public:
    const char *what() const noexcept override { return "WidgetContainerMissingLinkError"; }
};

// All-time analytics asked of a service that only gives them for a period.
class AllTimeAnalyticsUnsupportedError : public LocalizedError {
public:
    QString errorDescription() const override { return QStringLiteral("analytics.all-time-unsupported"); }
};

// Builds a small repository graph of its own for every call and lets it go
// at the end of the call; two calls share nothing but the persisted stores.
// Calls run on the main thread.
class WidgetContainerImplementation : public WidgetContainer {
public:
    // What each graph stands on. Everything referenced must outlive every
    // call; the defaults are the desktop's stores, keychain and network.
    struct Platform {
        // Becomes the shared settings suite of the core library.
        platform::DefaultsSuite *sharedDefaults = nullptr;
        platform::CloudStore *cloudStore = nullptr;
        platform::HttpClient *http = nullptr;
        platform::Keychain *keychain = nullptr;
        Clock *clock = nullptr;
        // Called once per graph; null: the production identity client over
        // `keychain`.
        std::function<std::shared_ptr<platform::IdentityClient>()> makeIdentityClient;

        static Platform desktop();
    };

    WidgetContainerImplementation();
    explicit WidgetContainerImplementation(Platform platform);

    using WidgetContainer::getAllLinks;
    QCoro::Task<QList<ShortLink>> getAllLinks(std::optional<QString> text) override;
    QCoro::Task<WidgetLinkAnalytics> loadAnalytics(QString linkID, TimeframeSelection selection) override;
    QCoro::Task<ShortLink> getUpdatedLink(QString linkID) override;

private:
    struct Graph;

    // The coroutines take the platform by value: the container may go before
    // they finish.
    static QCoro::Task<std::unique_ptr<Graph>> makeLinkRepository(Platform platform);
    static QCoro::Task<QList<ShortLink>> allLinks(Platform platform, std::optional<QString> text);
    static QCoro::Task<WidgetLinkAnalytics> analytics(Platform platform, QString linkID, TimeframeSelection selection);
    static QCoro::Task<ShortLink> updatedLink(Platform platform, QString linkID);

    Platform platform_;
};

// Sample answers for previews of the widget.
class WidgetContainerStub : public WidgetContainer {
public:
    using WidgetContainer::getAllLinks;
    // Always empty.
    QCoro::Task<QList<ShortLink>> getAllLinks(std::optional<QString> text) override;
    // ShortLink::stub(), the selection as asked and the sample analytics of
    // that timeframe, whatever the id.
    QCoro::Task<WidgetLinkAnalytics> loadAnalytics(QString linkID, TimeframeSelection selection) override;
    // ShortLink::stub(), whatever the id.
    QCoro::Task<ShortLink> getUpdatedLink(QString linkID) override;
};

}  // namespace tessa

#include "TessalineKit/container/widget_container.h"

#include "TessalineKit/account/auth_repository_implementation.h"
#include "TessalineKit/account/auth_state.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/container/network_client_factory.h"
#include "TessalineKit/container/preview_container.h"
#include "TessalineKit/container/sample_data.h"
#include "TessalineKit/integrations/integration_repository.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineKit/services/link_list_building.h"
#include "TessalineKit/services/link_repository_widget.h"
#include "TessalineKit/services/service_repository.h"
#include "platform/clock/clock.h"
#include "platform/http/http_client.h"
#include "platform/identity/identity_client.h"
#include "platform/openapi/http_client_transport.h"

#include <QtGlobal>

namespace tessa {

namespace {

constexpr TessalineEnvironment environment = TessalineEnvironment::production;

// Only spaces and tabs make a text blank: a line break is searched for.
bool isBlank(const QString &text) {
    for (const QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) return false;
    return true;
}

QList<ShortLink> allLinksOf(const ShortLinkList &list) {
    QList<ShortLink> links;
    for (const auto &section : list.sections()) links += section.links();
    return links;
}

// The first link with the id, section by section: the newest day wins when
// services report the same id on different days.
ShortLink findLink(const ShortLinkList &list, const QString &linkID) {
    for (const auto &section : list.sections())
        for (const auto &link : section.links())
            if (link.id() == linkID) return link;
    throw WidgetContainerMissingLinkError();
}

}  // namespace

// One call's repositories, in the order they are built; they go in reverse,
// users before what they use.
struct WidgetContainerImplementation::Graph {
    std::shared_ptr<platform::IdentityClient> identityClient;
    std::unique_ptr<AuthRepositoryWidget> authRepository;
    std::unique_ptr<AuthState> authState;
    std::unique_ptr<IntegrationRepositoryImplementation> integrationRepository;
    std::shared_ptr<ServiceRepositoryImplementation> serviceRepository;
    std::unique_ptr<LinkRepositoryWidget> linkRepository;
};

WidgetContainerImplementation::Platform WidgetContainerImplementation::Platform::desktop() {
    // What the application's container stands on.
    const DependencyContainer::Platform desktop = DependencyContainer::Platform::desktop();
    return {desktop.sharedDefaults, desktop.cloudStore, desktop.http, desktop.keychain, desktop.clock, {}};
}

WidgetContainerImplementation::WidgetContainerImplementation() : WidgetContainerImplementation(Platform::desktop()) {}

WidgetContainerImplementation::WidgetContainerImplementation(Platform platform) : platform_(std::move(platform)) {
    Q_ASSERT(platform_.cloudStore && platform_.http && platform_.keychain && platform_.clock);
}

QCoro::Task<std::unique_ptr<WidgetContainerImplementation::Graph>> WidgetContainerImplementation::makeLinkRepository(
    Platform platform) {
    if (platform.sharedDefaults) setSharedDefaults(platform.sharedDefaults);
    auto graph = std::make_unique<Graph>();
    graph->identityClient = platform.makeIdentityClient ? platform.makeIdentityClient()
                                                        : makeIdentityClient(environment, platform.keychain);
    graph->authRepository = co_await AuthRepositoryWidget::create(environment, graph->identityClient);
    graph->authState = std::make_unique<AuthState>(graph->authRepository.get());
    const api::Client client =
        NetworkClientFactory::makeClient(environment, graph->authRepository.get(),
                                         std::make_shared<platform::openapi::HttpClientTransport>(platform.http));
    graph->integrationRepository = std::make_unique<IntegrationRepositoryImplementation>(
        defaultSupportedIntegrations(*platform.cloudStore, *platform.http, *platform.keychain));
    // No legacy storages: a widget graph runs no migration.
    graph->serviceRepository = std::make_shared<ServiceRepositoryImplementation>(
        graph->authState.get(), client, *graph->integrationRepository, platform.clock);
    graph->linkRepository = std::make_unique<LinkRepositoryWidget>(graph->serviceRepository);
    co_return graph;
}

QCoro::Task<QList<ShortLink>> WidgetContainerImplementation::getAllLinks(std::optional<QString> text) {
    return allLinks(platform_, std::move(text));
}

QCoro::Task<WidgetLinkAnalytics> WidgetContainerImplementation::loadAnalytics(QString linkID,
                                                                              TimeframeSelection selection) {
    return analytics(platform_, std::move(linkID), selection);
}

QCoro::Task<ShortLink> WidgetContainerImplementation::getUpdatedLink(QString linkID) {
    return updatedLink(platform_, std::move(linkID));
}

QCoro::Task<QList<ShortLink>> WidgetContainerImplementation::allLinks(Platform platform, std::optional<QString> text) {
    const bool search = text && !isBlank(*text);
    const std::unique_ptr<Graph> graph = co_await makeLinkRepository(std::move(platform));
    if (search) {
        // The text as typed: leading or trailing spaces may be meant.
        QList<ShortLink> found = co_await graph->linkRepository->searchLink(*text, {});
        co_return found;
    }
    // What the services had cached; nothing is reloaded.
    co_return allLinksOf(graph->linkRepository->list());
}

QCoro::Task<WidgetLinkAnalytics> WidgetContainerImplementation::analytics(Platform platform, QString linkID,
                                                                          TimeframeSelection selection) {
    const std::unique_ptr<Graph> graph = co_await makeLinkRepository(std::move(platform));
    const ShortLink link = findLink(graph->linkRepository->list(), linkID);

    TimeframeSelection timeframe = selection;
    const AnalyticsSupport support = graph->linkRepository->analyticsSupport(link);
    switch (support.kind()) {
    case AnalyticsSupport::Kind::timelineSelection:
        if (selection == TimeframeSelection::allTime) throw AllTimeAnalyticsUnsupportedError();
        break;
    case AnalyticsSupport::Kind::noSelection: timeframe = TimeframeSelection::allTime; break;
    case AnalyticsSupport::Kind::unsupported: throw AnalyticsUnsupportedError(link.domain().name(), false);
    }

    const QList<AnalyticsContentType> contentTypes{AnalyticsContentType::timeline};
    ShortLinkAnalytics analytics = co_await graph->linkRepository->loadAnalytics(link, timeframe, contentTypes);
    co_return WidgetLinkAnalytics{link, timeframe, std::move(analytics)};
}

QCoro::Task<ShortLink> WidgetContainerImplementation::updatedLink(Platform platform, QString linkID) {
    const std::unique_ptr<Graph> graph = co_await makeLinkRepository(std::move(platform));
    co_await graph->linkRepository->reloadHistory();
    // The widget repository keeps the list it was built with; the reloaded
    // histories are the services' own, merged the same way.
    co_return findLink(makeList(*graph->serviceRepository), linkID);
}

QCoro::Task<QList<ShortLink>> WidgetContainerStub::getAllLinks(std::optional<QString>) { co_return {}; }

QCoro::Task<WidgetLinkAnalytics> WidgetContainerStub::loadAnalytics(QString, TimeframeSelection selection) {
    StubEnvironment environment;
    co_return WidgetLinkAnalytics{ShortLink::stub(), selection, sample::analytics(selection, environment)};
}

QCoro::Task<ShortLink> WidgetContainerStub::getUpdatedLink(QString) { co_return ShortLink::stub(); }

}  // namespace tessa

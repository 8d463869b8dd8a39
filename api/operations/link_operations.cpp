#include "api/client/client.h"
#include "api/operations/request_builders.h"
#include "platform/http/http_client.h"

namespace tessa::api {

using namespace operations;
using namespace operations::detail;
namespace openapi = platform::openapi;

QCoro::Task<getLinkHistory::Output> Client::getLinkHistory(getLinkHistory::Input input) {
    QStringList parts;
    if (input.query.query) parts.append(QStringLiteral("query: \"%1\"").arg(*input.query.query));
    if (input.query.tags) parts.append(QStringLiteral("tags: [%1]").arg(input.query.tags->join(QStringLiteral(", "))));
    parts.append(describeAccept(input.headers));
    return openapi::send<getLinkHistory::Output>(
        client_, getLinkHistory::id, describeInput(getLinkHistory::id, parts),
        [input](const openapi::DateTranscoder &) {
            Built built = head("GET", "/links", {}, input.headers);
            openapi::appendQueryItem(built.first.path, "query", input.query.query);
            openapi::appendQueryItems(built.first.path, "tags", input.query.tags);
            // The whole history comes as one answer.
            built.first.maxResponseBytes = platform::HttpRequest::historyMaxResponseBytes;
            return built;
        });
}

QCoro::Task<createLink::Output> Client::createLink(createLink::Input input) {
    const QString description = describeInput(
        createLink::id, {describeAccept(input.headers), describeJson(input.body.json.toJson(client_.dates()))});
    return openapi::send<createLink::Output>(
        client_, createLink::id, description, [input](const openapi::DateTranscoder &dates) {
            Built built = withJsonBody("POST", "/links", {}, input.headers, input.body.json, dates);
            built.first.maxResponseBytes = platform::HttpRequest::singleItemMaxResponseBytes;
            return built;
        });
}

QCoro::Task<updateLink::Output> Client::updateLink(updateLink::Input input) {
    const QString description = describeInput(updateLink::id, {QStringLiteral("path.id: \"%1\"").arg(input.path.id),
                                                               describeAccept(input.headers),
                                                               describeJson(input.body.json.toJson(client_.dates()))});
    return openapi::send<updateLink::Output>(
        client_, updateLink::id, description, [input](const openapi::DateTranscoder &dates) {
            Built built = withJsonBody("PUT", "/links/{}", {input.path.id}, input.headers, input.body.json, dates);
            built.first.maxResponseBytes = platform::HttpRequest::singleItemMaxResponseBytes;
            return built;
        });
}

QCoro::Task<deleteLink::Output> Client::deleteLink(deleteLink::Input input) {
    const QString description = describeInput(
        deleteLink::id, {QStringLiteral("path.id: \"%1\"").arg(input.path.id), describeAccept(input.headers)});
    return openapi::send<deleteLink::Output>(client_, deleteLink::id, description,
                                             [input](const openapi::DateTranscoder &) {
                                                 return head("DELETE", "/links/{}", {input.path.id}, input.headers);
                                             });
}

QCoro::Task<claimLegacyLinks::Output> Client::claimLegacyLinks(claimLegacyLinks::Input input) {
    const QString description =
        describeInput(claimLegacyLinks::id, {describeAccept(input.headers),
                                             QStringLiteral("body: %1 links").arg(input.body.json.links.size())});
    return openapi::send<claimLegacyLinks::Output>(
        client_, claimLegacyLinks::id, description, [input](const openapi::DateTranscoder &dates) {
            return withJsonBody("POST", "/links/claim", {}, input.headers, input.body.json, dates);
        });
}

}  // namespace tessa::api

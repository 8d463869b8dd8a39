#include "api/client/client.h"
#include "api/operations/request_builders.h"

namespace tessa::api {

using namespace operations;
using namespace operations::detail;
namespace openapi = platform::openapi;

QCoro::Task<getLinkAnalytics::Output> Client::getLinkAnalytics(getLinkAnalytics::Input input) {
    using Query = getLinkAnalytics::Input::Query;
    std::optional<QStringList> content;
    if (input.query.content) {
        content.emplace();
        for (const auto item : *input.query.content) content->append(schemas::rawValue(item));
    }
    const auto &dates = client_.dates();
    QStringList parts{QStringLiteral("path.linkId: \"%1\"").arg(input.path.linkId),
                      QStringLiteral("unit: ") + schemas::rawValue<Query::unitPayload>(input.query.unit),
                      QStringLiteral("startDate: ") + dates.encode(input.query.startDate),
                      QStringLiteral("endDate: ") + dates.encode(input.query.endDate)};
    if (content) parts.append(QStringLiteral("content: [%1]").arg(content->join(QStringLiteral(", "))));
    parts.append(describeAccept(input.headers));
    return openapi::send<getLinkAnalytics::Output>(
        client_, getLinkAnalytics::id, describeInput(getLinkAnalytics::id, parts),
        [input, content](const openapi::DateTranscoder &dates) {
            Built built = head("GET", "/analytics/link/{}", {input.path.linkId}, input.headers);
            QByteArray &path = built.first.path;
            openapi::appendQueryItem(path, "unit", schemas::rawValue<Query::unitPayload>(input.query.unit));
            openapi::appendQueryItem(path, "startDate", dates.encode(input.query.startDate));
            openapi::appendQueryItem(path, "endDate", dates.encode(input.query.endDate));
            openapi::appendQueryItems(path, "content", content);
            return built;
        });
}

QCoro::Task<getAccountPortal::Output> Client::getAccountPortal(getAccountPortal::Input input) {
    return openapi::send<getAccountPortal::Output>(
        client_, getAccountPortal::id, describeInput(getAccountPortal::id, {describeAccept(input.headers)}),
        [input](const openapi::DateTranscoder &) { return head("GET", "/users/account-portal", {}, input.headers); });
}

QCoro::Task<getTags::Output> Client::getTags(getTags::Input input) {
    return openapi::send<getTags::Output>(
        client_, getTags::id, describeInput(getTags::id, {describeAccept(input.headers)}),
        [input](const openapi::DateTranscoder &) { return head("GET", "/tags", {}, input.headers); });
}

QCoro::Task<removeTag::Output> Client::removeTag(removeTag::Input input) {
    const QString description = describeInput(
        removeTag::id, {QStringLiteral("path.id: \"%1\"").arg(input.path.id), describeAccept(input.headers)});
    return openapi::send<removeTag::Output>(client_, removeTag::id, description,
                                            [input](const openapi::DateTranscoder &) {
                                                return head("DELETE", "/tags/{}", {input.path.id}, input.headers);
                                            });
}

}  // namespace tessa::api

#include "api/client/client.h"
#include "api/operations/request_builders.h"

namespace tessa::api {

using namespace operations;
using namespace operations::detail;
namespace openapi = platform::openapi;

namespace {
QString idPart(const QString &id) { return QStringLiteral("path.id: \"%1\"").arg(id); }
}  // namespace

QCoro::Task<getDomains::Output> Client::getDomains(getDomains::Input input) {
    return openapi::send<getDomains::Output>(
        client_, getDomains::id, describeInput(getDomains::id, {describeAccept(input.headers)}),
        [input](const openapi::DateTranscoder &) { return head("GET", "/domains", {}, input.headers); });
}

QCoro::Task<createDomain::Output> Client::createDomain(createDomain::Input input) {
    const QString description = describeInput(
        createDomain::id, {describeAccept(input.headers), describeJson(input.body.json.toJson(client_.dates()))});
    return openapi::send<createDomain::Output>(
        client_, createDomain::id, description, [input](const openapi::DateTranscoder &dates) {
            return withJsonBody("POST", "/domains", {}, input.headers, input.body.json, dates);
        });
}

QCoro::Task<getDomain::Output> Client::getDomain(getDomain::Input input) {
    return openapi::send<getDomain::Output>(
        client_, getDomain::id, describeInput(getDomain::id, {idPart(input.path.id), describeAccept(input.headers)}),
        [input](const openapi::DateTranscoder &) {
            return head("GET", "/domains/{}", {input.path.id}, input.headers);
        });
}

QCoro::Task<updateDomain::Output> Client::updateDomain(updateDomain::Input input) {
    const QString description =
        describeInput(updateDomain::id, {idPart(input.path.id), describeAccept(input.headers),
                                         describeJson(input.body.json.toJson(client_.dates()))});
    return openapi::send<updateDomain::Output>(
        client_, updateDomain::id, description, [input](const openapi::DateTranscoder &dates) {
            return withJsonBody("PUT", "/domains/{}", {input.path.id}, input.headers, input.body.json, dates);
        });
}

QCoro::Task<deleteDomain::Output> Client::deleteDomain(deleteDomain::Input input) {
    return openapi::send<deleteDomain::Output>(
        client_, deleteDomain::id,
        describeInput(deleteDomain::id, {idPart(input.path.id), describeAccept(input.headers)}),
        [input](const openapi::DateTranscoder &) {
            return head("DELETE", "/domains/{}", {input.path.id}, input.headers);
        });
}

}  // namespace tessa::api

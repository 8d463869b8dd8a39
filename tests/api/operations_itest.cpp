#include "api_test_support.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <functional>
#include <map>

using namespace tessa::test;
using namespace tessa::api;
using namespace tessa::api::operations;
using tessa::platform::openapi::AcceptableContentType;
using tessa::platform::openapi::ClientError;

namespace {

const QDateTime kStart(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC);
const QDateTime kEnd(QDate(2024, 3, 8), QTime(0, 0), Qt::UTC);

getLinkAnalytics::Input analyticsInput(
    std::optional<QList<getLinkAnalytics::Input::Query::contentPayloadPayload>> content) {
    return {{"abc"}, {getLinkAnalytics::Input::Query::unitPayload::day, kStart, kEnd, std::move(content)}, {}};
}

// Every operation with a plain input, reduced to its outcome.
std::map<QString, std::function<Outcome(Client &)>> operationCalls() {
    using Content = getLinkAnalytics::Input::Query::contentPayloadPayload;
    return {
        {"getLinkHistory", [](Client &c) { return outcomeOf(syncWait(c.getLinkHistory({}))); }},
        {"createLink",
         [](Client &c) {
             return outcomeOf(syncWait(c.createLink({{}, {{"https://a.bc", "tssl.ne", std::nullopt, {}}}})));
         }},
        {"updateLink",
         [](Client &c) {
             return outcomeOf(syncWait(c.updateLink({{"l1"}, {}, {{QString("t"), std::nullopt, {}}}})));
         }},
        {"deleteLink",
         [](Client &c) {
             return outcomeOf(syncWait(c.deleteLink({{"l1"}, {}})));
         }},
        {"claimLegacyLinks",
         [](Client &c) {
             return outcomeOf(syncWait(c.claimLegacyLinks({{}, {{{"https://old.example/a"}}}})));
         }},
        {"getLinkAnalytics",
         [](Client &c) { return outcomeOf(syncWait(c.getLinkAnalytics(analyticsInput(QList{Content::timeline})))); }},
        {"getTags", [](Client &c) { return outcomeOf(syncWait(c.getTags({}))); }},
        {"removeTag",
         [](Client &c) {
             return outcomeOf(syncWait(c.removeTag({{"t1"}, {}})));
         }},
        {"getAccountPortal", [](Client &c) { return outcomeOf(syncWait(c.getAccountPortal({}))); }},
        {"getDomains", [](Client &c) { return outcomeOf(syncWait(c.getDomains({}))); }},
        {"createDomain",
         [](Client &c) {
             return outcomeOf(syncWait(c.createDomain({{}, {{"links.example.com"}}})));
         }},
        {"getDomain",
         [](Client &c) {
             return outcomeOf(syncWait(c.getDomain({{"d1"}, {}})));
         }},
        {"updateDomain",
         [](Client &c) {
             return outcomeOf(syncWait(c.updateDomain({{"d1"}, {}, {{}}})));
         }},
        {"deleteDomain",
         [](Client &c) {
             return outcomeOf(syncWait(c.deleteDomain({{"d1"}, {}})));
         }},
    };
}

const char *kLink = R"({"id":"l1","createdAt":"2024-03-01T12:00:00.000Z","destinationUrl":"https://a.bc",
 "slug":"abc","domain":{"id":"d1","name":"tssl.ne"},"shortUrl":"https://tssl.ne/abc","tags":[]})";
const std::string kHistory = std::string(R"({"tags":[],"links":[)") + kLink + "]}";
const char *kAnalytics = R"({"linkId":"abc","clickCount":3,"timeline":{"unit":"day","entries":[]},
 "countries":[],"regions":[],"devices":[],"referrers":[]})";
const char *kDomainResponse = R"({"ready":false,"domain":{"id":"d1","name":"links.example.com"}})";
const char *kError = R"({"errorDescription":"Nope"})";
const char *kGarbage = "<html>not json</html>";

class Operations : public ::testing::Test {
protected:
    FakeLinkService service;
    Client client = clientFor(service.baseUrl());
};

}  // namespace

TEST_F(Operations, SendExactlyTheDescribedRequests) {
    using Content = getLinkAnalytics::Input::Query::contentPayloadPayload;
    struct Row {
        const char *name;
        std::function<void(Client &)> call;
        std::string method;
        std::string target;
        std::string accept = "application/json";
        std::optional<QByteArray> body = std::nullopt;  // JSON; absent: no body and no Content-Type
    };
    const std::vector<Row> rows = {
        {"history", [](Client &c) { syncWait(c.getLinkHistory({})); }, "GET", "/links"},
        {"history search",
         [](Client &c) {
             syncWait(c.getLinkHistory({{QString("summer sale"), QStringList{"work", "a&b"}}, {}}));
         },
         "GET", "/links?query=summer%20sale&tags=work&tags=a%26b"},
        {"history empty tags",
         [](Client &c) {
             syncWait(c.getLinkHistory({{QString("x"), QStringList{}}, {}}));
         },
         "GET", "/links?query=x&"},
        {"history only empty tags",
         [](Client &c) {
             syncWait(c.getLinkHistory({{std::nullopt, QStringList{}}, {}}));
         },
         "GET", "/links?"},
        {"history empty search",
         [](Client &c) {
             syncWait(c.getLinkHistory({{QString(""), std::nullopt}, {}}));
         },
         "GET", "/links?query="},
        {"create link",
         [](Client &c) {
             syncWait(c.createLink({{}, {{"https://a.bc/x?y=1", "tssl.ne", std::nullopt, {{std::nullopt, "work"}}}}}));
         },
         "POST", "/links", "application/json",
         R"({"destinationUrl":"https://a.bc/x?y=1","domain":"tssl.ne","tags":[{"name":"work"}]})"},
        {"update link",
         [](Client &c) {
             syncWait(c.updateLink({{"a/b c"}, {}, {{std::nullopt, std::nullopt, QList<schemas::TagDTO>{}}}}));
         },
         "PUT", "/links/a%2Fb%20c", "application/json", R"({"tags":[]})"},
        {"delete link",
         [](Client &c) {
             syncWait(c.deleteLink({{"l 1"}, {}}));
         },
         "DELETE", "/links/l%201"},
        {"claim",
         [](Client &c) {
             syncWait(c.claimLegacyLinks({{}, {{}}}));
         },
         "POST", "/links/claim", "application/json", R"({"links":[]})"},
        {"analytics",
         [](Client &c) {
             syncWait(c.getLinkAnalytics(analyticsInput(QList{Content::timeline, Content::countries})));
         },
         "GET",
         "/analytics/link/abc?unit=day&startDate=2024-03-01T00%3A00%3A00.000Z&endDate=2024-03-08T00%3A00%3A00.000Z"
         "&content=timeline&content=countries"},
        {"analytics without content", [](Client &c) { syncWait(c.getLinkAnalytics(analyticsInput(std::nullopt))); },
         "GET",
         "/analytics/link/abc?unit=day&startDate=2024-03-01T00%3A00%3A00.000Z&endDate=2024-03-08T00%3A00%3A00.000Z"},
        {"analytics repeated content",
         [](Client &c) {
             auto input = analyticsInput(QList{Content::referrers, Content::referrers});
             input.path.linkId = "a b/c";
             syncWait(c.getLinkAnalytics(input));
         },
         "GET",
         "/analytics/link/a%20b%2Fc?unit=day&startDate=2024-03-01T00%3A00%3A00.000Z"
         "&endDate=2024-03-08T00%3A00%3A00.000Z&content=referrers&content=referrers"},
        {"tags", [](Client &c) { syncWait(c.getTags({})); }, "GET", "/tags"},
        {"tags with qualities",
         [](Client &c) {
             syncWait(c.getTags(
                 {{{{AcceptableContentType::json(), 0.25}, {AcceptableContentType::other("text/plain"), 0.5}}}}));
         },
         "GET", "/tags", "application/json; q=0.250, text/plain; q=0.500"},
        {"tags accepting nothing", [](Client &c) { syncWait(c.getTags({{{}}})); }, "GET", "/tags", ""},
        {"remove tag",
         [](Client &c) {
             syncWait(c.removeTag({{"x/y"}, {}}));
         },
         "DELETE", "/tags/x%2Fy"},
        {"account portal", [](Client &c) { syncWait(c.getAccountPortal({})); }, "GET", "/users/account-portal"},
        {"domains", [](Client &c) { syncWait(c.getDomains({})); }, "GET", "/domains"},
        {"create domain",
         [](Client &c) {
             syncWait(c.createDomain({{}, {{"links.example.com"}}}));
         },
         "POST", "/domains", "application/json", R"({"name":"links.example.com"})"},
        {"domain",
         [](Client &c) {
             syncWait(c.getDomain({{"a b/c"}, {}}));
         },
         "GET", "/domains/a%20b%2Fc"},
        {"update domain without redirect",
         [](Client &c) {
             syncWait(c.updateDomain({{"a b/c"}, {}, {{}}}));
         },
         "PUT", "/domains/a%20b%2Fc", "application/json", "{}"},
        {"update domain with redirect",
         [](Client &c) {
             syncWait(c.updateDomain({{"d1"}, {}, {{QString("https://example.com")}}}));
         },
         "PUT", "/domains/d1", "application/json", R"({"redirectUrl":"https://example.com"})"},
        {"delete domain",
         [](Client &c) {
             syncWait(c.deleteDomain({{"a b/c"}, {}}));
         },
         "DELETE", "/domains/a%20b%2Fc"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        service.clearRequests();
        ASSERT_NO_THROW(row.call(client));
        ASSERT_EQ(service.requestCount(), 1u);
        const RecordedRequest seen = service.lastRequest();
        EXPECT_EQ(seen.method, row.method);
        EXPECT_EQ(seen.target, row.target);
        // The fake's HTTP library drops empty header values, so an empty
        // Accept reads as missing here (it goes out as "Accept: ").
        if (!row.accept.empty()) {
            EXPECT_TRUE(seen.hasHeader("Accept"));
        }
        EXPECT_EQ(seen.header("Accept"), row.accept);
        if (row.body) {
            EXPECT_EQ(seen.header("Content-Type"), "application/json; charset=utf-8");
            EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(seen.body)), QJsonDocument::fromJson(*row.body))
                << seen.body;
        } else {
            EXPECT_FALSE(seen.hasHeader("Content-Type"));
            EXPECT_TRUE(seen.body.empty());
        }
    }
}

TEST_F(Operations, MapEachStatusToItsCase) {
    struct Row {
        const char *operation;
        int status;
        std::string body;
        std::string contentType;
        QString expectedCase;
        std::optional<QString> code = std::nullopt;  // of an error body
    };
    const std::string json = "application/json";
    const std::vector<Row> rows = {
        {"getLinkHistory", 200, kHistory, json, "ok"},
        {"getLinkHistory", 401, kError, json, "unauthorized"},
        {"getLinkHistory", 500, kGarbage, "text/html", "undocumented"},
        {"createLink", 201, kLink, json, "created"},
        {"createLink", 400, R"({"code":"LINK_LIMIT_REACHED","errorDescription":"Limit"})", json, "badRequest",
         "LINK_LIMIT_REACHED"},
        {"createLink", 401, kError, json, "unauthorized"},
        {"createLink", 404, kError, json, "notFound"},
        {"createLink", 200, kLink, json, "undocumented"},
        {"updateLink", 200, kLink, json, "ok"},
        {"updateLink", 400, kError, json, "badRequest"},
        {"updateLink", 401, kError, json, "unauthorized"},
        {"updateLink", 404, kError, json, "notFound"},
        {"updateLink", 201, kLink, json, "undocumented"},
        {"deleteLink", 200, kGarbage, "text/html", "ok"},
        {"deleteLink", 401, kError, json, "unauthorized"},
        {"deleteLink", 404, kError, json, "notFound"},
        {"deleteLink", 204, "", json, "undocumented"},
        {"claimLegacyLinks", 201, kGarbage, "text/html", "created"},
        {"claimLegacyLinks", 400, R"({"code":"LINK_LIMIT_REACHED","errorDescription":"Limit"})", json, "badRequest",
         "LINK_LIMIT_REACHED"},
        {"claimLegacyLinks", 401, kError, json, "unauthorized"},
        {"claimLegacyLinks", 200, "", json, "undocumented"},
        {"getLinkAnalytics", 200, kAnalytics, json, "ok"},
        {"getLinkAnalytics", 401, kError, json, "unauthorized"},
        {"getLinkAnalytics", 404, kError, json, "notFound"},
        {"getLinkAnalytics", 403, kError, json, "undocumented"},
        {"getLinkAnalytics", 201, kAnalytics, json, "undocumented"},
        {"getTags", 200, "[]", json, "ok"},
        {"getTags", 200, R"([{"id":"t1","name":"work"}])", "APPLICATION/JSON; charset=utf-8", "ok"},
        {"getTags", 200, "[]", "", "ok"},
        {"getTags", 401, kError, json, "unauthorized"},
        {"getTags", 204, "", json, "undocumented"},
        {"removeTag", 200, kGarbage, "text/html", "ok"},
        {"removeTag", 401, kError, json, "unauthorized"},
        {"removeTag", 404, kError, json, "notFound"},
        {"removeTag", 204, "", json, "undocumented"},
        {"getAccountPortal", 200, R"({"url":"not an address"})", json, "ok"},
        {"getAccountPortal", 401, kError, json, "unauthorized"},
        {"getAccountPortal", 404, kError, json, "undocumented"},
        {"getDomains", 200, R"({"domains":[{"id":"d1","name":"tssl.ne"}]})", json, "ok"},
        {"getDomains", 401, kError, json, "unauthorized"},
        {"getDomains", 400, kError, json, "undocumented"},
        {"getDomains", 404, kError, json, "undocumented"},
        {"createDomain", 201, kDomainResponse, json, "created"},
        {"createDomain", 400, kError, json, "badRequest"},
        {"createDomain", 401, kError, json, "unauthorized"},
        {"createDomain", 409, R"({"code":"CUSTOM_DOMAIN_LIMIT_REACHED","errorDescription":"Limit"})", json, "conflict",
         "CUSTOM_DOMAIN_LIMIT_REACHED"},
        {"createDomain", 200, kDomainResponse, json, "undocumented"},
        {"getDomain", 200, kDomainResponse, json, "ok"},
        {"getDomain", 400, kError, json, "badRequest"},
        {"getDomain", 401, kError, json, "unauthorized"},
        {"getDomain", 404, kError, json, "notFound"},
        {"getDomain", 409, kError, json, "undocumented"},
        {"updateDomain", 200, R"({"id":"d1","name":"links.example.com"})", json, "ok"},
        {"updateDomain", 400, R"({"code":"DOMAIN_SETTINGS_NOT_AVAILABLE","errorDescription":"No"})", json, "badRequest",
         "DOMAIN_SETTINGS_NOT_AVAILABLE"},
        {"updateDomain", 401, kError, json, "unauthorized"},
        {"updateDomain", 404, kError, json, "notFound"},
        {"deleteDomain", 200, R"({"anything":1})", "text/plain", "ok"},
        {"deleteDomain", 400, kError, json, "badRequest"},
        {"deleteDomain", 401, kError, json, "unauthorized"},
        {"deleteDomain", 404, kError, json, "notFound"},
        {"deleteDomain", 204, "", json, "undocumented"},
    };
    auto calls = operationCalls();
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.operation) + " " + std::to_string(row.status));
        service.scriptNext(row.operation, ScriptedResponse{row.status, row.body, row.contentType});
        Outcome outcome;
        ASSERT_NO_THROW(outcome = calls.at(row.operation)(client));
        EXPECT_EQ(outcome.caseName, row.expectedCase);
        if (row.expectedCase == "undocumented") {
            EXPECT_EQ(outcome.undocumentedStatus, row.status);
        }
        if (row.status >= 400 && row.expectedCase != "undocumented") {
            ASSERT_TRUE(outcome.error.has_value());
            EXPECT_EQ(outcome.error->code.has_value(), row.code.has_value());
            if (row.code) {
                EXPECT_EQ(schemas::rawValue(*outcome.error->code), *row.code);
            }
        }
    }
}

TEST_F(Operations, FailWithAClientErrorOnBadAnswers) {
    struct Row {
        const char *operation;
        int status;
        std::string body;
        std::string contentType;
        QString cause;
        QString underlying;  // part of the underlying error's text
    };
    const std::string json = "application/json";
    const std::vector<Row> rows = {
        {"getTags", 200, "[]", "text/html", "Unexpected Content-Type header: application/json",
         "Unexpected Content-Type header: application/json"},
        {"createLink", 401, kGarbage, "text/html; charset=utf-8", "Unexpected Content-Type header: application/json",
         ""},
        {"getTags", 200, R"({"tags":[]})", json, "Unknown", "typeMismatch"},
        {"getTags", 200, "[{", json, "Unknown", "not valid JSON"},
        {"getTags", 401, "", json, "Missing required response body", ""},
        {"getTags", 401, R"({"code":"SOMETHING_ELSE","errorDescription":"x"})", json, "Unknown", "code"},
        {"getDomain", 404, "", json, "Missing required response body", ""},
        {"getLinkHistory", 200, R"({"links":[]})", json, "Unknown", "keyNotFound"},
        {"createLink", 201, std::string(kLink).replace(std::string(kLink).find(".000Z"), 5, "Z"), json, "Unknown",
         "createdAt"},
        {"getLinkAnalytics", 200,
         R"({"linkId":"abc","clickCount":3,"timeline":{"unit":"day","entries":[]},"countries":[],"devices":[],"referrers":[]})",
         json, "Unknown", "regions"},
        {"getLinkAnalytics", 200,
         R"({"linkId":"abc","clickCount":3,"timeline":{"unit":"Day","entries":[]},"countries":[],"regions":[],"devices":[],"referrers":[]})",
         json, "Unknown", "unit"},
        {"getAccountPortal", 200, R"({"url":7})", json, "Unknown", "url"},
    };
    auto calls = operationCalls();
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.operation) + " " + std::to_string(row.status) + " " + row.body);
        service.scriptNext(row.operation, ScriptedResponse{row.status, row.body, row.contentType});
        try {
            calls.at(row.operation)(client);
            ADD_FAILURE() << "no error";
        } catch (const ClientError &e) {
            EXPECT_EQ(e.operationID(), row.operation);
            EXPECT_EQ(e.causeDescription(), row.cause);
            EXPECT_TRUE(e.underlyingErrorDescription().contains(row.underlying))
                << e.underlyingErrorDescription().toStdString();
            ASSERT_TRUE(e.response().has_value());
            EXPECT_EQ(e.response()->status, row.status);
        }
    }
}

TEST_F(Operations, UndocumentedKeepsHeadersAndBody) {
    ScriptedResponse answer{503, "busy", "text/plain"};
    answer.headers.emplace("Retry-After", "5");
    service.scriptNext("getTags", answer);
    const getTags::Output output = syncWait(client.getTags({}));
    const auto *undocumented = output.undocumented();
    ASSERT_NE(undocumented, nullptr);
    EXPECT_EQ(undocumented->statusCode, 503);
    ASSERT_TRUE(undocumented->payload.body);
    EXPECT_EQ(*undocumented->payload.body, "busy");
    EXPECT_EQ(tessa::platform::openapi::headerValue(undocumented->payload.headerFields, "retry-after"), "5");
    EXPECT_EQ(output, output);
    getTags::Output copy = output;
    EXPECT_EQ(copy, output);  // the same body object
}

// The fake's own handling, read through the client: what later layers rely on.
TEST_F(Operations, ReadTheServicesData) {
    const FakeDomain domain = service.addDomain("tssl.ne");
    const QDateTime created(QDate(2024, 5, 6), QTime(7, 8, 9, 10), Qt::UTC);
    const FakeLink seeded = service.addLink("https://a.bc/long", domain.id, "abc", {"work"}, 12, created);

    const auto history = syncWait(client.getLinkHistory({})).ok().body.json;
    ASSERT_EQ(history.links.size(), 1);
    const schemas::LinkDTO &link = history.links.first();
    EXPECT_EQ(link.id, seeded.id);
    EXPECT_EQ(link.createdAt, created);
    EXPECT_EQ(link.shortUrl, "https://tssl.ne/abc");
    EXPECT_EQ(link.domain, (schemas::DomainDTO{domain.id, "tssl.ne", std::nullopt}));
    EXPECT_EQ(link.clickCount, 12.0);
    ASSERT_EQ(link.tags.size(), 1);
    EXPECT_EQ(link.tags.first().name, "work");

    const auto created2 =
        syncWait(client.createLink({{}, {{"https://x.yz", "tssl.ne", QString("mine"), {{std::nullopt, "new"}}}}}))
            .created()
            .body.json;
    EXPECT_EQ(created2.shortUrl, "https://tssl.ne/mine");
    EXPECT_EQ(service.links().size(), 2);

    const auto taken = syncWait(client.createLink({{}, {{"https://x.yz", "tssl.ne", QString("mine"), {}}}}));
    EXPECT_EQ(taken.badRequest().body.json.errorDescription, "Slug already taken");

    const auto domainCreated = syncWait(client.createDomain({{}, {{"go.example.com"}}})).created().body.json;
    EXPECT_FALSE(domainCreated.ready);
    ASSERT_TRUE(domainCreated.domain.customDomainMetadata.has_value());
    EXPECT_EQ(domainCreated.domain.customDomainMetadata->status, schemas::CustomDomainMetadata::statusPayload::PENDING);

    const auto redirected =
        syncWait(client.updateDomain({{domainCreated.domain.id}, {}, {{QString("https://example.com")}}})).ok();
    EXPECT_EQ(redirected.body.json.customDomainMetadata->redirectUrl, "https://example.com");

    EXPECT_TRUE(syncWait(client.deleteLink({{seeded.id}, {}})).is<deleteLink::Ok>());
    EXPECT_TRUE(syncWait(client.deleteLink({{seeded.id}, {}})).is<deleteLink::NotFound>());
    EXPECT_EQ(service.operationLog(), (QStringList{"getLinkHistory", "createLink", "createLink", "createDomain",
                                                   "updateDomain", "deleteLink", "deleteLink"}));
}

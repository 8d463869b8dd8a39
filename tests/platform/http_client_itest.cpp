#include "fakes/fake_http_server.h"
#include "platform/http/http_client.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

using namespace tessa::platform;
using namespace tessa::test;

TEST(HttpClient, SendsRequestAndReturnsAnyStatus) {
    FakeHttpServer server;
    server.on("POST", "/echo", ScriptedResponse{418, R"({"ok":false})"});
    HttpRequest request;
    request.method = "POST";
    request.url = server.url("/echo?a=%2B1");
    request.setHeader("X-Key", "k1");
    request.body = "payload";
    const HttpResponse response = syncWait(NetworkHttpClient().send(request));
    EXPECT_EQ(response.status, 418);
    EXPECT_EQ(response.body, R"({"ok":false})");
    const RecordedRequest seen = server.lastRequest();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/echo?a=%2B1");
    EXPECT_EQ(seen.header("x-key"), "k1");
    EXPECT_EQ(seen.body, "payload");
}

#include "TessalineKit/services/bearer_token_middleware.h"
#include "api/client/client.h"
#include "fakes/fake_link_service.h"
#include "kit/support/auth_repository_double.h"
#include "platform/openapi/http_client_transport.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

using namespace tessa;
using namespace tessa::test;

namespace {

using TokenRepository = test::TokenAuthRepository;

}  // namespace

TEST(BearerTokenMiddleware, SendsTheSessionTokenAndGoesWithoutItWhenThereIsNone) {
    FakeLinkService service;
    service.addDomain("tessa.example");
    TokenRepository repository;
    auto proxy = std::make_shared<AuthProxy>(&repository);
    api::Client client(service.baseUrl(), {}, std::make_shared<platform::openapi::HttpClientTransport>(),
                       {std::make_shared<BearerTokenMiddleware>(proxy)});

    repository.token = "session-jwt";
    service.requireBearerToken(QStringLiteral("session-jwt"));
    const auto signedIn = syncWait(client.getDomains({}));
    EXPECT_EQ(signedIn.caseName(), "ok");
    EXPECT_EQ(service.lastRequest().header("authorization"), "Bearer session-jwt");

    repository.token.reset();
    const auto signedOut = syncWait(client.getDomains({}));
    EXPECT_FALSE(service.lastRequest().hasHeader("authorization"));
    EXPECT_EQ(signedOut.caseName(), "unauthorized") << "the backend, not the client, refuses a guest";
}

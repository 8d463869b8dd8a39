#include "TessalineKit/container/app_version.h"
#include "TessalineKit/container/network_client_factory.h"
#include "TessalineKit/model/o11y.h"
#include "api/client/servers.h"
#include "fakes/fake_link_service.h"
#include "kit/support/auth_repository_double.h"
#include "platform/openapi/http_client_transport.h"
#include "platform/openapi/runtime_error.h"
#include "support/sync_wait.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tessa;
using namespace tessa::test;
namespace openapi = tessa::platform::openapi;

namespace {

using TokenRepository = test::TokenAuthRepository;

// The header fields in the order the middlewares left them (the fake server
// records them sorted), then the real HTTP transport.
class RecordingTransport : public openapi::ClientTransport {
public:
    QCoro::Task<openapi::Exchange> send(openapi::Request request, openapi::Body body, QUrl baseURL,
                                        QString operationID) override {
        sent.push_back(request.headerFields);
        return http.send(std::move(request), std::move(body), std::move(baseURL), std::move(operationID));
    }

    std::vector<openapi::HeaderFields> sent;
    openapi::HttpClientTransport http;
};

struct LoggedEvent {
    QString category;
    QString message;
    QVariantMap data;
};

class ClientEventLog : public o11y::Adapter {
public:
    void setUserID(const QString &) override {}
    void logEvent(const QString &category, const QString &message, const std::optional<QVariantMap> &data) override {
        events.push_back({category, message, data.value_or(QVariantMap())});
    }
    void logError(const std::exception_ptr &) override { ++errors; }

    std::vector<LoggedEvent> events;
    int errors = 0;
};

class NetworkClientWiring : public testing::Test {
protected:
    void SetUp() override {
        service.addDomain("tessa.example");
        qputenv("TESSALINE_API_URL", service.baseUrl().toEncoded());
        o11y::resetForTesting();
        o11y::registerAdapter(log);
    }
    void TearDown() override {
        o11y::resetForTesting();
        qunsetenv("TESSALINE_API_URL");
    }

    api::Client makeClient() {
        return NetworkClientFactory::makeClient(TessalineEnvironment::production, &repository, transport);
    }

    FakeLinkService service;
    TokenRepository repository;
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    std::shared_ptr<ClientEventLog> log = std::make_shared<ClientEventLog>();
};

QList<QByteArray> names(const openapi::HeaderFields &fields) {
    QList<QByteArray> out;
    for (const auto &field : fields) out.append(field.first);
    return out;
}

}  // namespace

TEST_F(NetworkClientWiring, TokenThenAppHeadersFollowTheOperationsOwn) {
    repository.token = "session-jwt";
    service.requireBearerToken(QStringLiteral("session-jwt"));
    api::Client client = makeClient();
    EXPECT_EQ(client.client().serverURL(), service.baseUrl());

    const auto answer = syncWait(client.getDomains({}));
    EXPECT_EQ(answer.caseName(), "ok");

    ASSERT_EQ(transport->sent.size(), 1u);
    EXPECT_EQ(names(transport->sent[0]),
              (QList<QByteArray>{"Accept", "Authorization", "x-app-version", "x-app-locale"}));

    const RecordedRequest request = service.lastRequest();
    EXPECT_EQ(request.header("authorization"), "Bearer session-jwt");
    EXPECT_EQ(request.header("x-app-version"), AppVersion::current().releaseVersion.toStdString());
    EXPECT_FALSE(request.header("x-app-version").empty());
    EXPECT_EQ(request.header("x-app-locale"), QLocale::system().name().toStdString());
    EXPECT_TRUE(log->events.empty());
}

TEST_F(NetworkClientWiring, WithoutATokenTheRequestGoesOutBareAndTheFailureIsLoggedNotPrinted) {
    api::Client client = makeClient();

    testing::internal::CaptureStdout();
    const auto first = syncWait(client.getDomains({}));
    const auto second = syncWait(client.getDomains({}));
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(first.caseName(), "ok") << "the backend decides what a guest may see";
    EXPECT_EQ(second.caseName(), "ok");
    EXPECT_EQ(service.requestCount(), 2u);
    for (const auto &request : service.requests()) {
        EXPECT_FALSE(request.hasHeader("authorization"));
        EXPECT_TRUE(request.hasHeader("x-app-version"));
        EXPECT_TRUE(request.hasHeader("x-app-locale"));
    }
    EXPECT_EQ(names(transport->sent[0]), (QList<QByteArray>{"Accept", "x-app-version", "x-app-locale"}));

    EXPECT_EQ(printed, "");
    ASSERT_EQ(log->events.size(), 2u) << "one event per request";
    EXPECT_EQ(log->events[0].category, "network-client");
    EXPECT_EQ(log->events[0].data.value("operation").toString(), api::operations::getDomains::id);
    EXPECT_EQ(log->events[0].data.value("error").toString(), QString::fromUtf8(AuthError(AuthError::noSession).what()));
    EXPECT_EQ(log->errors, 0) << "a guest request is not a crash report";
}

TEST_F(NetworkClientWiring, EachEnvironmentGetsItsServer) {
    EXPECT_EQ(NetworkClientFactory::serverURL(TessalineEnvironment::production), api::Servers::server1());
    EXPECT_EQ(NetworkClientFactory::serverURL(TessalineEnvironment::development), api::Servers::server2());
    EXPECT_EQ(NetworkClientFactory::serverURL(TessalineEnvironment::local), api::Servers::server3());
    EXPECT_EQ(NetworkClientFactory::makeClient(TessalineEnvironment::development, &repository).client().serverURL(),
              api::Servers::server2());

    qputenv("TESSALINE_API_URL", "not an address");
    EXPECT_THROW(NetworkClientFactory::serverURL(TessalineEnvironment::production), openapi::RuntimeError);
}

TEST_F(NetworkClientWiring, DatesAreIso8601WithMilliseconds) {
    api::Client client = makeClient();
    const openapi::DateTranscoder &dates = client.client().dates();

    const QDateTime example(QDate(2024, 3, 5), QTime(14, 7, 9, 123), QTimeZone::utc());
    EXPECT_EQ(dates.encode(example), "2024-03-05T14:07:09.123Z");
    EXPECT_EQ(dates.encode(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), QTimeZone::utc())),
              "2024-03-05T14:07:09.000Z");
    EXPECT_EQ(dates.decode("2024-03-05T14:07:09.123Z"), example);
    try {
        dates.decode("2024-03-05T14:07:09Z");
        ADD_FAILURE() << "a date without fractional seconds was accepted";
    } catch (const openapi::RuntimeError &error) {
        EXPECT_EQ(error.message(), "Expected date string to be ISO8601-formatted with fractional seconds.");
    }
}

TEST(AppInfoHeaders, ValuesAreFixedWhenTheClientIsBuilt) {
    const auto middleware = AppInfoHeadersMiddleware::forRunningApp();
    const QString release = AppVersion::current().releaseVersion;
    EXPECT_EQ(middleware->version(), release.isEmpty() ? QStringLiteral("0.1") : release);
    EXPECT_EQ(middleware->locale(), QLocale::system().name());
}

#include "fakes/fake_http_server.h"
#include "platform/http/http_client.h"
#include "support/message_trap.h"
#include "support/sync_wait.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using namespace tessa::platform;
using namespace tessa::test;

namespace {

HttpTransportError::Kind transportErrorOf(HttpRequest request) {
    try {
        syncWait(NetworkHttpClient().send(std::move(request)));
    } catch (const HttpTransportError &error) {
        return error.kind();
    }
    ADD_FAILURE() << "no transport error for " << request.url.toString().toStdString();
    return HttpTransportError::Kind::Other;
}

HttpRequest request(const QByteArray &method, const QUrl &url, const QByteArray &body = {}) {
    HttpRequest r;
    r.method = method;
    r.url = url;
    r.body = body;
    return r;
}

// The answer to `r` is refused as larger than its bound, not taken.
void expectRefusedAsTooLarge(const HttpRequest &r) {
    try {
        syncWait(NetworkHttpClient().send(r));
        ADD_FAILURE() << "the stream was taken";
    } catch (const HttpTransportError &error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::AnswerTooLarge) << error.what();
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains("larger than")) << error.what();
    }
}

}  // namespace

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

TEST(HttpClient, ReturnsFailureStatusesWithBodyAndHeaders) {
    FakeHttpServer server;
    for (int status : {301, 400, 401, 404, 429, 500, 503}) {
        SCOPED_TRACE(status);
        ScriptedResponse answer{status, R"({"error":"nope"})"};
        answer.headers.emplace("Retry-After", "7");
        answer.headers.emplace("X-Request-Id", "r-" + std::to_string(status));
        // A challenge Qt cannot answer must still come back as the 401.
        if (status == 401) answer.headers.emplace("WWW-Authenticate", R"(Basic realm="links")");
        server.enqueue(answer);
        const HttpResponse response = syncWait(NetworkHttpClient().send(request("GET", server.url("/fail"))));
        EXPECT_EQ(response.status, status);
        EXPECT_FALSE(response.isSuccess());
        EXPECT_EQ(response.body, R"({"error":"nope"})");
        EXPECT_EQ(response.header("retry-after"), "7");
        EXPECT_EQ(response.header("x-request-id"), QByteArray("r-") + QByteArray::number(status));
    }
}

TEST(HttpClient, ResponseHeadersAreFoundWhateverTheirCase) {
    FakeHttpServer server;
    ScriptedResponse answer{200, "{}"};
    answer.headers.emplace("X-RateLimit-Remaining", "41");
    server.enqueue(answer);
    const HttpResponse response = syncWait(NetworkHttpClient().send(request("GET", server.url("/h"))));
    EXPECT_TRUE(response.isSuccess());
    for (const char *name : {"X-RateLimit-Remaining", "x-ratelimit-remaining", "X-RATELIMIT-REMAINING"})
        EXPECT_EQ(response.header(name), "41") << name;
    EXPECT_EQ(response.header("content-type"), "application/json");
    EXPECT_EQ(response.header("X-Absent"), std::nullopt);
}

TEST(HttpClient, SendsCustomMethodsWithAndWithoutBody) {
    FakeHttpServer server;
    server.on("*", ".*", ScriptedResponse{204, ""});
    MessageTrap trap;
    struct Case {
        QByteArray method;
        QByteArray body;
    };
    for (const Case &c : {Case{"PATCH", R"({"title":"x"})"}, Case{"PATCH", ""}, Case{"DELETE", ""},
                          Case{"DELETE", R"({"ids":[1]})"}, Case{"PUT", ""}, Case{"OPTIONS", ""}}) {
        SCOPED_TRACE(c.method.toStdString() + " " + c.body.toStdString());
        HttpRequest r = request(c.method, server.url("/links/1"), c.body);
        if (!c.body.isEmpty()) r.setHeader("Content-Type", "application/json");
        const HttpResponse response = syncWait(NetworkHttpClient().send(r));
        EXPECT_EQ(response.status, 204);
        const RecordedRequest seen = server.lastRequest();
        EXPECT_EQ(seen.method, c.method.toStdString());
        EXPECT_EQ(seen.target, "/links/1");
        EXPECT_EQ(seen.body, c.body.toStdString());
        if (!c.body.isEmpty()) {
            EXPECT_EQ(seen.header("content-type"), "application/json");
        }
    }
}

TEST(HttpClient, SendsAnAlreadyEncodedTargetByteForByte) {
    FakeHttpServer server;
    server.on("GET", ".*", ScriptedResponse{200, "{}"});
    // QUrl keeps reserved characters as they were encoded; it only normalises
    // what RFC 3986 calls equivalent (%7E to ~, lower-case hex digits).
    for (const char *target : {"/a%2Fb/c%20d?q=%2B1%20x&r=a+b&s=%E2%82%AC&t=~", "/path;p=1?x=%25&y=%26z%3D",
                               "/Path/With%3ACaps?A=B%3D&empty=&flag", "/%F0%9F%98%80?emoji=%F0%9F%98%80"}) {
        SCOPED_TRACE(target);
        HttpRequest r;
        r.url = QUrl::fromEncoded(server.baseUrl().toEncoded() + target);
        syncWait(NetworkHttpClient().send(r));
        EXPECT_EQ(server.lastRequest().target, target);
    }
}

TEST(HttpClient, RefusedConnectionIsATransportError) {
    QTcpServer probe;  // finds a free port, then leaves it free
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    const auto url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port));
    EXPECT_EQ(transportErrorOf(request("GET", url)), HttpTransportError::Kind::ConnectionRefused);
    EXPECT_TRUE(HttpTransportError(HttpTransportError::Kind::ConnectionRefused, {}).isOfflineOrTimeout());
}

TEST(HttpClient, ASlowAnswerTimesOutQuickly) {
    FakeHttpServer server;
    ScriptedResponse slow{200, "{}"};
    slow.delay = 5s;
    server.enqueue(slow);
    HttpRequest r = request("GET", server.url("/slow"));
    r.timeout = 200ms;
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        syncWait(NetworkHttpClient().send(r));
        ADD_FAILURE() << "no time-out";
    } catch (const HttpTransportError &error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::TimedOut);
        EXPECT_TRUE(error.isOfflineOrTimeout());
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains("timed out")) << error.what();
    }
    EXPECT_LT(elapsed.elapsed(), 2000);
}

TEST(HttpClient, ARequestWhoseManagerGoesEndsInsteadOfWaitingForever) {
    // As at the app's end, when the per-thread manager goes with a request out.
    FakeHttpServer server;
    ScriptedResponse slow{200, "{}"};
    slow.delay = 5s;
    server.enqueue(slow);
    auto manager = std::make_unique<QNetworkAccessManager>();
    NetworkHttpClient client(manager.get());
    auto sending = client.send(request("GET", server.url("/slow")));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    manager.reset();
    ASSERT_TRUE(sending.isReady()) << "still suspended: its frame would never be freed";
    try {
        syncWait(std::move(sending));
        ADD_FAILURE() << "no error";
    } catch (const HttpTransportError &error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::Other);
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains("cancelled")) << error.what();
    }
}

// Requests one after the other keep their connections: a manager of each
// request's own does not mean a new connection (and handshake) for each.
TEST(HttpClient, RequestsOneAfterTheOtherReuseTheirConnection) {
    // Connections kept alive, unlike the fake server's.
    struct KeepingServer {
        KeepingServer() {
            server.Get(".*", [this](const httplib::Request &seen, httplib::Response &response) {
                std::lock_guard lock(mutex);
                ports.push_back(seen.remote_port);
                response.set_content("{}", "application/json");
            });
            server.set_keep_alive_timeout(1);
            port = server.bind_to_any_port("127.0.0.1");
            thread = std::thread([this] { server.listen_after_bind(); });
        }
        ~KeepingServer() {
            server.stop();
            thread.join();
        }
        QUrl url(const char *path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)); }
        std::vector<int> seenPorts() {
            std::lock_guard lock(mutex);
            return ports;
        }
        httplib::Server server;
        int port = 0;
        std::thread thread;
        std::mutex mutex;
        std::vector<int> ports;  // the client's end of each request's connection
    };
    KeepingServer first;
    KeepingServer second;
    for (const char *path : {"/a", "/b"}) syncWait(NetworkHttpClient().send(request("GET", first.url(path))));
    syncWait(NetworkHttpClient().send(request("GET", second.url("/c"))));
    syncWait(NetworkHttpClient().send(request("GET", first.url("/d"))));
    const std::vector<int> ports = first.seenPorts();
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[1], ports[0]);
    EXPECT_EQ(ports[2], ports[0]);
}

TEST(HttpClient, InvalidAddressesFailWithoutSending) {
    FakeHttpServer server;
    const QString port = QString::number(server.port());
    for (const QString &address :
         {QString(), QStringLiteral("not an address"), QStringLiteral("/relative/path"), QStringLiteral("http://"),
          QStringLiteral("http:///path"), QStringLiteral("mailto:someone@example.com"),
          QStringLiteral("ftp://127.0.0.1:%1/file").arg(port), QStringLiteral("file://localhost/etc/hostname"),
          QStringLiteral("http://exa mple.com/")}) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_EQ(transportErrorOf(request("GET", QUrl(address))), HttpTransportError::Kind::InvalidRequest);
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(HttpClient, CredentialsStayBehindWhenARedirectLeavesTheOrigin) {
    FakeHttpServer first;
    FakeHttpServer second;
    // The same machine under another name is another origin.
    QUrl elsewhere = second.url("/landing?x=1");
    elsewhere.setHost(QStringLiteral("localhost"));
    ScriptedResponse away{302, ""};
    away.headers.emplace("Location", elsewhere.toString().toStdString());
    first.on("GET", "/go", away);
    second.on("GET", "/landing", ScriptedResponse{200, R"({"landed":true})"});

    HttpRequest r = request("GET", first.url("/go"));
    r.setHeader("Authorization", "Bearer secret-token");
    r.setHeader("X-Api-Key", "custom-secret");
    r.setHeader("Cookie", "session=1");
    r.setHeader("Accept", "application/json");
    const HttpResponse response = syncWait(NetworkHttpClient().send(r));

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.url, elsewhere);
    EXPECT_EQ(first.lastRequest().header("authorization"), "Bearer secret-token");
    ASSERT_EQ(second.requestCount(), 1u);
    const RecordedRequest seen = second.lastRequest();
    EXPECT_EQ(seen.target, "/landing?x=1");
    for (const char *header : {"authorization", "x-api-key", "cookie"}) EXPECT_FALSE(seen.hasHeader(header)) << header;
    EXPECT_EQ(seen.header("accept"), "application/json");
}

TEST(HttpClient, KeepsNoCookies) {
    FakeHttpServer first;
    FakeHttpServer second;
    // Another port of the same host: a cookie jar sends its cookies there.
    ScriptedResponse away{302, ""};
    away.headers.emplace("Location", second.url("/landing").toString().toStdString());
    away.headers.emplace("Set-Cookie", "session=from-first; Path=/");
    first.on("GET", "/go", away);
    ScriptedResponse landing{200, "{}"};
    landing.headers.emplace("Set-Cookie", "tracker=from-second; Path=/");
    second.on("GET", "/landing", landing);
    first.on("GET", "/later", ScriptedResponse{200, "{}"});

    EXPECT_EQ(syncWait(NetworkHttpClient().send(request("GET", first.url("/go")))).status, 200);
    EXPECT_EQ(syncWait(NetworkHttpClient().send(request("GET", first.url("/later")))).status, 200);
    EXPECT_EQ(syncWait(NetworkHttpClient().send(request("GET", second.url("/landing")))).status, 200);
    for (const RecordedRequest &seen : first.requests()) EXPECT_FALSE(seen.hasHeader("cookie")) << seen.target;
    for (const RecordedRequest &seen : second.requests()) EXPECT_FALSE(seen.hasHeader("cookie")) << seen.target;
    EXPECT_EQ(first.requestCount(), 2u);
    EXPECT_EQ(second.requestCount(), 2u);

    // A caller's own Cookie header still goes out to its origin.
    HttpRequest own = request("GET", first.url("/later"));
    own.setHeader("Cookie", "mine=1");
    syncWait(NetworkHttpClient().send(own));
    EXPECT_EQ(first.lastRequest().header("cookie"), "mine=1");
}

TEST(HttpClient, SameOriginRedirectsKeepHeadersAndFollowTheMethodRules) {
    FakeHttpServer server;
    server.on("*", "/moved/(\\d+)", [](const RecordedRequest &seen) {
        ScriptedResponse answer{std::stoi(seen.path.substr(7)), ""};
        answer.headers.emplace("Location", "/target");
        return answer;
    });
    server.on("*", "/target", ScriptedResponse{200, "{}"});
    struct Case {
        int status;
        std::string method;  // what reaches the target
        std::string body;
    };
    for (const Case &c : {Case{301, "GET", ""}, Case{302, "GET", ""}, Case{303, "GET", ""},
                          Case{307, "POST", "payload"}, Case{308, "POST", "payload"}}) {
        SCOPED_TRACE(c.status);
        HttpRequest r = request("POST", server.url(QStringLiteral("/moved/%1").arg(c.status)), "payload");
        r.setHeader("Authorization", "Bearer secret-token");
        r.setHeader("Content-Type", "text/plain");
        EXPECT_EQ(syncWait(NetworkHttpClient().send(r)).status, 200);
        const RecordedRequest seen = server.lastRequest();
        EXPECT_EQ(seen.path, "/target");
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.body, c.body);
        EXPECT_EQ(seen.header("authorization"), "Bearer secret-token");
        EXPECT_EQ(seen.hasHeader("content-type"), !c.body.empty());
    }
}

TEST(HttpClient, EndlessRedirectsFail) {
    FakeHttpServer server;
    ScriptedResponse loop{302, ""};
    loop.headers.emplace("Location", "/loop");
    server.on("GET", "/loop", loop);
    EXPECT_EQ(transportErrorOf(request("GET", server.url("/loop"))), HttpTransportError::Kind::SecureConnectionFailed);
    EXPECT_EQ(server.requestCount(), 21u);
}

namespace {

// Raw deflate of `data` as one block that refers only to itself, flushed to
// a byte boundary and not final: any number of them in a row is a valid
// deflate stream.
std::string deflatedBlock(const std::string &data) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, uLong(data.size())) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_SYNC_FLUSH);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

const std::string gzipHeader{'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};

// The end of a gzip member whose content was `size` bytes with that CRC:
// an empty final block, then both in little-endian order.
std::string gzipEnd(uLong crc, size_t size) {
    std::string end{'\x03', '\0'};
    for (const uLong value : {crc, uLong(size)})
        for (int shift = 0; shift < 32; shift += 8) end += char((value >> shift) & 0xff);
    return end;
}

// An answer the fake server's script cannot give: streamed by cpp-httplib
// on 127.0.0.1, chunk after chunk, until the client goes or `chunks` are
// out. The body is `chunks` times `chunk`, sent every `pause`; as text it
// goes compressed (Qt asks for it), as bytes it goes as it is, and with
// `gzip` each chunk goes as one gzip block the client inflates (with
// `members`, as a whole gzip member of its own). A small answer waits at
// /small.
struct StreamOptions {
    bool declareLength = false;
    const char *type = "text/plain";
    bool gzip = false;
    bool members = false;
};

uLong crcOf(const std::string &data) {
    return crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(data.data()), uInt(data.size()));
}

class StreamingServer {
public:
    StreamingServer(std::string chunk, int chunks, std::chrono::milliseconds pause, StreamOptions options = {}) {
        const std::string block = options.members
                                      ? gzipHeader + deflatedBlock(chunk) + gzipEnd(crcOf(chunk), chunk.size())
                                  : options.gzip ? deflatedBlock(chunk)
                                                 : chunk;
        server_.Get("/answer", [=, this](const httplib::Request &, httplib::Response &response) {
            auto sent = std::make_shared<int>(0);
            auto crc = std::make_shared<uLong>(crc32(0, nullptr, 0));
            const auto provide = [=, this](httplib::DataSink &sink) {
                if (*sent >= chunks) {
                    if (options.gzip && !options.members) {
                        const std::string end = gzipEnd(*crc, chunk.size() * size_t(chunks));
                        sink.write(end.data(), end.size());
                    }
                    sink.done();
                    ended_ = true;
                    return true;
                }
                if (*sent > 0 && pause > 0ms && !waitOrStop(pause)) return false;
                bool written = true;
                if (options.gzip && !options.members && *sent == 0)
                    written = sink.write(gzipHeader.data(), gzipHeader.size());
                written = written && sink.write(block.data(), block.size());
                if (written) {
                    bytesSent_ += block.size();
                    ++*sent;
                    *crc = crc32(*crc, reinterpret_cast<const Bytef *>(chunk.data()), uInt(chunk.size()));
                }
                ended_ = !written;
                return written;
            };
            if (options.gzip) response.set_header("Content-Encoding", "gzip");
            if (options.declareLength)
                response.set_content_provider(
                    block.size() * size_t(chunks), options.type,
                    [provide](size_t, size_t, httplib::DataSink &sink) { return provide(sink); });
            else
                response.set_chunked_content_provider(
                    options.type, [provide](size_t, httplib::DataSink &sink) { return provide(sink); });
        });
        server_.Get("/small", [](const httplib::Request &, httplib::Response &response) {
            response.set_content("{}", "application/json");
        });
        // One answer a connection: a kept-alive one would hold stop() for
        // the server's keep-alive wait.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~StreamingServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        server_.stop();
        thread_.join();
    }
    QUrl url(const QString &path = QStringLiteral("/answer")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path));
    }
    // The stream is over: all of it out, or the client gone.
    bool ended() const { return ended_; }
    size_t bytesSent() const { return bytesSent_; }

private:
    bool waitOrStop(std::chrono::milliseconds pause) {
        std::unique_lock lock(mutex_);
        return !wake_.wait_for(lock, pause, [this] { return stopping_; });
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::atomic<bool> ended_ = false;
    std::atomic<size_t> bytesSent_ = 0;
};

}  // namespace

// An answer larger than its operation can need ends the request as soon as
// it shows, declared or streamed; one within the limit is taken whole.
TEST(HttpClient, AnAnswerLargerThanTheRequestTakesEndsIt) {
    const std::string chunk(64 * 1024, 'x');
    struct Case {
        const char *what;
        int chunks;
        bool declareLength;
        bool gzip;
        std::optional<HttpTransportError::Kind> failure;
        std::chrono::milliseconds pause = 1ms;
    };
    const Case cases[] = {
        {"streamed without end", 1'000'000, false, false, HttpTransportError::Kind::AnswerTooLarge},
        {"declared larger", 64, true, false, HttpTransportError::Kind::AnswerTooLarge},
        {"exactly the limit", 16, true, false, std::nullopt},
        {"streamed within the limit", 16, false, false, std::nullopt},
        // Blocks of 83 bytes that inflate to 64 KiB each, as fast as they go.
        {"inflating without end", 1'000'000, false, true, HttpTransportError::Kind::AnswerTooLarge, 0ms},
        {"inflating to the limit", 16, false, true, std::nullopt, 0ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StreamingServer server(chunk, c.chunks, c.pause,
                               {.declareLength = c.declareLength,
                                .type = c.gzip ? "application/octet-stream" : "text/plain",
                                .gzip = c.gzip});
        HttpRequest r = request("GET", server.url());
        r.maxResponseBytes = 16 * qint64(chunk.size());
        r.timeout = 5s;  // a stalled transfer ends as a time-out, not as this
        QElapsedTimer elapsed;
        elapsed.start();
        try {
            const HttpResponse response = syncWait(NetworkHttpClient().send(r));
            EXPECT_FALSE(c.failure) << "taken: " << response.body.size() << " bytes";
            EXPECT_EQ(response.body, QByteArray::fromStdString(chunk).repeated(16));
        } catch (const HttpTransportError &error) {
            EXPECT_EQ(std::optional(error.kind()), c.failure) << error.what();
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains("larger than")) << error.what();
        }
        EXPECT_LT(elapsed.elapsed(), 5000);
    }
}

// Coding that inflates to nothing (empty blocks, empty members) is not
// read for as long as it comes: the coded bytes have a bound of their own.
TEST(HttpClient, ACodedAnswerThatInflatesToNothingEndsAtItsOwnBound) {
    struct Case {
        const char *what;
        bool members;
    };
    for (const Case c : {Case{"empty blocks", false}, Case{"empty members", true}}) {
        SCOPED_TRACE(c.what);
        StreamingServer server("", 1'000'000'000, 0ms,
                               {.type = "application/octet-stream", .gzip = true, .members = c.members});
        HttpRequest r = request("GET", server.url());
        r.maxResponseBytes = 64 * 1024;
        // Bounds of the test's own: a slow build inflates slowly.
        r.timeout = 5s * timeFactor();
        r.deadline = 10s * timeFactor();
        expectRefusedAsTooLarge(r);
        ASSERT_TRUE(waitUntil([&] { return server.ended(); }));
        // The bound, what Qt reads ahead and what the sockets hold.
        EXPECT_LT(server.bytesSent(), size_t(r.maxResponseBytes) + 64 * 1024 * 1024);
    }
}

// A coded answer is decoded whole or not at all: a broken or cut-short
// gzip body, or a coding that was not asked for, is an error, not a body.
TEST(HttpClient, ACodedAnswerIsTakenOnlyWhenItDecodes) {
    const std::string hello = "hello";
    const std::string member =
        gzipHeader + deflatedBlock(hello) +
        gzipEnd(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(hello.data()), uInt(hello.size())),
                hello.size());
    struct Case {
        const char *what;
        const char *coding;
        std::string body;
        std::optional<QByteArray> decoded;  // none: not decodable
    };
    const Case cases[] = {
        {"gzip", "gzip", member, "hello"},
        {"two gzip members", "gzip", member + member, "hellohello"},
        {"no coding", "identity", "hello", "hello"},
        {"not gzip", "gzip", "hello", std::nullopt},
        {"cut short", "gzip", member.substr(0, member.size() - 4), std::nullopt},
        {"a coding not asked for", "br", "hello", std::nullopt},
    };
    FakeHttpServer server;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedResponse answer{200, c.body, "application/octet-stream"};
        answer.headers.emplace("Content-Encoding", c.coding);
        server.enqueue(answer);
        try {
            const HttpResponse response = syncWait(NetworkHttpClient().send(request("GET", server.url("/coded"))));
            EXPECT_EQ(std::optional(response.body), c.decoded);
        } catch (const HttpTransportError &error) {
            EXPECT_FALSE(c.decoded) << error.what();
            EXPECT_EQ(error.kind(), HttpTransportError::Kind::MalformedAnswer);
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains("could not be decoded")) << error.what();
        }
        EXPECT_EQ(server.lastRequest().header("accept-encoding"), "gzip");
    }
}

// However fast an answer streams, the client reads it only up to the limit
// (the transfer stops, instead of piling up unread in the client), and the
// next request goes out at once.
TEST(HttpClient, AnAnswerStreamedAsFastAsItGoesIsReadOnlyUpToTheLimit) {
    // 256 MiB: an end, so that a client without a bound would take all of it.
    StreamingServer server(std::string(64 * 1024, 'x'), 4096, 0ms, {.type = "application/octet-stream"});
    HttpRequest r = request("GET", server.url());
    r.maxResponseBytes = 1024 * 1024;
    expectRefusedAsTooLarge(r);
    ASSERT_TRUE(waitUntil([&] { return server.ended(); }));
    // The limit, what Qt reads ahead and what both ends' socket buffers hold
    // (the receiving one grows to tens of MB on a fast local link).
    EXPECT_LT(server.bytesSent(), size_t(r.maxResponseBytes) + 64 * 1024 * 1024);

    const HttpResponse next = syncWait(NetworkHttpClient().send(request("GET", server.url(QStringLiteral("/small")))));
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, "{}");
}

// An answer that began but comes too slowly is told as such, not as no
// answer: each byte restarts the transfer timeout, yet the deadline ends a
// drip; an answer that stalls ends at the transfer timeout.
TEST(HttpClient, AnAnswerThatDripsOrStallsEndsAsTooSlow) {
    struct Case {
        const char *what;
        std::chrono::milliseconds pause;  // between bytes
        std::chrono::milliseconds timeout;
        std::chrono::milliseconds deadline;
    };
    for (const Case &c : {Case{"drips", 50ms, 10s, 500ms}, Case{"stalls", 10s, 300ms, 10s}}) {
        SCOPED_TRACE(c.what);
        StreamingServer server("x", 1'000'000, c.pause);
        HttpRequest r = request("GET", server.url());
        r.timeout = c.timeout;
        r.deadline = c.deadline;
        QElapsedTimer elapsed;
        elapsed.start();
        try {
            syncWait(NetworkHttpClient().send(r));
            ADD_FAILURE() << "the answer was taken";
        } catch (const HttpTransportError &error) {
            EXPECT_EQ(error.kind(), HttpTransportError::Kind::AnswerTooSlow) << error.what();
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains("too slowly")) << error.what();
            EXPECT_TRUE(error.isOfflineOrTimeout());
        }
        EXPECT_GE(elapsed.elapsed(), 250);
        EXPECT_LT(elapsed.elapsed(), 5000);
    }
}

namespace {

// A service that sends its answer one byte a chunk, thousands of chunks to
// a write, for as long as the client reads.
class TinyChunkServer {
public:
    TinyChunkServer() {
        server_.Get("/answer", [this](const httplib::Request &, httplib::Response &response) {
            // Framed here: cpp-httplib frames each write as one chunk.
            response.set_header("Transfer-Encoding", "chunked");
            response.set_content_provider("application/json", [this](size_t, httplib::DataSink &sink) {
                static const std::string run = [] {
                    std::string chunks;
                    for (int i = 0; i < kChunksAWrite; ++i) chunks += "1\r\nx\r\n";
                    return chunks;
                }();
                if (stopping_ || !sink.write(run.data(), run.size())) return false;
                chunksSent_ += kChunksAWrite;
                return true;
            });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~TinyChunkServer() {
        stopping_ = true;
        server_.stop();
        thread_.join();
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/answer").arg(port_)); }
    size_t chunksSent() const { return chunksSent_; }

private:
    static constexpr int kChunksAWrite = 10'000;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_ = false;
    std::atomic<size_t> chunksSent_ = 0;
};

}  // namespace

// Qt parses an answer in tiny chunks for seconds at a stretch on the thread
// that reads its manager's answers: another service's answer, sent at once,
// still comes at once, and the stream ends at its own deadline.
TEST(HttpClient, AnAnswerInTinyChunksHoldsBackNoOtherRequest) {
    TinyChunkServer tiny;
    FakeHttpServer other;
    other.on("GET", "/small", ScriptedResponse{200, R"({"ok":true})"});
    HttpRequest streamed = request("GET", tiny.url());
    streamed.deadline = 6s * timeFactor();
    QElapsedTimer elapsed;
    elapsed.start();
    auto streaming = NetworkHttpClient().send(streamed);
    // Well into the stream: Qt's reader is busy with it.
    ASSERT_TRUE(waitUntil([&] { return tiny.chunksSent() >= 100'000; }));

    HttpRequest next = request("GET", other.url("/small"));
    next.timeout = 10s * timeFactor();  // a bound of the test's own, to fail instead of hanging
    const HttpResponse answer = syncWait(NetworkHttpClient().send(next));
    EXPECT_EQ(answer.body, R"({"ok":true})");
    EXPECT_FALSE(streaming.isReady()) << "answered only once the stream had ended, after " << elapsed.elapsed()
                                      << " ms";

    try {
        syncWait(std::move(streaming));
        ADD_FAILURE() << "the stream was taken";
    } catch (const HttpTransportError &error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::AnswerTooSlow) << error.what();
    }
    EXPECT_LT(elapsed.elapsed(), streamed.deadline.count() + 5000);
}

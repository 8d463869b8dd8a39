#pragma once

#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace tessa::test {

// What the fake server received, byte for byte.
struct RecordedRequest {
    std::string method;
    std::string target;                               // path and query exactly as sent
    std::string path;                                 // decoded path as the server routed it
    std::multimap<std::string, std::string> headers;  // names lower-cased
    std::string body;

    // The first header of that name (case-insensitive), or empty.
    std::string header(const std::string &name) const;
    bool hasHeader(const std::string &name) const;
};

struct ScriptedResponse {
    ScriptedResponse(int status = 200, std::string body = {}, std::string contentType = "application/json")
        : status(status), body(std::move(body)), contentType(std::move(contentType)) {}

    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::multimap<std::string, std::string> headers;
    // Held back this long before answering (to test time-outs); cut short
    // when the server stops.
    std::chrono::milliseconds delay{0};
};

// A real HTTP peer for tests: cpp-httplib on 127.0.0.1 at a random port, on
// its own thread. Every request is recorded; answers come from routes (method
// and a regular expression over the path), then from a queue of scripted
// answers, else 404.
class FakeHttpServer {
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest &)>;

    FakeHttpServer();
    virtual ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    int port() const { return port_; }
    // http://127.0.0.1:<port>
    QUrl baseUrl() const;
    QUrl url(const QString &pathAndQuery) const;

    // Routes are tried newest first; method "*" matches any method.
    void on(const std::string &method, const std::string &pathRegex, Handler handler);
    void on(const std::string &method, const std::string &pathRegex, ScriptedResponse response);
    void enqueue(ScriptedResponse response);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    RecordedRequest lastRequest() const;  // empty when none
    void clearRequests();

    // Stops answering; pending delayed answers are released.
    void stop();

private:
    ScriptedResponse dispatch(const RecordedRequest &request);

    struct Route {
        std::string method;
        std::string pattern;
        Handler handler;
    };

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::vector<Route> routes_;
    std::deque<ScriptedResponse> queue_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace tessa::test

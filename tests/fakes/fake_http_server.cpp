#include "fakes/fake_http_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <regex>
#include <stdexcept>

namespace tessa::test {
namespace {
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
}  // namespace

std::string RecordedRequest::header(const std::string &name) const {
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

bool RecordedRequest::hasHeader(const std::string &name) const { return headers.count(lower(name)) > 0; }

FakeHttpServer::FakeHttpServer() : server_(std::make_unique<httplib::Server>()) {
    auto handle = [this](const httplib::Request &req, httplib::Response &res) {
        RecordedRequest recorded;
        recorded.method = req.method;
        recorded.target = req.target;
        recorded.path = req.path;
        recorded.body = req.body;
        for (const auto &[name, value] : req.headers) recorded.headers.emplace(lower(name), value);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(recorded);
        }
        ScriptedResponse answer = dispatch(recorded);
        if (answer.delay.count() > 0) {
            std::unique_lock lock(mutex_);
            stopped_.wait_for(lock, answer.delay, [this] { return stopping_; });
        }
        res.status = answer.status;
        for (const auto &[name, value] : answer.headers) res.set_header(name, value);
        res.set_content(answer.body, answer.contentType);
    };
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    server_->Put(".*", handle);
    server_->Patch(".*", handle);
    server_->Delete(".*", handle);
    server_->Options(".*", handle);
    // One request per connection: a kept-alive connection would hold stop() up
    // for the keep-alive time-out.
    server_->set_keep_alive_max_count(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("FakeHttpServer: cannot bind to 127.0.0.1");
    auto ended = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, ended] {
        server_->listen_after_bind();
        *ended = true;
    });
    // stop() before the loop runs would be lost and leave join() hanging.
    while (!server_->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer() { stop(); }

void FakeHttpServer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

QUrl FakeHttpServer::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_)); }

QUrl FakeHttpServer::url(const QString &pathAndQuery) const {
    return QUrl::fromEncoded(baseUrl().toEncoded() + pathAndQuery.toUtf8());
}

void FakeHttpServer::on(const std::string &method, const std::string &pathRegex, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_.push_back({method, pathRegex, std::move(handler)});
}

void FakeHttpServer::on(const std::string &method, const std::string &pathRegex, ScriptedResponse response) {
    on(method, pathRegex, [response](const RecordedRequest &) { return response; });
}

void FakeHttpServer::enqueue(ScriptedResponse response) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(response));
}

ScriptedResponse FakeHttpServer::dispatch(const RecordedRequest &request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
            if ((it->method == "*" || it->method == request.method) &&
                std::regex_match(request.path, std::regex(it->pattern))) {
                handler = it->handler;
                break;
            }
        }
        if (!handler && !queue_.empty()) {
            ScriptedResponse next = std::move(queue_.front());
            queue_.pop_front();
            return next;
        }
    }
    if (handler) return handler(request);
    return ScriptedResponse{404, R"({"error":"no route in the fake server"})"};
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FakeHttpServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

RecordedRequest FakeHttpServer::lastRequest() const {
    std::lock_guard lock(mutex_);
    return requests_.empty() ? RecordedRequest{} : requests_.back();
}

void FakeHttpServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

}  // namespace tessa::test

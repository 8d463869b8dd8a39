// What a shortening tells the user when a service's answer cannot be used:
// a service that answered, however slowly, is not called unreachable, one
// that did not is.
#include "TessalineKit/integrations/preset_services.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/services/shortening_failure.h"
#include "fakes/fake_http_server.h"
#include "platform/cloud/memory_cloud_store.h"
#include "platform/http/http_client.h"
#include "support/sync_wait.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <optional>

using namespace std::chrono_literals;
using namespace tessa;
using namespace tessa::test;

namespace {

// A peer on 127.0.0.1 that answers every connection with `answer` (raw
// bytes, not necessarily HTTP) and closes it.
class RawPeer {
public:
    // The answer is captured by value because connections arrive long after the constructor's
    // argument is gone. Listening without a port lets the system pick a free one, which url()
    // reads back.
    explicit RawPeer(QByteArray answer) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this, answer] {
            // One signal can stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                // The peer acts only once request bytes have arrived. With an empty answer the
                // client therefore sees its request accepted and the connection closed without a
                // single byte in return.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
                    socket->readAll();
                    socket->write(answer);
                    // Closes only after the written bytes have been sent, so the answer is not cut
                    // off.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }

private:
    QTcpServer server_;
};

// A peer on 127.0.0.1 that begins a chunked answer to every request, then
// sends a byte every `pause` (none: nothing more).
class DrippingPeer {
public:
    explicit DrippingPeer(std::optional<std::chrono::milliseconds> pause) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this, pause] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, pause] {
                    socket->readAll();
                    // The headers are complete but the body is open-ended: the zero-length chunk
                    // that would end it is never sent, so the client has a status and no finished
                    // answer.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n");
                    if (!pause) return;
                    // The timer is a child of the socket and goes with it, so it cannot write to a
                    // deleted socket.
                    auto *drip = new QTimer(socket);
                    // One whole chunk: the length 1, then the single byte h, each followed by a
                    // line end.
                    QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write("1\r\nh\r\n"); });
                    drip->start(*pause);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }

private:
    QTcpServer server_;
};

// The app's client with the bounds of every request scaled down from
// minutes to seconds, so that a slow answer reaches them in a test's time.
class HurriedHttpClient : public platform::HttpClient {
public:
    QCoro::Task<platform::HttpResponse> send(platform::HttpRequest request) override {
        // A peer sending a byte every 200 ms is never silent for a whole second, yet its answer is
        // unfinished after two. A stalling peer is silent from the headers on. The request is
        // taken by value, so it can be changed before it goes to the real client.
        request.timeout = 1s;
        request.deadline = 2s;
        return client_.send(std::move(request));
    }

private:
    platform::NetworkHttpClient client_;
};

std::string gzip(const std::string &text) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the settings of the stream, so it is asked for after the
    // initialisation. With that much room a single deflate call with Z_FINISH takes all the input.
    std::string out(deflateBound(&stream, uLong(text.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer from the bound to the bytes really written; the count is read before the
    // stream is ended.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Gives an empty string for a null pointer and for exceptions not derived from std::exception. It
// only adds detail to a failed check.
std::string whatOf(const std::exception_ptr &error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
    }
    return {};
}

// A port nothing listens on.
QUrl closedPort() {
    // Listens briefly to get a free port from the system, then gives it up, so connections to it
    // are refused. The port is read before closing because a closed server reports 0.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

}  // namespace

TEST(ShorteningFailureWords, AnAnswerTheServiceGaveIsToldAsSuchAndNoAnswerAsUnreachable) {
    // Deflate shrinks a run of one letter about a thousandfold, so these 2 MiB travel as a few
    // kilobytes in the gzip case and pass the bound only when inflated.
    const std::string twoMegabytes(2 * 1024 * 1024, 'x');
    const auto scripted = [](std::string body, std::string coding = {}) {
        // Not a text type: the fake server would gzip it once more.
        ScriptedResponse answer{200, std::move(body), "application/octet-stream"};
        if (!coding.empty()) answer.headers.emplace("Content-Encoding", coding);
        return answer;
    };
    enum class Peer { http, raw, dripping, stalling, none };
    // answer is used with the http peer only and raw with the raw peer only; key names the text
    // the user should get.
    struct Case {
        const char *what;
        Peer peer;
        ScriptedResponse answer;
        QByteArray raw;
        const char *key;
    };
    // The answer marked br has a usable short link as its body, so the coding header alone makes
    // it malformed.
    const Case cases[] = {
        {"an answer past its bound", Peer::http, scripted(twoMegabytes), {}, "shortening-error.answer-too-large"},
        {"an answer past its bound once inflated",
         Peer::http,
         scripted(gzip(twoMegabytes), "gzip"),
         {},
         "shortening-error.answer-too-large"},
        {"gzip that does not inflate",
         Peer::http,
         scripted("not gzip at all", "gzip"),
         {},
         "shortening-error.answer-malformed"},
        {"a coding not asked for",
         Peer::http,
         scripted("https://tinyurl.com/x", "br"),
         {},
         "shortening-error.answer-malformed"},
        {"an answer that drips", Peer::dripping, {}, {}, "shortening-error.answer-too-slow"},
        {"an answer that stalls", Peer::stalling, {}, {}, "shortening-error.answer-too-slow"},
        {"the connection closed without an answer", Peer::raw, {}, "", "shortening-error.unreachable"},
        {"a refused connection", Peer::none, {}, {}, "shortening-error.unreachable"},
    };
    // Each round has its own servers, so no queued answer or open connection passes from one case
    // to the next. All the peers listen, but only one address is used.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeHttpServer server;
        server.enqueue(c.answer);
        RawPeer raw(c.raw);
        DrippingPeer dripping(200ms);
        DrippingPeer stalling(std::nullopt);
        const QUrl base = c.peer == Peer::http       ? server.baseUrl()
                          : c.peer == Peer::raw      ? raw.url()
                          : c.peer == Peer::dripping ? dripping.url()
                          : c.peer == Peer::stalling ? stalling.url()
                                                     : closedPort();
        // Set before the integration is built, so that it finds this round's peer whenever it
        // reads the variable.
        qputenv("TESSALINE_TINYURL_URL", base.toEncoded());
        platform::MemoryCloudStore store;
        HurriedHttpClient http;
        TinyURLIntegration tinyurl(store, http);
        const auto service = tinyurl.makeService(*syncWait(tinyurl.createConfiguration("", "", "")), false);
        std::exception_ptr error;
        try {
            syncWait(service->createLink(
                CreateLinkRequest("https://example.org/a/long/page", "", service->domains().first(), {})));
            // This does not leave the test: error stays null, and the comparison below still runs.
            ADD_FAILURE() << "shortened";
        } catch (...) {
            error = std::current_exception();
        }
        // Both sides are turned into std::string so that a mismatch is printed as readable text.
        EXPECT_EQ(shorteningFailureText(error, service->name()).toStdString(),
                  localizedFormat(c.key, {service->name()}).toStdString())
            << whatOf(error);
    }
    // The variable belongs to the whole process, and later tests must not be sent to a peer that
    // is gone.
    qunsetenv("TESSALINE_TINYURL_URL");
    // If a key without a text came back as the key itself, both sides of the comparison above
    // could agree on it, so the texts are checked to exist.
    for (const char *key :
         {"shortening-error.answer-too-large", "shortening-error.answer-malformed", "shortening-error.answer-too-slow"})
        EXPECT_NE(localized(key), key);
}

// A service that streams an answer without end, as fast as 127.0.0.1 goes:
// the time until the request ends, the process's peak memory (VmHWM) and
// anonymous memory, and the time the next request takes. The stand-in
// runs in a child process, so what is measured is the client's alone.
//   build/bench/http_stream_measure [--compressed] [CAP_MIB...]   (default: 1 32 384)
// The peak is the process's: give each cap its own run to see that cap's.

#include "platform/http/http_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <httplib.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace tessa::platform;

// Raw deflate of `data`, flushed to a byte boundary and not final.
std::string deflatedChunk(const std::string &data) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_SYNC_FLUSH);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

// Endless chunks on /endless, a small answer on /small; the port goes out
// through the pipe. Not a type cpp-httplib compresses: the bytes are sent as
// they are.
pid_t startStandIn(int &port) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        httplib::Server server;
        const std::string chunk(64 * 1024, 'x');
        server.Get("/endless", [&](const httplib::Request &, httplib::Response &response) {
            response.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink &sink) {
                return sink.write(chunk.data(), chunk.size());
            });
        });
        // The same inflating on the client's side: one gzip header, then the
        // same deflate block of 64 KiB of "x" (a block that refers only to
        // itself) over and over.
        const std::string gzipChunk = deflatedChunk(chunk);
        server.Get("/endless-compressed", [&](const httplib::Request &, httplib::Response &response) {
            response.set_header("Content-Encoding", "gzip");
            response.set_chunked_content_provider(
                "application/octet-stream", [&](size_t offset, httplib::DataSink &sink) {
                    static const char header[] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};
                    if (offset == 0 && !sink.write(header, sizeof header)) return false;
                    return sink.write(gzipChunk.data(), gzipChunk.size());
                });
        });
        server.Get("/small", [](const httplib::Request &, httplib::Response &response) {
            response.set_content(R"({"link":"https://s.example/a"})", "application/json");
        });
        const int bound = server.bind_to_any_port("127.0.0.1");
        if (write(fds[1], &bound, sizeof bound) != sizeof bound) _exit(1);
        close(fds[1]);
        server.listen_after_bind();
        _exit(0);
    }
    close(fds[1]);
    if (read(fds[0], &port, sizeof port) != sizeof port) return -1;
    close(fds[0]);
    return pid;
}

qint64 statusKiB(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(name)) return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Sends and waits; the error's text when it failed.
std::optional<std::string> send(const HttpRequest &request) {
    QEventLoop loop;
    std::optional<std::string> failure;
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await NetworkHttpClient().send(request);
        } catch (const HttpTransportError &error) {
            failure = error.what();
        }
        done = true;
        loop.quit();
    };
    auto task = run();
    if (!done) loop.exec();
    return failure;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int port = 0;
    const pid_t standIn = startStandIn(port);
    if (standIn <= 0) return 1;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    // The network stack loaded and warm: what the app holds without an answer.
    HttpRequest warm;
    warm.url = QUrl(base + QStringLiteral("/small"));
    send(warm);
    std::printf("before: VmHWM %.1f MiB, RssAnon %.1f MiB\n", statusKiB("VmHWM") / 1024.0,
                statusKiB("RssAnon") / 1024.0);

    QList<qint64> caps;
    bool compressed = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--compressed")
            compressed = true;
        else
            caps.append(QByteArray(argv[i]).toLongLong());
    }
    if (caps.isEmpty()) caps = {1, 32, 384};
    std::printf("%-8s %10s %12s %12s %12s  %s\n", "cap MiB", "ended ms", "VmHWM MiB", "RssAnon MiB", "next ms",
                "error");
    for (const qint64 cap : caps) {
        HttpRequest endless;
        endless.url = QUrl(base + (compressed ? QStringLiteral("/endless-compressed") : QStringLiteral("/endless")));
        endless.maxResponseBytes = cap * 1024 * 1024;
        endless.deadline = std::chrono::seconds(300);
        QElapsedTimer elapsed;
        elapsed.start();
        const auto failure = send(endless);
        const qint64 endedMs = elapsed.elapsed();
        const qint64 peak = statusKiB("VmHWM");
        const qint64 anon = statusKiB("RssAnon");

        HttpRequest small;
        small.url = QUrl(base + QStringLiteral("/small"));
        elapsed.restart();
        const auto nextFailure = send(small);
        const qint64 nextMs = elapsed.elapsed();
        std::printf("%-8lld %10lld %12.1f %12.1f %12lld  %s%s\n", cap, endedMs, peak / 1024.0, anon / 1024.0, nextMs,
                    failure ? failure->c_str() : "(taken whole)", nextFailure ? " / next failed" : "");
        std::fflush(stdout);
    }
    kill(standIn, SIGKILL);
    waitpid(standIn, nullptr, 0);
    return 0;
}

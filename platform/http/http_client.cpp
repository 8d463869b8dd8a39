#include "platform/http/http_client.h"

#include "platform/http/network_managers.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <zlib.h>

#include <array>
#include <coroutine>
#include <initializer_list>
#include <memory>
#include <utility>

namespace tessa::platform {
namespace {

std::optional<QByteArray> findHeader(const HttpHeaders &headers, const QByteArray &name) {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
}

HttpTransportError::Kind kindOf(QNetworkReply::NetworkError error) {
    using E = QNetworkReply::NetworkError;
    using K = HttpTransportError::Kind;
    switch (error) {
    case E::ConnectionRefusedError:
    case E::RemoteHostClosedError: return K::ConnectionRefused;
    case E::HostNotFoundError: return K::HostNotFound;
    case E::TimeoutError:
    case E::OperationCanceledError:  // our transfer timeout aborts the reply
        return K::TimedOut;
    case E::NetworkSessionFailedError:
    case E::TemporaryNetworkFailureError:
    case E::UnknownNetworkError: return K::NotConnected;
    case E::SslHandshakeFailedError:
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError: return K::SecureConnectionFailed;
    case E::ProtocolUnknownError:
    case E::ProtocolInvalidOperationError: return K::InvalidRequest;
    default: return K::Other;
    }
}

// What Qt's HTTP thread may read ahead of this one, on top of the answer
// taken so far.
constexpr qint64 kReadBufferBytes = 256 * 1024;

// Appends an answer's bytes, the whole answer being at most `limit`. The
// room is made with reserve(), which reallocates in place (a large block is
// remapped, not copied); append() would copy into a new block, holding
// the answer twice at the moment it grows.
void appendAnswer(QByteArray &answer, const QByteArray &bytes, qint64 limit) {
    const qint64 needed = answer.size() + bytes.size();
    if (needed > answer.capacity()) answer.reserve(qMin(limit, qMax(needed, 2 * answer.capacity())));
    answer.append(bytes);
}

// What a coded answer of at most `limit` inflated bytes may take on the
// wire: gzip's own framing adds a few bytes a block and a member, far less
// than this. Without it, empty blocks or members that inflate to nothing
// would be read for as long as they come.
qint64 codedLimit(qint64 limit) { return limit + limit / 8 + 64 * 1024; }

// A gzip-coded answer, inflated here as it arrives. Left to Qt, an answer
// that inflates without end reaches its own check at 10 MiB with nothing
// read out, and then the reply stalls until the transfer timeout.
class GzipDecoder {
public:
    enum class Result { ok, tooLarge, corrupt };

    GzipDecoder() { valid_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK; }
    ~GzipDecoder() {
        if (valid_) inflateEnd(&stream_);
    }
    GzipDecoder(const GzipDecoder &) = delete;
    GzipDecoder &operator=(const GzipDecoder &) = delete;

    // Appends what `coded` inflates to, the whole answer being at most
    // `limit`; one piece at a time, so that an answer past it is given up
    // holding no more than a piece beyond it.
    Result decode(const QByteArray &coded, QByteArray &answer, qint64 limit) {
        if (!valid_) return Result::corrupt;
        stream_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(coded.constData()));
        stream_.avail_in = uInt(coded.size());
        std::array<char, 64 * 1024> piece;
        while (stream_.avail_in > 0) {
            if (ended_) {
                // Another gzip member follows.
                if (inflateReset(&stream_) != Z_OK) return Result::corrupt;
                ended_ = false;
            }
            started_ = true;
            stream_.next_out = reinterpret_cast<Bytef *>(piece.data());
            stream_.avail_out = uInt(piece.size());
            const int result = inflate(&stream_, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END) return Result::corrupt;
            const qint64 produced = qint64(piece.size()) - stream_.avail_out;
            if (answer.size() + produced > limit) return Result::tooLarge;
            appendAnswer(answer, QByteArray::fromRawData(piece.data(), produced), limit);
            ended_ = result == Z_STREAM_END;
        }
        return Result::ok;
    }
    // Whether what came is a whole gzip answer (or nothing at all).
    bool isComplete() const { return ended_ || !started_; }

private:
    z_stream stream_{};
    bool valid_ = false;
    bool started_ = false;
    bool ended_ = false;
};

// As browsers do (Fetch).
constexpr int kMaxRedirects = 20;

struct Redirect {
    QUrl url;
    int status = 0;
    // 303 turns any method but HEAD into GET; 301 and 302 turn POST into GET.
    bool dropsBody(const QByteArray &method) const {
        return (status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST");
    }
};

std::optional<Redirect> redirectOf(int status, const QNetworkReply &reply) {
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return std::nullopt;
    const QByteArray location = reply.rawHeader("Location");
    if (location.isEmpty()) return std::nullopt;
    const QUrl target = reply.url().resolved(QUrl::fromEncoded(location));
    if (!target.isValid()) return std::nullopt;
    return Redirect{target, status};
}

bool sameOrigin(const QUrl &a, const QUrl &b) {
    const auto defaultPort = [](const QUrl &u) { return u.scheme() == QLatin1String("https") ? 443 : 80; };
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

bool isOneOf(const QByteArray &name, std::initializer_list<const char *> names) {
    for (const char *candidate : names)
        if (name.compare(candidate, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool isBodyHeader(const QByteArray &name) {
    return isOneOf(name,
                   {"Content-Type", "Content-Length", "Content-Encoding", "Content-Language", "Content-Location"});
}

// What may go on to another origin: nothing that could carry a credential,
// which for a user-defined service may be any header at all.
bool isSafeAcrossOrigins(const QByteArray &name) {
    return isOneOf(name, {"Accept", "Accept-Language", "Content-Language", "Content-Type", "User-Agent"});
}

// Resumes the request's coroutine when the reply finishes, or when it is
// deleted unfinished: its manager gone, which for the per-thread manager is
// when the thread ends. A request still out when the app quits then ends
// instead of leaving its coroutine, and every one awaiting it, suspended.
class ReplyEnd {
public:
    explicit ReplyEnd(QNetworkReply *reply) : reply_(reply) {}

    bool await_ready() const noexcept { return reply_->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) {
        finished_ = QObject::connect(reply_, &QNetworkReply::finished, [this, handle] { end(handle); });
        destroyed_ = QObject::connect(reply_, &QObject::destroyed, [this, handle] { end(handle); });
    }
    void await_resume() const noexcept {}

private:
    void end(std::coroutine_handle<> handle) {
        QObject::disconnect(finished_);
        QObject::disconnect(destroyed_);
        handle.resume();
    }

    QNetworkReply *reply_;
    QMetaObject::Connection finished_;
    QMetaObject::Connection destroyed_;
};

}  // namespace

std::optional<QByteArray> HttpRequest::header(const QByteArray &name) const { return findHeader(headers, name); }

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value) {
    headers.removeIf([&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

std::optional<QByteArray> HttpResponse::header(const QByteArray &name) const { return findHeader(headers, name); }

bool HttpTransportError::isOfflineOrTimeout() const {
    return kind_ == Kind::TimedOut || kind_ == Kind::AnswerTooSlow || kind_ == Kind::NotConnected ||
           kind_ == Kind::HostNotFound || kind_ == Kind::ConnectionRefused;
}

NetworkHttpClient::NetworkHttpClient(QNetworkAccessManager *manager) : manager_(manager) {}

NetworkHttpClient &NetworkHttpClient::shared() {
    static NetworkHttpClient client;
    return client;
}

QCoro::Task<HttpResponse> NetworkHttpClient::send(HttpRequest request) {
    // Only web addresses; other schemes would reach other Qt backends.
    const QString scheme = request.url.scheme();
    if (!request.url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        request.url.host().isEmpty())
        throw HttpTransportError(HttpTransportError::Kind::InvalidRequest,
                                 QStringLiteral("Not a valid address: %1").arg(request.url.toString()));
    const QDeadlineTimer deadline(request.deadline);

    HttpHeaders headers = request.headers;
    QByteArray method = request.method;
    QByteArray body = request.body;
    QUrl url = request.url;
    bool crossedOrigin = false;
    for (int redirects = 0;; ++redirects) {
        QNetworkRequest networkRequest(url);
        networkRequest.setTransferTimeout(int(request.timeout.count()));
        // Redirects are followed here, not by Qt, which would send every
        // header on to whatever host a redirect names.
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Nothing here uses cookies: Qt's jar would keep a Set-Cookie from any
        // answer and send it on to every port of that host, for any service.
        networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        for (const auto &[name, value] : headers) networkRequest.setRawHeader(name, value);
        // Asked for here, Qt leaves the coded answer to the decoder below.
        networkRequest.setRawHeader("Accept-Encoding", "gzip");

        // A manager of its own, unless the caller gave one: kept for the next
        // request once its reply ended on its own, retired if it was cut.
        struct Lease {
            QPointer<QNetworkAccessManager> manager;
            QUrl url;
            bool pooled;
            bool endedOnItsOwn = false;
            ~Lease() {
                if (!pooled || !manager) return;
                if (endedOnItsOwn)
                    NetworkManagers::giveBack(manager, url);
                else
                    NetworkManagers::retire(manager);
            }
        };
        Lease lease{manager_ ? manager_ : NetworkManagers::take(url), url, !manager_};
        QNetworkAccessManager *manager = lease.manager;
        QNetworkReply *raw = nullptr;
        if (body.isEmpty() && method != "POST" && method != "PUT" && method != "PATCH") {
            raw = manager->sendCustomRequest(networkRequest, method);
        } else {
            raw = manager->sendCustomRequest(networkRequest, method, body);
        }
        // Deleted later: this coroutine resumes inside the reply's finished(),
        // where Qt forbids deleting it.
        struct DeleteLater {
            QPointer<QNetworkReply> reply;
            ~DeleteLater() {
                if (reply) reply->deleteLater();
            }
        };
        const DeleteLater owner{raw};
        // Why the request ended early, when it did.
        enum class Cut { none, deadline, size, codedSize, coding };
        auto cut = std::make_shared<Cut>(Cut::none);
        auto *overdue = new QTimer(raw);
        overdue->setSingleShot(true);
        QObject::connect(overdue, &QTimer::timeout, raw, [raw, cut] {
            *cut = Cut::deadline;
            raw->abort();
        });
        overdue->start(std::chrono::milliseconds(qMax<qint64>(0, deadline.remainingTime())));
        // The answer is counted as it is read: Qt's own buffer is unbounded,
        // and against a fast stream its progress and readyRead signals are
        // held back while the HTTP thread keeps pushing more. A bounded read
        // buffer makes that thread wait until the bytes here are taken.
        const qint64 maxBytes = request.maxResponseBytes;
        struct Answer {
            QByteArray body;
            std::unique_ptr<GzipDecoder> gzip;
            qint64 codedBytes = 0;
        };
        auto answer = std::make_shared<Answer>();
        raw->setReadBufferSize(kReadBufferBytes);
        const auto take = [raw, cut, answer, maxBytes](const QByteArray &bytes) {
            if (*cut != Cut::none) return;
            if (answer->gzip && (answer->codedBytes += bytes.size()) > codedLimit(maxBytes)) {
                *cut = Cut::codedSize;
                return raw->abort();
            }
            GzipDecoder::Result result = GzipDecoder::Result::ok;
            if (answer->gzip)
                result = answer->gzip->decode(bytes, answer->body, maxBytes);
            else if (answer->body.size() + bytes.size() > maxBytes)
                result = GzipDecoder::Result::tooLarge;
            else
                appendAnswer(answer->body, bytes, maxBytes);
            if (result == GzipDecoder::Result::ok) return;
            *cut = result == GzipDecoder::Result::tooLarge ? Cut::size : Cut::coding;
            raw->abort();
        };
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, cut, take] {
            if (*cut == Cut::none) take(raw->readAll());
        });
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, cut, answer, maxBytes, method] {
            if (*cut != Cut::none) return;
            const QByteArray coding = raw->rawHeader("Content-Encoding").trimmed().toLower();
            if (coding == "gzip" || coding == "x-gzip") {
                if (!answer->gzip) answer->gzip = std::make_unique<GzipDecoder>();
            } else if (!coding.isEmpty() && coding != "identity") {
                *cut = Cut::coding;  // not one that was asked for
                return raw->abort();
            }
            // A declared length ends the request before any of the body
            // comes (an answer to HEAD declares one it does not send).
            const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
            if (method != "HEAD" && length.isValid() && length.toLongLong() > maxBytes) {
                *cut = Cut::size;
                raw->abort();
            }
        });
        co_await ReplyEnd(raw);
        QNetworkReply *reply = owner.reply;
        if (!reply) {
            lease.pooled = false;  // its manager is going, and took the reply with it
            throw HttpTransportError(HttpTransportError::Kind::Other,
                                     QStringLiteral("The request to %1 was cancelled.").arg(url.host()));
        }
        // A cut one's thread may still be reading the rest of the answer.
        lease.endedOnItsOwn = *cut == Cut::none && reply->error() != QNetworkReply::OperationCanceledError;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const auto tooSlow = [&url] {
            return HttpTransportError(HttpTransportError::Kind::AnswerTooSlow,
                                      QStringLiteral("The answer from %1 came too slowly.").arg(url.host()));
        };
        if (*cut == Cut::deadline) {
            if (status.isValid()) throw tooSlow();
            throw HttpTransportError(HttpTransportError::Kind::TimedOut,
                                     QStringLiteral("The request to %1 took too long.").arg(url.host()));
        }
        if (*cut == Cut::none && reply->isOpen()) take(reply->readAll());
        if (*cut == Cut::size)
            throw HttpTransportError(
                HttpTransportError::Kind::AnswerTooLarge,
                QStringLiteral("The answer from %1 is larger than %2 bytes.").arg(url.host()).arg(maxBytes));
        if (*cut == Cut::codedSize)
            throw HttpTransportError(HttpTransportError::Kind::AnswerTooLarge,
                                     QStringLiteral("The coded answer from %1 is larger than %2 bytes.")
                                         .arg(url.host())
                                         .arg(codedLimit(maxBytes)));
        const auto undecodable = [&url] {
            return HttpTransportError(HttpTransportError::Kind::MalformedAnswer,
                                      QStringLiteral("The answer from %1 could not be decoded.").arg(url.host()));
        };
        if (*cut == Cut::coding) throw undecodable();

        const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError ||
                              reply->error() == QNetworkReply::TimeoutError;
        // The answer began, then stalled past the transfer timeout.
        if (status.isValid() && timedOut) throw tooSlow();
        if (!status.isValid() || timedOut) {
            // No HTTP answer at all: the connection failed.
            const auto error = reply->error();
            QString message = reply->errorString();
            if (error == QNetworkReply::OperationCanceledError)
                message = QStringLiteral("The request to %1 timed out.").arg(url.host());
            throw HttpTransportError(kindOf(error), message);
        }
        if (answer->gzip && !answer->gzip->isComplete()) throw undecodable();
        const std::optional<Redirect> next = redirectOf(status.toInt(), *reply);
        if (!next) {
            HttpResponse response;
            response.status = status.toInt();
            response.body = std::move(answer->body);
            response.url = reply->url();
            for (const auto &pair : reply->rawHeaderPairs()) response.headers.append(pair);
            co_return response;
        }
        if (redirects == kMaxRedirects)
            throw HttpTransportError(HttpTransportError::Kind::SecureConnectionFailed,
                                     QStringLiteral("Too many redirects from %1.").arg(request.url.host()));
        if (url.scheme() == QLatin1String("https") && next->url.scheme() != QLatin1String("https"))
            throw HttpTransportError(HttpTransportError::Kind::SecureConnectionFailed,
                                     QStringLiteral("%1 redirected to an insecure address.").arg(url.host()));
        if (next->url.scheme() != QLatin1String("http") && next->url.scheme() != QLatin1String("https"))
            throw HttpTransportError(HttpTransportError::Kind::InvalidRequest,
                                     QStringLiteral("%1 redirected to an unsupported address.").arg(url.host()));
        if (next->dropsBody(method)) {
            method = method == "HEAD" ? method : QByteArray("GET");
            body.clear();
            headers.removeIf([](const auto &h) { return isBodyHeader(h.first); });
        }
        // Once the chain has left the origin, credentials and the caller's own
        // headers stay behind, even if it comes back.
        crossedOrigin = crossedOrigin || !sameOrigin(url, next->url);
        if (crossedOrigin) headers.removeIf([](const auto &h) { return !isSafeAcrossOrigins(h.first); });
        url = next->url;
    }
}

}  // namespace tessa::platform

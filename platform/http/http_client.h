#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace tessa::platform {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;  // build with QUrl::fromEncoded where the exact bytes matter
    HttpHeaders headers;
    QByteArray body;
    // Time without progress after which the transfer is given up.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    // Time the whole request may take, redirects included, however steadily
    // the answer trickles in.
    std::chrono::milliseconds deadline = std::chrono::seconds(120);
    // The largest answer body the operation can need; a larger one ends the
    // request (what it holds is dropped).
    qint64 maxResponseBytes = defaultMaxResponseBytes;

    // An answer about one link or one account (a shortening, an edit): a
    // link with every member the services send is under 2 KB.
    static constexpr qint64 singleItemMaxResponseBytes = 1024 * 1024;
    // Pages of links, analytics, feeds: a page of thousands of links is a
    // few MB.
    static constexpr qint64 defaultMaxResponseBytes = 32 * 1024 * 1024;
    // A whole link history in one answer, without pages: 250,000 links of up
    // to 1,610 bytes each, more than the largest entry the services send (a
    // link on a custom domain with the domain's set-up, five tags, a title
    // and a 512-character destination is 1,511 bytes).
    static constexpr qint64 historyMaxResponseBytes = 384 * 1024 * 1024;

    // The first header of that name (case-insensitive).
    std::optional<QByteArray> header(const QByteArray &name) const;
    void setHeader(const QByteArray &name, const QByteArray &value);  // replaces
};

// Any status the server answered with; interpreting it is the caller's work.
struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    QUrl url;  // after redirects

    std::optional<QByteArray> header(const QByteArray &name) const;
    bool isSuccess() const { return status >= 200 && status < 300; }
};

// The request never got an HTTP answer it could use.
class HttpTransportError : public std::runtime_error {
public:
    enum class Kind {
        ConnectionRefused,
        HostNotFound,
        TimedOut,
        NotConnected,  // no network
        SecureConnectionFailed,
        Cancelled,
        InvalidRequest,
        // The server answered, but more than the request takes.
        AnswerTooLarge,
        // The server answered, but with a body that does not decode.
        MalformedAnswer,
        // The server answered, but its answer stalled or did not end within
        // the request's deadline.
        AnswerTooSlow,
        Other,
    };
    HttpTransportError(Kind kind, const QString &message) : std::runtime_error(message.toStdString()), kind_(kind) {}
    Kind kind() const { return kind_; }
    // True for failures that say the machine is offline or the peer is slow,
    // which are not worth a crash report.
    bool isOfflineOrTimeout() const;

private:
    Kind kind_;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Sends the request and returns the answer whatever its status; throws
    // HttpTransportError when there is no answer.
    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
};

// Over QNetworkAccessManagers of the calling thread, one for each request
// under way, so that an answer Qt is slow to read holds back no other. The
// transfer timeout of each request counts from the start and is reset by
// progress, as a stalled transfer is what it guards against; the deadline
// is not, and ends an answer that drips in. Either ends a request with no
// answer yet as TimedOut, and one whose answer began as AnswerTooSlow. An answer larger than the request's maximum ends
// it too (AnswerTooLarge), as soon as its declared length or its bytes so far exceed it: the answer is read as it
// arrives, and the transfer waits while it is not, so a request holds little more than its maximum. Answers come
// gzip-coded or as they are, and are inflated here, the maximum counting
// the inflated bytes (the coded ones have a bound of their own, a little
// above it, so that coding that inflates to nothing ends too); one that
// does not decode, or in another coding, is an error (MalformedAnswer).
// Redirects are followed (at most 20, never from https to http); once one leads to another origin, only the Accept,
// Accept-Language, Content-Language, Content-Type and User-Agent headers go on with it.
class NetworkHttpClient : public HttpClient {
public:
    // Uses the given manager (not owned) for every request, or managers of
    // the calling thread.
    explicit NetworkHttpClient(QNetworkAccessManager *manager = nullptr);
    QCoro::Task<HttpResponse> send(HttpRequest request) override;

    // The process's shared client, on the main thread.
    static NetworkHttpClient &shared();

private:
    QNetworkAccessManager *manager_;
};

}  // namespace tessa::platform

#include "platform/clipboard/data_control_selection.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tessa::platform {

namespace {

using Clock = std::chrono::steady_clock;

// As the X11 reader: more than anyone copies; a larger answer reads as not
// offered rather than held in memory.
constexpr qsizetype maximumBytes = 16 * 1024 * 1024;
// A program that takes longer than this to take what we serve is dropped.
constexpr std::chrono::seconds sendDeadline{5};

// The text types in the order we take them: UTF-8 first.
const QStringList &readTextTypes() {
    static const QStringList types{"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING", "TEXT"};
    return types;
}
// What our text is offered as: Wayland's names and the X11 targets that
// Xwayland's programs ask for.
const QStringList &writtenTextTypes() {
    static const QStringList types{"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"};
    return types;
}

// A file descriptor closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd &operator=(Fd &&other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

using Offered = QList<QPair<QString, QByteArray>>;

}  // namespace

class DataControlSelection::Client {
public:
    Client(DataControlSelection *owner, QByteArray displayName, Retry retry)
        : owner_(owner),
          displayName_(std::move(displayName)),
          retry_(retry),
          wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    ~Client() {
        {
            std::lock_guard lock(mutex_);
            quitting_ = true;
        }
        wake();
        if (thread_.joinable()) thread_.join();
    }

    void start() {
        thread_ = std::thread([this] { run(); });
    }

    bool offered() const { return offered_; }
    bool handsXwaylandEveryCopy() const { return handsXwaylandEveryCopy_; }

    // Runs `job` on the client's thread, soon.
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake();
    }

    // The pipes one read reads, opened on the client's thread.
    struct Pipes {
        std::mutex mutex;
        std::condition_variable opened;
        bool done = false;
        bool abandoned = false;  // the read gave up before they were opened
        bool reachable = false;  // the route stood when they were asked for
        bool ownerless = false;  // nothing holds the clipboard
        quint64 copy = 0;        // which copy, as copies_ counts them
        QString textType;
        // Every type the read waits for, kept ones included.
        QStringList wanted;
        // The newly asked ones.
        std::vector<std::pair<QString, Fd>> byType;
        // Our own copy holds the clipboard: what we offered, read without
        // pipes (and without waiting for the compositor to announce it).
        std::optional<Offered> own;
    };

    // Asks the clipboard's owner for `textType`-chosen text and `mimeTypes`,
    // each into a pipe of its own, but for the `kept` types when `keptCopy`
    // still stands: those an earlier read asked already. Handed to the
    // reader only once the compositor answered a round trip made after
    // them: through a route it no longer serves they would read what it
    // knew of the clipboard before, or nothing. One it does not answer in
    // time is made again, and the pipes opened anew through it.
    void open(const std::shared_ptr<Pipes> &pipes, bool text, const QStringList &mimeTypes, quint64 keptCopy,
              const QStringList &kept) {
        std::erase_if(waiting_, [](const Waiting &w) {
            std::lock_guard lock(w.pipes->mutex);
            return w.pipes->abandoned;
        });
        Waiting waiting{pipes, text, mimeTypes, keptCopy, kept, probesSent_ + 1};
        {
            std::lock_guard lock(pipes->mutex);
            openLocked(*pipes, text, mimeTypes, keptCopy, kept);
        }
        if (link_ != Link::up) return finish(waiting);
        waiting_.push_back(std::move(waiting));
        probe();
    }
    void openLocked(Pipes &pipe, bool text, const QStringList &mimeTypes, quint64 keptCopy, const QStringList &kept) {
        Pipes *pipes = &pipe;
        if (link_ != Link::up) return;
        pipes->reachable = true;
        pipes->copy = copies_;
        if (ownSource_) {
            const auto source = std::find_if(sources_.begin(), sources_.end(),
                                             [this](const Source &s) { return s.proxy == ownSource_; });
            if (source != sources_.end()) {
                pipes->own = source->offered;
                return;
            }
        }
        if (!current_) {
            pipes->ownerless = true;
            return;
        }
        QStringList wanted;
        if (text) {
            for (const QString &type : readTextTypes()) {
                if (current_->types.contains(type)) {
                    pipes->textType = type;
                    wanted.append(type);
                    break;
                }
            }
        }
        for (const QString &type : mimeTypes)
            if (current_->types.contains(type) && !wanted.contains(type)) wanted.append(type);
        pipes->wanted = wanted;
        for (const QString &type : wanted) {
            if (keptCopy == copies_ && kept.contains(type)) continue;
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) continue;
            Fd readEnd(ends[0]);
            Fd writeEnd(ends[1]);
            // The request carries a copy of the write end: ours closes now,
            // so that the pipe ends when the owner closes its copy.
            zwlr_data_control_offer_v1_receive(current_->proxy, type.toUtf8().constData(), writeEnd.get());
            pipes->byType.emplace_back(type, std::move(readEnd));
        }
        wl_display_flush(display_);
    }

    // Takes the clipboard with `offered`.
    void take(const Offered &offered) {
        if (link_ != Link::up) return;
        zwlr_data_control_source_v1 *source = zwlr_data_control_manager_v1_create_data_source(manager_);
        zwlr_data_control_source_v1_add_listener(source, &sourceListener, this);
        for (const auto &[type, bytes] : offered) zwlr_data_control_source_v1_offer(source, type.toUtf8().constData());
        zwlr_data_control_device_v1_set_selection(device_, source);
        sources_.push_back({source, offered});
        ownSource_ = source;
    }

private:
    // A read's ask, waiting for the compositor to answer.
    struct Waiting {
        std::shared_ptr<Pipes> pipes;
        bool text;
        QStringList mimeTypes;
        quint64 keptCopy;
        QStringList kept;
        quint64 probe;  // the round trip that answers for it
    };

    // Hands the pipes to the reader.
    void finish(const Waiting &waiting) {
        Pipes &pipes = *waiting.pipes;
        {
            std::lock_guard lock(pipes.mutex);
            pipes.done = true;
        }
        pipes.opened.notify_all();
    }
    // The route they were asked through ended: asked again through the
    // route as it stands now.
    void reopenWaiting() {
        for (const Waiting &waiting : waiting_) {
            Pipes &pipes = *waiting.pipes;
            std::lock_guard lock(pipes.mutex);
            pipes.reachable = pipes.ownerless = false;
            pipes.copy = 0;
            pipes.textType.clear();
            pipes.wanted.clear();
            pipes.byType.clear();
            pipes.own.reset();
            if (!pipes.abandoned) openLocked(pipes, waiting.text, waiting.mimeTypes, waiting.keptCopy, waiting.kept);
        }
    }
    // Hands the asks that round trip `probe` answers for (all of them with
    // none) to their readers.
    void finishWaiting(std::optional<quint64> probe) {
        std::vector<Waiting> left;
        for (Waiting &waiting : std::exchange(waiting_, {})) {
            if (!probe || waiting.probe <= *probe)
                finish(waiting);
            else
                left.push_back(std::move(waiting));
        }
        waiting_ = std::move(left);
    }

    // Asks the compositor for a round trip, after the one under way if any.
    void probe() {
        if (probe_) {
            probeAgain_ = true;
            return;
        }
        ++probesSent_;
        probe_ = wl_display_sync(display_);
        wl_callback_add_listener(probe_, &probeListener, this);
        probeDue_ = Clock::now() + retry_.answerBound;
    }
    void probeDone() {
        wl_callback_destroy(probe_);
        probe_ = nullptr;
        quietUntil_ = Clock::now() + retry_.quietCheck;
        finishWaiting(probesSent_);
        if (std::exchange(probeAgain_, false) || !waiting_.empty()) probe();
    }
    // Whether the compositor still answers: a round trip after whatever it
    // said (a copy of more types than the connection carries may leave it
    // holding everything further it would tell us, without ending the
    // connection; what we ask makes it end it), and now and then while it
    // is quiet. False when a round trip went unanswered for its bound.
    bool stillAnswers() {
        const auto now = Clock::now();
        if (probe_) return now < probeDue_;
        if (std::exchange(heard_, false) || now >= quietUntil_) probe();
        return true;
    }

    struct Offer {
        zwlr_data_control_offer_v1 *proxy;
        QStringList types;
    };
    struct Source {
        zwlr_data_control_source_v1 *proxy;
        Offered offered;
    };
    // Bytes we serve to a reader, written as it takes them.
    struct Sending {
        Fd fd;
        QByteArray bytes;
        qsizetype written = 0;
        Clock::time_point deadline;
    };

    void wake() {
        const quint64 one = 1;
        [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    }

    void run() {
        // A reader that goes away before taking all we serve must not end
        // the process: the write says so instead.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

        if (connect()) {
            attemptEnds_ = Clock::now() + retry_.attemptBound;
        } else {
            link_ = Link::never;
            toldReady_ = true;
            emit owner_->ready(false);
        }
        for (;;) {
            std::deque<std::function<void()>> jobs;
            {
                std::lock_guard lock(mutex_);
                if (quitting_) break;
                jobs.swap(jobs_);
            }
            for (auto &job : jobs) job();
            if (link_ == Link::never) {
                waitForWake(-1);
            } else if (link_ == Link::down) {
                if (Clock::now() >= retryAt_)
                    attempt();
                else
                    waitForWake(millisecondsUntil(retryAt_));
            } else if (dispatch(pipeSignal) < 0 || std::exchange(routeEnded_, false)) {
                breakDown();
            } else if (link_ == Link::up && !stillAnswers()) {
                silent_ = true;
                breakDown();
            }
        }
        tearDown();
        link_ = Link::never;
        reopenWaiting();
        finishWaiting(std::nullopt);
    }

    static int millisecondsUntil(Clock::time_point when) {
        return int(std::max<qint64>(std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count(), 0));
    }

    // Opens the connection and asks for the globals; false when there is no
    // compositor to connect to.
    bool connect() {
        display_ = wl_display_connect(displayName_.isEmpty() ? nullptr : displayName_.constData());
        if (!display_) return false;
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &registryListener, this);
        // Once every global is announced.
        step_ = wl_display_sync(display_);
        wl_callback_add_listener(step_, &stepListener, this);
        return true;
    }

    // Makes the connection again, after the route stood once.
    void attempt() {
        if (connect()) {
            link_ = Link::reconnecting;
            attemptEnds_ = Clock::now() + retry_.attemptBound;
        } else {
            attemptFailed();
        }
    }

    void attemptFailed() {
        tearDown();
        link_ = Link::down;
        failed();
    }

    // One more attempt failed, or a route made again did not stand: the
    // next comes later, and after tellAfter of them the owner hears of it.
    void failed() {
        ++failures_;
        if (failures_ == retry_.tellAfter) emit owner_->gone();
        auto delay = retry_.first;
        for (int i = 1; i < failures_ && delay < retry_.longest; ++i) delay *= 2;
        retryAt_ = Clock::now() + std::min(delay, retry_.longest);
    }

    void waitForWake(int timeout) {
        pollfd fd{wake_.get(), POLLIN, 0};
        ::poll(&fd, 1, timeout);
        drainWake();
    }
    void drainWake() {
        quint64 count;
        [[maybe_unused]] const auto read = ::read(wake_.get(), &count, sizeof count);
    }

    // One turn: waits for the compositor, a job or a reader of ours, and
    // handles what came. Negative when the connection broke.
    int dispatch(const sigset_t &pipeSignal) {
        while (wl_display_prepare_read(display_) != 0)
            if (wl_display_dispatch_pending(display_) < 0) return -1;
        bool backlog = false;
        if (wl_display_flush(display_) < 0) {
            if (errno != EAGAIN) {
                wl_display_cancel_read(display_);
                return -1;
            }
            backlog = true;
        }
        std::vector<pollfd> fds;
        fds.push_back({wl_display_get_fd(display_), short(POLLIN | (backlog ? POLLOUT : 0)), 0});
        fds.push_back({wake_.get(), POLLIN, 0});
        // Being made, the connection waits no longer than its attempt's bound.
        const bool making = link_ == Link::connecting || link_ == Link::reconnecting;
        int timeout = -1;
        if (making)
            timeout = millisecondsUntil(attemptEnds_);
        else if (link_ == Link::up)
            timeout = millisecondsUntil(probe_ ? probeDue_ : quietUntil_);
        const auto now = Clock::now();
        for (const Sending &sending : sending_) {
            fds.push_back({sending.fd.get(), POLLOUT, 0});
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(sending.deadline - now).count();
            timeout = timeout < 0 ? int(std::max<qint64>(left, 0)) : std::min(timeout, int(std::max<qint64>(left, 0)));
        }
        if (::poll(fds.data(), nfds_t(fds.size()), timeout) < 0 && errno != EINTR) {
            wl_display_cancel_read(display_);
            return -1;
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            if (wl_display_read_events(display_) < 0) return -1;
        } else {
            wl_display_cancel_read(display_);
        }
        if (fds[1].revents & POLLIN) drainWake();
        serve(fds, pipeSignal);
        // A compositor that takes the connection and never answers on it.
        if (making && Clock::now() >= attemptEnds_) {
            attemptTimedOut_ = true;
            return -1;
        }
        return wl_display_dispatch_pending(display_);
    }

    void serve(const std::vector<pollfd> &fds, const sigset_t &pipeSignal) {
        const auto now = Clock::now();
        std::vector<Sending> left;
        for (std::size_t i = 0; i < sending_.size(); ++i) {
            Sending &sending = sending_[i];
            if (fds[i + 2].revents) {
                const ssize_t n = ::write(sending.fd.get(), sending.bytes.constData() + sending.written,
                                          std::size_t(sending.bytes.size() - sending.written));
                if (n > 0) sending.written += n;
                if (n < 0 && errno == EPIPE) {
                    const timespec none{};
                    sigtimedwait(&pipeSignal, nullptr, &none);
                }
                if (n < 0 && errno != EAGAIN && errno != EINTR) continue;
            }
            if (sending.written == sending.bytes.size() || now >= sending.deadline) continue;
            left.push_back(std::move(sending));
        }
        sending_ = std::move(left);
    }

    // The connection ended, or the route on it: made again if it stood once.
    // Never from a listener, which runs inside the connection's dispatch.
    void breakDown() {
        const bool timedOut = std::exchange(attemptTimedOut_, false);
        switch (link_) {
        case Link::connecting:
            tearDown();
            // A compositor that did not answer in time may yet: tried again
            // as a route that ended, Xwayland meanwhile.
            if (timedOut) {
                link_ = Link::down;
                failed();
                return;
            }
            link_ = Link::never;
            toldReady_ = true;
            emit owner_->ready(false);
            return;
        case Link::up:
            offered_ = false;
            tearDown();
            link_ = Link::down;
            emit owner_->lost(std::exchange(silent_, false));
            // At once after a route that stood; one that ended soon after it
            // was made again is made again later each time.
            if (Clock::now() - upSince_ >= retry_.stable) {
                failures_ = 0;
                retryAt_ = Clock::now();
            } else {
                failed();
            }
            return;
        case Link::reconnecting:
            // Never up yet, and the compositor answered that it offers no
            // data-control: it never will.
            if (!toldReady_ && lacksProtocol_) {
                tearDown();
                link_ = Link::never;
                toldReady_ = true;
                emit owner_->ready(false);
                return;
            }
            attemptFailed();
            return;
        case Link::down:
        case Link::never: return;
        }
    }

    void tearDown() {
        sending_.clear();
        if (!display_) return;
        // What a new connection hands us is another copy for the readers.
        ++copies_;
        // On a broken connection the requests go nowhere; the proxies are
        // freed all the same.
        if (current_) dropOffer(current_);
        for (Offer *offer : introduced_) dropOffer(offer);
        for (Source &source : sources_) zwlr_data_control_source_v1_destroy(source.proxy);
        if (device_) zwlr_data_control_device_v1_destroy(device_);
        if (manager_) zwlr_data_control_manager_v1_destroy(manager_);
        if (step_) wl_callback_destroy(step_);
        if (probe_) wl_callback_destroy(probe_);
        if (seat_) wl_seat_destroy(seat_);
        if (registry_) wl_registry_destroy(registry_);
        wl_display_flush(display_);
        wl_display_disconnect(display_);
        current_ = nullptr;
        introduced_.clear();
        sources_.clear();
        ownSource_ = nullptr;
        device_ = nullptr;
        manager_ = nullptr;
        step_ = nullptr;
        probe_ = nullptr;
        probeAgain_ = false;
        heard_ = false;
        seat_ = nullptr;
        registry_ = nullptr;
        display_ = nullptr;
    }

    void dropOffer(Offer *offer) {
        zwlr_data_control_offer_v1_destroy(offer->proxy);
        delete offer;
    }

    // The registry's globals are all known, then the device's first
    // selection.
    void stepDone() {
        wl_callback_destroy(step_);
        step_ = nullptr;
        if (!device_) {
            if (!seat_ || !manager_) {
                lacksProtocol_ = true;
                routeEnded_ = true;
                return;
            }
            device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat_);
            zwlr_data_control_device_v1_add_listener(device_, &deviceListener, this);
            step_ = wl_display_sync(display_);
            wl_callback_add_listener(step_, &stepListener, this);
            return;
        }
        const bool again = link_ == Link::reconnecting;
        link_ = Link::up;
        upSince_ = Clock::now();
        quietUntil_ = upSince_ + retry_.quietCheck;
        offered_ = true;
        // Asked through the route that ended: asked again through this one,
        // which the compositor answered since.
        reopenWaiting();
        finishWaiting(std::nullopt);
        if (!toldReady_) {
            toldReady_ = true;
            emit owner_->ready(true);
            // A first connection made late: a copy may have come meanwhile.
            if (again) emit owner_->changed(false);
            return;
        }
        if (!again) return;
        emit owner_->restored();
        // The compositor hands a new route the copy that stands: one made
        // while the route was down is seen only here. Never ours: our
        // sources ended with the connection.
        emit owner_->changed(false);
    }

    void global(wl_registry *registry, uint32_t name, const char *interface, uint32_t version) {
        if (!seat_ && std::strcmp(interface, wl_seat_interface.name) == 0) {
            seat_ = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (!manager_ && std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
            // The first version: the primary selection is not ours to watch.
            Q_UNUSED(version);
            manager_ = static_cast<zwlr_data_control_manager_v1 *>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
        } else if (std::strcmp(interface, "gtk_shell1") == 0) {
            // Only mutter offers it.
            handsXwaylandEveryCopy_ = true;
        }
    }

    void introduce(zwlr_data_control_offer_v1 *proxy) {
        heard_ = true;
        auto *offer = new Offer{proxy, {}};
        zwlr_data_control_offer_v1_add_listener(proxy, &offerListener, offer);
        introduced_.push_back(offer);
    }

    void selection(zwlr_data_control_offer_v1 *proxy) {
        heard_ = true;
        Offer *offer = nullptr;
        if (proxy) {
            const auto found = std::find_if(introduced_.begin(), introduced_.end(),
                                            [proxy](const Offer *o) { return o->proxy == proxy; });
            if (found != introduced_.end()) {
                offer = *found;
                introduced_.erase(found);
            }
        }
        if (current_ && current_ != offer) dropOffer(current_);
        current_ = offer;
        ++copies_;
        // Our source is cancelled before another copy is announced: while it
        // stands, the clipboard is ours.
        if (link_ == Link::up) emit owner_->changed(ownSource_ != nullptr);
    }

    void send(zwlr_data_control_source_v1 *proxy, const char *mimeType, int fd) {
        Fd out(fd);
        heard_ = true;
        const auto source =
            std::find_if(sources_.begin(), sources_.end(), [proxy](const Source &s) { return s.proxy == proxy; });
        if (source == sources_.end()) return;
        const QString type = QString::fromUtf8(mimeType);
        // Readers past the bound get nothing: each holds a descriptor until
        // it has taken all or its time is up.
        if (sending_.size() >= maximumSends) return;
        for (const auto &[offeredType, bytes] : source->offered) {
            if (offeredType != type) continue;
            ::fcntl(out.get(), F_SETFL, ::fcntl(out.get(), F_GETFL) | O_NONBLOCK);
            sending_.push_back({std::move(out), bytes, 0, Clock::now() + sendDeadline});
            return;
        }
    }

    void cancelled(zwlr_data_control_source_v1 *proxy) {
        heard_ = true;
        if (ownSource_ == proxy) ownSource_ = nullptr;
        const auto source =
            std::find_if(sources_.begin(), sources_.end(), [proxy](const Source &s) { return s.proxy == proxy; });
        if (source != sources_.end()) sources_.erase(source);
        zwlr_data_control_source_v1_destroy(proxy);
    }

    static const wl_registry_listener registryListener;
    static const wl_callback_listener stepListener;
    static const wl_callback_listener probeListener;
    static const zwlr_data_control_device_v1_listener deviceListener;
    static const zwlr_data_control_offer_v1_listener offerListener;
    static const zwlr_data_control_source_v1_listener sourceListener;

    DataControlSelection *const owner_;
    const QByteArray displayName_;
    const Retry retry_;
    const Fd wake_;
    std::thread thread_;
    std::atomic_bool offered_ = false;
    std::atomic_bool handsXwaylandEveryCopy_ = false;

    std::mutex mutex_;
    bool quitting_ = false;
    std::deque<std::function<void()>> jobs_;

    // The client's thread's alone.
    enum class Link {
        connecting,    // the first connection, not up yet
        up,            // the route stands
        down,          // it stood, and ended; made again at retryAt_
        reconnecting,  // being made again, until attemptEnds_
        never,         // the first connection found no route
    };
    Link link_ = Link::connecting;
    bool routeEnded_ = false;  // told by the compositor, inside a dispatch
    bool silent_ = false;      // it stopped answering: ended by us
    bool attemptTimedOut_ = false;
    bool lacksProtocol_ = false;  // the compositor offers no data-control
    bool toldReady_ = false;
    // Counts the copies the route was handed, so that a reader knows what
    // it kept is of the copy that stands; never 0.
    quint64 copies_ = 1;
    int failures_ = 0;  // attempts in a row that failed
    Clock::time_point retryAt_;
    Clock::time_point attemptEnds_;
    Clock::time_point upSince_;
    wl_display *display_ = nullptr;
    wl_registry *registry_ = nullptr;
    wl_callback *step_ = nullptr;
    // The round trip under way that tells the compositor still answers; a
    // further one is due once it is done.
    wl_callback *probe_ = nullptr;
    bool probeAgain_ = false;
    quint64 probesSent_ = 0;
    Clock::time_point probeDue_;
    Clock::time_point quietUntil_;  // a round trip then, should nothing come before
    bool heard_ = false;            // the compositor told us something since the last round trip
    std::vector<Waiting> waiting_;
    wl_seat *seat_ = nullptr;
    zwlr_data_control_manager_v1 *manager_ = nullptr;
    zwlr_data_control_device_v1 *device_ = nullptr;
    std::vector<Offer *> introduced_;  // announced, not yet the selection
    Offer *current_ = nullptr;         // what the clipboard holds
    std::vector<Source> sources_;
    zwlr_data_control_source_v1 *ownSource_ = nullptr;  // ours while it holds the clipboard
    std::vector<Sending> sending_;
};

const wl_registry_listener DataControlSelection::Client::registryListener = {
    .global = [](void *data, wl_registry *registry, uint32_t name, const char *interface,
                 uint32_t version) { static_cast<Client *>(data)->global(registry, name, interface, version); },
    .global_remove = [](void *, wl_registry *, uint32_t) {},
};

const wl_callback_listener DataControlSelection::Client::stepListener = {
    .done = [](void *data, wl_callback *, uint32_t) { static_cast<Client *>(data)->stepDone(); },
};

const wl_callback_listener DataControlSelection::Client::probeListener = {
    .done = [](void *data, wl_callback *, uint32_t) { static_cast<Client *>(data)->probeDone(); },
};

const zwlr_data_control_device_v1_listener DataControlSelection::Client::deviceListener = {
    .data_offer = [](void *data, zwlr_data_control_device_v1 *,
                     zwlr_data_control_offer_v1 *offer) { static_cast<Client *>(data)->introduce(offer); },
    .selection = [](void *data, zwlr_data_control_device_v1 *,
                    zwlr_data_control_offer_v1 *offer) { static_cast<Client *>(data)->selection(offer); },
    .finished = [](void *data, zwlr_data_control_device_v1 *) { static_cast<Client *>(data)->routeEnded_ = true; },
    .primary_selection =
        [](void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
            if (offer) zwlr_data_control_offer_v1_destroy(offer);
        },
};

const zwlr_data_control_offer_v1_listener DataControlSelection::Client::offerListener = {
    .offer =
        [](void *data, zwlr_data_control_offer_v1 *, const char *mimeType) {
            // More than any program offers; the rest is not kept, but for
            // text, which may come after any number of other types.
            auto *offer = static_cast<Offer *>(data);
            const QString type = QString::fromUtf8(mimeType);
            if (offer->types.size() < maximumOfferTypes ||
                (readTextTypes().contains(type) && !offer->types.contains(type)))
                offer->types.append(type);
        },
};

const zwlr_data_control_source_v1_listener DataControlSelection::Client::sourceListener = {
    .send = [](void *data, zwlr_data_control_source_v1 *source, const char *mimeType,
               int32_t fd) { static_cast<Client *>(data)->send(source, mimeType, fd); },
    .cancelled = [](void *data,
                    zwlr_data_control_source_v1 *source) { static_cast<Client *>(data)->cancelled(source); },
};

DataControlSelection::DataControlSelection(const QByteArray &displayName, QObject *parent)
    : DataControlSelection(displayName, Retry(), parent) {}

DataControlSelection::DataControlSelection(const QByteArray &displayName, Retry retry, QObject *parent)
    : QObject(parent), client_(std::make_unique<Client>(this, displayName, retry)), kept_(std::make_unique<Kept>()) {}

DataControlSelection::~DataControlSelection() = default;

void DataControlSelection::start() { client_->start(); }

bool DataControlSelection::isOffered() const { return client_->offered(); }

bool DataControlSelection::handsXwaylandEveryCopy() const { return client_->handsXwaylandEveryCopy(); }

// What the reads of one copy asked of its owner, each type through a pipe
// of its own, and what came back so far. A type asked again keeps the
// earlier pipes open: the owner may answer any of them.
struct DataControlSelection::Kept {
    struct Request {
        QString type;
        Fd fd;
        QByteArray bytes;
        bool ended = false;
        bool tooLarge = false;
        Clock::time_point bound;  // asked again if still unanswered then
        quint64 read = 0;         // the read that made it
    };
    quint64 copy = 0;  // as the client counts copies; none
    std::vector<Request> requests;
    // A request was answered after the read that made it had given up.
    bool answeredLate = false;
    quint64 reads = 0;

    // The answer for `type`: the request of it that ended.
    const Request *answer(const QString &type) const {
        const auto found = std::find_if(requests.begin(), requests.end(),
                                        [&type](const Request &r) { return r.type == type && r.ended; });
        return found == requests.end() ? nullptr : &*found;
    }
    // The request of `type` made last.
    const Request *newest(const QString &type) const {
        const auto found =
            std::find_if(requests.rbegin(), requests.rend(), [&type](const Request &r) { return r.type == type; });
        return found == requests.rend() ? nullptr : &*found;
    }
    // The types asked that are answered, or whose last request is still
    // within its bound.
    QStringList standing(Clock::time_point now) const {
        QStringList types;
        for (const Request &request : requests)
            if (!types.contains(request.type) && (answer(request.type) || now < newest(request.type)->bound))
                types.append(request.type);
        return types;
    }
    void forget() {
        copy = 0;
        requests.clear();
        answeredLate = false;
    }

    enum class Wait { answered, gaveUp, askAgain };
    // Reads the pipes of `wanted` until each type has an answer; gives up at
    // `deadline` or on `stop`, and returns early when the last request of a
    // type passed its bound, for it to be asked again.
    Wait await(const QStringList &wanted, quint64 read, Clock::time_point deadline, const std::atomic_bool &stop) {
        for (;;) {
            std::vector<pollfd> fds;
            std::vector<Request *> open;
            Clock::time_point next = deadline;
            bool expired = false;
            const auto now = Clock::now();
            for (const QString &type : wanted) {
                if (answer(type)) continue;
                for (Request &request : requests) {
                    if (request.type != type) continue;
                    fds.push_back({request.fd.get(), POLLIN, 0});
                    open.push_back(&request);
                }
                if (const Request *last = newest(type)) {
                    next = std::min(next, last->bound);
                    expired = expired || now >= last->bound;
                }
            }
            if (open.empty()) return Wait::answered;
            if (stop || now >= deadline) return Wait::gaveUp;
            if (expired) return Wait::askAgain;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
            // In slices, so that a stop is seen soon.
            if (::poll(fds.data(), nfds_t(fds.size()), int(std::clamp<qint64>(left, 0, 50))) < 0 && errno != EINTR)
                return Wait::gaveUp;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                Request &request = *open[i];
                if (answer(request.type)) continue;
                char chunk[65536];
                const ssize_t n = ::read(request.fd.get(), chunk, sizeof chunk);
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                if (request.read != read) answeredLate = true;
                if (n > 0 && request.bytes.size() + n <= maximumBytes) {
                    request.bytes.append(chunk, n);
                    // An answer still coming is not one unanswered.
                    request.bound = std::max(request.bound, Clock::now() + requestBound);
                    continue;
                }
                // Too large, or broken, reads as not offered.
                if (n != 0) request.tooLarge = true;
                if (request.tooLarge) request.bytes.clear();
                request.ended = true;
                request.fd.reset();
            }
            // The other requests of an answered type are moot.
            QStringList answered;
            for (const Request &request : requests)
                if (request.ended) answered.append(request.type);
            std::erase_if(requests, [&answered](const Request &r) { return !r.ended && answered.contains(r.type); });
        }
    }
};

SelectionContents DataControlSelection::read(bool text, const QStringList &mimeTypes, Clock::time_point deadline,
                                             const std::atomic_bool &stop) {
    SelectionContents out;
    if (!isOffered()) return out;
    Kept &kept = *kept_;
    const quint64 read = ++kept.reads;
    const auto unanswered = [&kept, &out] {
        out.answeredLate = kept.answeredLate;
        return out;
    };
    for (;;) {
        auto pipes = std::make_shared<Client::Pipes>();
        client_->post(
            [client = client_.get(), pipes, text, mimeTypes, copy = kept.copy, standing = kept.standing(Clock::now())] {
                client->open(pipes, text, mimeTypes, copy, standing);
            });
        {
            std::unique_lock lock(pipes->mutex);
            while (!pipes->done) {
                if (stop || Clock::now() >= deadline) {
                    // Opened later, the pipes would be asked for nobody.
                    pipes->abandoned = true;
                    return unanswered();
                }
                pipes->opened.wait_for(lock, std::chrono::milliseconds(50));
            }
        }
        if (!pipes->reachable) return out;
        if (pipes->copy != kept.copy) {
            kept.forget();
            kept.copy = pipes->copy;
        }
        if (pipes->own) {
            kept.forget();
            out.answered = true;
            for (const auto &[type, bytes] : *pipes->own) {
                if (text && !out.text && readTextTypes().contains(type)) out.text = QString::fromUtf8(bytes);
                if (mimeTypes.contains(type)) out.data.insert(type, bytes);
            }
            return out;
        }
        if (pipes->ownerless) {
            kept.forget();
            out.answered = true;
            out.ownerless = true;
            return out;
        }
        const auto now = Clock::now();
        // Beside any earlier request of the type, still open: its answer may
        // yet come, and is taken as this one's.
        for (auto &[type, fd] : pipes->byType)
            kept.requests.push_back({type, std::move(fd), {}, false, false, now + requestBound, read});
        switch (kept.await(pipes->wanted, read, deadline, stop)) {
        case Kept::Wait::askAgain: continue;
        case Kept::Wait::gaveUp: return unanswered();
        case Kept::Wait::answered: break;
        }
        for (const QString &type : std::as_const(pipes->wanted)) {
            const Kept::Request *request = kept.answer(type);
            if (!request || request->tooLarge) continue;
            if (type == pipes->textType)
                out.text = type == QLatin1String("STRING") ? QString::fromLatin1(request->bytes)
                                                           : QString::fromUtf8(request->bytes);
            if (mimeTypes.contains(type)) out.data.insert(type, request->bytes);
        }
        // Handed over: nothing of the copy stays here.
        kept.forget();
        out.answered = true;
        return out;
    }
}

void DataControlSelection::forget() { kept_->forget(); }

void DataControlSelection::setText(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    Offered offered;
    for (const QString &type : writtenTextTypes()) offered.append({type, bytes});
    client_->post([client = client_.get(), offered] { client->take(offered); });
}

void DataControlSelection::setData(const QString &mimeType, const QByteArray &bytes) {
    client_->post([client = client_.get(), offered = Offered{{mimeType, bytes}}] { client->take(offered); });
}

}  // namespace tessa::platform

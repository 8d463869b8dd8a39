// The clipboard of a Wayland seat through the compositor's data-control
// protocol, against a real compositor (KWin, in scripts/with-desktop --kde)
// and wl-clipboard's programs as the other Wayland clients.
#include "platform/clipboard/data_control_selection.h"
#include "platform/clipboard/qt_clipboard.h"
#include "support/sync_wait.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <map>
#include <thread>

#include <cstring>
#include <vector>

using tessa::platform::DataControlSelection;
using tessa::platform::SelectionContents;
using tessa::test::waitUntil;
using Clock = std::chrono::steady_clock;

namespace {

const std::atomic_bool running = false;

// Runs `program` to its end while our event loop turns (we may be the
// clipboard's owner, served from our own thread, but the test's loop
// delivers the signals).
QByteArray run(const QString &program, const QStringList &arguments, const QByteArray &input = {}) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        ADD_FAILURE() << program.toStdString() << " did not start";
        return {};
    }
    process.write(input);
    process.closeWriteChannel();
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; })) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << " did not finish";
    }
    return process.readAllStandardOutput();
}

// Another Wayland client's copy: wl-copy serves it from the background
// until the clipboard changes. Always with its type: without one wl-copy asks
// xdg-mime, which in a KDE session without kde-cli-tools answers nothing and
// leaves a copy of one garbage type.
void wlCopy(const QByteArray &bytes, const QString &type = QStringLiteral("text/plain")) {
    run("wl-copy", {"--type", type}, bytes);
}

// A compositor that goes away: relays a client's connection to the real
// compositor, descriptors included, until cut, then takes the next
// connection; gone with the object. Or one that goes silent: held, it
// passes nothing either way, the connection open, until the next one.
class Relay {
public:
    explicit Relay(const QByteArray &name) {
        const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_ = dir + '/' + name;
        std::strncpy(address.sun_path, path_.constData(), sizeof address.sun_path - 1);
        ::unlink(path_.constData());
        ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(listener_, 1);
        thread_ = std::thread([this] { run(); });
    }
    ~Relay() {
        quit_ = true;
        thread_.join();
        ::close(listener_);
        ::unlink(path_.constData());
    }
    // Ends the connection it relays.
    void cut() { cut_ = true; }
    // Passes nothing more on the connection it relays.
    void hold() { held_ = true; }

private:
    static int connectTo(const QByteArray &path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // Moves one message, with its descriptors; false when a side closed.
    static bool pass(int from, int to) {
        char bytes[4096];
        char control[CMSG_SPACE(sizeof(int) * 28)];
        iovec io{bytes, sizeof bytes};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(from, &message, MSG_CMSG_CLOEXEC);
        if (n <= 0) return false;
        io.iov_len = std::size_t(n);
        if (message.msg_controllen == 0) message.msg_control = nullptr;
        const bool sent = ::sendmsg(to, &message, MSG_NOSIGNAL) == n;
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            const int *fds = reinterpret_cast<const int *>(CMSG_DATA(c));
            for (std::size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) ::close(fds[i]);
        }
        return sent;
    }
    void run() {
        const QByteArray compositorPath = qgetenv("XDG_RUNTIME_DIR") + '/' + qgetenv("WAYLAND_DISPLAY");
        int client = -1;
        int compositor = -1;
        const auto end = [&] {
            if (client >= 0) ::close(client);
            if (compositor >= 0) ::close(compositor);
            client = compositor = -1;
        };
        while (!quit_) {
            if (cut_.exchange(false)) end();
            const bool held = held_;
            pollfd fds[3] = {
                {listener_, POLLIN, 0}, {held ? -1 : client, POLLIN, 0}, {held ? -1 : compositor, POLLIN, 0}};
            if (::poll(fds, 3, 50) <= 0) continue;
            if (fds[0].revents) {
                end();
                held_ = false;
                client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                compositor = connectTo(compositorPath);
                continue;
            }
            if ((fds[1].revents && !pass(client, compositor)) || (fds[2].revents && !pass(compositor, client))) end();
        }
        end();
    }

    int listener_ = -1;
    QByteArray path_;
    std::atomic_bool cut_ = false;
    std::atomic_bool held_ = false;
    std::atomic_bool quit_ = false;
    std::thread thread_;
};

// Another Wayland client of the compositor's data-control, driven from the
// test's thread: it makes copies and asks for the clipboard's, as any
// client may, however many and large.
class Probe {
public:
    Probe() {
        display_ = wl_display_connect(nullptr);
        if (!display_) return;
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &registryListener, this);
        wl_display_roundtrip(display_);
        if (!seat_ || !manager_) return;
        device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat_);
        zwlr_data_control_device_v1_add_listener(device_, &deviceListener, this);
        wl_display_roundtrip(display_);
    }
    ~Probe() {
        if (!display_) return;
        // The compositor may have ended the connection: the proxies are
        // freed all the same.
        if (source_) zwlr_data_control_source_v1_destroy(source_);
        if (selection_) zwlr_data_control_offer_v1_destroy(selection_);
        if (device_) zwlr_data_control_device_v1_destroy(device_);
        if (manager_) zwlr_data_control_manager_v1_destroy(manager_);
        if (seat_) wl_seat_destroy(seat_);
        wl_registry_destroy(registry_);
        wl_display_disconnect(display_);
    }
    bool connected() const { return device_ && wl_display_get_error(display_) == 0; }
    // How often a reader asked for the copy.
    int sends() const { return sends_; }

    // Takes the clipboard with a copy offered as `types`; it serves `served`
    // as any of them while serveFor() turns, and never without.
    void copy(const QStringList &types, const QByteArray &served = {}) {
        served_ = served;
        source_ = zwlr_data_control_manager_v1_create_data_source(manager_);
        zwlr_data_control_source_v1_add_listener(source_, &sourceListener, this);
        for (qsizetype i = 0; i < types.size(); ++i) {
            zwlr_data_control_source_v1_offer(source_, types[i].toUtf8().constData());
            // In batches the compositor takes in.
            if (i % 200 == 199) wl_display_roundtrip(display_);
        }
        zwlr_data_control_device_v1_set_selection(device_, source_);
        wl_display_flush(display_);
    }

    // Answers what is asked of the copy until `done` holds, or for 20 s;
    // our event loop turns meanwhile.
    void serveFor(const std::function<bool()> &done) {
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (!done() && Clock::now() < end) {
            QCoreApplication::processEvents();
            wl_display_flush(display_);
            pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
            if (::poll(&fd, 1, 20) > 0 && wl_display_dispatch(display_) < 0) return;
            wl_display_dispatch_pending(display_);
        }
    }

    // Asks for the clipboard's `type` `times` times, each into the pipe
    // whose write end is `fd`.
    void receive(const char *type, int times, int fd) {
        wl_display_roundtrip(display_);  // the newest selection
        ASSERT_NE(selection_, nullptr) << "the probe sees no copy";
        for (int i = 0; i < times; ++i) {
            zwlr_data_control_offer_v1_receive(selection_, type, fd);
            // Fewer descriptors at once than one message carries.
            if (i % 16 == 15) wl_display_roundtrip(display_);
        }
        wl_display_roundtrip(display_);
    }

private:
    static const wl_registry_listener registryListener;
    static const zwlr_data_control_device_v1_listener deviceListener;
    static const zwlr_data_control_source_v1_listener sourceListener;

    QByteArray served_;
    int sends_ = 0;
    wl_display *display_ = nullptr;
    wl_registry *registry_ = nullptr;
    wl_seat *seat_ = nullptr;
    zwlr_data_control_manager_v1 *manager_ = nullptr;
    zwlr_data_control_device_v1 *device_ = nullptr;
    zwlr_data_control_source_v1 *source_ = nullptr;
    zwlr_data_control_offer_v1 *selection_ = nullptr;
};

const wl_registry_listener Probe::registryListener = {
    .global =
        [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
            auto *probe = static_cast<Probe *>(data);
            if (!probe->seat_ && std::strcmp(interface, wl_seat_interface.name) == 0)
                probe->seat_ = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
            if (!probe->manager_ && std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
                probe->manager_ = static_cast<zwlr_data_control_manager_v1 *>(
                    wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
        },
    .global_remove = [](void *, wl_registry *, uint32_t) {},
};

const zwlr_data_control_source_v1_listener Probe::sourceListener = {
    .send =
        [](void *data, zwlr_data_control_source_v1 *, const char *, int32_t fd) {
            auto *probe = static_cast<Probe *>(data);
            ++probe->sends_;
            const QByteArray &served = probe->served_;
            [[maybe_unused]] const auto written = ::write(fd, served.constData(), std::size_t(served.size()));
            ::close(fd);
        },
    .cancelled = [](void *, zwlr_data_control_source_v1 *) {},
};

const zwlr_data_control_device_v1_listener Probe::deviceListener = {
    .data_offer = [](void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *) {},
    .selection =
        [](void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
            auto *probe = static_cast<Probe *>(data);
            if (probe->selection_ && probe->selection_ != offer) zwlr_data_control_offer_v1_destroy(probe->selection_);
            probe->selection_ = offer;
        },
    .finished = [](void *, zwlr_data_control_device_v1 *) {},
    .primary_selection =
        [](void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
            if (offer) zwlr_data_control_offer_v1_destroy(offer);
        },
};

// Another Wayland client that copies `text` as `types` and answers each
// request for it `delay` after it came, as a loaded program does; with
// `oneAtATime`, only `delay` after it answered the one before. Served from
// a thread of its own, so that the test's event loop turns meanwhile.
class SlowOwner {
public:
    SlowOwner(QByteArray text, QStringList types, std::chrono::milliseconds delay, bool oneAtATime = false)
        : text_(std::move(text)), types_(std::move(types)), delay_(delay), oneAtATime_(oneAtATime) {
        thread_ = std::thread([this] { run(); });
    }
    ~SlowOwner() {
        stopping_ = true;
        thread_.join();
    }
    // Its copy holds the clipboard, as far as the compositor is concerned.
    bool copied() const { return copied_; }
    // How many requests for its copy came.
    int asked() const { return asked_; }

private:
    void run() {
        // A reader that gave up and closed its end must not end the tests.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        wl_display *display = wl_display_connect(nullptr);
        if (!display) return;
        wl_registry *registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &registryListener, this);
        wl_display_roundtrip(display);
        if (seat_ && manager_) {
            device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat_);
            zwlr_data_control_device_v1_add_listener(device_, &deviceListener, this);
            source_ = zwlr_data_control_manager_v1_create_data_source(manager_);
            zwlr_data_control_source_v1_add_listener(source_, &sourceListener, this);
            for (const QString &type : std::as_const(types_))
                zwlr_data_control_source_v1_offer(source_, type.toUtf8().constData());
            zwlr_data_control_device_v1_set_selection(device_, source_);
            copied_ = wl_display_roundtrip(display) >= 0;
        }
        while (!stopping_ && copied_) {
            while (!due_.empty() && due_.begin()->first <= Clock::now()) {
                const int fd = due_.begin()->second;
                [[maybe_unused]] const auto written = ::write(fd, text_.constData(), std::size_t(text_.size()));
                ::close(fd);
                due_.erase(due_.begin());
            }
            wl_display_flush(display);
            pollfd fd{wl_display_get_fd(display), POLLIN, 0};
            if (::poll(&fd, 1, 10) > 0 && wl_display_dispatch(display) < 0) break;
            wl_display_dispatch_pending(display);
        }
        for (const auto &[when, fd] : due_) ::close(fd);
        if (source_) zwlr_data_control_source_v1_destroy(source_);
        if (selection_) zwlr_data_control_offer_v1_destroy(selection_);
        if (device_) zwlr_data_control_device_v1_destroy(device_);
        if (manager_) zwlr_data_control_manager_v1_destroy(manager_);
        if (seat_) wl_seat_destroy(seat_);
        wl_registry_destroy(registry);
        wl_display_disconnect(display);
    }

    static const wl_registry_listener registryListener;
    static const zwlr_data_control_device_v1_listener deviceListener;
    static const zwlr_data_control_source_v1_listener sourceListener;

    const QByteArray text_;
    const QStringList types_;
    const std::chrono::milliseconds delay_;
    const bool oneAtATime_;
    std::atomic_bool stopping_ = false;
    std::atomic_bool copied_ = false;
    std::atomic_int asked_ = 0;
    std::multimap<Clock::time_point, int> due_;
    Clock::time_point lastDue_;
    wl_seat *seat_ = nullptr;
    zwlr_data_control_manager_v1 *manager_ = nullptr;
    zwlr_data_control_device_v1 *device_ = nullptr;
    zwlr_data_control_source_v1 *source_ = nullptr;
    zwlr_data_control_offer_v1 *selection_ = nullptr;
    std::thread thread_;
};

const wl_registry_listener SlowOwner::registryListener = {
    .global =
        [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
            auto *owner = static_cast<SlowOwner *>(data);
            if (!owner->seat_ && std::strcmp(interface, wl_seat_interface.name) == 0)
                owner->seat_ = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
            if (!owner->manager_ && std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
                owner->manager_ = static_cast<zwlr_data_control_manager_v1 *>(
                    wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
        },
    .global_remove = [](void *, wl_registry *, uint32_t) {},
};

const zwlr_data_control_source_v1_listener SlowOwner::sourceListener = {
    .send =
        [](void *data, zwlr_data_control_source_v1 *, const char *, int32_t fd) {
            auto *owner = static_cast<SlowOwner *>(data);
            ++owner->asked_;
            auto due = Clock::now();
            if (owner->oneAtATime_) due = std::max(due, owner->lastDue_);
            due += owner->delay_;
            owner->lastDue_ = due;
            owner->due_.emplace(due, fd);
        },
    .cancelled = [](void *, zwlr_data_control_source_v1 *) {},
};

const zwlr_data_control_device_v1_listener SlowOwner::deviceListener = {
    .data_offer = [](void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *) {},
    .selection =
        [](void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
            auto *owner = static_cast<SlowOwner *>(data);
            if (owner->selection_ && owner->selection_ != offer) zwlr_data_control_offer_v1_destroy(owner->selection_);
            owner->selection_ = offer;
        },
    .finished = [](void *, zwlr_data_control_device_v1 *) {},
    .primary_selection =
        [](void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer) {
            if (offer) zwlr_data_control_offer_v1_destroy(offer);
        },
};

int openDescriptors() { return int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::System).size()); }

// What a route of a test's own tells its owner, in turn.
struct RouteEvents {
    explicit RouteEvents(DataControlSelection &route) {
        QObject::connect(&route, &DataControlSelection::ready, &context,
                         [this](bool offered) { ready.push_back(offered); });
        QObject::connect(&route, &DataControlSelection::lost, &context,
                         [this](bool silent) { lost.push_back(silent); });
        QObject::connect(&route, &DataControlSelection::restored, &context, [this] { ++restored; });
        QObject::connect(&route, &DataControlSelection::gone, &context, [this] { ++gone; });
        QObject::connect(&route, &DataControlSelection::changed, &context,
                         [this](bool ours) { changes.push_back(ours); });
    }
    bool up() const { return !ready.empty() && ready.back(); }

    QObject context;
    std::vector<bool> ready;
    std::vector<bool> lost;  // each time: whether it stopped answering
    int restored = 0;
    int gone = 0;
    std::vector<bool> changes;  // each: whether ours
};

// A read of the current copy's text through `route`.
SelectionContents readThrough(DataControlSelection &route) {
    return route.read(true, {}, Clock::now() + std::chrono::seconds(5), running);
}

class DataControl : public testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs a Wayland compositor";
        QObject::connect(&selection, &DataControlSelection::ready, &context,
                         [this](bool offered) { readyTold.push_back(offered); });
        QObject::connect(&selection, &DataControlSelection::changed, &context,
                         [this](bool ours) { changes.push_back(ours); });
        selection.start();
        ASSERT_TRUE(waitUntil([&] { return !readyTold.empty(); })) << "the route was never ready";
        ASSERT_EQ(readyTold, std::vector<bool>{true}) << "the compositor offers no data-control";
        ASSERT_TRUE(selection.isOffered());
    }

    SelectionContents read(bool text, const QStringList &types,
                           std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        return selection.read(text, types, Clock::now() + wait, running);
    }

    QObject context;
    DataControlSelection selection;
    std::vector<bool> readyTold;
    std::vector<bool> changes;
};

}  // namespace

// A password manager's copy: its text and its secret hint come in one read.
TEST_F(DataControl, ReadsAnotherClientsTextAndHintInOneRead) {
    const QByteArray text = QString::fromUtf8("https://exämple.test/päth?token=1 🙂").toUtf8();
    wlCopy(text);
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); })) << "no change was told";
    EXPECT_EQ(changes, std::vector<bool>{false}) << "another client's copy was taken for ours";
    SelectionContents contents = read(true, {"x-kde-passwordManagerHint"});
    EXPECT_TRUE(contents.answered);
    EXPECT_EQ(contents.text, QString::fromUtf8(text));
    EXPECT_FALSE(contents.data.contains("x-kde-passwordManagerHint"));

    // wl-copy offers one type; the hint is a copy of its own type.
    wlCopy("secret", "x-kde-passwordManagerHint");
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 2; }));
    contents = read(true, {"x-kde-passwordManagerHint"});
    EXPECT_TRUE(contents.answered);
    EXPECT_EQ(contents.text, std::nullopt);
    EXPECT_EQ(contents.data.value("x-kde-passwordManagerHint"), "secret");
}

TEST_F(DataControl, WaylandClientsPasteOurTextAndData) {
    wlCopy("theirs before");
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 1; }));
    changes.clear();
    const QString text = QString::fromUtf8("https://is.gd/päst 🙂");
    selection.setText(text);
    // Ours at once, before the compositor has announced it.
    EXPECT_EQ(read(true, {}).text, text);
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); })) << "no change was told";
    EXPECT_EQ(changes, std::vector<bool>{true}) << "our own copy was taken for another client's";
    EXPECT_EQ(run("wl-paste", {"--no-newline"}), text.toUtf8());
    const QByteArray types = run("wl-paste", {"--list-types"});
    for (const char *type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"})
        EXPECT_TRUE(types.split('\n').contains(type)) << type << " not in " << types.toStdString();
    // What we offer we also read back, as any client does.
    EXPECT_EQ(read(true, {}).text, text);

    const QByteArray png("\x89PNG\r\n\x1a\n-not-really", 19);
    selection.setData("image/png", png);
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 2; }));
    EXPECT_EQ(run("wl-paste", {"--list-types"}), "image/png\n");
    EXPECT_EQ(run("wl-paste", {"--type", "image/png"}), png);

    // Another client's copy replaces ours.
    wlCopy("theirs");
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 3; }));
    EXPECT_EQ(changes.back(), false);
    EXPECT_EQ(read(true, {}).text, "theirs");
}

// More than a pipe holds, served while the reader takes it.
TEST_F(DataControl, LargeDataIsServedAndReadWhole) {
    QByteArray big(3 * 1024 * 1024, 'x');
    for (qsizetype i = 0; i < big.size(); i += 4096) big[i] = char('a' + (i / 4096) % 26);
    selection.setData("application/octet-stream", big);
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(run("wl-paste", {"--type", "application/octet-stream"}) == big, true);
    EXPECT_EQ(read(false, {"application/octet-stream"}).data.value("application/octet-stream") == big, true);
}

// An owner that never writes (a hung program) holds a read no longer than
// its deadline, and holds nothing else: the next copy reads at once.
TEST_F(DataControl, AnOwnerThatNeverWritesEndsAReadAtItsDeadline) {
    QProcess owner;
    owner.start("wl-copy", {"--foreground", "--type", "text/plain", "https://example.org/hung"});
    ASSERT_TRUE(owner.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    ::kill(pid_t(owner.processId()), SIGSTOP);

    QElapsedTimer reading;
    reading.start();
    const SelectionContents contents = read(true, {"x-kde-passwordManagerHint"}, std::chrono::milliseconds(400));
    EXPECT_FALSE(contents.answered);
    EXPECT_EQ(contents.text, std::nullopt);
    EXPECT_GE(reading.elapsed(), 350);
    EXPECT_LT(reading.elapsed(), 1500);

    // A stop ends a read sooner.
    std::atomic_bool stop = false;
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    reading.restart();
    EXPECT_FALSE(selection.read(true, {}, Clock::now() + std::chrono::seconds(10), stop).answered);
    stopper.join();
    EXPECT_LT(reading.elapsed(), 1500);

    selection.setText("ours after");
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 2; }));
    EXPECT_EQ(changes.back(), true);
    EXPECT_EQ(read(true, {}).text, "ours after");
    ::kill(pid_t(owner.processId()), SIGKILL);
    owner.waitForFinished();
}

// A request unanswered past its bound is made again, and the pipe it was
// made through stays open: an owner that answers the first one after that,
// within the read's deadline, is read.
TEST_F(DataControl, ARequestMadeAgainLeavesTheFirstOneOpen) {
    const auto delay = DataControlSelection::requestBound + std::chrono::seconds(1);
    SlowOwner owner("https://example.org/answered-past-the-bound", {"text/plain;charset=utf-8"}, delay);
    ASSERT_TRUE(waitUntil([&] { return owner.copied() && !changes.empty(); }));
    std::future<SelectionContents> contents =
        std::async(std::launch::async, [&] { return read(true, {}, delay + std::chrono::seconds(2)); });
    const SelectionContents read = contents.get();
    EXPECT_TRUE(read.answered);
    EXPECT_EQ(read.text, "https://example.org/answered-past-the-bound");
    EXPECT_EQ(owner.asked(), 2) << "the request was not made again";
}

TEST_F(DataControl, AnEmptyClipboardReadsAsAnsweredAndEmpty) {
    wlCopy("something");
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 1; }));
    run("wl-copy", {"--clear"});
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 2; }));
    const SelectionContents contents = read(true, {"x-kde-passwordManagerHint"});
    EXPECT_TRUE(contents.answered);
    EXPECT_EQ(contents.text, std::nullopt);
    EXPECT_TRUE(contents.data.isEmpty());
}

// A compositor that ends the connection is connected to again, Xwayland's
// route meanwhile (reads here read nothing, at once); the owner hears that
// it was lost and is back, and nothing to tell the user.
TEST_F(DataControl, ACompositorThatEndsTheConnectionIsConnectedToAgain) {
    Relay relay("tessaline-relay");
    // Made again a second after the end, however long it stood: long enough
    // to see it gone.
    DataControlSelection relayed("tessaline-relay",
                                 {.first = std::chrono::seconds(1), .stable = std::chrono::hours(1)});
    RouteEvents events(relayed);
    relayed.start();
    ASSERT_TRUE(waitUntil([&] { return !events.ready.empty(); }));
    ASSERT_EQ(events.ready, std::vector<bool>{true});
    events.changes.clear();
    wlCopy("before it went", "text/plain");
    // Through the relay the copy comes later than to the fixture's own route.
    ASSERT_TRUE(waitUntil([&] { return !events.changes.empty(); }));
    EXPECT_EQ(readThrough(relayed).text, "before it went");
    events.changes.clear();

    relay.cut();
    ASSERT_TRUE(waitUntil([&] { return !events.lost.empty(); })) << "the end of the connection went unnoticed";
    EXPECT_FALSE(relayed.isOffered());
    QElapsedTimer reading;
    reading.start();
    EXPECT_FALSE(readThrough(relayed).answered);
    EXPECT_LT(reading.elapsed(), 500);
    // With the copy that stands as a change.
    ASSERT_TRUE(waitUntil([&] { return events.restored > 0 && !events.changes.empty(); }))
        << "the connection was not made again";
    EXPECT_TRUE(relayed.isOffered());
    EXPECT_EQ(events.changes, std::vector<bool>{false});
    events.changes.clear();
    wlCopy("after it came back", "text/plain");
    ASSERT_TRUE(waitUntil([&] { return !events.changes.empty(); })) << "a copy after it came back went unnoticed";
    EXPECT_EQ(readThrough(relayed).text, "after it came back");
    relayed.setText("ours again");
    EXPECT_TRUE(waitUntil([] { return run("wl-paste", {"--no-newline"}) == "ours again"; }));
    EXPECT_EQ(events.lost.size(), 1u);
    EXPECT_EQ(events.restored, 1);
    EXPECT_EQ(events.gone, 0) << "the user was told of a route that came back";
    EXPECT_EQ(events.ready.size(), 1u);
}

// A copy made while the route was down is the one the compositor hands the
// route made again: it is announced as any other copy, and read from its
// owner.
TEST_F(DataControl, ACopyMadeWhileTheRouteWasDownIsReadWhenItIsBack) {
    auto relay = std::make_unique<Relay>("tessaline-relay-meanwhile");
    DataControlSelection relayed("tessaline-relay-meanwhile",
                                 {.first = std::chrono::milliseconds(100), .longest = std::chrono::milliseconds(500)});
    RouteEvents events(relayed);
    relayed.start();
    ASSERT_TRUE(waitUntil([&] { return events.up(); }));

    relay.reset();  // its socket goes with it: the route stays down
    ASSERT_TRUE(waitUntil([&] { return !events.lost.empty(); }));
    Probe owner;
    ASSERT_TRUE(owner.connected());
    owner.copy({"text/plain;charset=utf-8"}, "https://example.org/copied-while-it-was-down");
    owner.serveFor([&] { return !changes.empty(); });
    ASSERT_FALSE(changes.empty()) << "the compositor did not take the copy";
    EXPECT_TRUE(events.changes.empty());

    relay = std::make_unique<Relay>("tessaline-relay-meanwhile");
    owner.serveFor([&] { return !events.changes.empty(); });
    EXPECT_EQ(events.restored, 1);
    ASSERT_EQ(events.changes, std::vector<bool>{false}) << "the copy made while the route was down was not announced";
    std::future<SelectionContents> contents = std::async(std::launch::async, [&] { return readThrough(relayed); });
    owner.serveFor([&] { return contents.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    const SelectionContents read = contents.get();
    EXPECT_TRUE(read.answered);
    EXPECT_EQ(read.text, "https://example.org/copied-while-it-was-down");
    EXPECT_GE(owner.sends(), 1) << "its owner was never asked for it";
}

// A route that stood a while before the compositor ended it is made again at
// once, every time: a program whose copies end it now and then does not push
// the attempts ever further apart, nor is the user told of a route that
// keeps coming back.
TEST_F(DataControl, ARouteThatStoodAWhileIsMadeAgainAtOnceEachTimeItEnds) {
    Relay relay("tessaline-relay-again");
    // Attempts after a failed one two seconds apart and more; how long a
    // route must stand is the route's own.
    DataControlSelection relayed("tessaline-relay-again", {.first = std::chrono::seconds(2), .tellAfter = 3});
    RouteEvents events(relayed);
    relayed.start();
    ASSERT_TRUE(waitUntil([&] { return events.up(); }));

    for (int end = 1; end <= 3; ++end) {
        tessa::test::pauseFor(DataControlSelection::stoodAWhile + std::chrono::milliseconds(500));
        relay.cut();
        ASSERT_TRUE(waitUntil([&] { return events.lost.size() == std::size_t(end); }))
            << "end " << end << " went unnoticed";
        EXPECT_TRUE(waitUntil([&] { return events.restored == end; }, std::chrono::seconds(1)))
            << "end " << end << ": the route was not made again at once";
        ASSERT_TRUE(waitUntil([&] { return events.restored == end; }, std::chrono::seconds(30)));
    }
    EXPECT_EQ(events.gone, 0) << "the user was told of a route that came back each time";
}

// A compositor that does not come back is tried again and again; after a
// few tries the owner hears it once, and when it does come back the route
// is up again.
TEST_F(DataControl, ACompositorThatDoesNotComeBackIsToldOnceAndTakenBackWhenItDoes) {
    auto relay = std::make_unique<Relay>("tessaline-relay-gone");
    DataControlSelection relayed(
        "tessaline-relay-gone",
        {.first = std::chrono::milliseconds(20), .longest = std::chrono::milliseconds(200), .tellAfter = 3});
    RouteEvents events(relayed);
    relayed.start();
    ASSERT_TRUE(waitUntil([&] { return !events.ready.empty(); }));
    ASSERT_EQ(events.ready, std::vector<bool>{true});

    relay.reset();  // its socket goes with it
    ASSERT_TRUE(waitUntil([&] { return events.gone > 0; })) << "the user is never told";
    EXPECT_EQ(events.lost.size(), 1u);
    EXPECT_EQ(events.restored, 0);
    EXPECT_FALSE(relayed.isOffered());

    relay = std::make_unique<Relay>("tessaline-relay-gone");
    ASSERT_TRUE(waitUntil([&] { return events.restored > 0; })) << "the route did not come back with the compositor";
    EXPECT_TRUE(relayed.isOffered());
    wlCopy("it is back", "text/plain");
    EXPECT_TRUE(waitUntil([&] { return readThrough(relayed).text == "it is back"; }));
    EXPECT_EQ(events.gone, 1);
    EXPECT_EQ(events.ready.size(), 1u);
}

// A compositor that stops answering on the route without ending it is
// noticed, by the round trip a read makes first or by the one made while it
// is quiet, and the route is ended, said so, and made again: what was
// copied meanwhile is announced, and read through the new route.
TEST_F(DataControl, ACompositorThatStopsAnsweringIsNoticedAndTheRouteMadeAgain) {
    using std::chrono::milliseconds;
    const struct {
        const char *what;
        milliseconds quietCheck;
        bool read;
    } cases[] = {
        {"noticed by a read", std::chrono::hours(1), true},
        {"noticed while quiet", milliseconds(500), false},
    };
    for (const auto &c : cases) {
        Relay relay("tessaline-relay-silent");
        // Made again at once, however short it stood.
        DataControlSelection relayed(
            "tessaline-relay-silent",
            {.stable = milliseconds(0), .answerBound = milliseconds(300), .quietCheck = c.quietCheck});
        RouteEvents events(relayed);
        relayed.start();
        ASSERT_TRUE(waitUntil([&] { return events.up(); })) << c.what;
        wlCopy("before it went silent", "text/plain");
        ASSERT_TRUE(waitUntil([&] { return !events.changes.empty(); })) << c.what;
        EXPECT_EQ(readThrough(relayed).text, "before it went silent") << c.what;

        relay.hold();
        events.changes.clear();
        wlCopy("copied while it was silent", "text/plain");
        if (c.read) {
            std::future<SelectionContents> contents =
                std::async(std::launch::async, [&] { return readThrough(relayed); });
            EXPECT_TRUE(waitUntil([&] { return contents.wait_for(milliseconds(0)) == std::future_status::ready; }))
                << c.what;
            const SelectionContents read = contents.get();
            EXPECT_TRUE(read.answered) << c.what;
            EXPECT_EQ(read.text, "copied while it was silent") << c.what << ": not read through the new route";
        }
        EXPECT_TRUE(waitUntil([&] { return events.restored > 0 && !events.changes.empty(); }))
            << c.what << ": the silent route was never made again";
        EXPECT_EQ(events.lost, std::vector<bool>{true}) << c.what << ": not told once as one that stopped answering";
        // The copy may pass before the relay holds, then again at the remake:
        // announced, and never as ours.
        EXPECT_TRUE(std::ranges::none_of(events.changes, [](bool ours) { return ours; })) << c.what;
        EXPECT_EQ(readThrough(relayed).text, "copied while it was silent") << c.what;
    }
}

// A copy offered as many thousand types (the compositor hands each to every
// client, more than the connection carries: KWin then ends the route, or
// goes on holding all it would tell us further without ending it) leaves
// the route standing, or has it made again: the next copy is announced, as
// automatic shortening reads only what is announced, and read. A few
// rounds: which of the two KWin does depends on how soon we take in what
// it sent.
TEST_F(DataControl, ACopyOfThousandsOfTypesLeavesTheRouteToTheNextCopy) {
    QStringList types;
    for (int i = 0; i < 20000; ++i)
        types << QStringLiteral("application/x-probe-%1-%2").arg(i).arg(QString(160, QLatin1Char('t')));
    // The route may have been cut more than once meanwhile: a bound past the
    // longest pause between attempts, and the attempt's own.
    const DataControlSelection::Retry retry;
    const auto bound = retry.longest + retry.attemptBound + std::chrono::seconds(20);
    for (int round = 1; round <= 3; ++round) {
        {
            Probe probe;
            ASSERT_TRUE(probe.connected());
            changes.clear();
            probe.copy(types);
            waitUntil([&] { return !changes.empty() || !selection.isOffered(); });
        }
        changes.clear();
        const QByteArray next = "after thousands of types, round " + QByteArray::number(round);
        wlCopy(next, "text/plain");
        EXPECT_TRUE(waitUntil([&] { return !changes.empty(); }, bound))
            << "round " << round << ": the copy after it was never announced";
        EXPECT_TRUE(waitUntil([&] { return read(true, {}).text == QString::fromUtf8(next); }, bound))
            << "round " << round << ": the copy after it was not read";
    }
}

// A program may offer its text after any number of other types: the text is
// read all the same.
TEST_F(DataControl, TextOfferedAfterHundredsOfOtherTypesIsRead) {
    QStringList types;
    for (int i = 0; i < 1000; ++i) types << QStringLiteral("application/x-probe-%1").arg(i);
    types << "text/plain;charset=utf-8";
    Probe probe;
    ASSERT_TRUE(probe.connected());
    probe.copy(types, "https://example.org/offered-last");
    probe.serveFor([&] { return !changes.empty(); });
    ASSERT_FALSE(changes.empty()) << "the copy was not seen";
    std::future<SelectionContents> contents = std::async(std::launch::async, [&] { return read(true, {}); });
    probe.serveFor([&] { return contents.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    const SelectionContents read = contents.get();
    EXPECT_TRUE(read.answered);
    EXPECT_EQ(read.text, "https://example.org/offered-last");
}

// Readers of our copy that take nothing (one pipe, asked into thousands of
// times) hold no more than a bound of our descriptors, and the route stands.
TEST_F(DataControl, ReadersThatTakeNothingHoldABoundOfDescriptors) {
    const int before = openDescriptors();
    // More than a pipe holds: each reader waits to be served.
    selection.setData("application/octet-stream", QByteArray(1024 * 1024, 'x'));
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    {
        Probe probe;
        ASSERT_TRUE(probe.connected());
        probe.receive("application/octet-stream", 2000, ends[1]);
        ::close(ends[1]);
        // After every ask: the change comes after every send the compositor
        // passed on.
        changes.clear();
        wlCopy("after the readers", "text/plain");
        ASSERT_TRUE(waitUntil([&] { return !changes.empty(); })) << "the route did not stand";
        EXPECT_LE(openDescriptors(), before + DataControlSelection::maximumSends + 16);
    }
    ::close(ends[0]);
    EXPECT_EQ(read(true, {}).text, "after the readers");
}

// Without the compositor the route says so once, and reads nothing.
TEST(DataControlWithoutCompositor, IsNotOfferedAndReadsNothing) {
    QObject context;
    DataControlSelection selection("tessaline-no-such-wayland-display");
    std::vector<bool> readyTold;
    QObject::connect(&selection, &DataControlSelection::ready, &context,
                     [&readyTold](bool offered) { readyTold.push_back(offered); });
    selection.start();
    ASSERT_TRUE(waitUntil([&] { return !readyTold.empty(); }));
    EXPECT_EQ(readyTold, std::vector<bool>{false});
    EXPECT_FALSE(selection.isOffered());
    const std::atomic_bool stop = false;
    EXPECT_FALSE(selection.read(true, {}, Clock::now() + std::chrono::seconds(1), stop).answered);
    selection.setText("goes nowhere");
}

// Through the clipboard the app reads: an owner that answers each request
// 2.6 or 4 s after it came is read, as the app asks again while it waits and
// each ask goes on from what the one before got; one that answers the text
// only after the first ask gave up, and its secret mark later still, is said
// to be too slow; one that never answers, silent.
TEST(DataControlThroughTheClipboard, ASlowOwnerIsReadAndOneTooSlowIsToldFromASilentOne) {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) GTEST_SKIP() << "needs a Wayland compositor";
    using tessa::platform::ClipboardContents;
    using tessa::platform::QtClipboard;
    using State = ClipboardContents::State;
    using std::chrono::milliseconds;
    const QStringList text{"text/plain;charset=utf-8", "text/plain"};
    const QStringList textAndHint = text + QStringList{"x-kde-passwordManagerHint"};
    const struct {
        const char *what;
        QStringList types;
        milliseconds delay;
        bool oneAtATime;
        State state;
        bool answeredLate;
    } cases[] = {
        {"answers after 2.6 s", text, milliseconds(2600), false, State::read, false},
        {"answers after 4 s", text, milliseconds(4000), false, State::read, false},
        {"answers the text after 4 s, its mark 4 s later", textAndHint, milliseconds(4000), true, State::unanswered,
         true},
        {"never answers", text, milliseconds(3600 * 1000), false, State::unanswered, false},
    };
    for (const auto &c : cases) {
        auto route = std::make_unique<DataControlSelection>();
        DataControlSelection *selection = route.get();
        QtClipboard clipboard(std::move(route), false);
        bool up = false;
        QObject::connect(selection, &DataControlSelection::ready, &clipboard, [&up](bool offered) { up = offered; });
        QObject::connect(selection, &DataControlSelection::changed, &clipboard, [&clipboard](bool ours) {
            if (!ours) clipboard.foreignChanged();
        });
        selection->start();
        ASSERT_TRUE(waitUntil([&] { return up; })) << c.what;
        QSignalSpy changed(&clipboard, &QtClipboard::changed);
        SlowOwner owner("https://example.org/slow", c.types, c.delay, c.oneAtATime);
        ASSERT_TRUE(waitUntil([&] { return owner.copied() && !changed.isEmpty(); })) << c.what;

        // As the app's clipboard repository asks: again after a pause while
        // unanswered, until five seconds have passed.
        QElapsedTimer since;
        since.start();
        ClipboardContents contents;
        for (;;) {
            QSignalSpy read(&clipboard, &QtClipboard::contentsRead);
            clipboard.requestContents({QStringLiteral("x-kde-passwordManagerHint")});
            ASSERT_TRUE(waitUntil([&] { return !read.isEmpty(); })) << c.what;
            contents = read.takeFirst().at(0).value<ClipboardContents>();
            if (contents.state != State::unanswered || since.elapsed() >= 5000) break;
            tessa::test::pauseFor(milliseconds(250));
        }
        EXPECT_EQ(contents.state, c.state) << c.what;
        EXPECT_EQ(contents.answeredLate, c.answeredLate) << c.what;
        if (c.state == State::read) EXPECT_EQ(contents.text, QString("https://example.org/slow")) << c.what;
    }
}


// A compositor that takes the first connection and never answers on it
// holds the route no longer than an attempt's bound: it is tried again, the
// user is told after a few tries, and the route is up once it answers.
TEST_F(DataControl, ACompositorSilentAtTheFirstConnectionIsTriedAgain) {
    const QByteArray name = "tessaline-silent-at-first";
    const QByteArray path = qgetenv("XDG_RUNTIME_DIR") + '/' + name;
    // Takes connections into its backlog and never reads them.
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    ::unlink(path.constData());
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 64), 0);

    DataControlSelection route(name, {.first = std::chrono::milliseconds(100),
                                      .longest = std::chrono::milliseconds(200),
                                      .attemptBound = std::chrono::milliseconds(300),
                                      .tellAfter = 2});
    RouteEvents events(route);
    route.start();
    EXPECT_TRUE(waitUntil([&] { return events.gone > 0; })) << "the route waits on a silent compositor for good";
    EXPECT_TRUE(events.ready.empty()) << "a silent compositor was taken for one without data-control";
    EXPECT_FALSE(route.isOffered());

    ::close(silent);
    Relay relay(name);
    ASSERT_TRUE(waitUntil([&] { return !events.ready.empty(); }))
        << "the route did not come up once the compositor answered";
    EXPECT_EQ(events.ready, std::vector<bool>{true});
    EXPECT_TRUE(route.isOffered());
    wlCopy("once it answered", "text/plain");
    EXPECT_TRUE(waitUntil([&] { return readThrough(route).text == "once it answered"; }));
    EXPECT_EQ(events.gone, 1);
}

// The clipboard of a Wayland seat through the compositor's data-control
// protocol, against a real compositor (KWin, in scripts/with-desktop --kde)
// and wl-clipboard's programs as the other Wayland clients.
#include "platform/clipboard/data_control_selection.h"
#include "support/sync_wait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

// A compositor that goes away: relays one client's connection to the real
// compositor, descriptors included, until cut.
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
        cut();
        thread_.join();
        ::close(listener_);
        ::unlink(path_.constData());
    }
    void cut() { cut_ = true; }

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
        pollfd waiting{listener_, POLLIN, 0};
        while (!cut_ && ::poll(&waiting, 1, 50) == 0) {
        }
        if (cut_) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int compositor = connectTo(qgetenv("XDG_RUNTIME_DIR") + '/' + qgetenv("WAYLAND_DISPLAY"));
        while (!cut_ && client >= 0 && compositor >= 0) {
            pollfd fds[2] = {{client, POLLIN, 0}, {compositor, POLLIN, 0}};
            if (::poll(fds, 2, 50) <= 0) continue;
            if (fds[0].revents && !pass(client, compositor)) break;
            if (fds[1].revents && !pass(compositor, client)) break;
        }
        if (client >= 0) ::close(client);
        if (compositor >= 0) ::close(compositor);
    }

    int listener_ = -1;
    QByteArray path_;
    std::atomic_bool cut_ = false;
    std::thread thread_;
};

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

// The compositor going away ends the route, once, and the reads and writes
// after it end at once.
TEST_F(DataControl, ACompositorThatGoesAwayEndsTheRoute) {
    QObject context;
    Relay relay("tessaline-relay");
    DataControlSelection relayed("tessaline-relay");
    std::vector<bool> told;
    int lost = 0;
    QObject::connect(&relayed, &DataControlSelection::ready, &context,
                     [&told](bool offered) { told.push_back(offered); });
    QObject::connect(&relayed, &DataControlSelection::lost, &context, [&lost] { ++lost; });
    relayed.start();
    ASSERT_TRUE(waitUntil([&] { return !told.empty(); }));
    ASSERT_EQ(told, std::vector<bool>{true});
    wlCopy("before it went");
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(relayed.read(true, {}, Clock::now() + std::chrono::seconds(5), running).text, "before it went");

    relay.cut();
    ASSERT_TRUE(waitUntil([&] { return lost > 0; })) << "the end of the connection went unnoticed";
    EXPECT_FALSE(relayed.isOffered());
    QElapsedTimer reading;
    reading.start();
    EXPECT_FALSE(relayed.read(true, {}, Clock::now() + std::chrono::seconds(5), running).answered);
    EXPECT_LT(reading.elapsed(), 500);
    relayed.setText("goes nowhere");
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(told.size(), 1u);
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

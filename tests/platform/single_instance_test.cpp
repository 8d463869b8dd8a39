#include "platform/instance/single_instance.h"

#include "support/sync_wait.h"
#include "support/test_environment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using tessa::platform::SingleInstance;
using tessa::test::testHome;
using namespace std::chrono_literals;

namespace {

// The sending side blocks until the owner confirms, and the owner needs this
// thread's event loop: so the sender runs on a thread of its own.
template <typename F> auto onThread(F work) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    std::thread(std::move(task)).detach();
    EXPECT_TRUE(tessa::test::waitUntil([&] { return result.wait_for(0ms) == std::future_status::ready; }));
    return result.get();
}

struct SendResult {
    bool ok;
    QString error;
};

SendResult sendFromAnotherProcess(const QString &name, const QStringList &messages,
                                  std::chrono::milliseconds timeout = 3s) {
    return onThread([=] {
        SingleInstance second(name);
        const bool ok = second.send(messages, timeout);
        return SendResult{ok, second.errorString()};
    });
}

// A raw Unix socket at `path`: bound only (what a crashed owner leaves
// behind), or listening without ever accepting (a hung owner).
int rawSocket(const QString &path, bool listening) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    if (listening) {
        EXPECT_EQ(::listen(fd, 4), 0);
    }
    return fd;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString name = dir.filePath("channel.sock");
};

TEST_F(SingleInstanceTest, SecondStartFindsTheOwnerAndHandsItsMessagesOver) {
    SingleInstance first(name);
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Claimed);
    QStringList received;
    QObject::connect(&first, &SingleInstance::messageReceived, [&](const QString &m) { received << m; });

    SingleInstance second(name);
    EXPECT_EQ(second.claim(), SingleInstance::Claim::AlreadyRunning);
    EXPECT_FALSE(second.isOwner());

    const QStringList messages{"tessa-line://bitly/?code=a%20b&state=S", "",
                               QString::fromUtf8("ünï ✓ \xF0\x9F\x94\x97")};
    SendResult result = sendFromAnotherProcess(name, messages);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    ASSERT_TRUE(tessa::test::waitUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(received, messages);

    // The owner keeps serving later starts.
    result = sendFromAnotherProcess(name, {"again"});
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    ASSERT_TRUE(tessa::test::waitUntil([&] { return received.size() == 4; }));
    EXPECT_EQ(received.last(), "again");
}

TEST_F(SingleInstanceTest, ChannelIsFreeAgainOnceTheOwnerIsGone) {
    {
        SingleInstance first(name);
        ASSERT_EQ(first.claim(), SingleInstance::Claim::Claimed);
    }
    SingleInstance next(name);
    EXPECT_EQ(next.claim(), SingleInstance::Claim::Claimed);
    EXPECT_FALSE(sendFromAnotherProcess(dir.filePath("nobody.sock"), {"x"}).ok);
}

TEST_F(SingleInstanceTest, SocketLeftByACrashedOwnerIsTakenOver) {
    ::close(rawSocket(name, false));
    ASSERT_TRUE(QFileInfo::exists(name));

    SingleInstance first(name);
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Claimed) << first.errorString().toStdString();
    QStringList received;
    QObject::connect(&first, &SingleInstance::messageReceived, [&](const QString &m) { received << m; });
    ASSERT_TRUE(sendFromAnotherProcess(name, {"hello"}).ok);
    ASSERT_TRUE(tessa::test::waitUntil([&] { return received == QStringList{"hello"}; }));
}

TEST_F(SingleInstanceTest, HungOwnerBlocksNeitherClaimNorSend) {
    const int fd = rawSocket(name, true);
    QElapsedTimer clock;
    clock.start();

    SingleInstance second(name);
    EXPECT_EQ(second.claim(500ms), SingleInstance::Claim::AlreadyRunning);
    EXPECT_FALSE(second.isOwner());
    const SendResult result = sendFromAnotherProcess(name, {"x"}, 300ms);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_LT(clock.elapsed(), 2000);
    ::close(fd);
}

QByteArray number(quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

TEST_F(SingleInstanceTest, MalformedOrStalledPeerIsDroppedWithoutMessages) {
    SingleInstance first(name);
    first.setPeerTimeout(200ms);
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Claimed);
    QStringList received;
    QObject::connect(&first, &SingleInstance::messageReceived, [&](const QString &m) { received << m; });

    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"too many messages", number(SingleInstance::maxMessages + 1)},
        {"message too long", number(1) + number(SingleInstance::maxMessageBytes + 1)},
        {"bytes after the last message", number(1) + number(1) + "ab"},
        {"stalls half-way", number(2) + number(1) + "a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = c.bytes;
        const QString path = name;
        const bool dropped = onThread([bytes, path] {
            QLocalSocket peer;
            peer.connectToServer(path);
            if (!peer.waitForConnected(1000)) return false;
            peer.write(bytes);
            peer.waitForBytesWritten(1000);
            // Dropped: the connection ends without a receipt.
            return peer.waitForDisconnected(3000) && peer.bytesAvailable() == 0;
        });
        EXPECT_TRUE(dropped);
    }
    EXPECT_TRUE(received.isEmpty());
    ASSERT_TRUE(sendFromAnotherProcess(name, {"fine"}).ok);
    ASSERT_TRUE(tessa::test::waitUntil([&] { return received == QStringList{"fine"}; }));
}

TEST_F(SingleInstanceTest, SenderRefusesWhatTheOwnerWouldDrop) {
    SingleInstance sender(name);
    EXPECT_FALSE(sender.send({QString(SingleInstance::maxMessageBytes + 1, QLatin1Char('a'))}));
    EXPECT_FALSE(sender.send(QStringList(SingleInstance::maxMessages + 1, "a")));
}

// What may lie where the channel's folder goes, and whether the channel may
// use it. A folder it may not use is never entered: whoever placed it could
// hold the lock or answer on the socket.
TEST(SingleInstanceFolder, OnlyAFolderTheUserAloneOwnsAndEntersIsUsed) {
    struct Case {
        const char *what;
        std::function<bool(const QString &folder, const QString &elsewhere)> place;  // false: cannot be set up here
        bool usable;
    };
    const std::vector<Case> cases{
        {"nothing", [](const QString &, const QString &) { return true; }, true},
        {"the user's folder open to all",
         [](const QString &folder, const QString &) {
             return QDir().mkdir(folder) && ::chmod(qPrintable(folder), 0777) == 0;
         },
         true},
        {"a link to a private folder",
         [](const QString &folder, const QString &elsewhere) { return QFile::link(elsewhere, folder); }, false},
        {"a file",
         [](const QString &folder, const QString &) {
             QFile file(folder);
             return file.open(QIODevice::WriteOnly);
         },
         false},
        {"another user's folder",
         [](const QString &folder, const QString &) {
             return QDir().mkdir(folder) && ::chmod(qPrintable(folder), 0700) == 0 &&
                    ::chown(qPrintable(folder), 65534, 65534) == 0;  // only root can give a folder away
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString folder = dir.filePath("channel");
        if (!c.place(folder, dir.path())) {
            EXPECT_STREQ(c.what, "another user's folder") << "could not set the case up";
            continue;
        }
        SingleInstance owner(folder + "/channel.sock");
        if (c.usable) {
            EXPECT_EQ(owner.claim(), SingleInstance::Claim::Claimed) << owner.errorString().toStdString();
            EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0) << "others may enter the folder";
            continue;
        }
        EXPECT_EQ(owner.claim(), SingleInstance::Claim::Failed);
        EXPECT_TRUE(owner.errorString().contains(folder)) << owner.errorString().toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + "/channel.sock.lock"));
        SingleInstance sender(folder + "/channel.sock");
        EXPECT_FALSE(sender.send({"secret"}, 200ms));
    }
}

// Without a runtime folder the channel is not in the shared temporary folder,
// where another user could place the lock or the socket under our name first.
TEST(SingleInstanceName, WithoutARuntimeFolderIsInAFolderOfTheUsersOwn) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString name = SingleInstance::defaultName();
    qputenv("XDG_RUNTIME_DIR", runtime);
    EXPECT_TRUE(name.contains(QString::number(::getuid())));
    const QString folder = QFileInfo(name).absolutePath();
    EXPECT_NE(QDir(folder), QDir(QDir::tempPath())) << name.toStdString();
    SingleInstance owner(name);
    ASSERT_EQ(owner.claim(), SingleInstance::Claim::Claimed) << owner.errorString().toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(qPrintable(folder), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// The cache folder the channel's folder is made in may not exist yet: what is
// made for it is closed to others whatever the umask, as the journals that
// may go there later are judged by the folders above them.
TEST(SingleInstanceName, CacheFoldersMadeForTheChannelAreTheUsersAlone) {
    const QTemporaryDir dir(testHome() + "/cache-XXXXXX");
    const QStringList made{dir.filePath("user"), dir.filePath("user/.cache"), dir.filePath("user/.cache/tessaline")};
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), cache = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(made.at(1)));
    const QString name = SingleInstance::defaultName();
    const mode_t umask = ::umask(002);
    SingleInstance owner(name);
    const SingleInstance::Claim claim = owner.claim();
    ::umask(umask);
    qputenv("XDG_RUNTIME_DIR", runtime);
    qputenv("XDG_CACHE_HOME", cache);
    ASSERT_EQ(claim, SingleInstance::Claim::Claimed) << owner.errorString().toStdString();
    ASSERT_EQ(QFileInfo(name).absolutePath(), made.last());
    for (const QString &folder : made) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0) << qPrintable(folder);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << qPrintable(folder);
    }
}

TEST(SingleInstanceName, IsPerUserInTheRuntimeFolder) {
    const QString name = SingleInstance::defaultName();
    EXPECT_TRUE(name.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/tessaline-")) << name.toStdString();
    EXPECT_TRUE(name.contains(QString::number(::getuid())));
}

}  // namespace

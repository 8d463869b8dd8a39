#include "platform/keychain/qt_keychain.h"

#include "support/sync_wait.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qt6keychain/keychain.h>

using tessa::platform::KeychainError;
using tessa::platform::QtKeychain;
using tessa::platform::keychainErrorFor;
using Kind = KeychainError::Kind;
using namespace std::chrono_literals;

namespace {

TEST(QtKeychain, MapsKeychainFailuresToKinds) {
    const struct {
        int code;
        const char *detail;
        Kind kind;
    } cases[] = {
        {QKeychain::AccessDenied, "Cannot create an item in a locked collection", Kind::Locked},
        {QKeychain::OtherError, "Cannot autolaunch D-Bus without X11 $DISPLAY", Kind::Unavailable},
        {QKeychain::OtherError, "Could not connect: No such file or directory", Kind::Unavailable},
        {QKeychain::OtherError, "The name org.freedesktop.secrets was not provided by any .service files",
         Kind::Unavailable},
        {QKeychain::NoBackendAvailable, "No keychain service available", Kind::Unavailable},
        {QKeychain::NotImplemented, "", Kind::Unavailable},
        {QKeychain::AccessDeniedByUser, "", Kind::AccessDenied},
        {QKeychain::AccessDenied, "Access to keychain denied", Kind::AccessDenied},
        {QKeychain::CouldNotDeleteEntry, "Could not delete", Kind::Other},
        {QKeychain::OtherError, "Unknown error", Kind::Other},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.detail);
        const KeychainError error = keychainErrorFor(c.code, QString::fromUtf8(c.detail));
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_NE(std::string(error.what()).find(c.detail), std::string::npos) << error.what();
    }
}

// Without a session bus every call fails at once with the Unavailable kind:
// no hang, no empty answer that looks like a missing item, no plain-file
// fallback.
TEST(QtKeychain, WithoutASessionBusEveryCallFailsAsUnavailable) {
    QTemporaryDir dir;
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.filePath("no-bus")).toUtf8());
    QtKeychain keychain;

    const auto expectUnavailable = [](auto task) {
        try {
            tessa::test::syncWait(std::move(task), 10s);
            ADD_FAILURE() << "no error";
        } catch (const KeychainError &error) {
            EXPECT_EQ(error.kind(), Kind::Unavailable) << error.what();
        }
    };
    expectUnavailable(keychain.set("service", "key", "value"));
    expectUnavailable(keychain.get("service", "key"));
    expectUnavailable(keychain.remove("service", "key"));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

}  // namespace

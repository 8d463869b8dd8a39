#include "platform/keychain/qt_keychain.h"

#include "support/sync_wait.h"

#include <QProcess>
#include <gtest/gtest.h>

using tessa::platform::QtKeychain;
using tessa::test::syncWait;

namespace {

// What the desktop's keyring itself holds for an item qtkeychain wrote.
QString lookUpDirectly(const QString &keychainService, const QString &key) {
    QProcess tool;
    tool.start("secret-tool", {"lookup", "server", keychainService, "user", key});
    if (!tool.waitForFinished(10000)) return QStringLiteral("<secret-tool did not finish>");
    return QString::fromUtf8(tool.readAllStandardOutput());
}

TEST(QtKeychainDesktop, StoresOverwritesAndRemovesItemsInTheRealKeyring) {
    QtKeychain keychain;
    EXPECT_EQ(keychain.keychainService("bitly"), "tessaline.bitly");

    EXPECT_EQ(syncWait(keychain.get("bitly", "alice")), std::nullopt);
    ASSERT_NO_THROW(syncWait(keychain.remove("bitly", "alice")));  // missing: not an error

    syncWait(keychain.set("bitly", "alice", QString::fromUtf8("t0ken ✓")));
    EXPECT_EQ(syncWait(keychain.get("bitly", "alice")), QString::fromUtf8("t0ken ✓"));
    EXPECT_EQ(lookUpDirectly("tessaline.bitly", "alice"), QString::fromUtf8("t0ken ✓"));

    // Services and keys keep items apart.
    syncWait(keychain.set("rebrandly", "alice", "other"));
    syncWait(keychain.set("bitly", "bob", "bobs"));
    syncWait(keychain.set("bitly", "alice", "second"));
    EXPECT_EQ(syncWait(keychain.get("bitly", "alice")), "second");
    EXPECT_EQ(syncWait(keychain.get("rebrandly", "alice")), "other");
    EXPECT_EQ(syncWait(keychain.get("bitly", "bob")), "bobs");

    syncWait(keychain.remove("bitly", "alice"));
    EXPECT_EQ(syncWait(keychain.get("bitly", "alice")), std::nullopt);
    EXPECT_EQ(lookUpDirectly("tessaline.bitly", "alice"), "");
    EXPECT_EQ(syncWait(keychain.get("rebrandly", "alice")), "other");
    ASSERT_NO_THROW(syncWait(keychain.remove("bitly", "alice")));

    // An empty value is a value, not a missing item.
    syncWait(keychain.set("bitly", "empty", ""));
    EXPECT_EQ(syncWait(keychain.get("bitly", "empty")), QString());
}

}  // namespace

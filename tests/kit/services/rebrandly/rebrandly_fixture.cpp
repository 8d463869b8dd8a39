#include "rebrandly_fixture.h"

#include "support/sync_wait.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tessa::test {

QString RecordingLog::allText() const {
    QString text;
    for (const auto &event : events) {
        text += event.category + ' ' + event.message + ' ';
        if (event.data) text += QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(*event.data)).toJson());
    }
    return text;
}

QCoro::Task<std::optional<QString>> RecordingKeychain::get(QString service, QString key) {
    co_return co_await items.get(service, key);
}

QCoro::Task<> RecordingKeychain::set(QString service, QString key, QString value) {
    const int index = int(writtenKeys.size());
    writtenKeys.append(key);
    if (index == failingWrite)
        throw platform::KeychainError(platform::KeychainError::Kind::Locked, "The keyring is locked");
    co_await items.set(service, key, value);
}

QCoro::Task<> RecordingKeychain::remove(QString service, QString key) { co_await items.remove(service, key); }

void RebrandlyTest::SetUp() {
    setSharedDefaults(&defaults);
    o11y::resetForTesting();
    o11y::registerAdapter(log);
    fake.install();
    fake.setAccount("acc-1", "alice");
    fake.addDomain("d1", "rebrand.ly");
    fake.addDomain("d2", "links.example");
    fake.addDomain("d3", "old.example", false);
}

void RebrandlyTest::TearDown() {
    o11y::resetForTesting();
    setSharedDefaults(nullptr);
}

std::unique_ptr<RebrandlyService> RebrandlyTest::makeService() {
    return std::make_unique<RebrandlyService>(configuration, false, context());
}

void RebrandlyTest::storeTokens(qint64 secondsLeft, const QString &access, const QString &refresh) {
    fake.addAccessToken(access);
    fake.addRefreshToken(refresh);
    syncWait(keychain.items.set("rebrandly", "alice-accessToken", access));
    syncWait(keychain.items.set("rebrandly", "alice-refreshToken", refresh));
    UserDefaultStorage<QDateTime>("rebrandly-alice-tokenExpiryDate").setValue(now.addSecs(secondsLeft));
}

}  // namespace tessa::test

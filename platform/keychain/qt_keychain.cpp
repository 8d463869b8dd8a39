#include "platform/keychain/qt_keychain.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace tessa::platform {
namespace {

// Runs a job to its end. The job deletes itself once finished, so it outlives
// an abandoned caller safely; until then it is valid here.
QCoro::Task<> finish(QKeychain::Job *job) {
    job->setInsecureFallback(false);
    // Should a job finish within start(), awaiting the signal afterwards
    // would wait for ever.
    auto finished = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [finished] { *finished = true; });
    job->start();
    if (!*finished) co_await qCoro(job, &QKeychain::Job::finished);
}

}  // namespace

QtKeychain::QtKeychain(QString servicePrefix) : prefix_(std::move(servicePrefix)) {}

KeychainError keychainErrorFor(int code, const QString &detail) {
    using Kind = KeychainError::Kind;
    const auto error = [&](Kind kind, const QString &what) {
        return KeychainError(kind, detail.isEmpty() ? what : QStringLiteral("%1 (%2)").arg(what, detail));
    };
    const auto locked = [&] {
        return error(Kind::Locked, QStringLiteral("The keyring is locked. Unlock it and try again."));
    };
    const auto unavailable = [&] {
        return error(Kind::Unavailable,
                     QStringLiteral("No keyring is available: this needs a desktop session bus with a Secret "
                                    "Service (such as gnome-keyring) or KWallet."));
    };
    const QString lower = detail.toLower();
    switch (code) {
    case QKeychain::AccessDeniedByUser:
        return error(Kind::AccessDenied, QStringLiteral("Access to the keyring was denied."));
    case QKeychain::AccessDenied:
        if (lower.contains(QLatin1String("locked"))) return locked();
        return error(Kind::AccessDenied, QStringLiteral("Access to the keyring was denied."));
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: return unavailable();
    default: break;
    }
    // The Secret Service backend reports a missing bus or service only as
    // "other"; its text tells which.
    if (lower.contains(QLatin1String("locked"))) return locked();
    for (const char *sign : {"d-bus", "dbus", "autolaunch", "org.freedesktop.secrets", "could not connect",
                             "no keychain service", "no keyring daemon", "service files"}) {
        if (lower.contains(QLatin1String(sign))) return unavailable();
    }
    return error(Kind::Other, QStringLiteral("The keyring failed."));
}

QCoro::Task<std::optional<QString>> QtKeychain::get(QString service, QString key) {
    auto *job = new QKeychain::ReadPasswordJob(keychainService(service));
    job->setKey(key);
    co_await finish(job);
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) throw keychainErrorFor(job->error(), job->errorString());
    co_return job->textData();
}

QCoro::Task<> QtKeychain::set(QString service, QString key, QString value) {
    auto *job = new QKeychain::WritePasswordJob(keychainService(service));
    job->setKey(key);
    job->setTextData(value);
    co_await finish(job);
    if (job->error() != QKeychain::NoError) throw keychainErrorFor(job->error(), job->errorString());
}

QCoro::Task<> QtKeychain::remove(QString service, QString key) {
    auto *job = new QKeychain::DeletePasswordJob(keychainService(service));
    job->setKey(key);
    co_await finish(job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw keychainErrorFor(job->error(), job->errorString());
}

}  // namespace tessa::platform

#include "TessalineKit/container/preview_container.h"

#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/container/repository_stubs.h"
#include "TessalineKit/model/link_validator.h"
#include "TessalineKit/model/pasteboard_provider.h"
#include "platform/clipboard/qt_clipboard.h"

#include <QByteArray>
#include <QUuid>

namespace tessa {

StubEnvironment::StubEnvironment(StubOptions options)
    : clock_(options.clock ? options.clock : &Clock::system()),
      startDate_(options.startDate ? *options.startDate : QDateTime::currentDateTimeUtc()),
      startTick_(clock_->now()),
      engine_(options.seed) {}

QDateTime StubEnvironment::now() const { return startDate_.addMSecs((clock_->now() - startTick_).count()); }

QString StubEnvironment::freshId() {
    QByteArray bytes(16, Qt::Uninitialized);
    for (int i = 0; i < 16; i += 8) {
        const quint64 word = engine_();
        for (int b = 0; b < 8; ++b) bytes[i + b] = char((word >> (8 * b)) & 0xff);
    }
    // Version 4 (random), RFC 4122 variant.
    bytes[6] = char((bytes[6] & 0x0f) | 0x40);
    bytes[8] = char((bytes[8] & 0x3f) | 0x80);
    return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces).toUpper();
}

qint64 StubEnvironment::uniform(qint64 lowest, qint64 highest) {
    if (highest <= lowest) return lowest;
    const quint64 span = quint64(highest - lowest) + 1;
    // Rejection keeps the draw unbiased; the engine's output, unlike the
    // standard distributions, is the same on every standard library.
    const quint64 limit = std::mt19937_64::max() - std::mt19937_64::max() % span;
    quint64 draw;
    do {
        draw = engine_();
    } while (draw >= limit);
    return lowest + qint64(draw % span);
}

// ---- DependencyContainer::stub()

std::unique_ptr<DependencyContainer> DependencyContainer::stub(platform::Clipboard *clipboard, StubOptions options) {
    // One environment for all doubles of this container, so their fresh ids
    // never repeat within it.
    const StubEnvironmentPtr environment = makeStubEnvironment(std::move(options));

    auto authRepository = std::make_shared<AuthRepositoryStub>(std::nullopt, environment);
    auto servicesRepository = std::make_shared<ServicesRepositoryStub>(environment);
    auto domainRepository = std::make_shared<DomainRepositoryStub>(environment);
    auto linkRepository = std::make_shared<LinkRepositoryStub>(environment);
    // A domain double of its own: changes to the container's do not reach
    // the validator.
    auto linkValidator = std::make_shared<LinkValidator>(std::make_shared<DomainRepositoryStub>(environment));
    std::unique_ptr<platform::QtClipboard> desktop;
    if (!clipboard) {
        desktop = std::make_unique<platform::QtClipboard>();
        clipboard = desktop.get();
    }
    // Its retries wait on the doubles' clock too.
    auto pasteboard = std::make_shared<PasteboardProvider>(linkValidator, clipboard, environment->clock());
    // The desktop clipboard lives as long as the pasteboard that reads it.
    if (desktop) desktop.release()->setParent(pasteboard.get());
    return std::make_unique<DependencyContainer>(
        std::move(authRepository), std::move(servicesRepository), std::move(domainRepository),
        std::move(linkRepository), std::move(pasteboard), std::move(linkValidator),
        std::make_shared<IntegrationRepositoryStub>(), std::make_shared<AffiliateRepositoryStub>(),
        std::make_shared<MigrationRepositoryStub>(), std::make_shared<SignalSubject>());
}

}  // namespace tessa

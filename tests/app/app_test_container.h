#pragma once

#include "TessalineKit/account/legacy_migration_repository.h"
#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/container/repository_stubs.h"
#include "TessalineKit/model/link_validator.h"
#include "TessalineKit/model/pasteboard_provider.h"
#include "kit/support/fixed_domain_repository.h"
#include "kit/support/fixed_link_repository.h"
#include "platform/clipboard/memory_clipboard.h"
#include "platform/clock/clock.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QCoro/QCoroSignal>

#include <functional>
#include <memory>

namespace tessa::test {

// A link repository whose creation answers as the test says and that
// remembers what it was asked.
class ScriptedLinkRepository : public FixedLinkRepository {
public:
    // Returns the link to create or throws; GenericError until set.
    std::function<ShortLink(const CreateLinkRequest &)> respond;
    QList<CreateLinkRequest> requests;
    int reloads = 0;
    bool reloadFails = false;
    // With a clock, each creation answers `latency` later on it: a slow service.
    Clock *clock = nullptr;
    Clock::Duration latency{0};

    // As a service's history: a created link goes first, a deleted one
    // leaves, and a search answers the links whose short address holds the
    // text (tags are not searched).
    bool keepsHistory = false;

    QCoro::Task<ShortLink> createLink(CreateLinkRequest request) override {
        requests.append(request);
        if (clock) co_await clock->sleep(latency);
        if (!respond) throw GenericError();
        ShortLink link = respond(request);
        if (keepsHistory) {
            QList<ShortLinkList::Section> sections = list().sections();
            if (sections.isEmpty())
                sections.append(ShortLinkList::Section(QStringLiteral("today"), link.date(), {link}));
            else
                sections.first().setLinks(QList<ShortLink>{link} + sections.first().links());
            setList(ShortLinkList(sections));
        }
        co_return link;
    }
    QCoro::Task<QList<ShortLink>> searchLink(QString query, QList<Tag>) override {
        QList<ShortLink> found;
        // Held here: the loop would otherwise walk a list already destroyed.
        const ShortLinkList current = list();
        if (keepsHistory)
            for (const ShortLinkList::Section &section : current.sections())
                for (const ShortLink &link : section.links())
                    if (link.shortURL().toString().contains(query)) found.append(link);
        co_return found;
    }
    // Every link asked to be deleted, in order.
    QList<ShortLink> deleted;
    // While set, deletions finish only when `finishDeletions` sends.
    bool holdDeletions = false;
    SignalSubject finishDeletions;

    QCoro::Task<> deleteLink(ShortLink link) override {
        deleted.append(link);
        if (holdDeletions) co_await qCoro(&finishDeletions, &SignalSubject::sent);
        if (!keepsHistory) co_return;
        QList<ShortLinkList::Section> sections = list().sections();
        for (ShortLinkList::Section &section : sections) {
            QList<ShortLink> links = section.links();
            links.removeAll(link);
            section.setLinks(links);
        }
        setList(ShortLinkList(sections));
    }
    QCoro::Task<> reloadHistory() override {
        ++reloads;
        if (reloadFails) throw GenericError();
        co_return;
    }
};

// Counts the runs of the previous generation's data migration.
class CountingMigrationRepository : public LegacyMigrationRepository {
public:
    void runMigration() override { ++runs; }
    int runs = 0;
};

inline Domain testDomain(const QString &name = QStringLiteral("short.test")) {
    return Domain(QStringLiteral("domain-") + name, name, DomainFeatures(0), QStringLiteral("tessaline"), std::nullopt,
                  std::nullopt);
}

inline ShortLink createdLink(const QString &shortURL, const CreateLinkRequest &request) {
    return ShortLink(QStringLiteral("id-") + shortURL, QUrl(shortURL), QUrl(request.destinationURL()), request.domain(),
                     QStringLiteral("abc"), QDateTime::currentDateTimeUtc(), {}, std::nullopt, std::nullopt);
}

// A container over doubles: the clipboard is in memory, the domains fixed
// ("short.test" unless told), link creation scripted, no integrations and
// no affiliate accounts. Members the shell does not use are empty.
struct TestContainer {
    // `clock` paces the clipboard's reads again after an owner's silence.
    explicit TestContainer(QList<Domain> domainList = {testDomain()}, Clock &clock = Clock::system())
        : domains(std::make_shared<FixedDomainRepository>(std::move(domainList))),
          links(std::make_shared<ScriptedLinkRepository>()),
          validator(std::make_shared<LinkValidator>(domains)),
          pasteboard(std::make_shared<PasteboardProvider>(validator, &clipboard, clock)),
          refresh(std::make_shared<SignalSubject>()),
          migration(std::make_shared<CountingMigrationRepository>()),
          container(nullptr, nullptr, domains, links, pasteboard, validator,
                    std::make_shared<IntegrationRepositoryStub>(), std::make_shared<AffiliateRepositoryStub>(),
                    migration, refresh),
          refreshes(refresh.get(), &SignalSubject::sent) {}

    platform::MemoryClipboard clipboard;
    std::shared_ptr<FixedDomainRepository> domains;
    std::shared_ptr<ScriptedLinkRepository> links;
    std::shared_ptr<LinkValidator> validator;
    std::shared_ptr<PasteboardProvider> pasteboard;
    std::shared_ptr<SignalSubject> refresh;
    std::shared_ptr<CountingMigrationRepository> migration;
    DependencyContainer container;
    QSignalSpy refreshes;
};

}  // namespace tessa::test

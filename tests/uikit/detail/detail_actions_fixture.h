#pragma once

#include "uikit/links/links_fixture.h"

#include "TessalineKit/async/signal_subject.h"

#include <QCoro/QCoroSignal>

#include <exception>
#include <functional>

namespace tessa::test {

// Domains by what their links allow.
inline const Domain &deletingDomain() {
    static const Domain d =
        linkDomain("del.example",
                   DomainFeatures::fromList(
                       {DomainFeatures::tags, DomainFeatures::updateDestination, DomainFeatures::linkDeletion}),
                   "tessaline");
    return d;
}
inline const Domain &destinationOnlyDomain() {
    static const Domain d = linkDomain("dest.example", DomainFeatures::updateDestination, "rebrandly-1");
    return d;
}

inline ShortLink linkOn(const Domain &domain, const QString &destination = QStringLiteral("https://example.com/page"),
                        QStringList tags = {}, const QString &slug = QStringLiteral("abc")) {
    QList<Tag> tagList;
    for (const QString &name : tags) tagList.append(Tag(std::nullopt, name));
    return ShortLink(QStringLiteral("id-") + slug, QUrl(QStringLiteral("https://") + domain.name() + "/" + slug),
                     QUrl(destination), domain, slug, QDateTime(QDate(2026, 5, 12), QTime(10, 0), Qt::UTC), tagList,
                     std::nullopt, std::nullopt);
}

// Records updates and deletions; answers through `respondToUpdate` and
// `deletionError` (none: success), after release() when `gated` is set.
class DetailLinkRepository : public FixedLinkRepository {
public:
    struct Update {
        ShortLink link;
        QString destinationURL;
        QStringList tags;
    };
    QList<Update> updates;
    QList<ShortLink> deletions;
    bool gated = false;
    std::function<ShortLink(const Update &)> respondToUpdate = [](const Update &u) {
        QList<Tag> tags;
        for (const QString &name : u.tags) tags.append(Tag(std::nullopt, name));
        return ShortLink(u.link.id(), u.link.shortURL(), QUrl(u.destinationURL), u.link.domain(), u.link.slug(),
                         u.link.date(), tags, u.link.clickCount(), u.link.title());
    };
    std::exception_ptr deletionError;

    QCoro::Task<ShortLink> updateLink(ShortLink link, QString destinationURL, QStringList tags) override {
        updates.append({link, destinationURL, tags});
        const Update update = updates.last();
        if (gated) co_await qCoro(&gate_, &SignalSubject::sent);
        co_return respondToUpdate(update);
    }
    QCoro::Task<> deleteLink(ShortLink link) override {
        deletions.append(link);
        if (gated) co_await qCoro(&gate_, &SignalSubject::sent);
        if (deletionError) std::rethrow_exception(deletionError);
    }
    void release() { gate_.send(); }

private:
    SignalSubject gate_;
};

struct DetailActionsFixture : ScreenFixture<DetailLinkRepository> {
    DetailActionsFixture()
        : ScreenFixture({deletingDomain(), tagsDomain(), destinationOnlyDomain(), plainDomain()}, nullptr) {}
};

}  // namespace tessa::test

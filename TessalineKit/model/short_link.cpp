#include "TessalineKit/model/short_link.h"

#include "TessalineKit/model/canonical_text.h"
#include "TessalineKit/model/link_service_hosts.h"
#include "TessalineKit/model/url_helpers.h"

#include <QSet>
#include <QUuid>

namespace tessa {

using text::canonicallyEqual;
using text::HashBuilder;

namespace {
QString addressText(const QUrl &url) { return QString::fromUtf8(url.toEncoded()); }

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// The domain of the link made last on this thread is handed on to the next
// link with an equal domain, so that a decoded history holds it once.
std::shared_ptr<const Domain> sharedDomain(Domain domain) {
    thread_local std::shared_ptr<const Domain> last;
    if (!last || !(*last == domain)) last = std::make_shared<const Domain>(std::move(domain));
    return last;
}

// Reads an address and keeps its exact text.
QString requiredAddressText(const json::Reader &r, const QString &key) {
    r.required<QUrl>(key);  // fails on text that is not an address
    return r.object().value(key).toString();
}
}  // namespace

// Tag

Tag::Tag(std::optional<QString> id, QString name) : id_(std::move(id)), name_(std::move(name)) {}

bool operator==(const Tag &a, const Tag &b) {
    return canonicallyEqual(a.id_, b.id_) && canonicallyEqual(a.name_, b.name_);
}

size_t qHash(const Tag &v, size_t seed) { return HashBuilder(seed).text(v.id_).text(v.name_).value(); }

QJsonValue Tag::toJson() const {
    return json::Writer().setIfPresent(QStringLiteral("id"), id_).set(QStringLiteral("name"), name_);
}

Tag Tag::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return Tag(r.optional<QString>(QStringLiteral("id")), r.required<QString>(QStringLiteral("name")));
}

QList<Tag> tagsAfterEdit(const QList<Tag> &current, const QList<Tag> &was, const QList<Tag> &now) {
    QSet<QString> before, kept, in;
    for (const Tag &tag : was) before.insert(tag.name());
    for (const Tag &tag : now) kept.insert(tag.name());
    QList<Tag> tags;
    for (const Tag &tag : current)
        if ((!before.contains(tag.name()) || kept.contains(tag.name())) && !in.contains(tag.name())) {
            in.insert(tag.name());
            tags.append(tag);
        }
    for (const Tag &tag : now)
        if (!in.contains(tag.name())) {
            in.insert(tag.name());
            tags.append(tag);
        }
    return tags;
}

// ShortLink

ShortLink::ShortLink(QString id, const QUrl &shortURL, const QUrl &destinationURL, Domain domain, QString slug,
                     QDateTime date, QList<Tag> tags, std::optional<qint64> clickCount, std::optional<QString> title)
    : ShortLink(AddressText{}, std::move(id), addressText(shortURL), addressText(destinationURL), std::move(domain),
                std::move(slug), std::move(date), std::move(tags), clickCount, std::move(title)) {}

ShortLink::ShortLink(AddressText, QString id, QString shortURL, QString destinationURL, Domain domain, QString slug,
                     QDateTime date, QList<Tag> tags, std::optional<qint64> clickCount, std::optional<QString> title)
    : d_(new Data(std::move(id), std::move(shortURL), std::move(destinationURL), std::move(domain), std::move(slug),
                  std::move(date), std::move(tags), clickCount, std::move(title))) {}

ShortLink::Data::Data(QString id, QString shortURLText, QString destinationURLText, Domain domain, QString slug,
                      QDateTime date, QList<Tag> tags, std::optional<qint64> clickCount, std::optional<QString> title)
    : id(std::move(id)),
      shortURLText(std::move(shortURLText)),
      destinationURLText(std::move(destinationURLText)),
      domain(sharedDomain(std::move(domain))),
      slug(std::move(slug)),
      date(std::move(date)),
      tags(std::move(tags)),
      clickCount(clickCount),
      title(std::move(title)) {}

ShortLink ShortLink::stub() {
    const QString host = QString::fromLatin1(linkServiceShortLinkHost);
    const Domain domain(QStringLiteral("tsslne"), host, DomainFeatures(0), QStringLiteral("tessaline"), std::nullopt,
                        std::nullopt);
    return ShortLink(newUuid(), QUrl(QStringLiteral("https://%1/abc").arg(host)),
                     QUrl(QStringLiteral("https://www.example.com")), domain, QStringLiteral("abc"),
                     QDateTime::currentDateTimeUtc(),
                     {Tag(newUuid(), QStringLiteral("Tag")), Tag(newUuid(), QStringLiteral("Tag"))}, 123,
                     QStringLiteral("Example Link"));
}

void ShortLink::setShortURL(const QUrl &url) {
    d_->shortURLText = addressText(url);
    d_->searchText.reset();
}

void ShortLink::setDestinationURL(const QUrl &url) {
    d_->destinationURLText = addressText(url);
    d_->searchText.reset();
}

const QString &ShortLink::searchText() const {
    if (!d_->searchText) {
        const QUrl destination = destinationURL();
        const QUrl shortAddress = shortURL();
        const QString forms[] = {formatDestinationURL(destination), formatDestinationURL(shortAddress),
                                 destination.host(QUrl::EncodeUnicode), shortAddress.host(QUrl::EncodeUnicode)};
        // A form inside an exact text finds nothing that text does not: most
        // links are plain ASCII and keep no form at all.
        QString kept;
        for (const QString &form : forms) {
            if (d_->destinationURLText.contains(form) || d_->shortURLText.contains(form)) continue;
            if (!kept.isEmpty()) kept += QLatin1Char('\n');
            kept += form;
        }
        kept.squeeze();
        d_->searchText = std::move(kept);
    }
    return *d_->searchText;
}

bool operator==(const ShortLink &a, const ShortLink &b) {
    if (a.d_ == b.d_) return true;
    const ShortLink::Data &x = *a.d_;
    const ShortLink::Data &y = *b.d_;
    return canonicallyEqual(x.id, y.id) && x.shortURLText == y.shortURLText &&
           x.destinationURLText == y.destinationURLText && (x.domain == y.domain || *x.domain == *y.domain) &&
           canonicallyEqual(x.slug, y.slug) && x.date == y.date && x.tags == y.tags && x.clickCount == y.clickCount &&
           canonicallyEqual(x.title, y.title);
}

size_t qHash(const ShortLink &v, size_t seed) {
    const ShortLink::Data &d = *v.d_;
    HashBuilder h(seed);
    h.text(d.id).text(d.domain->id()).text(d.slug).add(d.destinationURLText);
    h.raw(size_t(d.tags.size()));
    for (const Tag &t : d.tags) h.add(t);
    h.add(d.clickCount).text(d.title);
    return h.value();
}

QJsonValue ShortLink::toJson() const {
    json::Writer w;
    w.set(QStringLiteral("id"), d_->id)
        .set(QStringLiteral("shortURL"), d_->shortURLText)
        .set(QStringLiteral("destinationURL"), d_->destinationURLText)
        .set(QStringLiteral("domain"), *d_->domain)
        .set(QStringLiteral("slug"), d_->slug)
        .set(QStringLiteral("date"), d_->date)
        .set(QStringLiteral("tags"), d_->tags)
        .setIfPresent(QStringLiteral("clickCount"), d_->clickCount)
        .setIfPresent(QStringLiteral("title"), d_->title);
    return w;
}

ShortLink ShortLink::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    QString id = r.required<QString>(QStringLiteral("id"));
    QString shortURL = requiredAddressText(r, QStringLiteral("shortURL"));
    QString destinationURL = requiredAddressText(r, QStringLiteral("destinationURL"));
    Domain domain = r.required<Domain>(QStringLiteral("domain"));
    QString slug = r.required<QString>(QStringLiteral("slug"));
    QDateTime date = r.required<QDateTime>(QStringLiteral("date"));
    QList<Tag> tags = r.required<QList<Tag>>(QStringLiteral("tags"));
    const auto clickCount = r.optional<qint64>(QStringLiteral("clickCount"));
    auto title = r.optional<QString>(QStringLiteral("title"));
    return ShortLink(AddressText{}, std::move(id), std::move(shortURL), std::move(destinationURL), std::move(domain),
                     std::move(slug), std::move(date), std::move(tags), clickCount, std::move(title));
}

// ShortLinkList

ShortLinkList::Section::Section(QString id, QDateTime date, QList<ShortLink> links)
    : id_(std::move(id)), date_(std::move(date)), links_(std::move(links)) {}

bool operator==(const ShortLinkList::Section &a, const ShortLinkList::Section &b) {
    return canonicallyEqual(a.id_, b.id_) && a.date_ == b.date_ && a.links_ == b.links_;
}

QJsonValue ShortLinkList::Section::toJson() const {
    return json::Writer()
        .set(QStringLiteral("id"), id_)
        .set(QStringLiteral("date"), date_)
        .set(QStringLiteral("links"), links_);
}

ShortLinkList::Section ShortLinkList::Section::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    QString id = r.required<QString>(QStringLiteral("id"));
    QDateTime date = r.required<QDateTime>(QStringLiteral("date"));
    return Section(std::move(id), std::move(date), r.required<QList<ShortLink>>(QStringLiteral("links")));
}

ShortLinkList::ShortLinkList(QList<Section> sections) : sections_(std::move(sections)) {}

bool ShortLinkList::isEmpty() const {
    for (const Section &s : sections_)
        if (!s.links().isEmpty()) return false;
    return true;
}

qsizetype ShortLinkList::linkCount() const {
    qsizetype count = 0;
    for (const Section &s : sections_) count += s.links().size();
    return count;
}

QJsonValue ShortLinkList::toJson() const { return json::Writer().set(QStringLiteral("sections"), sections_); }

ShortLinkList ShortLinkList::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return ShortLinkList(r.required<QList<Section>>(QStringLiteral("sections")));
}

}  // namespace tessa

#include "TessalineKit/model/short_link.h"

#include "TessalineKit/model/canonical_text.h"
#include "TessalineKit/model/link_service_hosts.h"

#include <QUuid>

namespace tessa {

using text::canonicallyEqual;
using text::HashBuilder;

namespace {
QString addressText(const QUrl &url) { return QString::fromUtf8(url.toEncoded()); }

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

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

// ShortLink

ShortLink::ShortLink(QString id, const QUrl &shortURL, const QUrl &destinationURL, Domain domain, QString slug,
                     QDateTime date, QList<Tag> tags, std::optional<qint64> clickCount,
                     std::optional<QString> title)
    : ShortLink(AddressText{}, std::move(id), addressText(shortURL), addressText(destinationURL),
                std::move(domain), std::move(slug), std::move(date), std::move(tags), clickCount,
                std::move(title)) {}

ShortLink::ShortLink(AddressText, QString id, QString shortURL, QString destinationURL, Domain domain,
                     QString slug, QDateTime date, QList<Tag> tags, std::optional<qint64> clickCount,
                     std::optional<QString> title)
    : id_(std::move(id)),
      shortURLText_(std::move(shortURL)),
      shortURL_(QUrl(shortURLText_, QUrl::StrictMode)),
      destinationURLText_(std::move(destinationURL)),
      destinationURL_(QUrl(destinationURLText_, QUrl::StrictMode)),
      domain_(std::move(domain)),
      slug_(std::move(slug)),
      date_(std::move(date)),
      tags_(std::move(tags)),
      clickCount_(clickCount),
      title_(std::move(title)) {}

ShortLink ShortLink::stub() {
    const QString host = QString::fromLatin1(linkServiceShortLinkHost);
    const Domain domain(QStringLiteral("tsslne"), host, DomainFeatures(0), QStringLiteral("tessaline"),
                        std::nullopt, std::nullopt);
    return ShortLink(newUuid(), QUrl(QStringLiteral("https://%1/abc").arg(host)),
                     QUrl(QStringLiteral("https://www.example.com")), domain, QStringLiteral("abc"),
                     QDateTime::currentDateTimeUtc(),
                     {Tag(newUuid(), QStringLiteral("Tag")), Tag(newUuid(), QStringLiteral("Tag"))}, 123,
                     QStringLiteral("Example Link"));
}

void ShortLink::setShortURL(const QUrl &url) {
    shortURLText_ = addressText(url);
    shortURL_ = url;
}

void ShortLink::setDestinationURL(const QUrl &url) {
    destinationURLText_ = addressText(url);
    destinationURL_ = url;
}

bool operator==(const ShortLink &a, const ShortLink &b) {
    return canonicallyEqual(a.id_, b.id_) && a.shortURLText_ == b.shortURLText_ &&
           a.destinationURLText_ == b.destinationURLText_ && a.domain_ == b.domain_ &&
           canonicallyEqual(a.slug_, b.slug_) && a.date_ == b.date_ && a.tags_ == b.tags_ &&
           a.clickCount_ == b.clickCount_ && canonicallyEqual(a.title_, b.title_);
}

size_t qHash(const ShortLink &v, size_t seed) {
    HashBuilder h(seed);
    h.text(v.id_).text(v.domain_.id()).text(v.slug_).add(v.destinationURLText_);
    h.raw(size_t(v.tags_.size()));
    for (const Tag &t : v.tags_) h.add(t);
    h.add(v.clickCount_).text(v.title_);
    return h.value();
}

QJsonValue ShortLink::toJson() const {
    json::Writer w;
    w.set(QStringLiteral("id"), id_)
        .set(QStringLiteral("shortURL"), shortURLText_)
        .set(QStringLiteral("destinationURL"), destinationURLText_)
        .set(QStringLiteral("domain"), domain_)
        .set(QStringLiteral("slug"), slug_)
        .set(QStringLiteral("date"), date_)
        .set(QStringLiteral("tags"), tags_)
        .setIfPresent(QStringLiteral("clickCount"), clickCount_)
        .setIfPresent(QStringLiteral("title"), title_);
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
    return ShortLink(AddressText{}, std::move(id), std::move(shortURL), std::move(destinationURL),
                     std::move(domain), std::move(slug), std::move(date), std::move(tags), clickCount,
                     std::move(title));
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

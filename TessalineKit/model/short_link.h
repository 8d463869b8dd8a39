#pragma once

#include "TessalineKit/json/json.h"
#include "TessalineKit/model/domain.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace tessa {

// A label attached to a link. Identified by `id`, so every tag without an id
// shares the same (absent) identity.
class Tag {
public:
    Tag(std::optional<QString> id, QString name);

    const std::optional<QString> &id() const { return id_; }
    const QString &name() const { return name_; }

    friend bool operator==(const Tag &a, const Tag &b);
    friend size_t qHash(const Tag &v, size_t seed);

    QJsonValue toJson() const;
    static Tag fromJson(const QJsonValue &value);

private:
    std::optional<QString> id_;
    QString name_;
};

// The tags of a link as they stand (`current`) after an edit that changed
// them from `was` to `now`, by name: those the edit took out go, those it
// added come after the rest, and those added elsewhere meanwhile stay.
QList<Tag> tagsAfterEdit(const QList<Tag> &current, const QList<Tag> &was, const QList<Tag> &now);

// One shortened link. Addresses keep the exact text they were given or read
// with: equality and the stored form use that text, QUrl's rewriting of it
// (lower-cased hosts, re-encoded escapes) never reaches the caches.
class ShortLink {
public:
    ShortLink(QString id, const QUrl &shortURL, const QUrl &destinationURL, Domain domain, QString slug, QDateTime date,
              QList<Tag> tags, std::optional<qint64> clickCount, std::optional<QString> title);

    // A fresh sample link for previews on every call.
    static ShortLink stub();

    // Copies share the fields until one of them is changed, so that lists of
    // links copy cheaply. No move operations: a moved-from link stays whole.
    ShortLink(const ShortLink &) = default;
    ShortLink &operator=(const ShortLink &) = default;
    ~ShortLink() = default;

    const QString &id() const { return d_->id; }
    // Parsed from the texts on each call: a history holds many links and
    // reads these for few of them.
    QUrl shortURL() const { return QUrl(d_->shortURLText, QUrl::StrictMode); }
    QUrl destinationURL() const { return QUrl(d_->destinationURLText, QUrl::StrictMode); }
    // The exact address texts.
    const QString &shortURLText() const { return d_->shortURLText; }
    const QString &destinationURLText() const { return d_->destinationURLText; }
    const Domain &domain() const { return *d_->domain; }
    const QString &slug() const { return d_->slug; }
    const QDateTime &date() const { return d_->date; }
    const QList<Tag> &tags() const { return d_->tags; }
    const std::optional<qint64> &clickCount() const { return d_->clickCount; }
    const std::optional<QString> &title() const { return d_->title; }
    // What a search reads beyond the exact texts: of the destination and
    // the short address as the lists show them, then each host in its ASCII
    // form, those that neither exact text holds, one a line (no shown form
    // holds a line break); empty for most links. Made on the first call and
    // kept with the fields until an address changes, so that a search that
    // misses every stored text parses no address.
    const QString &searchText() const;

    void setShortURL(const QUrl &url);
    void setDestinationURL(const QUrl &url);
    void setSlug(const QString &slug) { d_->slug = slug; }
    void setTags(const QList<Tag> &tags) { d_->tags = tags; }
    void setClickCount(std::optional<qint64> clickCount) { d_->clickCount = clickCount; }
    void setTitle(const std::optional<QString> &title) { d_->title = title; }

    // This is a copy of `other` (or the other way round) neither of which
    // was changed since: the same link without comparing a field.
    bool sharesFieldsWith(const ShortLink &other) const { return d_ == other.d_; }

    // The destination or the tags can be changed on the link's domain.
    bool supportsEditing() const { return d_->domain->features().supportsUpdates(); }

    friend bool operator==(const ShortLink &a, const ShortLink &b);
    // Covers id, the domain's id, slug, destination, tags, click count and
    // title only; links that differ elsewhere are unequal but hash alike.
    friend size_t qHash(const ShortLink &v, size_t seed);
    // By date alone, no tie-break.
    friend bool operator<(const ShortLink &a, const ShortLink &b) { return a.d_->date < b.d_->date; }
    friend bool operator>(const ShortLink &a, const ShortLink &b) { return b < a; }
    friend bool operator<=(const ShortLink &a, const ShortLink &b) { return !(b < a); }
    friend bool operator>=(const ShortLink &a, const ShortLink &b) { return !(a < b); }

    QJsonValue toJson() const;
    static ShortLink fromJson(const QJsonValue &value);

private:
    struct AddressText {};
    ShortLink(AddressText, QString id, QString shortURL, QString destinationURL, Domain domain, QString slug,
              QDateTime date, QList<Tag> tags, std::optional<qint64> clickCount, std::optional<QString> title);

    struct Data : QSharedData {
        Data(QString id, QString shortURLText, QString destinationURLText, Domain domain, QString slug, QDateTime date,
             QList<Tag> tags, std::optional<qint64> clickCount, std::optional<QString> title);

        QString id;
        QString shortURLText;
        QString destinationURLText;
        // Links of one service mostly share one domain value.
        std::shared_ptr<const Domain> domain;
        QString slug;
        QDateTime date;
        QList<Tag> tags;
        std::optional<qint64> clickCount;
        std::optional<QString> title;
        // searchText(), once made; read and made on one thread at a time.
        mutable std::optional<QString> searchText;
    };
    QSharedDataPointer<Data> d_;
};

// The merged history: day sections, each with the links of one day.
class ShortLinkList {
public:
    class Section {
    public:
        Section(QString id, QDateTime date, QList<ShortLink> links);

        const QString &id() const { return id_; }
        const QDateTime &date() const { return date_; }
        const QList<ShortLink> &links() const { return links_; }
        void setLinks(const QList<ShortLink> &links) { links_ = links; }

        friend bool operator==(const Section &a, const Section &b);
        friend bool operator<(const Section &a, const Section &b) { return a.date_ < b.date_; }
        friend bool operator>(const Section &a, const Section &b) { return b < a; }
        friend bool operator<=(const Section &a, const Section &b) { return !(b < a); }
        friend bool operator>=(const Section &a, const Section &b) { return !(a < b); }

        QJsonValue toJson() const;
        static Section fromJson(const QJsonValue &value);

    private:
        QString id_;
        QDateTime date_;
        QList<ShortLink> links_;
    };

    explicit ShortLinkList(QList<Section> sections);

    const QList<Section> &sections() const { return sections_; }
    void setSections(const QList<Section> &sections) { sections_ = sections; }

    // No section holds a link.
    bool isEmpty() const;
    qsizetype linkCount() const;

    QJsonValue toJson() const;
    static ShortLinkList fromJson(const QJsonValue &value);

private:
    QList<Section> sections_;
};

}  // namespace tessa

// A link is one pointer to its shared fields: lists may move it as bytes.
Q_DECLARE_TYPEINFO(tessa::ShortLink, Q_RELOCATABLE_TYPE);

template <> struct std::hash<tessa::Tag> {
    size_t operator()(const tessa::Tag &v) const { return qHash(v, 0); }
};
template <> struct std::hash<tessa::ShortLink> {
    size_t operator()(const tessa::ShortLink &v) const { return qHash(v, 0); }
};

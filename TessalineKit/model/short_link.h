#pragma once

#include "TessalineKit/json/json.h"
#include "TessalineKit/model/domain.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <functional>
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

// One shortened link. Addresses keep the exact text they were given or read
// with: equality and the stored form use that text, QUrl's rewriting of it
// (lower-cased hosts, re-encoded escapes) never reaches the caches.
class ShortLink {
public:
    ShortLink(QString id, const QUrl &shortURL, const QUrl &destinationURL, Domain domain, QString slug,
              QDateTime date, QList<Tag> tags, std::optional<qint64> clickCount, std::optional<QString> title);

    // A fresh sample link for previews on every call.
    static ShortLink stub();

    const QString &id() const { return id_; }
    QUrl shortURL() const { return shortURL_; }
    QUrl destinationURL() const { return destinationURL_; }
    // The exact address texts.
    const QString &shortURLText() const { return shortURLText_; }
    const QString &destinationURLText() const { return destinationURLText_; }
    const Domain &domain() const { return domain_; }
    const QString &slug() const { return slug_; }
    const QDateTime &date() const { return date_; }
    const QList<Tag> &tags() const { return tags_; }
    const std::optional<qint64> &clickCount() const { return clickCount_; }
    const std::optional<QString> &title() const { return title_; }

    void setShortURL(const QUrl &url);
    void setDestinationURL(const QUrl &url);
    void setSlug(const QString &slug) { slug_ = slug; }
    void setTags(const QList<Tag> &tags) { tags_ = tags; }
    void setClickCount(std::optional<qint64> clickCount) { clickCount_ = clickCount; }
    void setTitle(const std::optional<QString> &title) { title_ = title; }

    // The destination or the tags can be changed on the link's domain.
    bool supportsEditing() const { return domain_.features().supportsUpdates(); }

    friend bool operator==(const ShortLink &a, const ShortLink &b);
    // Covers id, the domain's id, slug, destination, tags, click count and
    // title only; links that differ elsewhere are unequal but hash alike.
    friend size_t qHash(const ShortLink &v, size_t seed);
    // By date alone, no tie-break.
    friend bool operator<(const ShortLink &a, const ShortLink &b) { return a.date_ < b.date_; }
    friend bool operator>(const ShortLink &a, const ShortLink &b) { return b < a; }
    friend bool operator<=(const ShortLink &a, const ShortLink &b) { return !(b < a); }
    friend bool operator>=(const ShortLink &a, const ShortLink &b) { return !(a < b); }

    QJsonValue toJson() const;
    static ShortLink fromJson(const QJsonValue &value);

private:
    struct AddressText {};
    ShortLink(AddressText, QString id, QString shortURL, QString destinationURL, Domain domain, QString slug,
              QDateTime date, QList<Tag> tags, std::optional<qint64> clickCount, std::optional<QString> title);

    QString id_;
    QString shortURLText_;
    QUrl shortURL_;
    QString destinationURLText_;
    QUrl destinationURL_;
    Domain domain_;
    QString slug_;
    QDateTime date_;
    QList<Tag> tags_;
    std::optional<qint64> clickCount_;
    std::optional<QString> title_;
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

template <> struct std::hash<tessa::Tag> {
    size_t operator()(const tessa::Tag &v) const { return qHash(v, 0); }
};
template <> struct std::hash<tessa::ShortLink> {
    size_t operator()(const tessa::ShortLink &v) const { return qHash(v, 0); }
};

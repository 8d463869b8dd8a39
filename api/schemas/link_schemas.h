#pragma once

#include "api/schemas/domain_schemas.h"

#include <QDateTime>

namespace tessa::api::schemas {

struct LinkDTO {
    QString id;
    QDateTime createdAt;  // through the date transcoder
    QString destinationUrl;
    std::optional<QString> title;
    QString slug;
    DomainDTO domain;
    QString shortUrl;
    std::optional<double> clickCount;
    QList<TagDTO> tags;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static LinkDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const LinkDTO &) const = default;
    void hashInto(openapi::Hasher &h) const {
        h.add(id)
            .add(createdAt)
            .add(destinationUrl)
            .add(title)
            .add(slug)
            .add(domain)
            .add(shortUrl)
            .add(clickCount)
            .add(tags);
    }
    friend std::size_t qHash(const LinkDTO &v, std::size_t seed = 0) { return openapi::Hasher(seed).add(v).finalize(); }
};

struct LinkHistoryDTO {
    QList<LinkDTO> links;
    QList<TagDTO> tags;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static LinkHistoryDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const LinkHistoryDTO &) const = default;
    void hashInto(openapi::Hasher &h) const { h.add(links).add(tags); }
    friend std::size_t qHash(const LinkHistoryDTO &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
};

struct CreateLinkDTO {
    QString destinationUrl;
    QString domain;
    std::optional<QString> slug;  // present and empty is written as ""
    QList<TagDTO> tags;

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static CreateLinkDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const CreateLinkDTO &) const = default;
    void hashInto(openapi::Hasher &h) const { h.add(destinationUrl).add(domain).add(slug).add(tags); }
    friend std::size_t qHash(const CreateLinkDTO &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
};

struct EditLinkDTO {
    std::optional<QString> title;
    std::optional<QString> destinationUrl;
    std::optional<QList<TagDTO>> tags;  // present and empty is written as []

    QJsonValue toJson(const openapi::DateTranscoder &dates) const;
    static EditLinkDTO fromJson(const openapi::JsonReader &reader);
    bool operator==(const EditLinkDTO &) const = default;
    void hashInto(openapi::Hasher &h) const { h.add(title).add(destinationUrl).add(tags); }
    friend std::size_t qHash(const EditLinkDTO &v, std::size_t seed = 0) {
        return openapi::Hasher(seed).add(v).finalize();
    }
};

}  // namespace tessa::api::schemas

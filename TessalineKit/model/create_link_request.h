#pragma once

#include "TessalineKit/model/domain.h"

#include <QString>
#include <QStringList>

namespace tessa {

// What a caller asks the link repository to make.
class CreateLinkRequest {
public:
    CreateLinkRequest(QString destinationURL, QString slug, Domain domain, QStringList tags)
        : destinationURL_(std::move(destinationURL)),
          slug_(std::move(slug)),
          domain_(std::move(domain)),
          tags_(std::move(tags)) {}

    // As the caller typed it; not parsed here.
    const QString &destinationURL() const { return destinationURL_; }
    // Replaced when an affiliate account rewrites the address.
    void setDestinationURL(const QString &url) { destinationURL_ = url; }
    // Empty asks for no custom slug.
    const QString &slug() const { return slug_; }
    const Domain &domain() const { return domain_; }
    const QStringList &tags() const { return tags_; }

private:
    QString destinationURL_;
    QString slug_;
    Domain domain_;
    QStringList tags_;
};

}  // namespace tessa

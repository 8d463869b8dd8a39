#pragma once

#include "TessalineKit/model/localized_error.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace tessa {

class DomainRepository;

// One request to check a text as an address to shorten.
struct URLValidation {
    struct Mode {
        enum class Kind { longURLBlacklist, longURLWhitelist, longURL };
        Kind kind = Kind::longURL;
        QStringList hosts;  // for the two host lists

        // Reject an address whose host is on the list.
        static Mode longURLBlacklist(QStringList hosts) { return {Kind::longURLBlacklist, std::move(hosts)}; }
        // Accept only an address whose host is on the list.
        static Mode longURLWhitelist(QStringList hosts) { return {Kind::longURLWhitelist, std::move(hosts)}; }
        static Mode longURL() { return {Kind::longURL, {}}; }
    };

    // Hosts that are never accepted.
    struct IgnoreList {
        enum class Kind { custom, shortenerDomains, none };
        Kind kind = Kind::none;
        QStringList hosts;  // for `custom`

        static IgnoreList custom(QStringList hosts) { return {Kind::custom, std::move(hosts)}; }
        // The names of the domain repository's domains at the time of the check.
        static IgnoreList shortenerDomains() { return {Kind::shortenerDomains, {}}; }
        static IgnoreList none() { return {Kind::none, {}}; }
    };

    URLValidation(QString urlString, Mode mode, bool strongValidation, bool ignoreDomainRoot, IgnoreList hostIgnoreList)
        : urlString(std::move(urlString)),
          mode(std::move(mode)),
          strongValidation(strongValidation),
          ignoreDomainRoot(ignoreDomainRoot),
          hostIgnoreList(std::move(hostIgnoreList)) {}

    // Exactly as received; never trimmed.
    QString urlString;
    Mode mode;
    // The text must start with "http://", "https://" or "www.".
    bool strongValidation;
    // Reject an address whose path is empty or "/".
    bool ignoreDomainRoot;
    IgnoreList hostIgnoreList;
};

// Decides whether text is an address that may be shortened, and turns it into
// the address handed to a shortening service.
class LinkValidator {
public:
    class ValidationError : public LocalizedError {
    public:
        enum class Kind {
            empty,
            missingHTTP,
            isRootDomain,
            invalidCharacters,
            unknownFormat,
            inBlacklist,
            notInWhitelist,
            isLongURL,
        };
        explicit ValidationError(Kind kind) : kind_(kind) {}
        Kind kind() const { return kind_; }
        // Fixed English texts, not localisation keys.
        QString errorDescription() const override;
        friend bool operator==(const ValidationError &a, const ValidationError &b) { return a.kind_ == b.kind_; }
        friend size_t qHash(const ValidationError &e, size_t seed = 0) { return ::qHash(int(e.kind_), seed); }

    private:
        Kind kind_;
    };

    explicit LinkValidator(std::shared_ptr<DomainRepository> domainRepo);
    virtual ~LinkValidator();

    // True exactly when normalize() returns an address.
    virtual bool validate(const URLValidation &validation) const;
    // The address to shorten; throws the ValidationError of the first check
    // that fails.
    virtual QUrl normalize(const URLValidation &validation) const;

private:
    std::shared_ptr<DomainRepository> domainRepo_;
};

}  // namespace tessa

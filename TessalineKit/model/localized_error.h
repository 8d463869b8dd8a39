#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace tessa {

// The base of every error the system throws and shows. The description and
// the recovery suggestion are localisation keys, resolved when shown (a few
// errors carry fixed English texts instead, which resolve to themselves).
class LocalizedError : public std::exception {
public:
    virtual QString errorDescription() const = 0;
    virtual std::optional<QString> recoverySuggestion() const { return std::nullopt; }

    // The description resolved through the string table.
    QString localizedDescription() const;
    std::optional<QString> localizedRecoverySuggestion() const;

    const char *what() const noexcept override;

private:
    mutable std::string what_;
};

}  // namespace tessa

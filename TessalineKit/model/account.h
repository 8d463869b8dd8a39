#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessa {

// The signed-in user of the identity service.
class Account {
public:
    Account(QString id, QString email, QDateTime signUpDate, std::optional<QString> firstName,
            std::optional<QString> lastName)
        : id_(std::move(id)),
          email_(std::move(email)),
          signUpDate_(std::move(signUpDate)),
          firstName_(std::move(firstName)),
          lastName_(std::move(lastName)) {}

    const QString &id() const { return id_; }
    const QString &email() const { return email_; }
    const QDateTime &signUpDate() const { return signUpDate_; }
    const std::optional<QString> &firstName() const { return firstName_; }
    const std::optional<QString> &lastName() const { return lastName_; }

    // The present names joined by one space; absent when that is empty. An
    // empty name counts as present, so two empty names give " ".
    std::optional<QString> fullName() const {
        QStringList parts;
        if (firstName_) parts.append(*firstName_);
        if (lastName_) parts.append(*lastName_);
        const QString joined = parts.join(QLatin1Char(' '));
        if (joined.isEmpty()) return std::nullopt;
        return joined;
    }

    friend bool operator==(const Account &, const Account &) = default;

private:
    QString id_;
    QString email_;
    QDateTime signUpDate_;
    std::optional<QString> firstName_;
    std::optional<QString> lastName_;
};

}  // namespace tessa

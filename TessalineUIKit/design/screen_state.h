#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <optional>
#include <utility>
#include <variant>

namespace tessa::ui {

// The texts an error shows: its localised description and, when it has one,
// its recovery suggestion. Our own errors resolve their keys; any other
// std::exception shows its what(); anything else the generic text.
class AnyLocalizedError {
    Q_GADGET
    QML_VALUE_TYPE(anyLocalizedError)
    Q_PROPERTY(QString errorDescription READ errorDescription)
    Q_PROPERTY(QString recoverySuggestion READ recoverySuggestion)

public:
    AnyLocalizedError() = default;
    AnyLocalizedError(std::optional<QString> description, std::optional<QString> recovery)
        : errorDescription_(std::move(description).value_or(QString())),
          recoverySuggestion_(std::move(recovery).value_or(QString())) {}

    static AnyLocalizedError from(const std::exception &error);
    static AnyLocalizedError from(std::exception_ptr error);
    // A LocalizedError's own texts; for anything else the generic error, as
    // a foreign exception's text is no message for the user.
    static AnyLocalizedError describing(std::exception_ptr error);

    // Each text is empty when the error has none.
    QString errorDescription() const { return errorDescription_; }
    QString recoverySuggestion() const { return recoverySuggestion_; }

    friend bool operator==(const AnyLocalizedError &, const AnyLocalizedError &) = default;

private:
    QString errorDescription_;
    QString recoverySuggestion_;
};

// Builds one visitor for std::visit out of one lambda per case.
template <typename... F> struct Overloaded : F... { using F::operator()...; };
template <typename... F> Overloaded(F...) -> Overloaded<F...>;

// The cases of a CRUDState, for QML to switch on.
namespace CRUDStateKind {
Q_NAMESPACE
QML_ELEMENT
enum Kind { Failure, Idle, Loading, Success };
Q_ENUM_NS(Kind)
}  // namespace CRUDStateKind

// The cases of a ViewState, for QML to switch on.
namespace ViewStateKind {
Q_NAMESPACE
QML_ELEMENT
enum Kind { Content, Error, Loading, Empty };
Q_ENUM_NS(Kind)
}  // namespace ViewStateKind

// The state of a screen that runs one create, update or delete at a time.
class CRUDState {
    Q_GADGET
    QML_VALUE_TYPE(crudState)
    Q_PROPERTY(CRUDStateKind::Kind kind READ kind)
    Q_PROPERTY(bool isLoading READ isLoading)
    Q_PROPERTY(QString errorDescription READ errorDescription)

public:
    struct Failure {
        AnyLocalizedError error;
    };
    struct Idle {};
    struct Loading {};
    struct Success {};

    CRUDState() : value_(Idle{}) {}
    static CRUDState idle() { return CRUDState(); }
    static CRUDState loading() { return CRUDState(Loading{}); }
    static CRUDState success() { return CRUDState(Success{}); }
    static CRUDState failure(AnyLocalizedError error) { return CRUDState(Failure{std::move(error)}); }
    static CRUDState failure(const std::exception &error) { return failure(AnyLocalizedError::from(error)); }

    CRUDStateKind::Kind kind() const;
    bool isLoading() const { return std::holds_alternative<Loading>(value_); }
    std::optional<AnyLocalizedError> error() const;
    QString errorDescription() const;

    // Failures are equal when their errors read the same; the error types
    // are not compared.
    friend bool operator==(const CRUDState &a, const CRUDState &b);

private:
    using Value = std::variant<Failure, Idle, Loading, Success>;
    explicit CRUDState(Value v) : value_(std::move(v)) {}
    Value value_;
};

// The state of a screen that loads and shows content of type T. No equality
// on purpose: content need not be comparable.
template <typename T> class ViewState {
public:
    struct Content {
        T value;
    };
    struct Error {
        AnyLocalizedError error;
    };
    struct Loading {};
    struct Empty {};

    ViewState() : value_(Loading{}) {}
    static ViewState content(T value) { return ViewState(Content{std::move(value)}); }
    static ViewState error(AnyLocalizedError error) { return ViewState(Error{std::move(error)}); }
    static ViewState error(const std::exception &e) { return error(AnyLocalizedError::from(e)); }
    static ViewState loading() { return ViewState(Loading{}); }
    static ViewState empty() { return ViewState(Empty{}); }

    ViewStateKind::Kind kind() const {
        return std::visit(Overloaded{
                              [](const Content &) { return ViewStateKind::Content; },
                              [](const Error &) { return ViewStateKind::Error; },
                              [](const Loading &) { return ViewStateKind::Loading; },
                              [](const Empty &) { return ViewStateKind::Empty; },
                          },
                          value_);
    }
    // The content, or none in every other case.
    std::optional<T> content() const {
        if (auto *c = std::get_if<Content>(&value_)) return c->value;
        return std::nullopt;
    }
    std::optional<AnyLocalizedError> error() const {
        if (auto *e = std::get_if<Error>(&value_)) return e->error;
        return std::nullopt;
    }

private:
    using Value = std::variant<Content, Error, Loading, Empty>;
    explicit ViewState(Value v) : value_(std::move(v)) {}
    Value value_;
};

}  // namespace tessa::ui

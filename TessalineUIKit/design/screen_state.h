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
    Q_PROPERTY(QString errorDescription READ errorDescriptionText)
    Q_PROPERTY(QString recoverySuggestion READ recoverySuggestionText)

public:
    AnyLocalizedError() = default;
    AnyLocalizedError(std::optional<QString> description, std::optional<QString> recovery)
        : errorDescription(std::move(description)), recoverySuggestion(std::move(recovery)) {}

    static AnyLocalizedError from(const std::exception &error);
    static AnyLocalizedError from(std::exception_ptr error);

    std::optional<QString> errorDescription;
    std::optional<QString> recoverySuggestion;

    // What the platform shows for the error: the description, or empty.
    QString localizedDescription() const { return errorDescription.value_or(QString()); }

    QString errorDescriptionText() const { return errorDescription.value_or(QString()); }
    QString recoverySuggestionText() const { return recoverySuggestion.value_or(QString()); }

    friend bool operator==(const AnyLocalizedError &, const AnyLocalizedError &) = default;
};

// Kinds shared by both screen states, for QML to switch on.
namespace ScreenStateKind {
Q_NAMESPACE
QML_ELEMENT
enum Kind { Content, Error, Loading, Empty, Failure, Idle, Success };
Q_ENUM_NS(Kind)
}  // namespace ScreenStateKind

// The state of a screen that runs one create, update or delete at a time.
class CRUDState {
    Q_GADGET
    QML_VALUE_TYPE(crudState)
    Q_PROPERTY(ScreenStateKind::Kind kind READ kind)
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

    ScreenStateKind::Kind kind() const;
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
template <typename T>
class ViewState {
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

    ScreenStateKind::Kind kind() const {
        switch (value_.index()) {
        case 0: return ScreenStateKind::Content;
        case 1: return ScreenStateKind::Error;
        case 2: return ScreenStateKind::Loading;
        default: return ScreenStateKind::Empty;
        }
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

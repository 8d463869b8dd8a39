#pragma once

// Addresses taken apart as text. QUrl lower-cases hosts and re-encodes
// escapes; where the exact text matters (the address a store or a peer
// receives, the route a callback carries) we split the text ourselves and put
// untouched parts back byte for byte.

#include <QString>
#include <QStringList>

#include <optional>

namespace tessa::address {

// The five parts of a URI reference, as written (nothing decoded).
struct Parts {
    QString scheme;                    // empty when there is none
    std::optional<QString> authority;  // present after "//"
    QString path;
    std::optional<QString> query;     // after "?", may be empty
    std::optional<QString> fragment;  // after "#", may be empty

    // The host of the authority as written (no user info, no port, no
    // brackets around an IPv6 literal); empty without an authority.
    QString host() const;
    // The parts joined again; split() then join() gives the text back.
    QString join() const;
};

// Always succeeds: every text is some URI reference. Callers decide
// validity themselves.
Parts split(const QString &text);

// One item of a query as written: "name=value", "name" or "".
struct QueryItem {
    QString raw;
    QString rawName() const;
    // Decoded; the raw text when it holds a malformed escape.
    QString name() const;
    // None when the item has no "=".
    std::optional<QString> value() const;
};

// "a=1&b" -> {"a=1", "b"}; an empty query has no items.
QList<QueryItem> queryItems(const QString &query);
QString joinQuery(const QList<QueryItem> &items);

// Percent-decoding without turning "+" into a space; the text itself when
// an escape is malformed or the bytes are not UTF-8.
QString decoded(const QString &text);

// Escapes every character except ASCII letters, digits and "-._~" as UTF-8
// percent escapes: safe in any part of an address, and reads back exactly.
// Absent when the text is not valid UTF-16 (a lone surrogate).
std::optional<QString> escapedUnreserved(const QString &text);

// The host is `domain` or a subdomain of it (whole labels), ignoring case.
bool hostIsWithin(const QString &host, const QString &domain);

}  // namespace tessa::address

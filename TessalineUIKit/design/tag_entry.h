#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// What a tag-entry action leaves: the tag list, the input's text, and
// whether the text was taken (appended, or dropped as a duplicate).
class TagEntryResult {
    Q_GADGET
    QML_VALUE_TYPE(tagEntryResult)
    Q_PROPERTY(QStringList tags MEMBER tags)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(bool committed MEMBER committed)

public:
    QStringList tags;
    QString text;
    bool committed = false;
};

// The rules of the tag entry field: typed text becomes a tag at a comma or a
// tab, or on Tab/Return while the input holds text; backspace in the empty
// input removes the last tag; a chip removes every copy of its tag.
class TagEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    using Result = TagEntryResult;

    // True when every code point of the last user-perceived character is a
    // comma or a tab.
    static bool endsWithDelimiter(const QString &text);
    // The text with leading and trailing commas and tabs removed.
    static QString candidate(const QString &text);
    static Result commit(const QStringList &tags, const QString &text);
    // After the text changed: commits when it ends with a delimiter.
    static Result textChanged(const QStringList &tags, const QString &text);

    // QML forms of the same rules.
    Q_INVOKABLE static tessa::ui::TagEntryResult commitText(const QStringList &tags, const QString &text);
    Q_INVOKABLE static tessa::ui::TagEntryResult afterTextChange(const QStringList &tags, const QString &text);
    Q_INVOKABLE static QStringList removeLast(const QStringList &tags);
    Q_INVOKABLE static QStringList removeAll(const QStringList &tags, const QString &tag);
};

}  // namespace tessa::ui

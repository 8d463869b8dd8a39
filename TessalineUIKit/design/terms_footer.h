#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// The legal footer's text as rich text: the markdown of
// "account-credentials.terms" with the first occurrence of each link text
// underlined (a link text that does not occur is skipped), and as the plain
// sentence a screen reader reads; and its links, each a stop of the keyboard.
class TermsFooterText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString html();
    static QString html(const QString &markdown, const QString &termsText, const QString &privacyText);
    Q_INVOKABLE static QString plainText();
    static QString plainText(const QString &markdown);
    // The sentence's links in order, each as {"text", "url"}: its words and
    // its address.
    Q_INVOKABLE static QVariantList links();
    static QVariantList links(const QString &markdown);
};

}  // namespace tessa::ui

#include "TessalineUIKit/design/terms_footer.h"

#include "TessalineKit/model/localization.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace tessa::ui {

QString TermsFooterText::html() {
    return html(localized(QStringLiteral("account-credentials.terms")),
                localized(QStringLiteral("account-credentials.terms.links.terms")),
                localized(QStringLiteral("account-credentials.terms.links.privacy")));
}

QString TermsFooterText::plainText() { return plainText(localized(QStringLiteral("account-credentials.terms"))); }

QString TermsFooterText::plainText(const QString &markdown) {
    QTextDocument document;
    document.setMarkdown(markdown);
    return document.toPlainText().trimmed();
}

QString TermsFooterText::html(const QString &markdown, const QString &termsText, const QString &privacyText) {
    QTextDocument document;
    document.setMarkdown(markdown);
    // Links keep the footer's colour and get no underline of their own: only
    // the two link texts are underlined.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isAnchor()) continue;
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            QTextCharFormat format = fragment.charFormat();
            format.setFontUnderline(false);
            format.clearForeground();
            cursor.setCharFormat(format);
        }
    }
    const QString plain = document.toPlainText();
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    for (const QString &text : {termsText, privacyText}) {
        if (text.isEmpty()) continue;
        const qsizetype at = plain.indexOf(text);
        if (at < 0) continue;
        QTextCursor cursor(&document);
        cursor.setPosition(int(at));
        cursor.setPosition(int(at + text.size()), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(underline);
    }
    return document.toHtml();
}

}  // namespace tessa::ui

#include "TessalineUIKit/design/terms_footer.h"

#include "TessalineKit/model/localization.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVariantMap>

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

QVariantList TermsFooterText::links() { return links(localized(QStringLiteral("account-credentials.terms"))); }

QVariantList TermsFooterText::links(const QString &markdown) {
    QTextDocument document;
    document.setMarkdown(markdown);
    QVariantList out;
    int end = -1;  // where the last link's words end
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isAnchor()) continue;
            const QString url = fragment.charFormat().anchorHref();
            // One link's words may come in several fragments, one per style.
            if (!out.isEmpty() && fragment.position() == end) {
                QVariantMap last = out.last().toMap();
                if (last.value("url") == url) {
                    last["text"] = last.value("text").toString() + fragment.text();
                    out.last() = last;
                    end = fragment.position() + fragment.length();
                    continue;
                }
            }
            out.append(QVariantMap{{"text", fragment.text()}, {"url", url}});
            end = fragment.position() + fragment.length();
        }
    }
    return out;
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

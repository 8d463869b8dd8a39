#include "TessalineUIKit/design/tag_entry.h"

#include <QTextBoundaryFinder>

namespace tessa::ui {
namespace {

bool isDelimiter(char32_t c) { return c == U',' || c == U'\t'; }


}  // namespace

bool TagEntry::endsWithDelimiter(const QString &text) {
    if (text.isEmpty()) return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype start = finder.toPreviousBoundary();
    const QString last = text.mid(start < 0 ? 0 : start);
    for (char32_t c : last.toUcs4())
        if (!isDelimiter(c)) return false;
    return true;
}

QString TagEntry::candidate(const QString &text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isDelimiter(text.at(begin).unicode())) ++begin;
    while (end > begin && isDelimiter(text.at(end - 1).unicode())) --end;
    return text.mid(begin, end - begin);
}

TagEntry::Result TagEntry::commit(const QStringList &tags, const QString &text) {
    const QString tag = candidate(text);
    if (tag.isEmpty()) return {tags, text, false};
    QStringList out = tags;
    if (!out.contains(tag, Qt::CaseSensitive)) out.append(tag);
    return {out, QString(), true};
}

TagEntry::Result TagEntry::textChanged(const QStringList &tags, const QString &text) {
    if (!endsWithDelimiter(text)) return {tags, text, false};
    return commit(tags, text);
}

TagEntryResult TagEntry::commitText(const QStringList &tags, const QString &text) { return commit(tags, text); }

TagEntryResult TagEntry::afterTextChange(const QStringList &tags, const QString &text) {
    return textChanged(tags, text);
}

QStringList TagEntry::removeLast(const QStringList &tags) {
    QStringList out = tags;
    if (!out.isEmpty()) out.removeLast();
    return out;
}

QStringList TagEntry::removeAll(const QStringList &tags, const QString &tag) {
    QStringList out = tags;
    out.removeAll(tag);
    return out;
}

}  // namespace tessa::ui

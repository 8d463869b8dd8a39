#include "kit/support/string_key_scanner.h"

#include <optional>

namespace tessa::test {
namespace {

// A small tokenizer: enough of C++ and QML/JavaScript to tell code from
// comments and string literals, and to match brackets.
enum class TokenKind { Identifier, String, Number, Punct };

struct Token {
    TokenKind kind;
    QString text;  // a string literal's contents, escapes resolved
    int line;
};

bool isIdentifierStart(QChar c) { return c.isLetter() || c == u'_' || c == u'$'; }
bool isIdentifierPart(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

class Tokenizer {
public:
    Tokenizer(const QString &text, bool qml) : s_(text), qml_(qml) {}

    QList<Token> run() {
        while (i_ < s_.size()) {
            const QChar c = s_[i_];
            if (c == u'\n') {
                ++line_;
                ++i_;
            } else if (c.isSpace()) {
                ++i_;
            } else if (c == u'/' && peek(1) == u'/') {
                while (i_ < s_.size() && s_[i_] != u'\n') ++i_;
            } else if (c == u'/' && peek(1) == u'*') {
                skipBlockComment();
            } else if (c == u'"' || (qml_ && (c == u'\'' || c == u'`'))) {
                addString(quoted(c));
            } else if (c == u'\'') {
                quoted(c);  // a character literal
            } else if (c.isDigit() || (c == u'.' && peek(1).isDigit())) {
                const int start = i_;
                // Digits, letters (hex, suffixes), '.' and C++'s ' separators.
                while (i_ < s_.size() && (isIdentifierPart(s_[i_]) || s_[i_] == u'.' || (!qml_ && s_[i_] == u'\'')))
                    ++i_;
                tokens_.append({TokenKind::Number, s_.mid(start, i_ - start), line_});
            } else if (isIdentifierStart(c)) {
                identifierOrPrefixedString();
            } else if ((c == u':' && peek(1) == u':') || (c == u'-' && peek(1) == u'>')) {
                tokens_.append({TokenKind::Punct, s_.mid(i_, 2), line_});
                i_ += 2;
            } else {
                tokens_.append({TokenKind::Punct, QString(c), line_});
                ++i_;
            }
        }
        return tokens_;
    }

private:
    QChar peek(int offset) const { return i_ + offset < s_.size() ? s_[i_ + offset] : QChar(); }

    void skipBlockComment() {
        i_ += 2;
        while (i_ < s_.size() && !(s_[i_] == u'*' && peek(1) == u'/')) {
            if (s_[i_] == u'\n') ++line_;
            ++i_;
        }
        i_ += 2;
    }

    // The literal starting at the quote under the cursor; leaves the cursor
    // after its closing quote.
    QString quoted(QChar quote) {
        QString value;
        ++i_;
        while (i_ < s_.size() && s_[i_] != quote) {
            QChar c = s_[i_];
            if (c == u'\\' && i_ + 1 < s_.size()) {
                c = s_[++i_];
                if (c == u'n')
                    c = u'\n';
                else if (c == u't')
                    c = u'\t';
                else if (c == u'\n')
                    ++line_;
            } else if (c == u'\n') {
                ++line_;
                if (quote != u'`') break;  // unterminated: stop at the line's end
            }
            value += c;
            ++i_;
        }
        ++i_;
        return value;
    }

    QString raw() {
        // R"delimiter( ... )delimiter"
        const int open = s_.indexOf(u'(', i_);
        const QString terminator = u')' + s_.mid(i_ + 1, open - i_ - 1) + u'"';
        const int end = s_.indexOf(terminator, open);
        const QString value = s_.mid(open + 1, (end < 0 ? s_.size() : end) - open - 1);
        line_ += value.count(u'\n');
        i_ = end < 0 ? s_.size() : end + terminator.size();
        return value;
    }

    void identifierOrPrefixedString() {
        const int start = i_;
        while (i_ < s_.size() && isIdentifierPart(s_[i_])) ++i_;
        const QString word = s_.mid(start, i_ - start);
        if (!qml_ && i_ < s_.size() && s_[i_] == u'"') {
            static const QSet<QString> plain = {"u8", "u", "U", "L"};
            static const QSet<QString> rawPrefixes = {"R", "u8R", "uR", "UR", "LR"};
            const int line = line_;
            if (plain.contains(word)) return addString(quoted(u'"'), line);
            if (rawPrefixes.contains(word)) return addString(raw(), line);
        }
        tokens_.append({TokenKind::Identifier, word, line_});
    }

    void addString(const QString &value, std::optional<int> line = std::nullopt) {
        // A user-defined literal's suffix ("key"_s) belongs to the literal.
        if (!qml_ && i_ < s_.size() && s_[i_] == u'_')
            while (i_ < s_.size() && isIdentifierPart(s_[i_])) ++i_;
        // C++ joins adjacent literals into one.
        if (!qml_ && !tokens_.isEmpty() && tokens_.last().kind == TokenKind::String) {
            tokens_.last().text += value;
            return;
        }
        tokens_.append({TokenKind::String, value, line.value_or(line_)});
    }

    const QString &s_;
    bool qml_;
    int i_ = 0;
    int line_ = 1;
    QList<Token> tokens_;
};

struct Range {
    int begin;
    int end;  // exclusive
};

class Scanner {
public:
    explicit Scanner(const SourceFile &file)
        : path_(file.path), t_(Tokenizer(file.text, file.path.endsWith(u".qml") || file.path.endsWith(u".js")).run()) {}

    QList<KeyUse> run() {
        static const QSet<QString> lookups = {"localized", "localizedFormat"};
        static const QSet<QString> keyConstructors = {"LocalizedErrorWithKey"};
        static const QSet<QString> errorTexts = {"errorDescription", "recoverySuggestion"};
        for (int i = 0; i < t_.size(); ++i) {
            if (t_[i].kind != TokenKind::Identifier) continue;
            const QString &name = t_[i].text;
            if (lookups.contains(name) && is(i + 1, u"(")) {
                const QList<Range> args = arguments(i + 1);
                if (args.isEmpty()) continue;
                expressionKeys(args.first(), name);
                followReads(args.first());
            } else if (keyConstructors.contains(name) && (is(i + 1, u"(") || is(i + 1, u"{"))) {
                for (const Range &arg : arguments(i + 1)) expressionKeys(arg, name);
            } else if (errorTexts.contains(name) && is(i + 1, u"(") && is(i + 2, u")")) {
                if (const auto body = functionBody(i + 3)) returnedKeys(*body, name);
            }
        }
        return uses_;
    }

private:
    bool is(int i, QStringView punct) const {
        return i >= 0 && i < t_.size() && t_[i].kind == TokenKind::Punct && t_[i].text == punct;
    }
    bool isWord(int i, QStringView word) const {
        return i >= 0 && i < t_.size() && t_[i].kind == TokenKind::Identifier && t_[i].text == word;
    }
    bool isOpen(int i) const { return is(i, u"(") || is(i, u"[") || is(i, u"{"); }
    bool isClose(int i) const { return is(i, u")") || is(i, u"]") || is(i, u"}"); }

    // The index of the bracket closing the one at `open` (or the end).
    int matching(int open) const {
        int depth = 0;
        for (int i = open; i < t_.size(); ++i) {
            if (isOpen(i))
                ++depth;
            else if (isClose(i) && --depth == 0)
                return i;
        }
        return int(t_.size());
    }

    // The top-level, comma-separated parts between the bracket at `open`
    // and its partner.
    QList<Range> arguments(int open) const {
        const int close = matching(open);
        QList<Range> parts;
        int start = open + 1;
        for (int i = open + 1; i < close; ++i) {
            if (isOpen(i))
                i = matching(i);
            else if (is(i, u",")) {
                parts.append({start, i});
                start = i + 1;
            }
        }
        if (start < close) parts.append({start, close});
        return parts;
    }

    // After "name()": " const [override|final|noexcept]* { ... }", the body.
    std::optional<Range> functionBody(int i) const {
        if (!isWord(i, u"const")) return std::nullopt;
        ++i;
        while (isWord(i, u"override") || isWord(i, u"final") || isWord(i, u"noexcept")) ++i;
        if (!is(i, u"{")) return std::nullopt;
        return Range{i + 1, matching(i)};
    }

    // A whole literal at `i`: "k", QStringLiteral("k"), QLatin1String("k"),
    // QString::fromLatin1("k"), ... Returns the index of its last token.
    std::optional<int> literalAt(int i) const {
        static const QSet<QString> wrappers = {"QStringLiteral", "QLatin1String", "QLatin1StringView",
                                               "QStringView",    "QString",       "QByteArrayLiteral"};
        static const QSet<QString> factories = {"fromLatin1", "fromUtf8"};
        if (t_[i].kind == TokenKind::String) return i;
        if (t_[i].kind != TokenKind::Identifier) return std::nullopt;
        int open = i + 1;
        if (t_[i].text == u"QString" && is(i + 1, u"::") && i + 2 < t_.size() && factories.contains(t_[i + 2].text))
            open = i + 3;
        else if (!wrappers.contains(t_[i].text))
            return std::nullopt;
        if (is(open, u"(") && open + 2 < t_.size() && t_[open + 1].kind == TokenKind::String && is(open + 2, u")"))
            return open + 2;
        return std::nullopt;
    }

    // Literals in `range` that are the value of the expression, or of one of
    // its ?: branches or (in an initialiser) of its braced elements: not
    // operands of other operators, and not inside another call.
    void expressionKeys(Range range, const QString &via) {
        static const QSet<QString> before = {"(", "?", ":", ",", "{", "=", "return", "co_return"};
        static const QSet<QString> after = {")", ":", ",", ";", "}"};
        QList<bool> transparent;  // per open bracket: grouping (or braces), not a call
        for (int i = range.begin; i < range.end; ++i) {
            if (transparent.count(false) == 0) {
                if (const auto last = literalAt(i)) {
                    const bool startsHere = i == range.begin || before.contains(t_[i - 1].text);
                    const bool endsHere = *last + 1 >= range.end || after.contains(t_[*last + 1].text);
                    if (startsHere && endsHere && *last < range.end) {
                        const Token &literal = t_[*last == i ? i : *last - 1];
                        add(literal, via);
                        i = *last;
                        continue;
                    }
                }
            }
            if (is(i, u"(")) {
                const bool call = i > 0 &&
                                  (t_[i - 1].kind == TokenKind::Identifier || is(i - 1, u")") || is(i - 1, u"]") ||
                                   is(i - 1, u">")) &&
                                  !isWord(i - 1, u"return") && !isWord(i - 1, u"co_return");
                transparent.append(!call);
            } else if (is(i, u"{")) {
                transparent.append(true);
            } else if (is(i, u"[")) {
                transparent.append(false);
            } else if (isClose(i) && !transparent.isEmpty()) {
                transparent.removeLast();
            }
        }
    }

    // The expressions of the return statements in `body`.
    void returnedKeys(Range body, const QString &via) {
        for (int i = body.begin; i < body.end; ++i) {
            if (!isWord(i, u"return") && !isWord(i, u"co_return")) continue;
            int end = i + 1;
            while (end < body.end && !is(end, u";")) end = isOpen(end) ? matching(end) + 1 : end + 1;
            expressionKeys({i + 1, end}, via);
            i = end;
        }
    }

    // Keys a lookup reads from a struct field or a variable of this file.
    void followReads(Range argument) {
        static const QSet<QString> notVariables = {"this", "true", "false", "nullptr", "const", "auto"};
        for (int i = argument.begin; i < argument.end; ++i) {
            if (t_[i].kind != TokenKind::Identifier || is(i + 1, u"(") || is(i + 1, u"::") || is(i + 1, u"<")) continue;
            if (is(i - 1, u".") || is(i - 1, u"->"))
                fieldKeys(t_[i].text);
            else if (!is(i - 1, u"::") && !notVariables.contains(t_[i].text))
                variableKeys(t_[i].text);
        }
    }

    void variableKeys(const QString &name) {
        static const QSet<QString> statementWords = {"return", "co_return", "else", "case", "throw", "new", "delete"};
        for (int i = 1; i + 1 < t_.size(); ++i) {
            if (!isWord(i, name)) continue;
            const bool typeBefore =
                (t_[i - 1].kind == TokenKind::Identifier && !statementWords.contains(t_[i - 1].text)) ||
                is(i - 1, u">") || is(i - 1, u"*") || is(i - 1, u"&");
            if (!typeBefore) continue;
            int next = i + 1;
            if (is(next, u"[")) next = matching(next) + 1;
            if (is(next, u"{")) {
                expressionKeys({next, matching(next) + 1}, name);
            } else if (is(next, u"=") && !is(next + 1, u"=")) {
                int end = next + 1;
                while (end < t_.size() && !is(end, u";")) end = isOpen(end) ? matching(end) + 1 : end + 1;
                expressionKeys({next + 1, end}, name);
            }
        }
    }

    // The struct types of this file that have `field`, with its position.
    QList<std::pair<QString, int>> structsWithField(const QString &field) const {
        QList<std::pair<QString, int>> found;
        for (int i = 0; i + 2 < t_.size(); ++i) {
            if (!(isWord(i, u"struct") || isWord(i, u"class")) || t_[i + 1].kind != TokenKind::Identifier) continue;
            int open = i + 2;
            while (open < t_.size() && !is(open, u"{") && !is(open, u";")) ++open;
            if (!is(open, u"{")) continue;
            const QStringList members = dataMembers({open + 1, matching(open)});
            if (const int index = int(members.indexOf(field)); index >= 0) found.append({t_[i + 1].text, index});
        }
        return found;
    }

    // The names of the data members declared in a struct's body, in order.
    QStringList dataMembers(Range body) const {
        static const QSet<QString> skipped = {"static", "using", "friend",   "typedef", "enum",
                                              "struct", "class", "template", "virtual"};
        static const QSet<QString> prefixes = {"public", "private",   "protected", "signals",
                                               "slots",  "Q_SIGNALS", "Q_SLOTS"};
        QStringList names;
        int i = body.begin;
        while (i < body.end) {
            // One member declaration: up to ";" at this level, or a
            // function's body.
            // Access specifiers and Qt's macros, which end without ";".
            while (i < body.end && t_[i].kind == TokenKind::Identifier &&
                   (prefixes.contains(t_[i].text) || t_[i].text.startsWith(u"Q_"))) {
                if (is(i + 1, u"("))
                    i = matching(i + 1) + 1;
                else
                    i += is(i + 1, u":") ? 2 : 1;
            }
            const int start = i;
            int angles = 0;
            bool function = false;
            QList<int> parts{start};
            while (i < body.end && !is(i, u";")) {
                if (is(i, u"<"))
                    ++angles;
                else if (is(i, u">") && angles > 0)
                    --angles;
                else if (is(i, u",") && angles == 0)
                    parts.append(i + 1);
                if (is(i, u"(") && angles == 0) function = true;
                if (is(i, u"{") && function) break;  // a member function's body
                i = isOpen(i) ? matching(i) + 1 : i + 1;
            }
            if (is(i, u"{")) i = matching(i);
            const int end = i;
            ++i;
            if (start >= end || function || skipped.contains(t_[start].text)) continue;
            parts.append(end + 1);
            for (int p = 0; p + 1 < parts.size(); ++p) {
                QString name;
                for (int k = parts[p]; k < parts[p + 1] - 1; ++k) {
                    if (is(k, u"=") || is(k, u"{") || is(k, u"[") || is(k, u":")) break;
                    if (t_[k].kind == TokenKind::Identifier) name = t_[k].text;
                }
                if (!name.isEmpty()) names.append(name);
            }
        }
        return names;
    }

    // `field` in every element of the file's tables of structs that have it:
    // "Row rows[] = {{...}, ...}", "QList<Row> rows{...}" and the like, by
    // position or by designator.
    void fieldKeys(const QString &field) {
        for (const auto &[type, index] : structsWithField(field)) {
            for (int i = 0; i + 1 < t_.size(); ++i) {
                if (!isWord(i, type) || isWord(i - 1, u"struct") || isWord(i - 1, u"class")) continue;
                int k = i + 1;
                if (is(k, u">") || is(k, u",")) {  // a container's element type
                    while (k < t_.size() && !is(k, u">")) ++k;
                    ++k;
                }
                if (k >= t_.size() || t_[k].kind != TokenKind::Identifier) continue;
                ++k;
                if (is(k, u"[")) k = matching(k) + 1;
                if (is(k, u"=")) ++k;
                if (!is(k, u"{")) continue;
                for (const Range &element : arguments(k)) {
                    if (!is(element.begin, u"{")) continue;
                    const QList<Range> values = arguments(element.begin);
                    for (int v = 0; v < values.size(); ++v) {
                        const Range &value = values[v];
                        if (is(value.begin, u".") && is(value.begin + 2, u"=")) {
                            if (t_[value.begin + 1].text == field) expressionKeys({value.begin + 3, value.end}, field);
                        } else if (v == index) {
                            expressionKeys(value, field);
                        }
                    }
                }
            }
        }
    }

    void add(const Token &literal, const QString &via) {
        const KeyUse use{literal.text, path_, literal.line, via};
        if (!uses_.contains(use)) uses_.append(use);
    }

    QString path_;
    QList<Token> t_;
    QList<KeyUse> uses_;
};

}  // namespace

QList<KeyUse> findStringKeys(const SourceFile &file) { return Scanner(file).run(); }

QList<KeyUse> missingKeys(const QList<KeyUse> &uses, const QSet<QString> &table) {
    QList<KeyUse> missing;
    for (const KeyUse &use : uses)
        if (!table.contains(use.key)) missing.append(use);
    return missing;
}

}  // namespace tessa::test

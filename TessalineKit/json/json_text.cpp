#include "TessalineKit/json/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tessa::json {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Scanner {
public:
    explicit Scanner(QByteArrayView text) : text_(text) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    qsizetype pos() const { return pos_; }
    QByteArrayView slice(qsizetype from) const { return text_.sliced(from, pos_ - from); }

    void skipSpace() {
        while (!atEnd() && isSpace(text_[pos_])) ++pos_;
    }
    bool take(char c) {
        skipSpace();
        if (atEnd() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    char peek() {
        skipSpace();
        return atEnd() ? '\0' : text_[pos_];
    }

    // Moves past one value; false on text that cannot be one. Brackets
    // are only counted here: the value is parsed by whoever reads it.
    bool skipValue() {
        skipSpace();
        if (atEnd()) return false;
        const char c = text_[pos_];
        if (c == '"') return skipString();
        if (c == '{' || c == '[') {
            int depth = 0;
            while (!atEnd()) {
                const char d = text_[pos_];
                if (d == '"') {
                    if (!skipString()) return false;
                    continue;
                }
                ++pos_;
                if (d == '{' || d == '[') ++depth;
                if ((d == '}' || d == ']') && --depth == 0) return true;
            }
            return false;
        }
        const qsizetype start = pos_;
        while (!atEnd() && !isSpace(text_[pos_]) && text_[pos_] != ',' && text_[pos_] != '}' && text_[pos_] != ']')
            ++pos_;
        return pos_ > start;
    }

    bool skipString() {
        if (atEnd() || text_[pos_] != '"') return false;
        for (++pos_; !atEnd(); ++pos_) {
            if (text_[pos_] == '\\') {
                ++pos_;
            } else if (text_[pos_] == '"') {
                ++pos_;
                return true;
            }
        }
        return false;
    }

private:
    QByteArrayView text_;
    qsizetype pos_ = 0;
};

std::optional<QString> keyText(QByteArrayView quoted) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + quoted.toByteArray() + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1 || !doc.array().at(0).isString())
        return std::nullopt;
    return doc.array().at(0).toString();
}

// The whole text is `open`, items separated by commas, `close`; `item`
// reads each item.
template <typename Item> bool readSequence(Scanner &s, char open, char close, Item item) {
    if (!s.take(open)) return false;
    if (!s.take(close)) {
        do {
            s.skipSpace();
            if (!item()) return false;
        } while (s.take(','));
        if (!s.take(close)) return false;
    }
    s.skipSpace();
    return s.atEnd();
}

}  // namespace

std::optional<QList<MemberText>> objectMembers(QByteArrayView text) {
    Scanner s(text);
    QList<MemberText> members;
    const bool read = readSequence(s, '{', '}', [&] {
        const qsizetype memberStart = s.pos();
        if (!s.skipString()) return false;
        const auto key = keyText(s.slice(memberStart));
        if (!key || !s.take(':')) return false;
        s.skipSpace();
        const qsizetype valueStart = s.pos();
        if (!s.skipValue()) return false;
        members.append({*key, s.slice(valueStart), s.slice(memberStart)});
        return true;
    });
    if (!read) return std::nullopt;
    return members;
}

std::optional<QList<QByteArrayView>> arrayElements(QByteArrayView text) {
    Scanner s(text);
    QList<QByteArrayView> elements;
    const bool read = readSequence(s, '[', ']', [&] {
        const qsizetype start = s.pos();
        if (!s.skipValue()) return false;
        elements.append(s.slice(start));
        return true;
    });
    if (!read) return std::nullopt;
    return elements;
}

}  // namespace tessa::json

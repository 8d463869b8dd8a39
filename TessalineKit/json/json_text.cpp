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

}  // namespace

std::optional<QList<MemberText>> objectMembers(QByteArrayView text) {
    Scanner s(text);
    if (!s.take('{')) return std::nullopt;
    QList<MemberText> members;
    if (!s.take('}')) {
        do {
            s.skipSpace();
            const qsizetype memberStart = s.pos();
            if (!s.skipString()) return std::nullopt;
            const auto key = keyText(s.slice(memberStart));
            if (!key || !s.take(':')) return std::nullopt;
            s.skipSpace();
            const qsizetype valueStart = s.pos();
            if (!s.skipValue()) return std::nullopt;
            members.append({*key, s.slice(valueStart), s.slice(memberStart)});
        } while (s.take(','));
        if (!s.take('}')) return std::nullopt;
    }
    s.skipSpace();
    if (!s.atEnd()) return std::nullopt;
    return members;
}

std::optional<QList<QByteArrayView>> arrayElements(QByteArrayView text) {
    Scanner s(text);
    if (!s.take('[')) return std::nullopt;
    QList<QByteArrayView> elements;
    if (!s.take(']')) {
        do {
            s.skipSpace();
            const qsizetype start = s.pos();
            if (!s.skipValue()) return std::nullopt;
            elements.append(s.slice(start));
        } while (s.take(','));
        if (!s.take(']')) return std::nullopt;
    }
    s.skipSpace();
    if (!s.atEnd()) return std::nullopt;
    return elements;
}

}  // namespace tessa::json

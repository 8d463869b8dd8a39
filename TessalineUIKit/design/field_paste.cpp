#include "TessalineUIKit/design/field_paste.h"

#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/pasteboard_repository.h"
#include "TessalineUIKit/design/app_services.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

namespace tessa::ui {

namespace {

// How long the note of a paste that got no answer shows.
constexpr std::chrono::seconds noticeTime{5};

bool takesPaste(const QObject *object) {
    return object && (object->inherits("QQuickTextInput") || object->inherits("QQuickTextEdit")) &&
           !object->property("readOnly").toBool();
}

// Where the text goes: the field's caret and selection, and the text they
// were taken from.
struct Place {
    QString text;
    int start = 0;
    int end = 0;
    int cursor = 0;
};

Place placeOf(const QQuickItem *input) {
    return {input->property("text").toString(), input->property("selectionStart").toInt(),
            input->property("selectionEnd").toInt(), input->property("cursorPosition").toInt()};
}

// One change of a field's text: `removed` characters at `at` gave way to
// `inserted` others.
struct Edit {
    int at = 0;
    int removed = 0;
    int inserted = 0;
};

// The change that made `after` of `before`, the caret at `caret` once made.
// Typing, deleting and pasting leave the caret where the change ends, which
// tells apart places a repeated letter makes alike ("ab" to "abb"); any
// other change (a model that sets the text) is read as the one replacement
// between what the two texts share at their ends.
Edit editBetween(QStringView before, QStringView after, int caret) {
    const int grown = int(after.size() - before.size());
    const Edit atCaret{grown > 0 ? caret - grown : caret, std::max(-grown, 0), std::max(grown, 0)};
    if (atCaret.at >= 0 && atCaret.at + atCaret.inserted <= after.size() &&
        atCaret.at + atCaret.removed <= before.size() && before.first(atCaret.at) == after.first(atCaret.at) &&
        before.sliced(atCaret.at + atCaret.removed) == after.sliced(atCaret.at + atCaret.inserted))
        return atCaret;
    int prefix = 0;
    const int shorter = int(std::min(before.size(), after.size()));
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    int suffix = 0;
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    return {prefix, int(before.size()) - prefix - suffix, int(after.size()) - prefix - suffix};
}

// Where `place` in the text is after `edit`. A place the edit touches (where
// it inserted, or at or inside what it removed) comes before what it
// inserted, or after it where `after`.
int moved(int place, const Edit &edit, bool after) {
    if (place < edit.at) return place;
    if (place > edit.at + edit.removed) return place + edit.inserted - edit.removed;
    return after ? edit.at + edit.inserted : edit.at;
}

// The places of a field's pastes that wait for the clipboard. Each follows
// the field's edits meanwhile, so that the text goes where the caret was
// when the user pasted and what was typed since stays after it, in the order
// the user typed; the selection a paste was asked over is replaced only if
// it is still there, unchanged. A child of its field.
class WaitingPastes : public QObject {
    Q_OBJECT
public:
    static WaitingPastes *of(QQuickItem *input) {
        auto *pastes = input->findChild<WaitingPastes *>(QString(), Qt::FindDirectChildrenOnly);
        return pastes ? pastes : new WaitingPastes(input);
    }

    // A paste over `asked`'s selection, first to last as asked.
    quint64 add(const Place &asked) {
        if (waiting_.empty()) seen_ = field()->property("text").toString();
        waiting_.push_back({++asked_, asked.start, asked.end, asked.text.mid(asked.start, asked.end - asked.start)});
        return asked_;
    }
    void drop(quint64 id) {
        std::erase_if(waiting_, [id](const Waiting &paste) { return paste.id == id; });
    }

    // Puts `text` in the place of paste `id`, as typed text (the field tells
    // its listeners that it was edited). The user's caret and selection keep
    // their place in what was typed.
    void insert(quint64 id, const QString &text) {
        const auto found =
            std::find_if(waiting_.begin(), waiting_.end(), [id](const Waiting &paste) { return paste.id == id; });
        if (found == waiting_.end()) return;
        const Waiting paste = *found;
        waiting_.erase(found);
        QQuickItem *input = field();
        const Place user = placeOf(input);
        const int anchor = user.cursor == user.start ? user.end : user.start;
        const int start = std::clamp(paste.start, 0, int(user.text.size()));
        const int end = std::clamp(paste.end, start, int(user.text.size()));
        if (end > start && QStringView(user.text).sliced(start, end - start) == paste.replaced)
            QMetaObject::invokeMethod(input, "select", Q_ARG(int, start), Q_ARG(int, end));
        else
            input->setProperty("cursorPosition", start);
        inserting_ = id;
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(input, &event);
        inserting_ = 0;
        const Place now = placeOf(input);
        const Edit made = editBetween(user.text, now.text, now.cursor);
        const int cursor = moved(user.cursor, made, true);
        const int newAnchor = moved(anchor, made, true);
        if (newAnchor == cursor)
            input->setProperty("cursorPosition", cursor);
        else
            QMetaObject::invokeMethod(input, "select", Q_ARG(int, newAnchor), Q_ARG(int, cursor));
    }

private:
    struct Waiting {
        quint64 id;
        int start;
        int end;
        QString replaced;
    };

    explicit WaitingPastes(QQuickItem *input) : QObject(input) {
        connect(input, SIGNAL(textChanged()), this, SLOT(follow()));
    }
    QQuickItem *field() const { return static_cast<QQuickItem *>(parent()); }

private slots:
    void follow() {
        if (waiting_.empty()) return;
        const QString text = field()->property("text").toString();
        const Edit edit = editBetween(seen_, text, field()->property("cursorPosition").toInt());
        seen_ = text;
        for (Waiting &paste : waiting_) {
            // A paste asked later at the same place goes after one asked
            // earlier, whichever the clipboard answers first.
            const bool after = inserting_ && paste.id > inserting_;
            paste.start = moved(paste.start, edit, after);
            paste.end = std::max(paste.start, moved(paste.end, edit, after));
        }
    }

private:
    QString seen_;
    std::vector<Waiting> waiting_;
    quint64 inserting_ = 0;
    quint64 asked_ = 0;
};

void tell(QQuickItem *input, const QString &message) {
    QQmlEngine *engine = qmlEngine(input);
    QQuickWindow *window = input->window();
    if (!engine || !window) return;
    QQmlComponent component(engine);
    component.setData("import Tessaline.UI\nPasteNotice {}", QUrl());
    QObject *made =
        component.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(window->contentItem())},
                                               {QStringLiteral("field"), QVariant::fromValue(input)},
                                               {QStringLiteral("message"), message}},
                                              qmlContext(input));
    auto *notice = qobject_cast<QQuickItem *>(made);
    if (!notice) {
        delete made;
        return;
    }
    notice->setParentItem(window->contentItem());
    // Shown above the whole window but owned by its field: it goes with the
    // field (and its window) even before its time is up.
    notice->setParent(input);
    QTimer::singleShot(noticeTime, notice, &QObject::deleteLater);
}

QCoro::Task<> pasteInto(QPointer<QQuickItem> input, Place asked, bool whileFocused) {
    const std::shared_ptr<PasteboardRepository> pasteboard = AppServices::container().pasteboard();
    if (!pasteboard) co_return;
    const QPointer<WaitingPastes> pastes = WaitingPastes::of(input);
    const quint64 id = pastes->add(asked);
    const auto done = qScopeGuard([pastes, id] {
        if (pastes) pastes->drop(id);
    });
    const PasteboardContents contents = co_await pasteboard->getPasteboardContent();
    if (!input || !pastes || !input->isVisible() || !input->isEnabled()) co_return;
    if (whileFocused ? !input->hasActiveFocus() : input->property("text").toString() != asked.text) co_return;
    if (contents.state == PasteboardContents::State::noAnswer) {
        tell(input, localized(contents.answeredLate ? QStringLiteral("text-field.paste.too-slow")
                                                    : QStringLiteral("text-field.paste.no-answer")));
        co_return;
    }
    if (!contents.isRead() || !contents.text || contents.text->isEmpty()) co_return;
    pastes->insert(id, *contents.text);
}

}  // namespace

void FieldPaste::install() {
    static QPointer<FieldPaste> installed;
    if (installed || !qApp) return;
    installed = new FieldPaste(qApp);
    qApp->installEventFilter(installed);
}

void FieldPaste::paste(QQuickItem *input, bool whileFocused) {
    if (!takesPaste(input)) return;
    spawn(pasteInto(input, placeOf(input), whileFocused), input, "paste");
}

bool FieldPaste::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    if (!static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste)) return false;
    // Keys reach a window before its focused item.
    auto *window = qobject_cast<QQuickWindow *>(watched);
    QObject *focus = window ? window->focusObject() : watched;
    if (!takesPaste(focus)) return false;
    // The field keeps the key from shortcuts, and only its press pastes.
    event->accept();
    if (type == QEvent::KeyPress) paste(qobject_cast<QQuickItem *>(focus), true);
    return true;
}

}  // namespace tessa::ui

static void installFieldPasteOnStart() { tessa::ui::FieldPaste::install(); }
Q_COREAPP_STARTUP_FUNCTION(installFieldPasteOnStart)

#include "field_paste.moc"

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
#include <QTimer>

#include <chrono>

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
    const PasteboardContents contents = co_await pasteboard->getPasteboardContent();
    if (!input || !input->isVisible() || !input->isEnabled()) co_return;
    const Place now = placeOf(input);
    if (whileFocused ? !input->hasActiveFocus() : now.text != asked.text) co_return;
    if (contents.state == PasteboardContents::State::noAnswer) {
        tell(input, localized(QStringLiteral("text-field.paste.no-answer")));
        co_return;
    }
    if (!contents.isRead() || !contents.text || contents.text->isEmpty()) co_return;
    if (now.text == asked.text) {
        if (asked.start == asked.end)
            input->setProperty("cursorPosition", asked.cursor);
        else
            QMetaObject::invokeMethod(input, "select",
                                      Q_ARG(int, asked.cursor == asked.start ? asked.end : asked.start),
                                      Q_ARG(int, asked.cursor));
    }
    // As typed text: it takes the place of the selection, and the field
    // tells its listeners that it was edited.
    QInputMethodEvent event;
    event.setCommitString(*contents.text);
    QCoreApplication::sendEvent(input, &event);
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

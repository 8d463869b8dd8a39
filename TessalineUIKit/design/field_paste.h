#pragma once

#include <QObject>

class QQuickItem;

namespace tessa::ui {

// A paste into one of our own text fields (Ctrl+V or the platform's other
// paste keys, and the fields' Paste buttons) goes through the clipboard's
// asynchronous read: Qt's own paste would wait on the GUI thread for the
// program that owns the copy, however slow. The text goes in once the owner
// answers, where the caret was when the paste was asked: the place follows
// the edits made meanwhile, so what was typed since stays after the pasted
// text, as typed, and the selection the paste was asked over is replaced
// only if it is still there unchanged. It goes in only if the field still
// has the keys; a read that gets no answer leaves the field as it was and
// says so beside it.
//
// Installed for every window of the process when the application starts.
class FieldPaste : public QObject {
    Q_OBJECT
public:
    // Once per process; later calls do nothing.
    static void install();

    // Pastes into `input`, a TextInput or TextEdit. `whileFocused`: only if
    // it still has the keys when the text comes (a key press); otherwise
    // (a Paste button, which may take the keys) only if it still holds
    // what it held.
    static void paste(QQuickItem *input, bool whileFocused);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

}  // namespace tessa::ui

#pragma once

#include "platform/clipboard/x11_selection_reader.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>

#include <functional>

namespace tessa::platform {

// Calls `changed` on the GUI thread for each XFIXES notification of a new
// CLIPBOARD owner on Qt's own connection, after Qt has seen it too (and
// dropped the clipboard it owned). Watches from its making to its end.
class X11ClipboardChanges : public QAbstractNativeEventFilter {
public:
    X11ClipboardChanges(quint8 notifyEvent, quint32 clipboardAtom, std::function<void()> changed)
        : notifyEvent_(notifyEvent), clipboardAtom_(clipboardAtom), changed_(std::move(changed)) {
        QAbstractEventDispatcher::instance()->installNativeEventFilter(this);
    }
    ~X11ClipboardChanges() override {
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->removeNativeEventFilter(this);
    }
    X11ClipboardChanges(const X11ClipboardChanges &) = delete;
    X11ClipboardChanges &operator=(const X11ClipboardChanges &) = delete;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto *event = static_cast<const XFixesSelectionNotify *>(message);
        if ((event->responseType & 0x7f) != notifyEvent_ || event->selection != clipboardAtom_) return false;
        changed_();
        return false;
    }

private:
    const quint8 notifyEvent_;
    const quint32 clipboardAtom_;
    std::function<void()> changed_;
};

}  // namespace tessa::platform

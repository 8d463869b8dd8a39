#include "platform/clipboard/qt_clipboard.h"

#include "platform/clipboard/x11_selection_reader.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QWindow>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessa::platform {

namespace {

// The selection notification of the XFIXES extension (its event 0).
struct XFixesSelectionNotify {
    quint8 responseType;
    quint8 subtype;
    quint16 sequence;
    quint32 window;
    quint32 owner;
    quint32 selection;
    quint32 timestamp;
    quint32 selectionTimestamp;
};

// Qt's text fields ask the clipboard on each of its change signals; with
// several QtClipboards alive, the last one gone lets them ask again.
int signalBlockers = 0;

const QMimeData *ownMimeData() { return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard); }

}  // namespace

// What another program's clipboard holds, as far as the worker has read it,
// for the change count it was read at.
class QtClipboard::ForeignContents : public QAbstractNativeEventFilter {
public:
    ForeignContents(QtClipboard *owner, std::unique_ptr<X11SelectionReader> reader, quint8 notifyEvent,
                    quint32 clipboardAtom)
        : owner_(owner), notifyEvent_(notifyEvent), clipboardAtom_(clipboardAtom), reader_(std::move(reader)) {
        worker_ = std::thread([this] { work(); });
    }
    ~ForeignContents() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            stop_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto *event = static_cast<const XFixesSelectionNotify *>(message);
        if ((event->responseType & 0x7f) != notifyEvent_ || event->selection != clipboardAtom_) return false;
        // After Qt has seen it too (and dropped the clipboard it owned).
        QMetaObject::invokeMethod(
            owner_,
            [owner = QPointer<QtClipboard>(owner_)] {
                if (owner) owner->foreignChange();
            },
            Qt::QueuedConnection);
        return false;
    }

    // Starts reading the contents of change `count`.
    void prefetch(quint64 count) {
        std::lock_guard lock(mutex_);
        startLocked(count, true, {});
    }

    // The text at `count`: none when there is none, or when it could not be
    // read in time.
    std::optional<QString> text(quint64 count) {
        std::unique_lock lock(mutex_);
        startLocked(count, true, {});
        waitLocked(lock, count, [this] { return text_.has_value(); });
        return text_.value_or(std::nullopt);
    }

    std::optional<QByteArray> data(quint64 count, const QString &mimeType) {
        std::unique_lock lock(mutex_);
        startLocked(count, false, mimeType);
        waitLocked(lock, count, [this, &mimeType] { return data_.contains(mimeType); });
        return data_.value(mimeType);
    }

private:
    struct Request {
        quint64 count;
        bool text;
        QStringList mimeTypes;
    };

    // Forgets what an older count held and asks the worker for what is
    // neither known nor asked yet.
    void startLocked(quint64 count, bool text, const QString &mimeType) {
        if (count != count_) {
            count_ = count;
            text_.reset();
            data_.clear();
            askedText_ = false;
            askedTypes_.clear();
            unanswered_ = false;
            gaveUp_ = false;
        }
        if (unanswered_) return;
        const bool newText = text && !askedText_;
        const bool newType = !mimeType.isEmpty() && !askedTypes_.contains(mimeType);
        if (!newText && !newType) return;
        askedText_ = askedText_ || text;
        if (newType) askedTypes_.append(mimeType);
        gaveUp_ = false;
        pending_ = Request{count, askedText_ && !text_, askedTypes_};
        wake_.notify_all();
    }

    template <typename Known> void waitLocked(std::unique_lock<std::mutex> &lock, quint64 count, Known known) {
        if (gaveUp_) return;
        const bool done =
            wakeReader_.wait_for(lock, readWait, [&] { return known() || unanswered_ || count_ != count; });
        if (!done) gaveUp_ = true;
    }

    void work() {
        for (;;) {
            Request request;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
                if (stopping_) return;
                request = std::move(*pending_);
                pending_.reset();
                if (request.count != count_) continue;
            }
            const X11SelectionReader::Contents contents =
                reader_->read(request.text, request.mimeTypes, std::chrono::steady_clock::now() + ownerDeadline, stop_);
            {
                std::lock_guard lock(mutex_);
                if (request.count != count_) continue;
                if (!contents.answered) {
                    unanswered_ = true;
                } else {
                    if (request.text) text_.emplace(contents.text);
                    for (const QString &type : request.mimeTypes)
                        if (!data_.contains(type))
                            data_.insert(type, contents.data.contains(type) ? std::optional(contents.data.value(type))
                                                                            : std::nullopt);
                }
            }
            wakeReader_.notify_all();
        }
    }

    QtClipboard *owner_;
    const quint8 notifyEvent_;
    const quint32 clipboardAtom_;
    std::unique_ptr<X11SelectionReader> reader_;
    std::thread worker_;

    std::mutex mutex_;
    std::condition_variable wake_;        // the worker: a request, or stop
    std::condition_variable wakeReader_;  // a reader: something was read
    std::atomic_bool stop_ = false;
    bool stopping_ = false;
    std::optional<Request> pending_;
    // What is known of change count_.
    quint64 count_ = 0;
    std::optional<std::optional<QString>> text_;
    QHash<QString, std::optional<QByteArray>> data_;
    bool askedText_ = false;
    QStringList askedTypes_;
    bool unanswered_ = false;  // the owner let a request go unanswered
    bool gaveUp_ = false;      // a reader stopped waiting for this count
};

QtClipboard::QtClipboard(QObject *parent) : Clipboard(parent) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto reader = std::make_unique<X11SelectionReader>();
        const std::optional<quint8> xfixes = reader->xfixesFirstEvent();
        // The atom is the display's, whichever connection interns it.
        const std::optional<quint32> clipboardAtom = reader->clipboardAtom();
        if (xfixes && clipboardAtom) {
            foreign_ = std::make_unique<ForeignContents>(this, std::move(reader), *xfixes, *clipboardAtom);
            QAbstractEventDispatcher::instance()->installNativeEventFilter(foreign_.get());
            qApp->installEventFilter(this);
            if (signalBlockers++ == 0) QGuiApplication::clipboard()->blockSignals(true);
            return;
        }
    }
    // Elsewhere Qt learns of another client's copy without reading it, and
    // of ours when it is made.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { noteChange(); });
}

QtClipboard::~QtClipboard() {
    if (!foreign_) return;
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->removeNativeEventFilter(foreign_.get());
    if (--signalBlockers == 0 && qGuiApp) QGuiApplication::clipboard()->blockSignals(false);
}

bool QtClipboard::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    if (!static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste)) return false;
    // Keys reach a window before its focused item.
    const auto *window = qobject_cast<QWindow *>(watched);
    const QObject *focus = window ? window->focusObject() : nullptr;
    if (!focus || !(focus->inherits("QQuickTextInput") || focus->inherits("QQuickTextEdit"))) return false;
    if (QGuiApplication::clipboard()->ownsClipboard()) return false;
    return !foreign_->text(changeCount()).has_value();
}

void QtClipboard::foreignChange() {
    // Our own copy was counted when it was made.
    if (QGuiApplication::clipboard()->ownsClipboard()) return;
    noteChange();
    foreign_->prefetch(changeCount());
}

std::optional<QString> QtClipboard::text() const {
    if (foreign_ && !QGuiApplication::clipboard()->ownsClipboard()) return foreign_->text(changeCount());
    const QMimeData *mime = ownMimeData();
    if (!mime || !mime->hasText()) return std::nullopt;
    return mime->text();
}

void QtClipboard::setText(const QString &text) {
    // A fresh QMimeData with text only: Qt offers it as UTF-8 plain text.
    auto *mime = new QMimeData;
    mime->setText(text);
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    if (foreign_) noteChange();
}

void QtClipboard::setData(const QString &mimeType, const QByteArray &data) {
    auto *mime = new QMimeData;
    mime->setData(mimeType, data);
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    if (foreign_) noteChange();
}

std::optional<QByteArray> QtClipboard::data(const QString &mimeType) const {
    if (foreign_ && !QGuiApplication::clipboard()->ownsClipboard()) return foreign_->data(changeCount(), mimeType);
    const QMimeData *mime = ownMimeData();
    if (!mime || !mime->hasFormat(mimeType)) return std::nullopt;
    return mime->data(mimeType);
}

}  // namespace tessa::platform

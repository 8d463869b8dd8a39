#include "platform/clipboard/qt_clipboard.h"

#include "platform/clipboard/foreign_selection.h"
#include "platform/clipboard/x11_clipboard_changes.h"
#include "platform/clipboard/x11_selection_reader.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>
#include <QPointer>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessa::platform {

namespace {

// Qt's text fields ask the clipboard on each of its change signals; with
// several QtClipboards alive, the last one gone lets them ask again.
int signalBlockers = 0;

const QMimeData *ownMimeData() { return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard); }

}  // namespace

// What another program's clipboard holds, as far as the worker has read it,
// for the change count it was read at.
class QtClipboard::ForeignContents {
public:
    ForeignContents(QtClipboard *owner, std::unique_ptr<ForeignSelection> reader, bool unreachableWhenOwnerless)
        : owner_(owner), unreachableWhenOwnerless_(unreachableWhenOwnerless), reader_(std::move(reader)) {
        worker_ = std::thread([this] { work(); });
    }
    ~ForeignContents() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            abandon_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }

    // Another program took the clipboard: what was known of the change
    // before is of no use, and may be a password. A report still wanted is
    // of this change now, and reads it.
    void forget(quint64 count) {
        std::lock_guard lock(mutex_);
        resetIfNewLocked(count);
        if (report_) startLocked(count, true, {});
    }

    // Reads the text and `mimeTypes` of change `count`, and reports them, or
    // the newest change's should the clipboard change first.
    void request(quint64 count, const QStringList &mimeTypes) {
        std::lock_guard lock(mutex_);
        resetIfNewLocked(count);
        report_ = true;
        for (const QString &type : mimeTypes)
            if (!reportTypes_.contains(type)) reportTypes_.append(type);
        // Asked again: the owner may answer this time.
        if (unanswered_) {
            unanswered_ = false;
            askedText_ = askedText_ && text_.has_value();
            askedTypes_.removeIf([this](const QString &type) { return !data_.contains(type); });
        }
        startLocked(count, true, reportTypes_);
        reportIfDoneLocked();
    }

    // The text at `count` as far as it is read: none until then, and none
    // when there is none. Starts reading it; never waits.
    std::optional<QString> text(quint64 count) {
        std::lock_guard lock(mutex_);
        startLocked(count, true, {});
        return text_.value_or(std::nullopt);
    }

    std::optional<QByteArray> data(quint64 count, const QString &mimeType) {
        std::lock_guard lock(mutex_);
        startLocked(count, false, {mimeType});
        return data_.value(mimeType);
    }

private:
    struct Request {
        quint64 count;
        bool text;
        QStringList mimeTypes;
    };

    // Forgets what an older count held; a report still wanted is then of
    // the newer count.
    void resetIfNewLocked(quint64 count) {
        if (count == count_) return;
        count_ = count;
        text_.reset();
        data_.clear();
        askedText_ = false;
        askedTypes_.clear();
        unanswered_ = false;
        answeredLate_ = false;
        ownerless_ = false;
        // A read of an older change is of no use any more.
        abandon_ = true;
    }

    // Asks the worker for what is neither known nor asked yet.
    void startLocked(quint64 count, bool text, QStringList mimeTypes) {
        resetIfNewLocked(count);
        if (unanswered_) return;
        // A report still wanted is of this change now.
        if (report_) {
            text = true;
            mimeTypes += reportTypes_;
        }
        bool ask = text && !askedText_;
        for (const QString &type : std::as_const(mimeTypes)) {
            if (askedTypes_.contains(type)) continue;
            askedTypes_.append(type);
            ask = true;
        }
        if (!ask) return;
        askedText_ = askedText_ || text;
        QStringList unknown;
        for (const QString &type : std::as_const(askedTypes_))
            if (!data_.contains(type)) unknown.append(type);
        // Replaces what was waiting: only the newest change is read.
        pending_ = Request{count, askedText_ && !text_, unknown};
        wake_.notify_all();
    }

    // Posts the report once everything it asks is known, or the owner let it
    // go unanswered.
    void reportIfDoneLocked() {
        if (!report_) return;
        ClipboardContents contents;
        contents.changeCount = count_;
        if (unanswered_) {
            contents.state = ClipboardContents::State::unanswered;
            contents.answeredLate = answeredLate_;
        } else {
            if (!text_) return;
            for (const QString &type : std::as_const(reportTypes_))
                if (!data_.contains(type)) return;
            if (ownerless_ && unreachableWhenOwnerless_) {
                contents.state = ClipboardContents::State::unreachable;
            } else {
                contents.state = ClipboardContents::State::read;
                contents.text = *text_;
                for (const QString &type : std::as_const(reportTypes_))
                    if (const std::optional<QByteArray> &bytes = data_.value(type)) contents.data.insert(type, *bytes);
            }
        }
        report_ = false;
        reportTypes_.clear();
        // Handed over: the reader keeps nothing of it (a password manager's
        // copy included); asking again reads again.
        text_.reset();
        data_.clear();
        askedText_ = false;
        askedTypes_.clear();
        QMetaObject::invokeMethod(
            owner_,
            [owner = QPointer<QtClipboard>(owner_), contents] {
                if (owner) emit owner->contentsRead(contents);
            },
            Qt::QueuedConnection);
    }

    void work() {
        // The change the reader read last, while it may keep some of it.
        std::optional<quint64> readCount;
        for (;;) {
            Request request;
            {
                std::unique_lock lock(mutex_);
                const auto woken = [this] { return stopping_ || pending_.has_value(); };
                if (!readCount) {
                    wake_.wait(lock, woken);
                } else if (!wake_.wait_for(lock, ownerDeadline, woken)) {
                    // What an unanswered read kept for the next ask is let
                    // go once none comes.
                    lock.unlock();
                    reader_->forget();
                    readCount.reset();
                    continue;
                }
                if (stopping_) return;
                request = std::move(*pending_);
                pending_.reset();
                if (request.count != count_) continue;
                abandon_ = false;
            }
            if (readCount && *readCount != request.count) reader_->forget();
            const SelectionContents contents = reader_->read(
                request.text, request.mimeTypes, std::chrono::steady_clock::now() + ownerDeadline, abandon_);
            readCount = contents.answered ? std::nullopt : std::optional(request.count);
            {
                std::lock_guard lock(mutex_);
                if (request.count != count_) continue;
                if (!contents.answered) {
                    unanswered_ = true;
                    answeredLate_ = contents.answeredLate;
                } else {
                    ownerless_ = contents.ownerless;
                    if (request.text) text_.emplace(contents.text);
                    for (const QString &type : request.mimeTypes)
                        if (!data_.contains(type))
                            data_.insert(type, contents.data.contains(type) ? std::optional(contents.data.value(type))
                                                                            : std::nullopt);
                }
                reportIfDoneLocked();
            }
        }
    }

    QtClipboard *owner_;
    const bool unreachableWhenOwnerless_;
    std::unique_ptr<ForeignSelection> reader_;
    std::thread worker_;

    std::mutex mutex_;
    std::condition_variable wake_;      // the worker: a request, or stop
    std::atomic_bool abandon_ = false;  // the read running is of no use
    bool stopping_ = false;
    std::optional<Request> pending_;
    // What is known of change count_.
    quint64 count_ = 0;
    std::optional<std::optional<QString>> text_;
    QHash<QString, std::optional<QByteArray>> data_;
    bool askedText_ = false;
    QStringList askedTypes_;
    bool unanswered_ = false;    // the owner let a request go unanswered
    bool answeredLate_ = false;  // though it answered one, too slowly
    bool ownerless_ = false;     // nobody owned the clipboard
    // requestContents() waits for a report, of these types.
    bool report_ = false;
    QStringList reportTypes_;
};

QtClipboard::QtClipboard(QObject *parent) : Clipboard(parent) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto reader = std::make_unique<X11SelectionReader>();
        const std::optional<quint8> xfixes = reader->xfixesFirstEvent();
        // The atom is the display's, whichever connection interns it.
        const std::optional<quint32> clipboardAtom = reader->clipboardAtom();
        if (xfixes && clipboardAtom) {
            // Xwayland sees a Wayland program's copy only when the
            // compositor hands it over.
            const bool wayland = qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
                                 qgetenv("XDG_SESSION_TYPE") == QByteArrayLiteral("wayland");
            install(std::move(reader), wayland);
            x11Changes_ = std::make_unique<X11ClipboardChanges>(*xfixes, *clipboardAtom, [this] { foreignChanged(); });
            return;
        }
    }
    // Elsewhere Qt learns of another client's copy without reading it, and
    // of ours when it is made.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { noteChange(); });
}

QtClipboard::QtClipboard(std::unique_ptr<ForeignSelection> foreign, bool unreachableWhenOwnerless, QObject *parent)
    : Clipboard(parent) {
    install(std::move(foreign), unreachableWhenOwnerless);
}

void QtClipboard::install(std::unique_ptr<ForeignSelection> foreign, bool unreachableWhenOwnerless) {
    foreign_ = std::make_unique<ForeignContents>(this, std::move(foreign), unreachableWhenOwnerless);
    if (signalBlockers++ == 0) QGuiApplication::clipboard()->blockSignals(true);
}

QtClipboard::~QtClipboard() {
    if (!foreign_) return;
    if (--signalBlockers == 0 && qGuiApp) QGuiApplication::clipboard()->blockSignals(false);
}

void QtClipboard::foreignChanged() {
    // A program taking the clipboard a thousand times a second posts one
    // call at a time, not a queue of them.
    if (changePosted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            changePosted_ = false;
            foreignChange();
        },
        Qt::QueuedConnection);
}

void QtClipboard::foreignChange() {
    // Our own copy was counted when it was made.
    if (qtCopyHolds()) return;
    noteChange();
    // Read only when something asks: the copy may be a password.
    foreign_->forget(changeCount());
}

bool QtClipboard::qtCopyHolds() const { return QGuiApplication::clipboard()->ownsClipboard(); }

bool QtClipboard::foreignOwns() const { return foreign_ && !qtCopyHolds(); }

std::optional<QString> QtClipboard::text() const {
    if (foreignOwns()) return foreign_->text(changeCount());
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
    if (foreignOwns()) return foreign_->data(changeCount(), mimeType);
    const QMimeData *mime = ownMimeData();
    if (!mime || !mime->hasFormat(mimeType)) return std::nullopt;
    return mime->data(mimeType);
}

void QtClipboard::requestContents(const QStringList &mimeTypes) {
    if (!foreignOwns()) {
        Clipboard::requestContents(mimeTypes);
        return;
    }
    foreign_->request(changeCount(), mimeTypes);
}

}  // namespace tessa::platform

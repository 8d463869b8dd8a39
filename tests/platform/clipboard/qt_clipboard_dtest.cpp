// The clipboard against a real X server, seen from another X client (xclip).
#include "platform/clipboard/qt_clipboard.h"
#include "platform/clipboard/x11_selection_reader.h"
#include "support/sync_wait.h"
#include "support/xcb_client.h"

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

using tessa::platform::QtClipboard;
using tessa::test::pauseFor;
using tessa::test::waitUntil;
using tessa::test::xcbAtom;
using tessa::test::xcbHiddenWindow;
using tessa::test::xcbNotifySelection;
using tessa::test::xcbTakeSelection;

namespace {

// Runs xclip while our event loop keeps turning: we own the selection and
// must answer its requests.
QByteArray xclip(const QStringList &arguments) {
    QProcess process;
    process.start("xclip", QStringList{"-selection", "clipboard"} + arguments);
    if (!process.waitForStarted(5000)) {
        ADD_FAILURE() << "xclip did not start";
        return {};
    }
    process.closeWriteChannel();
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; })) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "xclip " << arguments.join(' ').toStdString() << " did not finish";
    }
    return process.readAllStandardOutput();
}

QByteArray pngBytes() {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Another client that takes the clipboard, as a hung program holds it:
// nothing ever reads its connection, so no request for the contents is
// answered.
class StuckOwner {
public:
    StuckOwner() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        owns_ = xcbTakeSelection(connection_, xcbHiddenWindow(connection_), xcbAtom(connection_, "CLIPBOARD"));
    }
    ~StuckOwner() { xcb_disconnect(connection_); }
    bool owns() const { return owns_; }

private:
    xcb_connection_t *connection_ = nullptr;
    bool owns_ = false;
};

// Another client that owns the clipboard and answers each request for text
// only after an answer to a TARGETS request: as a request given up on is
// answered late, to the window id a later connection may be given again.
class LateAnsweringOwner {
public:
    explicit LateAnsweringOwner(QByteArray text) : text_(std::move(text)) {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        targets_ = xcbAtom(connection_, "TARGETS");
        utf8_ = xcbAtom(connection_, "UTF8_STRING");
        owns_ = xcbTakeSelection(connection_, xcbHiddenWindow(connection_), xcbAtom(connection_, "CLIPBOARD"));
        if (owns_) thread_ = std::thread([this] { serve(); });
    }
    ~LateAnsweringOwner() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        xcb_disconnect(connection_);
    }
    bool owns() const { return owns_; }

private:
    void answer(const xcb_selection_request_event_t &request, xcb_atom_t target) {
        xcbNotifySelection(connection_, request, target, request.property);
        xcb_flush(connection_);
    }
    void serve() {
        const xcb_atom_t offered[] = {targets_, utf8_};
        while (!stopping_) {
            xcb_generic_event_t *event = xcb_poll_for_event(connection_);
            if (!event) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                const auto request = *reinterpret_cast<const xcb_selection_request_event_t *>(event);
                // The late answer to an earlier TARGETS request comes first.
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                    XCB_ATOM_ATOM, 32, 2, offered);
                answer(request, targets_);
                if (request.target != targets_) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                        request.target, 8, quint32(text_.size()), text_.constData());
                    answer(request, request.target);
                }
            }
            std::free(event);
        }
    }

    QByteArray text_;
    xcb_connection_t *connection_ = nullptr;
    xcb_atom_t targets_ = XCB_ATOM_NONE, utf8_ = XCB_ATOM_NONE;
    bool owns_ = false;
    std::atomic_bool stopping_{false};
    std::thread thread_;
};

// Another client that owns the clipboard and answers each request as a
// busy program does: `typesDelay` or `textDelay` after it came, with the
// text it held then, even once another copy has taken its place.
class PacedOwner {
public:
    PacedOwner() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        window_ = xcbHiddenWindow(connection_);
        clipboard_ = xcbAtom(connection_, "CLIPBOARD");
        targets_ = xcbAtom(connection_, "TARGETS");
        utf8_ = xcbAtom(connection_, "UTF8_STRING");
        thread_ = std::thread([this] { serve(); });
    }
    ~PacedOwner() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        xcb_disconnect(connection_);
    }

    // Takes the clipboard (again) with `text`; false when it did not.
    bool copy(QByteArray text, std::chrono::milliseconds textDelay, std::chrono::milliseconds typesDelay = {}) {
        {
            std::lock_guard lock(mutex_);
            text_ = std::move(text);
            textDelay_ = textDelay;
            typesDelay_ = typesDelay;
        }
        return xcbTakeSelection(connection_, window_, clipboard_);
    }
    int typesAsked() const { return typesAsked_; }
    int textAsked() const { return textAsked_; }
    // Errors its answers met (a requestor's window gone, among them).
    int errors() const { return errors_; }
    // Whether every answer due was given.
    bool answeredAll() const { return pendingCount_ == 0; }

private:
    struct Pending {
        xcb_selection_request_event_t request;
        QByteArray text;
    };

    void answer(const Pending &pending) {
        const xcb_selection_request_event_t &request = pending.request;
        const xcb_atom_t offered[] = {targets_, utf8_};
        bool served = true;
        if (request.target == targets_)
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM,
                                32, 2, offered);
        else if (request.target == utf8_)
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, utf8_, 8,
                                quint32(pending.text.size()), pending.text.constData());
        else
            served = false;
        xcbNotifySelection(connection_, request, request.target, served ? request.property : xcb_atom_t(XCB_ATOM_NONE));
        xcb_flush(connection_);
    }
    void serve() {
        using Clock = std::chrono::steady_clock;
        std::multimap<Clock::time_point, Pending> pending;
        while (!stopping_) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
                if (event->response_type == 0) ++errors_;
                if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                    const auto &request = *reinterpret_cast<const xcb_selection_request_event_t *>(event);
                    std::lock_guard lock(mutex_);
                    const bool types = request.target == targets_;
                    ++(types ? typesAsked_ : textAsked_);
                    pending.emplace(Clock::now() + (types ? typesDelay_ : textDelay_), Pending{request, text_});
                }
                std::free(event);
            }
            while (!pending.empty() && pending.begin()->first <= Clock::now()) {
                answer(pending.begin()->second);
                pending.erase(pending.begin());
            }
            pendingCount_ = int(pending.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    xcb_connection_t *connection_ = nullptr;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    xcb_atom_t clipboard_ = XCB_ATOM_NONE, targets_ = XCB_ATOM_NONE, utf8_ = XCB_ATOM_NONE;
    std::mutex mutex_;
    QByteArray text_;
    std::chrono::milliseconds textDelay_{}, typesDelay_{};
    std::atomic_int typesAsked_{0}, textAsked_{0}, errors_{0}, pendingCount_{0};
    std::atomic_bool stopping_{false};
    std::thread thread_;
};

// Asks for the contents as the app's clipboard repository does: again after
// a pause while unanswered, until five seconds have passed.
tessa::platform::ClipboardContents readAsTheAppDoes(QtClipboard &clipboard) {
    QElapsedTimer since;
    since.start();
    for (;;) {
        QSignalSpy read(&clipboard, &QtClipboard::contentsRead);
        clipboard.requestContents({QStringLiteral("x-kde-passwordManagerHint")});
        if (!waitUntil([&] { return !read.isEmpty(); })) return {};
        const auto contents = read.takeFirst().at(0).value<tessa::platform::ClipboardContents>();
        if (contents.state != tessa::platform::ClipboardContents::State::unanswered || since.elapsed() >= 5000)
            return contents;
        pauseFor(std::chrono::milliseconds(250));
    }
}

class QtClipboardOnX11 : public testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display";
    }
};

}  // namespace

TEST_F(QtClipboardOnX11, OtherClientsReadOurTextAsUtf8) {
    QtClipboard clipboard;
    const QString text = QString::fromUtf8("https://exämple.test/päth?q=1 🙂");
    clipboard.setText(text);
    EXPECT_EQ(xclip({"-o"}), text.toUtf8());
    EXPECT_EQ(xclip({"-t", "UTF8_STRING", "-o"}), text.toUtf8());
    const QByteArray targets = xclip({"-t", "TARGETS", "-o"});
    EXPECT_TRUE(targets.contains("UTF8_STRING")) << targets.toStdString();
    EXPECT_FALSE(targets.contains("image/")) << targets.toStdString();
}

TEST_F(QtClipboardOnX11, OtherClientsReadOurPngAndNoText) {
    QtClipboard clipboard;
    clipboard.setText("old text");
    const QByteArray png = pngBytes();
    clipboard.setData("image/png", png);
    const QByteArray targets = xclip({"-t", "TARGETS", "-o"});
    EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
    for (const char *textType : {"UTF8_STRING", "STRING", "text/plain"})
        EXPECT_FALSE(targets.contains(textType)) << textType << " in " << targets.toStdString();
    EXPECT_EQ(xclip({"-t", "image/png", "-o"}), png);
}

TEST_F(QtClipboardOnX11, WeReadTextThatAnotherClientOwns) {
    QtClipboard clipboard;
    clipboard.setText("ours before");
    QSignalSpy changed(&clipboard, &QtClipboard::changed);

    // In the foreground, xclip serves the selection until someone takes it.
    QProcess owner;
    owner.start("xclip", {"-selection", "clipboard", "-i", "-quiet"});
    ASSERT_TRUE(owner.waitForStarted(5000));
    owner.write(QString::fromUtf8("from xclip: grüße").toUtf8());
    owner.closeWriteChannel();

    EXPECT_TRUE(waitUntil([&] { return !changed.isEmpty(); })) << "no change signal";
    EXPECT_TRUE(waitUntil([&] { return clipboard.text() == QString::fromUtf8("from xclip: grüße"); }))
        << clipboard.text().value_or("<none>").toStdString();
    // The count moved with the notification alone; reading moves nothing.
    const quint64 seen = clipboard.changeCount();
    EXPECT_GT(seen, 1u);
    clipboard.text();
    clipboard.text();
    EXPECT_EQ(clipboard.changeCount(), seen);

    // Taking the selection back ends xclip.
    clipboard.setText("ours again");
    if (!waitUntil([&] { return owner.state() == QProcess::NotRunning; })) {
        owner.kill();
        owner.waitForFinished();
        ADD_FAILURE() << "xclip kept the selection";
    }
    EXPECT_EQ(clipboard.text(), "ours again");
    EXPECT_GT(clipboard.changeCount(), seen);
}

// An owner that never answers costs a read no more than its wait, where Qt
// waits five seconds a request; and nothing else in the process asks it on
// the GUI thread: not Qt's text fields, which check for text to paste on
// each change of the clipboard. Once a program that answers copies, its
// text reads again.
TEST_F(QtClipboardOnX11, AnOwnerThatNeverAnswersNeitherHoldsReadsNorTheEventLoop) {
    QtClipboard clipboard;
    // Ours indeed: X11 refuses a take older than the last owner's, and
    // that owner's going may still be on its way to us as a change.
    ASSERT_TRUE(waitUntil([&] {
        if (!QGuiApplication::clipboard()->ownsClipboard()) clipboard.setText("ours before");
        return QGuiApplication::clipboard()->ownsClipboard();
    }));
    pauseFor(std::chrono::milliseconds(100));
    QSignalSpy changed(&clipboard, &QtClipboard::changed);
    // As a text field of Qt Quick does on every change.
    int pasteChecks = 0;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &clipboard, [&pasteChecks] {
        ++pasteChecks;
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        if (mime) mime->hasText();
    });
    // The longest pause of the event loop while the owner changes.
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestPause = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestPause = std::max(longestPause, sinceTick.restart()); });
    ticker.start(20);

    {
        StuckOwner stuck;
        ASSERT_TRUE(stuck.owns());
        ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); })) << "no change signal";
        QElapsedTimer reading;
        reading.start();
        EXPECT_EQ(clipboard.text(), std::nullopt);
        EXPECT_EQ(clipboard.data("x-kde-passwordManagerHint"), std::nullopt);
        EXPECT_EQ(clipboard.text(), std::nullopt);
        EXPECT_LT(reading.elapsed(), 2500) << "three reads of a stuck owner, against Qt's 15 s";
        // Past the owner's deadline it is not asked again for this change.
        pauseFor(QtClipboard::ownerDeadline * 3 / 2);
        reading.restart();
        EXPECT_EQ(clipboard.text(), std::nullopt);
        EXPECT_LT(reading.elapsed(), 100);
        EXPECT_LT(longestPause, 2000) << "the event loop stood still";
    }
    EXPECT_EQ(pasteChecks, 0) << "Qt's text fields were told of the change and asked the stuck owner";

    // A program that answers.
    QProcess owner;
    owner.start("xclip", {"-selection", "clipboard", "-i", "-quiet"});
    ASSERT_TRUE(owner.waitForStarted(5000));
    owner.write("https://example.org/after");
    owner.closeWriteChannel();
    const quint64 counted = clipboard.changeCount();
    EXPECT_TRUE(waitUntil([&] { return clipboard.text() == QString("https://example.org/after"); }))
        << clipboard.text().value_or("<none>").toStdString()
        << "; changes told while xclip copied: " << clipboard.changeCount() - counted
        << "; xclip still running: " << (owner.state() == QProcess::Running);
    clipboard.setText("ours again");
    if (!waitUntil([&] { return owner.state() == QProcess::NotRunning; })) {
        owner.kill();
        owner.waitForFinished();
    }
}

// Megabytes of text, which an owner may send in pieces, read whole.
TEST_F(QtClipboardOnX11, LargeTextOfAnotherClientReadsWhole) {
    QtClipboard clipboard;
    clipboard.setText("ours before");
    QByteArray large;
    for (int i = 0; large.size() < 3 * 1024 * 1024; ++i) large += "https://example.org/" + QByteArray::number(i) + ' ';
    QProcess owner;
    owner.start("xclip", {"-selection", "clipboard", "-i", "-quiet"});
    ASSERT_TRUE(owner.waitForStarted(5000));
    owner.write(large);
    owner.closeWriteChannel();
    EXPECT_TRUE(waitUntil([&] { return clipboard.text() == QString::fromUtf8(large); }))
        << clipboard.text().value_or("<none>").size() << " characters read";
    clipboard.setText("ours again");
    if (!waitUntil([&] { return owner.state() == QProcess::NotRunning; })) {
        owner.kill();
        owner.waitForFinished();
    }
}

// An owner's answer to another request than the one asked (a late one, to
// a window id this reader's new connection was given again) is not taken
// for the text.
TEST_F(QtClipboardOnX11, AnAnswerToAnotherRequestIsNotTakenForTheText) {
    LateAnsweringOwner owner("https://example.org/asked");
    ASSERT_TRUE(owner.owns());
    tessa::platform::X11SelectionReader reader;
    ASSERT_TRUE(reader.isValid());
    const std::atomic_bool stop{false};
    const auto contents = reader.read(true, {}, std::chrono::steady_clock::now() + std::chrono::seconds(5), stop);
    EXPECT_TRUE(contents.answered);
    EXPECT_EQ(contents.text, QString("https://example.org/asked"));
}

// A read given up on (a newer copy told meanwhile) leaves the owner's late
// answer a window to land on: an Xlib program whose answer meets a window
// gone ends on the error, xclip among them, and the user's copy with it.
TEST_F(QtClipboardOnX11, AnAnswerToARequestGivenUpOnMeetsNoError) {
    PacedOwner owner;
    ASSERT_TRUE(owner.copy("https://example.org/late", std::chrono::milliseconds(800), std::chrono::milliseconds(800)));
    tessa::platform::X11SelectionReader reader;
    ASSERT_TRUE(reader.isValid());
    const std::atomic_bool stop{false};
    const auto contents =
        reader.read(true, {}, std::chrono::steady_clock::now() + std::chrono::milliseconds(200), stop);
    EXPECT_FALSE(contents.answered);
    reader.forget();
    EXPECT_TRUE(waitUntil([&] { return owner.typesAsked() > 0 && owner.answeredAll(); }));
    pauseFor(std::chrono::milliseconds(200));
    EXPECT_EQ(owner.errors(), 0);
}

// An owner that answers each request two seconds after it came is read: each
// request waits on its own, and an ask after one that went unanswered takes
// the answers to the requests made before, asking nothing twice (unless the
// clipboard was told to change again meanwhile, as a notice held back on a
// busy machine may: the app then reads anew, and still in time). One slower
// still is said to be too slow; one that never answers, silent.
TEST_F(QtClipboardOnX11, ASlowOwnerIsReadAndOneTooSlowIsToldFromASilentOne) {
    using State = tessa::platform::ClipboardContents::State;
    using std::chrono::milliseconds;
    const struct {
        const char *what;
        milliseconds delay;
        State state;
        bool answeredLate;
    } cases[] = {
        {"answers after 2 s", milliseconds(2000), State::read, false},
        {"answers after 4 s", milliseconds(4000), State::unanswered, true},
        {"never answers", milliseconds(3600 * 1000), State::unanswered, false},
    };
    for (const auto &c : cases) {
        QtClipboard clipboard;
        // Ours indeed: X11 refuses a take older than the last owner's, and
        // that owner's going may still be on its way to us as a change.
        ASSERT_TRUE(waitUntil([&] {
            if (!QGuiApplication::clipboard()->ownsClipboard()) clipboard.setText("ours before");
            return QGuiApplication::clipboard()->ownsClipboard();
        })) << c.what;
        QSignalSpy changed(&clipboard, &QtClipboard::changed);
        PacedOwner owner;
        ASSERT_TRUE(owner.copy("https://example.org/slow", c.delay, c.delay)) << c.what;
        ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); })) << c.what;
        const auto contents = readAsTheAppDoes(clipboard);
        EXPECT_EQ(contents.state, c.state) << c.what;
        EXPECT_EQ(contents.answeredLate, c.answeredLate) << c.what;
        if (c.state == State::read) {
            EXPECT_EQ(contents.text, QString("https://example.org/slow")) << c.what;
            if (changed.size() == 1) {
                EXPECT_EQ(owner.typesAsked(), 1) << c.what;
                EXPECT_EQ(owner.textAsked(), 1) << c.what;
            }
        }
    }
}

// A request given up on and answered late, while the next copy is read, is
// not taken for that copy: whether the same program copied again or another
// one did.
TEST_F(QtClipboardOnX11, ALateAnswerIsNotTakenForTheNextCopy) {
    using std::chrono::milliseconds;
    for (const bool sameProgram : {true, false}) {
        const char *what = sameProgram ? "the same program copies again" : "another program copies";
        QtClipboard clipboard;
        clipboard.setText("ours before");
        QSignalSpy changed(&clipboard, &QtClipboard::changed);
        PacedOwner first;
        PacedOwner other;
        // Its text comes after the read gave up, and during the next one.
        ASSERT_TRUE(first.copy("https://example.org/first", QtClipboard::ownerDeadline + milliseconds(700)));
        ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); })) << what;
        QSignalSpy read(&clipboard, &QtClipboard::contentsRead);
        clipboard.requestContents({});
        ASSERT_TRUE(waitUntil([&] { return !read.isEmpty(); })) << what;
        ASSERT_EQ(read.takeFirst().at(0).value<tessa::platform::ClipboardContents>().state,
                  tessa::platform::ClipboardContents::State::unanswered)
            << what;
        ASSERT_EQ(first.textAsked(), 1) << what;
        changed.clear();
        PacedOwner &next = sameProgram ? first : other;
        ASSERT_TRUE(next.copy("https://example.org/next", milliseconds(1500))) << what;
        ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); })) << what;
        clipboard.requestContents({});
        ASSERT_TRUE(waitUntil([&] { return !read.isEmpty(); })) << what;
        const auto contents = read.takeFirst().at(0).value<tessa::platform::ClipboardContents>();
        EXPECT_EQ(contents.text, QString("https://example.org/next")) << what;
    }
}

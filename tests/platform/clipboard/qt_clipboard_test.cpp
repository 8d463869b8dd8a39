#include "platform/clipboard/qt_clipboard.h"

#include "platform/clipboard/foreign_selection.h"
#include "support/sync_wait.h"
#include "support/test_environment.h"

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using tessa::platform::QtClipboard;

namespace {

QStringList formatsOnClipboard() {
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    return mime ? mime->formats() : QStringList();
}

QByteArray pngBytes() {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

}  // namespace

TEST(QtClipboard, TextAndDataEachLeaveExactlyOneType) {
    QtClipboard clipboard;
    QSignalSpy changed(&clipboard, &QtClipboard::changed);

    const QString text = QString::fromUtf8("https://exämple.test/päth?q=🙂");
    clipboard.setText(text);
    EXPECT_EQ(clipboard.text(), text);
    EXPECT_EQ(clipboard.data("text/plain"), text.toUtf8());
    EXPECT_EQ(clipboard.data("image/png"), std::nullopt);
    EXPECT_EQ(formatsOnClipboard(), QStringList{"text/plain"});

    const QByteArray png = pngBytes();
    clipboard.setData("image/png", png);
    EXPECT_EQ(clipboard.data("image/png"), png);
    EXPECT_EQ(clipboard.text(), std::nullopt);
    EXPECT_EQ(formatsOnClipboard(), QStringList{"image/png"});

    clipboard.setText(QString());
    EXPECT_EQ(clipboard.text(), QString());  // empty text is still text
    EXPECT_EQ(clipboard.data("image/png"), std::nullopt);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(clipboard.changeCount(), 3);
}

TEST(QtClipboard, SeesChangesMadeByOthers) {
    QtClipboard clipboard;
    QSignalSpy changed(&clipboard, &QtClipboard::changed);
    QGuiApplication::clipboard()->setText("from elsewhere");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(clipboard.text(), "from elsewhere");
    EXPECT_EQ(clipboard.text(), "from elsewhere");
    EXPECT_EQ(clipboard.changeCount(), 1) << "reading changes nothing";
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(clipboard.text(), std::nullopt);
    EXPECT_EQ(clipboard.changeCount(), 2);
}

namespace {

using tessa::platform::ClipboardContents;
using tessa::platform::ForeignSelection;
using tessa::platform::SelectionContents;

// Another route to other programs' copies, as a test sets it up: each read
// answers with `contents`, once the test lets it through.
class FakeSelection : public ForeignSelection {
public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable opened;
        bool held = false;
        int reads = 0;
        int answers = 0;  // reads that ran to their answer, not stopped
        int forgets = 0;
        SelectionContents contents;
    };
    explicit FakeSelection(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    SelectionContents read(bool, const QStringList &, std::chrono::steady_clock::time_point deadline,
                           const std::atomic_bool &stop) override {
        std::unique_lock lock(shared_->mutex);
        ++shared_->reads;
        if (!shared_->opened.wait_until(lock, deadline, [&] { return !shared_->held || stop; }) || stop) return {};
        ++shared_->answers;
        return shared_->contents;
    }
    void forget() override {
        std::lock_guard lock(shared_->mutex);
        ++shared_->forgets;
    }

private:
    std::shared_ptr<Shared> shared_;
};

SelectionContents answer(const QString &text, const QHash<QString, QByteArray> &data = {}) {
    SelectionContents contents;
    contents.answered = true;
    contents.text = text;
    contents.data = data;
    return contents;
}

struct ForeignRoute {
    std::shared_ptr<FakeSelection::Shared> shared = std::make_shared<FakeSelection::Shared>();
    QtClipboard clipboard;
    QSignalSpy reports{&clipboard, &QtClipboard::contentsRead};
    explicit ForeignRoute(bool unreachableWhenOwnerless = false)
        : clipboard(std::make_unique<FakeSelection>(shared), unreachableWhenOwnerless) {}
    void set(const SelectionContents &contents, bool held = false) {
        std::lock_guard lock(shared->mutex);
        shared->contents = contents;
        shared->held = held;
    }
    void release() {
        {
            std::lock_guard lock(shared->mutex);
            shared->held = false;
        }
        shared->opened.notify_all();
    }
    int reads() {
        std::lock_guard lock(shared->mutex);
        return shared->reads;
    }
    int answers() {
        std::lock_guard lock(shared->mutex);
        return shared->answers;
    }
    int forgets() {
        std::lock_guard lock(shared->mutex);
        return shared->forgets;
    }
    ClipboardContents lastReport() { return reports.last().first().value<ClipboardContents>(); }
};

}  // namespace

// Another route raises changes from a thread of its own; a burst of them is
// counted on the clipboard's thread as few changes, and the text and the
// asked type come back as one read of the newest.
TEST(QtClipboardForeignRoute, ChangesFromAnyThreadAndOneReadOfTextAndType) {
    ForeignRoute route;
    route.set(answer("https://example.org/a", {{"x-kde-passwordManagerHint", "secret"}}));
    std::thread raiser([&] {
        for (int i = 0; i < 1000; ++i) route.clipboard.foreignChanged();
    });
    raiser.join();
    QSignalSpy changed(&route.clipboard, &QtClipboard::changed);
    ASSERT_TRUE(changed.wait(tessa::test::scaledWait(2000)));
    EXPECT_LT(route.clipboard.changeCount(), 10u) << "one change counted per call raised";

    route.clipboard.requestContents({"x-kde-passwordManagerHint"});
    ASSERT_TRUE(route.reports.wait(tessa::test::scaledWait(2000)));
    const ClipboardContents contents = route.lastReport();
    EXPECT_EQ(contents.state, ClipboardContents::State::read);
    EXPECT_EQ(contents.changeCount, route.clipboard.changeCount());
    EXPECT_EQ(contents.text, "https://example.org/a");
    EXPECT_EQ(contents.data.value("x-kde-passwordManagerHint"), "secret");
    EXPECT_LE(route.reads(), 2) << "the text was read again for the type";
}

// While one read waits for the owner, changes that come and go are never
// read through: each stops the read before it (how many start meanwhile is
// the worker thread's timing), and only the newest is read and reported.
TEST(QtClipboardForeignRoute, TheNewestChangeWinsOverTheOnesBetween) {
    ForeignRoute route;
    route.set(answer("first"), true);
    route.clipboard.foreignChanged();
    QSignalSpy changed(&route.clipboard, &QtClipboard::changed);
    ASSERT_TRUE(changed.wait(tessa::test::scaledWait(2000)));
    route.clipboard.requestContents({});
    for (int i = 0; i < 5; ++i) {
        route.clipboard.foreignChanged();
        ASSERT_TRUE(changed.wait(tessa::test::scaledWait(2000)));
    }
    route.set(answer("newest"), true);
    route.release();
    ASSERT_TRUE(route.reports.wait(tessa::test::scaledWait(2000)));
    EXPECT_EQ(route.reports.count(), 1);
    EXPECT_EQ(route.lastReport().changeCount, route.clipboard.changeCount());
    EXPECT_EQ(route.lastReport().text, "newest");
    EXPECT_EQ(route.answers(), 1) << "a read of a change gone by ran on";
}

// An owner that does not answer is reported so, and asked again when asked
// again; a route that finds nobody owning the clipboard where another
// display's programs may hold it reports that it cannot reach the copy.
TEST(QtClipboardForeignRoute, UnansweredIsAskedAgainAndOwnerlessMayBeUnreachable) {
    {
        ForeignRoute route;
        route.set(SelectionContents{});
        route.clipboard.foreignChanged();
        route.clipboard.requestContents({"x-kde-passwordManagerHint"});
        ASSERT_TRUE(route.reports.wait(tessa::test::scaledWait(2000)));
        EXPECT_EQ(route.lastReport().state, ClipboardContents::State::unanswered);
        route.set(answer("late"));
        route.clipboard.requestContents({"x-kde-passwordManagerHint"});
        ASSERT_TRUE(route.reports.wait(tessa::test::scaledWait(2000)));
        EXPECT_EQ(route.lastReport().state, ClipboardContents::State::read);
        EXPECT_EQ(route.lastReport().text, "late");
    }
    for (const bool unreachable : {false, true}) {
        ForeignRoute route(unreachable);
        SelectionContents nobody;
        nobody.answered = true;
        nobody.ownerless = true;
        route.set(nobody);
        route.clipboard.foreignChanged();
        route.clipboard.requestContents({});
        ASSERT_TRUE(route.reports.wait(tessa::test::scaledWait(2000)));
        EXPECT_EQ(route.lastReport().state,
                  unreachable ? ClipboardContents::State::unreachable : ClipboardContents::State::read);
        EXPECT_EQ(route.lastReport().text, std::nullopt);
    }
}

// Another program's copy may be a password: a change is only counted until
// something asks for the contents, and once reported, nothing read is kept
// (asking again reads again). The plain text() never waits for the owner.
TEST(QtClipboardForeignRoute, AChangeIsReadOnlyWhenAskedAndNothingReadIsKept) {
    ForeignRoute route;
    route.set(answer("hunter2", {{"x-kde-passwordManagerHint", "secret"}}));
    QSignalSpy changed(&route.clipboard, &QtClipboard::changed);
    for (int i = 0; i < 3; ++i) {
        route.clipboard.foreignChanged();
        ASSERT_TRUE(changed.wait(tessa::test::scaledWait(2000)));
    }
    EXPECT_FALSE(tessa::test::waitUntil([&] { return route.reads() > 0; }, std::chrono::milliseconds(500)))
        << "a change was read with nothing asking";

    for (int ask = 1; ask <= 2; ++ask) {
        route.clipboard.requestContents({"x-kde-passwordManagerHint"});
        ASSERT_TRUE(route.reports.wait(tessa::test::scaledWait(2000)));
        EXPECT_EQ(route.lastReport().text, "hunter2");
        EXPECT_EQ(route.reads(), ask) << "what was read was kept";
    }

    route.set(answer("slow"), true);
    route.clipboard.foreignChanged();
    ASSERT_TRUE(changed.wait(tessa::test::scaledWait(2000)));
    QElapsedTimer asking;
    asking.start();
    EXPECT_EQ(route.clipboard.text(), std::nullopt);
    EXPECT_LT(asking.elapsed(), 100) << "text() waited for the owner";
    route.release();
    EXPECT_TRUE(tessa::test::waitUntil([&] { return route.clipboard.text() == QString("slow"); }));
}

// What the route kept of a read left unanswered, for the next ask, is let
// go: before a read of another change, and once no ask comes for a while.
// An owner that answered part of it is reported as too slow, not silent.
TEST(QtClipboardForeignRoute, WhatAnUnansweredReadKeptIsLetGo) {
    ForeignRoute route;
    SelectionContents late;
    late.answeredLate = true;
    route.set(late);
    QSignalSpy changed(&route.clipboard, &QtClipboard::changed);
    route.clipboard.foreignChanged();
    ASSERT_TRUE(changed.wait(tessa::test::scaledWait(2000)));
    route.clipboard.requestContents({});
    ASSERT_TRUE(route.reports.wait(tessa::test::scaledWait(2000)));
    EXPECT_EQ(route.lastReport().state, ClipboardContents::State::unanswered);
    EXPECT_TRUE(route.lastReport().answeredLate);

    const int before = route.forgets();
    route.set(SelectionContents{});
    route.clipboard.foreignChanged();
    ASSERT_TRUE(changed.wait(tessa::test::scaledWait(2000)));
    route.clipboard.requestContents({});
    ASSERT_TRUE(route.reports.wait(tessa::test::scaledWait(2000)));
    EXPECT_FALSE(route.lastReport().answeredLate);
    EXPECT_EQ(route.forgets(), before + 1) << "the next change was read on what was kept of the one before";

    EXPECT_TRUE(tessa::test::waitUntil([&] { return route.forgets() == before + 2; },
                                       QtClipboard::ownerDeadline + std::chrono::seconds(2)))
        << "what was kept stayed with no ask coming";
}

// The clipboard against a real X server, seen from another X client (xclip).
#include "platform/clipboard/qt_clipboard.h"
#include "support/sync_wait.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

using tessa::platform::QtClipboard;
using tessa::test::waitUntil;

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

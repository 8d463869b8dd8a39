#include "platform/clipboard/qt_clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <gtest/gtest.h>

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

// The QR sheet's model: a copy records its event first and puts the code on
// the clipboard as a PNG image only when one was rendered, answering whether
// it did; a save writes the same image to the chosen file or says why not,
// for as long as that link shows.
#include "uikit/detail/detail_actions_fixture.h"

#include "TessalineKit/model/localization.h"
#include "TessalineUIKit/detail/qr_code_sheet_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using ui::QrCodeSheetModel;

TEST(QrCodeSheetModel, CopiesThePngOfTheShortAddress) {
    DetailActionsFixture f;
    QrCodeSheetModel model(f.container);
    model.setLinkValue(QVariant::fromValue(linkOn(deletingDomain())));
    EXPECT_EQ(model.caption(), QStringLiteral("del.example/abc"));
    EXPECT_EQ(model.content(), QStringLiteral("https://del.example/abc"));
    EXPECT_EQ(model.suggestedFileName(), QStringLiteral("QR Code del.example-abc.png"));

    EXPECT_TRUE(model.copyImage());
    EXPECT_EQ(f.analytics->described, QStringList{"copy_qr_code_image"});
    EXPECT_EQ(f.clipboard.mimeType(), QStringLiteral("image/png"));
    const QImage image = QImage::fromData(f.clipboard.data(QStringLiteral("image/png")).value_or(QByteArray()), "PNG");
    EXPECT_EQ(image.size(), QSize(2000, 2000));
    EXPECT_EQ(image.dotsPerMeterX(), 2835);
}

TEST(QrCodeSheetModel, ACopyWithNothingRenderedIsRecordedButNotConfirmed) {
    DetailActionsFixture f;
    f.pasteboard->copyToPasteboard(QStringLiteral("before"));
    QrCodeSheetModel model(f.container);
    // More than a QR code holds.
    const QString slug = QString(3000, u'x');
    model.setLinkValue(QVariant::fromValue(linkOn(deletingDomain(), QStringLiteral("https://example.com/"), {}, slug)));

    EXPECT_FALSE(model.copyImage());
    EXPECT_EQ(f.analytics->described, QStringList{"copy_qr_code_image"});
    EXPECT_EQ(f.clipboard.text().value_or(QString()), QStringLiteral("before"));

    QrCodeSheetModel none(f.container);
    EXPECT_FALSE(none.copyImage());
}

TEST(QrCodeSheetModel, SavesTheImageToTheChosenFileOrSaysWhyNot) {
    DetailActionsFixture f;
    QTemporaryDir dir;
    QrCodeSheetModel model(f.container);
    model.setLinkValue(QVariant::fromValue(linkOn(deletingDomain())));

    const QString path = dir.filePath(model.suggestedFileName());
    EXPECT_TRUE(model.saveImage(QUrl::fromLocalFile(path)));
    EXPECT_EQ(model.saveError(), QString());
    EXPECT_EQ(QImage(path).size(), QSize(2000, 2000));

    EXPECT_EQ(model.saveConfirmation(), localizedFormat("qr-codes.save.confirmation", {model.suggestedFileName()}));

    // A name typed without the suffix still makes a PNG file.
    EXPECT_TRUE(model.saveImage(QUrl::fromLocalFile(dir.filePath("keyboard-qr"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("keyboard-qr")));
    EXPECT_EQ(QImage(dir.filePath("keyboard-qr.png"), "PNG").size(), QSize(2000, 2000));
    EXPECT_EQ(model.saveConfirmation(), localizedFormat("qr-codes.save.confirmation", {"keyboard-qr.png"}));
    EXPECT_TRUE(model.saveImage(QUrl::fromLocalFile(dir.filePath("upper.PNG"))));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("upper.PNG")));

    EXPECT_FALSE(model.saveImage(QUrl::fromLocalFile(dir.filePath("missing/folder/code.png"))));
    EXPECT_FALSE(model.saveError().isEmpty());
    EXPECT_EQ(model.saveConfirmation(), QString()) << "nothing written, nothing confirmed";
    EXPECT_TRUE(f.analytics->described.isEmpty()) << "saving records nothing";
}

// The dialog opens in the XDG pictures folder, made when missing (a dialog
// sent to a missing folder opens in the working folder), on the link's name.
TEST(QrCodeSheetModel, TheSaveDialogStartsInThePicturesFolderOnTheLinksName) {
    DetailActionsFixture f;
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(".config").toUtf8());
    QDir().mkpath(home.filePath(".config"));
    QFile dirs(home.filePath(".config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    dirs.close();

    QrCodeSheetModel model(f.container);
    model.setLinkValue(QVariant::fromValue(linkOn(deletingDomain())));
    const QUrl folder = QrCodeSheetModel::saveFolder();
    const QUrl file = model.suggestedFile();
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);

    EXPECT_EQ(folder, QUrl::fromLocalFile(home.filePath("Bilder")));
    EXPECT_TRUE(QFileInfo(home.filePath("Bilder")).isDir());
    EXPECT_EQ(file, QUrl::fromLocalFile(home.filePath("Bilder/QR Code del.example-abc.png")));
}

TEST(QrCodeSheetModel, AFailedSaveIsForgottenWhenAnotherLinkShows) {
    DetailActionsFixture f;
    QrCodeSheetModel model(f.container);
    const ShortLink first = linkOn(deletingDomain());
    model.setLinkValue(QVariant::fromValue(first));
    EXPECT_FALSE(model.saveImage(QUrl(QStringLiteral("https://example.com/code.png"))));
    ASSERT_FALSE(model.saveError().isEmpty());

    // The same link again (the sheet's binding re-evaluated) keeps it.
    model.setLinkValue(QVariant::fromValue(first));
    EXPECT_FALSE(model.saveError().isEmpty());

    QSignalSpy changed(&model, &QrCodeSheetModel::saveErrorChanged);
    model.setLinkValue(
        QVariant::fromValue(linkOn(deletingDomain(), QStringLiteral("https://example.com/"), {}, "xyz")));
    EXPECT_EQ(model.saveError(), QString());
    EXPECT_EQ(changed.size(), 1);
}

}  // namespace
}  // namespace tessa::test

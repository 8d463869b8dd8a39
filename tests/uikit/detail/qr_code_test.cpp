// The QR code of a short link: what a scanner reads back from the PNG, how
// the modules are drawn, and the name of the shared file.
#include "TessalineUIKit/detail/qr_code.h"

#include "TessalineKit/model/short_link.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tessa::ui {
namespace {

// What zbarimg reads from `image`, saved as PNG; empty when it finds no code.
QString scan(const QImage &image, const QTemporaryDir &dir, const QString &name) {
    const QString path = dir.filePath(name);
    if (!image.save(path, "PNG")) return QStringLiteral("(not saved)");
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {"--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", path});
    if (!zbar.waitForFinished(30000)) return QStringLiteral("(zbarimg did not finish)");
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

class QrCodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            GTEST_FAIL() << "zbarimg is missing: scripts/setup installs zbar-tools";
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
};

TEST_F(QrCodeTest, ScannersReadTheExactAddressAtFullAndSmallSize) {
    const QStringList addresses{
        "https://bit.ly/abc",
        "https://tsslne.example/Ab3xYz",
        // A long custom slug: a larger version with an alignment grid.
        "https://go.tessaline.example/spring-sale-2024-early-bird-tickets-for-the-whole-family?ref=newsletter",
    };
    for (const QString &address : addresses) {
        SCOPED_TRACE(address.toStdString());
        const QByteArray png = qrCodePng(address.toUtf8(), 2000, 72);
        ASSERT_FALSE(png.isEmpty());
        const QImage image = QImage::fromData(png, "PNG");
        ASSERT_EQ(image.size(), QSize(2000, 2000));
        EXPECT_EQ(image.dotsPerMeterX(), 2835);  // 72 dpi
        EXPECT_EQ(image.dotsPerMeterY(), 2835);
        EXPECT_EQ(scan(image, dir, "full.png"), address);
        const QImage small = image.scaled(200, 200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_EQ(scan(small, dir, "small.png"), address);
    }
}

TEST_F(QrCodeTest, RoundModulesOnAWhiteRoundedSquareWithTransparentCorners) {
    const QByteArray content = "https://bit.ly/abc";
    const auto code = QrCode::encode(content);
    ASSERT_TRUE(code);
    const QImage image = QImage::fromData(qrCodePng(content, 2000, 72), "PNG").convertToFormat(QImage::Format_ARGB32);
    const int total = code->size() + 2 * QrCodeStyle::quietZone;
    const double m = 2000.0 / total;
    const auto pixelAt = [&](double moduleX, double moduleY) {
        return image.pixel(int(moduleX * m), int(moduleY * m));
    };
    // Every module's centre (eyes included) is black exactly where the
    // encoder set a dark module.
    for (int y = 0; y < code->size(); ++y)
        for (int x = 0; x < code->size(); ++x) {
            const QRgb centre = pixelAt(x + 2.5, y + 2.5);
            ASSERT_EQ(qAlpha(centre), 255);
            ASSERT_EQ(qGray(centre) < 128, code->isDark(x, y)) << "module " << x << "," << y;
        }
    // Data modules are circles 0.8 modules across: a dark module's corner is
    // white. Pick one away from the eyes.
    int dx = -1, dy = -1;
    for (int y = 8; y < code->size() - 8 && dx < 0; ++y)
        for (int x = 8; x < code->size() - 8; ++x)
            if (code->isDark(x, y) && !QrCode::isEyeModule(x, y, code->size())) {
                dx = x;
                dy = y;
                break;
            }
    ASSERT_GE(dx, 0);
    EXPECT_EQ(qGray(pixelAt(dx + 2.03, dy + 2.03)), 255);
    // The quiet zone is white; outside the rounded corner it is transparent.
    EXPECT_EQ(pixelAt(1, 6), qRgba(255, 255, 255, 255));
    EXPECT_EQ(pixelAt(total / 2.0, 0.5), qRgba(255, 255, 255, 255));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(1999, 1999)), 0);
    EXPECT_EQ(qAlpha(image.pixel(0, 1999)), 0);
    // The eyes' corners are rounded off.
    EXPECT_EQ(qGray(pixelAt(2.05, 2.05)), 255);
    EXPECT_EQ(qGray(pixelAt(2 + code->size() - 0.05, 2.05)), 255);
    EXPECT_EQ(qGray(pixelAt(2 + 2.05, 2 + 2.05)), 255);  // the pupil's
}

TEST_F(QrCodeTest, TooMuchToEncodeGivesNoImage) {
    const QByteArray tooLong(1274, 'a');  // level H holds at most 1273 bytes
    EXPECT_TRUE(QrCode::encode(QByteArray(1273, 'a')));
    EXPECT_FALSE(QrCode::encode(tooLong));
    EXPECT_TRUE(qrCodePng(tooLong, 2000, 72).isEmpty());
    EXPECT_TRUE(qrCodePng("https://bit.ly/abc", 0, 72).isEmpty());
    const QrCodePhoto photo{QString::fromLatin1(tooLong), "x"};
    EXPECT_THROW(photo.pngData(), ExportImageError);
}

TEST(QrCodeFileName, QrCodeAndTheAddressWithoutCharactersFilesCannotHold) {
    struct Case {
        QString name;
        QString expected;
    };
    const std::vector<Case> cases{
        {"bit.ly/abc", "QR Code bit.ly-abc.png"},
        {"go.example/a/b/c", "QR Code go.example-a-b-c.png"},
        {"x.example/a\\b:c*d?e\"f<g>h|i", "QR Code x.example-a-b-c-d-e-f-g-h-i.png"},
        {QString("x.example/a\tb") + QChar(0x7f), "QR Code x.example-a-b-.png"},
        {"x.example/caf\u00e9-\u00fcber", "QR Code x.example-caf\u00e9-\u00fcber.png"},
        {"", "QR Code .png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(qrCodeFileName(c.name), c.expected);
    }
}

TEST(QrCodeFileName, ALongNameIsCutToFitBetweenCharacters) {
    const QString ascii = qrCodeFileName(QString(300, 'a'));
    EXPECT_EQ(ascii.toUtf8().size(), 255);
    EXPECT_TRUE(ascii.startsWith("QR Code aaa"));
    EXPECT_TRUE(ascii.endsWith("a.png"));
    // Flags are two four-byte scalars each: never half a flag.
    QString flags;
    for (int i = 0; i < 40; ++i) flags += QString::fromUcs4(U"\U0001F1E9\U0001F1EA", 2);
    const QString cut = qrCodeFileName(flags);
    EXPECT_LE(cut.toUtf8().size(), 255);
    const QString kept = cut.mid(8, cut.size() - 8 - 4);
    EXPECT_EQ(kept.toUcs4().size() % 2, 0);
    EXPECT_TRUE(flags.startsWith(kept));
    EXPECT_GT(kept.size(), 0);
}

TEST(QrCodeFileName, ThePhotoOfALinkIsNamedAfterItsShortAddress) {
    const ShortLink link("1", QUrl("https://bit.ly/abc?x=1"), QUrl("https://www.example.com/long"),
                         Domain("bit.ly", "bit.ly", DomainFeatures(0), "bitly", std::nullopt, std::nullopt), "abc",
                         QDateTime::currentDateTimeUtc(), {}, std::nullopt, std::nullopt);
    const QrCodePhoto photo = QrCodePhoto::forLink(link);
    EXPECT_EQ(photo.content, "https://bit.ly/abc?x=1");  // the whole address is encoded
    EXPECT_EQ(photo.name, "bit.ly/abc");                 // host and path are shown
    EXPECT_EQ(photo.suggestedFileName(), "QR Code bit.ly-abc.png");
    const QImage image = QImage::fromData(photo.pngData(), "PNG");
    EXPECT_EQ(image.size(), QSize(2000, 2000));
}

}  // namespace
}  // namespace tessa::ui

#pragma once

// The QR code of a short link: encoded with libqrencode at error-correction
// level H and drawn with QPainter in the app's own style (round data modules,
// rounded eyes, a quiet zone of 2 modules on a white rounded square, no
// logo), on screen or as a PNG file.
//
// The QR sheet calls:
//   QrCodePhoto photo = QrCodePhoto::forLink(link);
//   on screen:  if (auto code = QrCode::encode(photo.content.toUtf8())) paintQrCode(painter, rect, *code);
//   copy:       photo.pngData()  -> the clipboard's image/png (throws when nothing was rendered)
//   share/save: photo.suggestedFileName(), photo.pngData() when the receiver asks
// Everything here is reentrant: the export may run off the main thread.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <exception>
#include <optional>

namespace tessa {
class ShortLink;
}

namespace tessa::ui {

// The modules of an encoded QR code, row by row.
class QrCode {
public:
    // `data` at level H, in the smallest version that holds it; none when no
    // version does (1273 bytes of text that packs no tighter) or the encoder
    // fails.
    static std::optional<QrCode> encode(const QByteArray &data);

    // Modules per side (21 for version 1, up to 177).
    int size() const { return size_; }
    int version() const { return version_; }
    bool isDark(int x, int y) const { return modules_.at(qsizetype(y) * size_ + x) != 0; }
    // The module is part of one of the three 7x7 finder patterns (the eyes).
    static bool isEyeModule(int x, int y, int size);

private:
    int size_ = 0;
    int version_ = 0;
    QList<char> modules_;
};

// The look of the code.
struct QrCodeStyle {
    static constexpr int quietZone = 2;                 // modules of white around the code
    static constexpr qreal moduleInset = 0.2;           // a data module is a circle 0.8 modules across
    static constexpr qreal backgroundCornerRadius = 4;  // in modules
};

// Draws `code` centred in the largest square that fits `target`: the white
// rounded background (quiet zone included), the data modules and the three
// eyes, all black. Outside the background nothing is painted.
void paintQrCode(QPainter &painter, const QRectF &target, const QrCode &code);

// `code` drawn into a `pixels`-square image with a transparent outside;
// null for a size below 1.
QImage renderQrCode(const QrCode &code, int pixels);

// PNG of the code of `content`, `pixels` square, marked with `dotsPerInch`;
// empty when the content cannot be encoded or the image not written.
QByteArray qrCodePng(const QByteArray &content, int pixels, int dotsPerInch);

// "QR Code " + name + ".png", with every character a file name cannot hold
// on common file systems (/ \ : * ? " < > | and control characters) turned
// into "-", and the name shortened so that the whole stays within 255 bytes.
QString qrCodeFileName(const QString &name);

// No image data came out of the renderer.
class ExportImageError : public std::exception {
public:
    enum Case { noImageFound };

    explicit ExportImageError(Case value = noImageFound) : value_(value) {}
    Case value() const { return value_; }
    const char *what() const noexcept override { return "no image found"; }

    friend bool operator==(const ExportImageError &a, const ExportImageError &b) { return a.value_ == b.value_; }

private:
    Case value_;
};

// The shareable QR image of a link.
struct QrCodePhoto {
    static constexpr int pixels = 2000;
    static constexpr int dotsPerInch = 72;

    // The text encoded: the exact short address.
    QString content;
    // The short address without scheme (host and path): the sheet's caption
    // and the base of the file name.
    QString name;

    static QrCodePhoto forLink(const ShortLink &link);

    QString suggestedFileName() const { return qrCodeFileName(name); }
    // The 2000-pixel PNG at 72 dpi, rendered now; throws ExportImageError
    // when there is none.
    QByteArray pngData() const;
};

}  // namespace tessa::ui

#include "TessalineUIKit/detail/qr_code.h"

#include "TessalineKit/model/short_link.h"
#include "TessalineKit/model/url_helpers.h"

#include <QBuffer>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <cmath>
#include <memory>

#include <qrencode.h>

namespace tessa::ui {

namespace {

constexpr int eyeModules = 7;

// The corners of the three eyes, in modules.
QList<QPoint> eyeOrigins(int size) { return {{0, 0}, {size - eyeModules, 0}, {0, size - eyeModules}}; }

// The drawn code as a palette image: 192 opaque greys and 64 levels of
// transparent white are all it holds (black and white modules with smoothed
// edges, the background's rounded corners). A PNG of it is written about six
// times faster than one of 32-bit colour, and is half the size.
QImage toPalette(const QImage &drawn) {
    constexpr int greys = 192;
    constexpr int alphas = 256 - greys;
    QImage out(drawn.size(), QImage::Format_Indexed8);
    if (out.isNull()) return out;
    QList<QRgb> palette;
    palette.reserve(256);
    for (int i = 0; i < greys; ++i) {
        const int g = i * 255 / (greys - 1);
        palette.append(qRgba(g, g, g, 255));
    }
    for (int i = 0; i < alphas; ++i) palette.append(qRgba(255, 255, 255, i * 255 / alphas));
    out.setColorTable(palette);
    for (int y = 0; y < drawn.height(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
        uchar *to = out.scanLine(y);
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb p = from[x];
            if (p == 0xffffffffu)
                to[x] = greys - 1;  // most pixels are plain white or black
            else if (p == 0xff000000u)
                to[x] = 0;
            else if (qAlpha(p) == 255)
                to[x] = uchar((qGray(p) * (greys - 1) + 127) / 255);
            else
                to[x] = uchar(greys + qAlpha(p) * alphas / 256);
        }
    }
    return out;
}

}  // namespace

std::optional<QrCode> QrCode::encode(const QByteArray &data) {
    if (data.isEmpty()) return std::nullopt;
    // Text goes in segments (digits and upper-case runs pack tighter than
    // bytes, which can mean a smaller version); a NUL byte only as raw bytes.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> encoded(
        data.contains('\0')
            ? QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char *>(data.constData()), 0,
                                QR_ECLEVEL_H)
            : QRcode_encodeString(data.constData(), 0, QR_ECLEVEL_H, QR_MODE_8, 1),
        &QRcode_free);
    if (!encoded || encoded->width <= 0) return std::nullopt;
    QrCode code;
    code.size_ = encoded->width;
    code.version_ = encoded->version;
    code.modules_.resize(qsizetype(code.size_) * code.size_);
    for (qsizetype i = 0; i < code.modules_.size(); ++i) code.modules_[i] = char(encoded->data[i] & 1);
    return code;
}

bool QrCode::isEyeModule(int x, int y, int size) {
    for (const QPoint &o : eyeOrigins(size))
        if (x >= o.x() && x < o.x() + eyeModules && y >= o.y() && y < o.y() + eyeModules) return true;
    return false;
}

void paintQrCode(QPainter &painter, const QRectF &target, const QrCode &code) {
    const int total = code.size() + 2 * QrCodeStyle::quietZone;
    const qreal side = std::min(target.width(), target.height());
    if (!(side > 0) || code.size() <= 0) return;
    const qreal m = side / total;  // one module
    const QPointF corner(target.left() + (target.width() - side) / 2, target.top() + (target.height() - side) / 2);
    const QPointF origin = corner + QPointF(QrCodeStyle::quietZone * m, QrCodeStyle::quietZone * m);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const qreal radius = QrCodeStyle::backgroundCornerRadius * m;
    painter.drawRoundedRect(QRectF(corner, QSizeF(side, side)), radius, radius);

    painter.setBrush(Qt::black);
    const qreal dot = (1 - QrCodeStyle::moduleInset) * m;
    for (int y = 0; y < code.size(); ++y)
        for (int x = 0; x < code.size(); ++x)
            if (code.isDark(x, y) && !QrCode::isEyeModule(x, y, code.size()))
                painter.drawEllipse(
                    QRectF(origin.x() + (x + 0.5) * m - dot / 2, origin.y() + (y + 0.5) * m - dot / 2, dot, dot));

    // Eyes: a 7-module ring of 1 module, rounded, around a rounded 3-module
    // pupil; the ring's inner corners follow its outer ones. The roundings
    // stay small enough that every module's centre keeps its colour, as
    // scanners sample there.
    for (const QPoint &o : eyeOrigins(code.size())) {
        const QPointF at = origin + QPointF(o.x() * m, o.y() * m);
        QPainterPath ring;
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRoundedRect(QRectF(at, QSizeF(7 * m, 7 * m)), 1.5 * m, 1.5 * m);
        ring.addRoundedRect(QRectF(at + QPointF(m, m), QSizeF(5 * m, 5 * m)), 0.5 * m, 0.5 * m);
        painter.drawPath(ring);
        painter.drawRoundedRect(QRectF(at + QPointF(2 * m, 2 * m), QSizeF(3 * m, 3 * m)), m, m);
    }
    painter.restore();
}

QImage renderQrCode(const QrCode &code, int pixels) {
    if (pixels < 1) return QImage();
    // Not premultiplied, and white where transparent: a viewer that ignores
    // the alpha channel still sees a white corner, not a black one.
    QImage image(pixels, pixels, QImage::Format_ARGB32);
    if (image.isNull()) return image;
    image.fill(0x00ffffffu);
    QPainter painter(&image);
    paintQrCode(painter, QRectF(0, 0, pixels, pixels), code);
    painter.end();
    return image;
}

QByteArray qrCodePng(const QByteArray &content, int pixels, int dotsPerInch) {
    const auto code = QrCode::encode(content);
    if (!code) return QByteArray();
    QImage image = toPalette(renderQrCode(*code, pixels));
    if (image.isNull()) return QByteArray();
    if (dotsPerInch > 0) {
        const int dotsPerMeter = int(std::lround(dotsPerInch / 0.0254));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return QByteArray();
    return png;
}

QString qrCodeFileName(const QString &name) {
    static const QString prefix = QStringLiteral("QR Code ");
    static const QString suffix = QStringLiteral(".png");
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString safe;
    safe.reserve(name.size());
    for (QChar c : name) safe += (c.unicode() < 0x20 || c.unicode() == 0x7f || forbidden.contains(c)) ? u'-' : c;

    // File systems hold names of at most 255 bytes; cut between user-perceived
    // characters.
    constexpr qsizetype maxBytes = 255;
    const qsizetype room = maxBytes - prefix.toUtf8().size() - suffix.toUtf8().size();
    if (safe.toUtf8().size() > room) {
        QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, safe);
        qsizetype cut = 0;
        for (qsizetype at = boundaries.toNextBoundary(); at > 0; at = boundaries.toNextBoundary()) {
            if (QStringView(safe).left(at).toUtf8().size() > room) break;
            cut = at;
        }
        safe.truncate(cut);
    }
    return prefix + safe + suffix;
}

QrCodePhoto QrCodePhoto::forLink(const ShortLink &link) {
    return QrCodePhoto{link.shortURLText(), formatShortURL(link.shortURL())};
}

QByteArray QrCodePhoto::pngData() const {
    QByteArray png = qrCodePng(content.toUtf8(), pixels, dotsPerInch);
    if (png.isEmpty()) throw ExportImageError(ExportImageError::noImageFound);
    return png;
}

}  // namespace tessa::ui

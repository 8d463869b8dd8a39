#include "TessalineUIKit/detail/qr_code_sheet_model.h"

#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/pasteboard_repository.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/detail/link_actions_model.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace tessa::ui {

QrCodeSheetModel::QrCodeSheetModel(DependencyContainer &dependencies, QObject *parent)
    : QObject(parent), dependencies_(dependencies) {}

QVariant QrCodeSheetModel::linkValue() const { return link_; }

void QrCodeSheetModel::setLinkValue(const QVariant &value) {
    const std::optional<ShortLink> link = shortLinkFrom(value);
    link_ = link ? QVariant::fromValue(*link) : QVariant();
    setPhoto(link ? std::optional<QrCodePhoto>(QrCodePhoto::forLink(*link)) : std::nullopt);
}

void QrCodeSheetModel::setPhoto(std::optional<QrCodePhoto> photo) {
    const bool same = photo.has_value() == photo_.has_value() &&
                      (!photo || (photo->content == photo_->content && photo->name == photo_->name));
    photo_ = std::move(photo);
    if (same) return;
    // A save, failed or not, was about the code shown before.
    setSaveError(QString());
    setSaveConfirmation(QString());
    emit linkChanged();
}

bool QrCodeSheetModel::copyImage() {
    Analytics::track(QStringLiteral("copy_qr_code_image"));
    if (!photo_) return false;
    QByteArray png;
    try {
        png = photo_->pngData();
    } catch (const ExportImageError &) {
        return false;
    }
    dependencies_.pasteboard()->copyToPasteboard(png, QStringLiteral("image/png"));
    return true;
}

bool QrCodeSheetModel::saveImage(const QUrl &file) {
    setSaveError(QString());
    setSaveConfirmation(QString());
    if (!photo_ || !file.isLocalFile()) {
        setSaveError(localized(QStringLiteral("qr-codes.save.error")));
        return false;
    }
    QByteArray png;
    try {
        png = photo_->pngData();
    } catch (const ExportImageError &) {
        setSaveError(localized(QStringLiteral("qr-codes.save.error")));
        return false;
    }
    // The filter offers PNG images only; a name typed without the suffix
    // still makes one that opens as a picture.
    QString path = file.toLocalFile();
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) path += QStringLiteral(".png");
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size() || !out.commit()) {
        setSaveError(localized(QStringLiteral("qr-codes.save.error")) + QStringLiteral(" ") + out.errorString());
        return false;
    }
    setSaveConfirmation(localizedFormat(QStringLiteral("qr-codes.save.confirmation"), {QFileInfo(path).fileName()}));
    return true;
}

QUrl QrCodeSheetModel::saveFolder() {
    // A dialog asked for a folder that does not exist opens in the working
    // folder instead.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    return QUrl::fromLocalFile(folder);
}

QUrl QrCodeSheetModel::suggestedFile() const {
    return QUrl::fromLocalFile(QDir(saveFolder().toLocalFile()).filePath(suggestedFileName()));
}

void QrCodeSheetModel::setSaveConfirmation(const QString &confirmation) {
    if (confirmation == saveConfirmation_) return;
    saveConfirmation_ = confirmation;
    emit saveConfirmationChanged();
}

void QrCodeSheetModel::setSaveError(const QString &error) {
    if (error == saveError_) return;
    saveError_ = error;
    emit saveErrorChanged();
}

QrCodeImage::QrCodeImage(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void QrCodeImage::setContent(const QString &content) {
    if (content == content_) return;
    content_ = content;
    code_ = content.isEmpty() ? std::nullopt : QrCode::encode(content.toUtf8());
    emit contentChanged();
    update();
}

void QrCodeImage::paint(QPainter *painter) {
    if (code_) paintQrCode(*painter, QRectF(0, 0, width(), height()), *code_);
}

}  // namespace tessa::ui

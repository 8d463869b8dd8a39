#pragma once

#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/detail/qr_code.h"

#include <QObject>
#include <QQuickPaintedItem>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tessa {
class DependencyContainer;
}

namespace tessa::ui {

// The QR sheet of one short link: its caption, and the code as a PNG image
// (2000 pixels square at 72 dpi) copied to the clipboard or saved to a file
// the user picks. Each copy and save reports whether it happened, so the
// sheet confirms only what was done.
class QrCodeSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The link shown: an opaque tessa::ShortLink, or null for none.
    Q_PROPERTY(QVariant link READ linkValue WRITE setLinkValue NOTIFY linkChanged)
    // The exact short address the code holds.
    Q_PROPERTY(QString content READ content NOTIFY linkChanged)
    // The short address without its scheme (host and path).
    Q_PROPERTY(QString caption READ caption NOTIFY linkChanged)
    Q_PROPERTY(QString suggestedFileName READ suggestedFileName NOTIFY linkChanged)
    // Why the last save of this link's code failed; empty when it did not,
    // and again once another link shows.
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
    // What the last save of this link's code wrote ("Saved as …"); empty
    // before, after a failure, and again once another link shows.
    Q_PROPERTY(QString saveConfirmation READ saveConfirmation NOTIFY saveConfirmationChanged)

public:
    // `dependencies` must outlive the model.
    explicit QrCodeSheetModel(DependencyContainer &dependencies = AppServices::container(), QObject *parent = nullptr);

    QVariant linkValue() const;
    void setLinkValue(const QVariant &value);
    const std::optional<QrCodePhoto> &photo() const { return photo_; }
    void setPhoto(std::optional<QrCodePhoto> photo);

    QString content() const { return photo_ ? photo_->content : QString(); }
    QString caption() const { return photo_ ? photo_->name : QString(); }
    QString suggestedFileName() const { return photo_ ? photo_->suggestedFileName() : QString(); }
    QString saveError() const { return saveError_; }
    QString saveConfirmation() const { return saveConfirmation_; }

    // Records "copy_qr_code_image", then renders the image and puts it on the
    // clipboard as image/png. False when there was nothing to put there.
    Q_INVOKABLE bool copyImage();
    // Renders the image into `file` (replacing it), with ".png" added when
    // its name does not end so, and confirms it. False, with saveError set,
    // when the file was not written.
    Q_INVOKABLE bool saveImage(const QUrl &file);
    // The folder the save dialog opens in: the user's pictures (XDG), made
    // when missing, or the home folder when it cannot be.
    Q_INVOKABLE static QUrl saveFolder();
    // The file the save dialog proposes: the suggested name in saveFolder().
    Q_INVOKABLE QUrl suggestedFile() const;

signals:
    void linkChanged();
    void saveErrorChanged();
    void saveConfirmationChanged();

private:
    void setSaveError(const QString &error);
    void setSaveConfirmation(const QString &confirmation);

    DependencyContainer &dependencies_;
    QVariant link_;
    std::optional<QrCodePhoto> photo_;
    QString saveError_;
    QString saveConfirmation_;
};

// The QR code of `content` drawn to fill the item's square.
class QrCodeImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    // The content could be encoded (false for none).
    Q_PROPERTY(bool isValid READ isValid NOTIFY contentChanged)

public:
    explicit QrCodeImage(QQuickItem *parent = nullptr);

    QString content() const { return content_; }
    void setContent(const QString &content);
    bool isValid() const { return code_.has_value(); }

    void paint(QPainter *painter) override;

signals:
    void contentChanged();

private:
    QString content_;
    std::optional<QrCode> code_;
};

}  // namespace tessa::ui

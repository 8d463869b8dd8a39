#pragma once

#include "TessalineKit/model/short_link.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/error_alert_model.h"
#include "TessalineUIKit/design/link_opener.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tessa {
class DependencyContainer;
class LinkRepository;
}  // namespace tessa

namespace tessa::ui {

// The link in a QVariant that QML passed on (a link some model handed out),
// or none for anything else.
std::optional<ShortLink> shortLinkFrom(const QVariant &value);

// What can be done with one short link from its detail: copy its short
// address, open its destination, share it by e-mail, show its QR code, and
// delete it. Deletion is offered only where the link's domain lets its links
// be deleted, and runs only there: a failed deletion is reported (as
// `error`), never taken for a success. One deletion runs per link at a time;
// another link may be deleted meanwhile.
class LinkActionsModel : public tessa::ui::ErrorAlertModel {
    Q_OBJECT
    QML_ELEMENT
    // The link acted on: an opaque tessa::ShortLink, or null for none.
    Q_PROPERTY(QVariant link READ linkValue WRITE setLinkValue NOTIFY linkChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY linkChanged)
    Q_PROPERTY(QString shortURL READ shortURL NOTIFY linkChanged)
    Q_PROPERTY(bool canDeleteLink READ canDeleteLink NOTIFY linkChanged)
    // The link's deletion runs.
    Q_PROPERTY(bool isDeletingLink READ isDeletingLink NOTIFY isDeletingLinkChanged)
    // "Open in <the default browser>", once its name is known.
    Q_PROPERTY(QString openInBrowserTitle READ openInBrowserTitle NOTIFY openInBrowserTitleChanged)
    // What openLink() and shareLink() open, for the alert that says when
    // nothing opened it.
    Q_PROPERTY(tessa::ui::LinkOpener *opener READ opener CONSTANT)

public:
    // `dependencies` must outlive the model.
    explicit LinkActionsModel(DependencyContainer &dependencies = AppServices::container(), QObject *parent = nullptr);

    const std::optional<ShortLink> &link() const { return link_; }
    void setLink(std::optional<ShortLink> link);
    QVariant linkValue() const;
    void setLinkValue(const QVariant &value);

    bool isLoaded() const { return link_.has_value(); }
    QString shortURL() const;
    // A link is shown and its domain offers link deletion.
    bool canDeleteLink() const;
    bool isDeletingLink() const;
    QString openInBrowserTitle() const;
    LinkOpener *opener() const { return opener_; }

    // Records "copy_short_link" and puts the short address on the clipboard;
    // false (and nothing recorded) without a link.
    Q_INVOKABLE bool copyLink();
    // Records "open_link_in_browser", then opens the destination.
    Q_INVOKABLE void openLink();
    // Opens the desktop's mail composer with the short address as message.
    Q_INVOKABLE void shareLink();
    // The QR sheet was asked for: records "view_qr_code".
    Q_INVOKABLE void recordQRCodeShown();

    // Deletes the link (the user has confirmed) when deletion is offered and
    // the link's deletion is not running already, recording "delete_link".
    // On success `deleted` is sent while the deletion still counts as
    // running; a failure becomes `error`.
    QCoro::Task<> deleteLink();
    Q_INVOKABLE void startDeleteLink();

signals:
    void linkChanged();
    void isDeletingLinkChanged();
    void openInBrowserTitleChanged();
    // The repository deleted `link`.
    void deleted(const tessa::ShortLink &link);

private:
    static QCoro::Task<> remove(QPointer<LinkActionsModel> self, std::shared_ptr<LinkRepository> repository,
                                ShortLink link);
    void setDeleting(const ShortLink &link, bool deleting);

    DependencyContainer &dependencies_;
    std::optional<ShortLink> link_;
    // The links whose deletion runs, by id and service.
    QSet<QString> deleting_;
    LinkOpener *opener_;
};

}  // namespace tessa::ui

#pragma once

#include "TessalineUIKit/design/app_services.h"
#include "platform/url_opener/mail_draft.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// One web page a screen opens in the user's browser, such as a help page.
// When the desktop answers that no application took it (no browser
// installed or configured; the answer may come a moment after open()),
// `unopened` turns true until dismiss(), so that the screen can say so and
// offer the address to copy (UnopenedLinkAlert).
//
//   LinkOpener { id: help; address: IntegrationLinks.customServiceHelpAddress }
//   onClicked: help.open()
//   UnopenedLinkAlert { opener: help }
class LinkOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl address READ address WRITE setAddress NOTIFY addressChanged)
    // The address as the user would type it.
    Q_PROPERTY(QString addressText READ addressText NOTIFY addressChanged)
    Q_PROPERTY(bool unopened READ unopened NOTIFY unopenedChanged)
    // Why it is unopened: the address is no web address (a stored `file:` or
    // custom-scheme link), so nothing was asked to open it; false when no
    // browser took it.
    Q_PROPERTY(bool refused READ refused NOTIFY unopenedChanged)

public:
    // `dependencies` (for the clipboard) must outlive the opener.
    explicit LinkOpener(QUrl address = {}, DependencyContainer &dependencies = AppServices::container(),
                        QObject *parent = nullptr);
    // With the app's container, looked up only when an address is copied.
    explicit LinkOpener(QObject *parent);

    QUrl address() const { return address_; }
    void setAddress(const QUrl &address);
    QString addressText() const;
    bool unopened() const { return unopened_; }
    bool refused() const { return refused_; }

    // Hands the address to the browser; an earlier alert goes. An address
    // that is not a web address (a `mailto:` too) goes nowhere and is
    // `refused` at once.
    Q_INVOKABLE void open();
    // The same for `address`, which becomes the opener's address: for a
    // screen whose action opens the address of the moment (a row's link).
    void open(const QUrl &address);
    // A new e-mail with the app's own text (Share by e-mail); its mailto:
    // address becomes the opener's address, to copy when no mail program
    // takes it.
    void compose(const platform::MailDraft &draft);
    // The address to the clipboard, as the app's own copy (so that
    // automatic shortening leaves it alone).
    Q_INVOKABLE void copyAddress();
    Q_INVOKABLE void dismiss();
    // The address went to the browser elsewhere and none took it: say so
    // here.
    void showUnopened() { setUnopened(true); }

signals:
    void addressChanged();
    void unopenedChanged();

private:
    void setUnopened(bool unopened, bool refused = false);

    DependencyContainer *dependencies_;  // null: AppServices::container()
    QUrl address_;
    bool unopened_ = false;
    bool refused_ = false;
};

}  // namespace tessa::ui

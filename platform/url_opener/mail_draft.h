#pragma once

#include <QString>
#include <QUrl>

namespace tessa::platform {

// A new e-mail holding the app's own text (Share by e-mail): the one mailto:
// address the app hands to the desktop. Made only from its body, so that no
// stored or answered address becomes one.
class MailDraft {
public:
    explicit MailDraft(const QString &body)
        // By hand: QUrlQuery would leave "&" and "+" of the text unescaped.
        : address_(QUrl::fromEncoded("mailto:?body=" + QUrl::toPercentEncoding(body))) {}

    // "mailto:?body=" and the body, percent-encoded.
    const QUrl &address() const { return address_; }

private:
    QUrl address_;
};

}  // namespace tessa::platform

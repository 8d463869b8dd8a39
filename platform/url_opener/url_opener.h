#pragma once

#include "platform/url_opener/mail_draft.h"

#include <QUrl>

#include <functional>

namespace tessa::platform {

// Opens addresses in the user's default browser.
class UrlOpener {
public:
    // Whether an application took the address.
    using Answer = std::function<void(bool opened)>;

    virtual ~UrlOpener() = default;
    // Hands the address over without waiting for it to open. `answered`
    // (may be empty) is called exactly once: false when no application
    // opened it. It may be called before open() returns.
    virtual void open(const QUrl &url, Answer answered) = 0;
    // Opens a new e-mail in the user's mail program, the same way.
    virtual void compose(const MailDraft &draft, Answer answered) = 0;
};

}  // namespace tessa::platform

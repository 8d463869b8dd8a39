#pragma once

#include "platform/url_opener/url_opener.h"

#include <QList>
#include <QUrl>

namespace tessa::test {

// Opens nothing, says at once that it did (unless `opens` is false: no
// browser), and remembers what it was given: addresses in `opened`, drafts'
// addresses in `composed`.
class RecordingUrlOpener : public platform::UrlOpener {
public:
    void open(const QUrl &url, Answer answered) override {
        opened.append(url);
        if (answered) answered(opens);
    }
    void compose(const platform::MailDraft &draft, Answer answered) override {
        composed.append(draft.address());
        if (answered) answered(opens);
    }

    QList<QUrl> opened;
    QList<QUrl> composed;
    bool opens = true;
};

}  // namespace tessa::test

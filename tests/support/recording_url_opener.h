#pragma once

#include "platform/url_opener/url_opener.h"

#include <QList>
#include <QUrl>

namespace tessa::test {

// Opens nothing, says it did (unless `opens` is false: no browser), and
// remembers what it was given.
class RecordingUrlOpener : public platform::UrlOpener {
public:
    bool open(const QUrl &url) override {
        opened.append(url);
        return opens;
    }

    QList<QUrl> opened;
    bool opens = true;
};

}  // namespace tessa::test

#pragma once

#include "platform/clipboard/clipboard.h"

#include <chrono>
#include <memory>

namespace tessa::platform {

// The desktop clipboard through QGuiApplication::clipboard(). On X11 what we
// write lasts only while this process runs: the owner serves the data.
//
// On X11 another program's contents are read on a worker thread over a
// connection of its own, as soon as they change: Qt would wait five seconds
// on the GUI thread for an owner that never answers, and so would each of
// its text fields on every change (they ask whether there is text to paste),
// so those fields are no longer told of changes. A read waits for the worker
// at most `readWait`; contents not read by then read as none, and an owner
// that has not answered within `ownerDeadline` is not asked again until the
// clipboard changes. A paste into one of Qt's text fields goes ahead only
// when the owner gave us text: Qt's field asks the owner again itself.
class QtClipboard : public Clipboard {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds readWait{300};
    static constexpr std::chrono::milliseconds ownerDeadline{1000};

    explicit QtClipboard(QObject *parent = nullptr);
    ~QtClipboard() override;

    std::optional<QString> text() const override;
    void setText(const QString &text) override;
    void setData(const QString &mimeType, const QByteArray &data) override;
    std::optional<QByteArray> data(const QString &mimeType) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class ForeignContents;
    void foreignChange();

    std::unique_ptr<ForeignContents> foreign_;
};

}  // namespace tessa::platform

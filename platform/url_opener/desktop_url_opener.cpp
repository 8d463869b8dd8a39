#include "platform/url_opener/desktop_url_opener.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace tessa::platform {

DesktopUrlOpener::DesktopUrlOpener(QString launcher, int patienceMs)
    : launcher_(std::move(launcher)), patienceMs_(patienceMs) {}

DesktopUrlOpener::~DesktopUrlOpener() {
    // Their answers would reach callers that are going too. A killed
    // launcher is gone at once; waiting only collects it.
    for (QProcess *process : launches_.findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        process->disconnect();
        process->kill();
        process->waitForFinished(1000);
    }
}

void DesktopUrlOpener::open(const QUrl &url, Answer answered) {
    // Exactly once, whichever of exit, failure to start and patience comes
    // first.
    auto pending = std::make_shared<Answer>(std::move(answered));
    const auto answer = [pending](bool opened) {
        if (Answer once = std::exchange(*pending, {})) once(opened);
    };
    const QString program = QFileInfo(launcher_).isAbsolute() ? launcher_ : QStandardPaths::findExecutable(launcher_);
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        // On the next loop turn, as when the launcher runs.
        QMetaObject::invokeMethod(
            &launches_, [answer] { answer(false); }, Qt::QueuedConnection);
        return;
    }
    auto *process = new QProcess(&launches_);
    process->setProgram(program);
    process->setArguments({QString::fromUtf8(url.toEncoded())});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, [process, answer](int code, QProcess::ExitStatus status) {
        answer(status == QProcess::NormalExit && code == 0);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        answer(false);
        process->deleteLater();
    });
    QTimer::singleShot(patienceMs_, process, [answer] { answer(true); });
    process->start();
}

}  // namespace tessa::platform

#include "platform/url_opener/desktop_url_opener.h"

#include "platform/url_opener/web_address.h"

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

namespace {

QString executable(const QString &program) {
    const QString path = QFileInfo(program).isAbsolute() ? program : QStandardPaths::findExecutable(program);
    return !path.isEmpty() && QFileInfo(path).isExecutable() ? path : QString();
}

}  // namespace

std::optional<DesktopUrlOpener::Command> DesktopUrlOpener::browserCommand(const QString &browser,
                                                                          const QString &address) {
    // Commands to try in turn, separated by colons; "%s" stands for the
    // address, which is otherwise the last argument. Words are split at
    // spaces outside double quotes, but no shell runs them.
    for (const QString &entry : browser.split(u':', Qt::SkipEmptyParts)) {
        QStringList words = QProcess::splitCommand(entry);
        if (words.isEmpty()) continue;
        const QString program = executable(words.takeFirst());
        if (program.isEmpty()) continue;
        bool placed = false;
        for (QString &word : words) {
            if (!word.contains(QLatin1String("%s"))) continue;
            word.replace(QLatin1String("%s"), address);
            placed = true;
        }
        if (!placed) words << address;
        return Command{program, words};
    }
    return std::nullopt;
}

void DesktopUrlOpener::open(const QUrl &url, Answer answered) {
    // Only web addresses: these begin with their scheme, so none reaches the
    // launcher as an option either.
    launch(isOpenableAddress(url) ? QString::fromUtf8(url.toEncoded()) : QString(), std::move(answered));
}

void DesktopUrlOpener::compose(const MailDraft &draft, Answer answered) {
    launch(QString::fromUtf8(draft.address().toEncoded()), std::move(answered));
}

void DesktopUrlOpener::launch(const QString &address, Answer answered) {
    // Exactly once, whichever of exit, failure to start and patience comes
    // first.
    auto pending = std::make_shared<Answer>(std::move(answered));
    const auto answer = [pending](bool opened) {
        if (Answer once = std::exchange(*pending, {})) once(opened);
    };
    // On the next loop turn, as when the launcher runs.
    const auto refuse = [this, answer] {
        QMetaObject::invokeMethod(
            &launches_, [answer] { answer(false); }, Qt::QueuedConnection);
    };
    if (address.isEmpty()) return refuse();
    std::optional<Command> command;
    if (const QString program = executable(launcher_); !program.isEmpty())
        command = Command{program, {address}};
    else
        command = browserCommand(qEnvironmentVariable("BROWSER"), address);
    if (!command) return refuse();
    auto *process = new QProcess(&launches_);
    process->setProgram(command->program);
    process->setArguments(command->arguments);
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

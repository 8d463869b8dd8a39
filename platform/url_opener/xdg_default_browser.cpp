#include "platform/url_opener/xdg_default_browser.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

namespace tessa::platform {
namespace {

const QString kHandlerType = QStringLiteral("x-scheme-handler/https");

// The keys and values of `group` in a desktop-entry style file; empty when absent.
QHash<QString, QString> groupOf(const QString &path, const QString &group) {
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return values;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            // Groups do not repeat: the one wanted is over.
            if (inGroup) break;
            inGroup = line == u'[' + group + u']';
            continue;
        }
        if (!inGroup) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0) values.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return values;
}

// Desktop ids map to paths below applications/, a dash possibly standing for
// a sub-folder ("vendor-app.desktop" may be "vendor/app.desktop").
QString findDesktopEntry(const QString &desktopId) {
    if (desktopId.isEmpty() || desktopId.contains(u'/') || !desktopId.endsWith(QLatin1String(".desktop"))) return {};
    const QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString &dir : dataDirs) {
        QString relative = desktopId;
        for (;;) {
            const QString path = dir + QStringLiteral("/applications/") + relative;
            if (QFileInfo(path).isFile()) return path;
            const qsizetype dash = relative.indexOf(u'-');
            if (dash < 0) break;
            relative[dash] = u'/';
        }
    }
    return {};
}

// Name[de_DE], then Name[de], then Name, as the desktop-entry rules match
// the user's language.
std::optional<QString> nameOf(const QString &desktopId) {
    const QString path = findDesktopEntry(desktopId);
    if (path.isEmpty()) return std::nullopt;
    const QHash<QString, QString> entry = groupOf(path, QStringLiteral("Desktop Entry"));
    const QString locale = QLocale().name();
    QStringList keys{QStringLiteral("Name[%1]").arg(locale)};
    if (const qsizetype cut = locale.indexOf(u'_'); cut > 0) keys << QStringLiteral("Name[%1]").arg(locale.left(cut));
    keys << QStringLiteral("Name");
    for (const QString &key : keys)
        if (const QString name = entry.value(key); !name.isEmpty()) return name;
    return std::nullopt;
}

// The mimeapps.list files in the order the freedesktop association rules
// give: desktop-specific before generic, config before data, user before
// system.
QStringList mimeAppsFiles() {
    QStringList desktops;
    for (const QString &desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        desktops << desktop.toLower() + QStringLiteral("-mimeapps.list");
    desktops << QStringLiteral("mimeapps.list");
    QStringList files;
    auto addAll = [&](const QStringList &dirs, const QString &sub) {
        for (const QString &dir : dirs)
            for (const QString &name : desktops) files << dir + sub + name;
    };
    addAll(QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation), QStringLiteral("/"));
    addAll(QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation), QStringLiteral("/applications/"));
    return files;
}

std::optional<QString> fromMimeApps() {
    for (const QString &file : mimeAppsFiles()) {
        const QString value = groupOf(file, QStringLiteral("Default Applications")).value(kHandlerType);
        // The first installed one wins; none installed: the next file decides.
        for (const QString &id : value.split(u';', Qt::SkipEmptyParts))
            if (auto name = nameOf(id.trimmed())) return name;
    }
    return std::nullopt;
}

// A killed process is gone at once; waiting only collects it.
void stop(QProcess &process) {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(1000);
}

}  // namespace

XdgDefaultBrowser::XdgDefaultBrowser(QString xdgSettings, int timeoutMs, QObject *parent)
    : DefaultBrowser(parent), xdgSettings_(std::move(xdgSettings)), timeoutMs_(timeoutMs) {}

XdgDefaultBrowser::~XdgDefaultBrowser() {
    // No answer from a process still running: it goes with the browser.
    if (process_) {
        process_->disconnect(this);
        stop(*process_);
    }
}

std::optional<QString> XdgDefaultBrowser::name() {
    if (!started_) {
        started_ = true;
        lookUp();
    }
    return name_;
}

void XdgDefaultBrowser::lookUp() {
    const QString executable = QFileInfo(xdgSettings_).isAbsolute() ? xdgSettings_
                                                                    : QStandardPaths::findExecutable(xdgSettings_);
    if (executable.isEmpty() || !QFileInfo(executable).isExecutable()) {
        // Answered on the next loop turn, as when the program runs.
        QMetaObject::invokeMethod(
            this, [this] { finish({}); }, Qt::QueuedConnection);
        return;
    }
    auto *process = new QProcess(this);
    process_ = process;
    process->setStandardInputFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        const bool ok = status == QProcess::NormalExit && code == 0;
        finish(ok ? QString::fromUtf8(process->readAllStandardOutput()).trimmed() : QString());
    });
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) finish({});
    });
    QTimer::singleShot(timeoutMs_, process, [this] { finish({}); });
    process->start(executable, {QStringLiteral("get"), QStringLiteral("default-web-browser")});
}

void XdgDefaultBrowser::finish(const QString &desktopId) {
    if (done_) return;
    done_ = true;
    if (process_) {
        process_->disconnect(this);
        stop(*process_);
        process_->deleteLater();
    }
    name_ = nameOf(desktopId);
    if (!name_) name_ = fromMimeApps();
    emit answered();
}

}  // namespace tessa::platform

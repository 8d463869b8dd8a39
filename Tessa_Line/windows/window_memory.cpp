#include "Tessa_Line/windows/window_memory.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWindow>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(Q_OS_LINUX)
#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tessa::app {

Q_LOGGING_CATEGORY(lcWindowMemory, "tessaline.windows.memory", QtInfoMsg)

WindowMemory::WindowMemory(Clock &clock, std::function<void()> release, QObject *parent)
    : QObject(parent), clock_(clock), release_(std::move(release)) {}

WindowMemory::~WindowMemory() {
    cancel();
    if (trim_) clock_.cancel(*trim_);
}

void WindowMemory::watch(QWindow *window) {
    if (!window || watched_.contains(window)) return;
    watched_.append(window);
    connect(window, &QWindow::visibleChanged, this, &WindowMemory::update);
    connect(window, &QObject::destroyed, this, &WindowMemory::update);
    update();
}

void WindowMemory::update() {
    watched_.removeIf([](const QPointer<QWindow> &window) { return !window; });
    const bool shown = std::any_of(watched_.begin(), watched_.end(),
                                   [](const QPointer<QWindow> &window) { return window->isVisible(); });
    if (shown) {
        cancel();
        return;
    }
    // Nothing left to give back, or already waiting.
    if (watched_.isEmpty() || pending_) return;
    pending_ = clock_.callAfter(quietSpell, this, [this] {
        pending_.reset();
        qCDebug(lcWindowMemory) << "releasing the windows after a quiet spell";
        // The windows hide and go inside the release: none of that is news.
        for (const QPointer<QWindow> &window : std::exchange(watched_, {}))
            if (window) disconnect(window, nullptr, this, nullptr);
        release_();
        if (trim_) clock_.cancel(*trim_);
        trim_ = clock_.callAfter(trimDelay, this, [this] {
            trim_.reset();
            dropLibraryPages();
            trimHeap();
        });
    });
}

void WindowMemory::cancel() {
    if (!pending_) return;
    clock_.cancel(*pending_);
    pending_.reset();
}

QString WindowMemory::rendererFor(const QString &chosen, bool hasRenderNode) {
    if (!chosen.isEmpty() || hasRenderNode) return {};
    return QStringLiteral("software");
}

void WindowMemory::chooseRenderer() {
    // Only before the first Quick window: the scene graph takes its backend
    // once.
    static bool once = false;
    if (std::exchange(once, true)) return;
    const QWindowList windows = QGuiApplication::allWindows();
    if (std::any_of(windows.begin(), windows.end(), [](QWindow *w) { return qobject_cast<QQuickWindow *>(w); })) return;
    const QString chosen = qEnvironmentVariable("QT_QUICK_BACKEND") + qEnvironmentVariable("QSG_RHI_BACKEND");
    const bool hasRenderNode =
        !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
    if (rendererFor(chosen, hasRenderNode) == QLatin1String("software")) {
        qCDebug(lcWindowMemory) << "no GPU render node: Qt Quick's software renderer";
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

void WindowMemory::trimHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

QList<WindowMemory::Span> WindowMemory::refillableFromFiles(QByteArrayView smaps, const QList<Span> &within) {
    QList<Span> spans;
    // The mapping being read, kept once its fields say that it may go.
    std::optional<Span> mapping;
    bool unwritten = false;
    const auto flush = [&] {
        if (mapping && unwritten) spans.append(*mapping);
        mapping.reset();
        unwritten = false;
    };
    for (QByteArrayView line : QLatin1StringView(smaps).tokenize(u'\n')) {
        // A mapping starts with "start-end perms offset device inode path";
        // its fields ("Name: value") follow.
        const qsizetype space = line.indexOf(' ');
        const QByteArrayView first = line.first(space < 0 ? line.size() : space);
        if (first.endsWith(':')) {
            // "Anonymous: 12 kB" counts pages copied on write, which the file
            // no longer holds; only a plain "0 kB" lets the mapping go.
            if (first == "Anonymous:") unwritten = line.sliced(space).trimmed() == "0 kB";
            continue;
        }
        flush();
        const QList<QByteArray> fields = line.toByteArray().simplified().split(' ');
        if (fields.size() < 6) continue;
        const QByteArray &perms = fields[1];
        const QByteArray path = fields.mid(5).join(' ');
        const bool fromFile = path.startsWith('/') && !path.startsWith("/dev/") && !path.endsWith("(deleted)") &&
                              fields[4] != "0";
        if (perms.size() < 2 || perms[0] != 'r' || perms[1] != '-' || !fromFile) continue;
        const QList<QByteArray> range = fields[0].split('-');
        bool startOk = false, endOk = false;
        const Span span{range.value(0).toULongLong(&startOk, 16), range.value(1).toULongLong(&endOk, 16)};
        const bool inside = std::any_of(within.begin(), within.end(), [&span](const Span &object) {
            return object.start <= span.start && span.end <= object.end;
        });
        if (range.size() == 2 && startOk && endOk && span.start < span.end && inside) mapping = span;
    }
    flush();
    return spans;
}

void WindowMemory::dropLibraryPages() {
#if defined(Q_OS_LINUX)
    // The loader lists objects in the order it loaded them: this library
    // first, with what it needs and the tray had not loaded yet, then the
    // QML plugins.
    struct Objects {
        Dl_info self{};
        quintptr pageSize = quintptr(sysconf(_SC_PAGESIZE));
        bool reached = false;
        QList<Span> spans;
    } objects;
    if (dladdr(reinterpret_cast<void *>(&WindowMemory::dropLibraryPages), &objects.self) == 0) return;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto &objects = *static_cast<Objects *>(data);
            Span span{std::numeric_limits<quintptr>::max(), 0};
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr) &segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD) continue;
                span.start = std::min<quintptr>(span.start, info->dlpi_addr + segment.p_vaddr);
                span.end = std::max<quintptr>(span.end, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
            }
            // Whole pages, as the mappings go.
            const quintptr page = objects.pageSize;
            span = {span.start / page * page, (span.end + page - 1) / page * page};
            objects.reached = objects.reached || span.start == quintptr(objects.self.dli_fbase);
            if (objects.reached && span.start < span.end) objects.spans.append(span);
            return 0;
        },
        &objects);
    QFile file(QStringLiteral("/proc/self/smaps"));
    if (objects.spans.isEmpty() || !file.open(QIODevice::ReadOnly)) return;
    const QByteArray smaps = file.readAll();
    file.close();
    quint64 dropped = 0;
    for (const Span &span : refillableFromFiles(smaps, objects.spans))
        if (madvise(reinterpret_cast<void *>(span.start), span.end - span.start, MADV_DONTNEED) == 0)
            dropped += span.end - span.start;
    qCDebug(lcWindowMemory) << "let go of up to" << dropped / 1024 << "kB of the windows' libraries";
#endif
}

}  // namespace tessa::app

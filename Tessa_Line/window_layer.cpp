#include "Tessa_Line/window_layer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

namespace tessa::app {

Q_LOGGING_CATEGORY(lcWindowLayer, "tessaline.windows")

namespace {

constexpr char libraryName[] = "TessaLineWindows";
constexpr char libraryFileName[] = "libTessaLineWindows.so";

// What stands in for the windows when their library cannot be loaded.
class NoWindows final : public WindowLayer {
public:
    QWindow *show(WindowKind, const QVariant &) override { return nullptr; }
    QWindow *window(WindowKind) const override { return nullptr; }
    void dismiss(WindowKind) override {}
    QList<QWindow *> openWindows() const override { return {}; }
    bool raiseLatest() override { return false; }
    void togglePopUp(const QRect &) override {}
    bool isPopUpVisible() const override { return false; }
    QWindow *popUp() override { return nullptr; }
};

// Beside the executable in the build tree; in the app's library folder when
// installed.
QString windowsLibraryPath() {
    const QDir folder(QCoreApplication::applicationDirPath());
    if (QFileInfo::exists(folder.filePath(QLatin1String(libraryFileName))))
        return folder.filePath(QLatin1String(libraryName));
    return QDir::cleanPath(folder.filePath(QStringLiteral(TESSALINE_LIBDIR_FROM_BINDIR "/") + libraryName));
}

}  // namespace

WindowLayerFactory windowLayerLibrary() {
    return [](const WindowLayerContext &context) -> std::unique_ptr<WindowLayer> {
        // Loaded once and never unloaded: its objects live until the end.
        static QLibrary library(windowsLibraryPath());
        using Create = WindowLayer *(*)(const WindowLayerContext *);
        const auto create = reinterpret_cast<Create>(library.resolve(windowLayerEntryPoint));
        if (!create) {
            qCCritical(lcWindowLayer).noquote() << "Tessa Line cannot show its windows:" << library.errorString();
            return std::make_unique<NoWindows>();
        }
        return std::unique_ptr<WindowLayer>(create(&context));
    };
}

}  // namespace tessa::app

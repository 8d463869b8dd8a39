/*
 * Shows QML screens in a real window for tests and can save pictures of them. The constructor puts
 * its dependency container in place for the screens and the destructor puts the former one back.
 * load() builds the root item in a context holding the test's properties, sizes and shows the
 * window, and the search, wheel and picture methods then work on that window or root. One engine
 * and one window serve all loads of a harness, while root and context are replaced by each.
 */
#include "uikit/screen_harness.h"

#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/color_catalog.h"
#include "TessalineUIKit/design/screen_services.h"
#include "TessalineUIKit/design/system_appearance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QWheelEvent>
#include <QtMath>

#include <QQmlComponent>
#include <QQmlContext>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>

namespace tessa::test {

// The container is swapped before the engine exists, because members are initialised in the order
// of their declaration and screens look their services up there. The former container is kept for
// the destructor.
ScreenHarness::ScreenHarness(std::unique_ptr<DependencyContainer> container)
    : container_(std::move(container)),
      previousContainer_(ui::AppServices::setContainer(container_.get())),
      engine_(std::make_unique<QQmlEngine>()) {
    engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
}

// The order matters: the item's bindings use the context, and the context belongs to the engine.
// The container goes back last, so that anything still running while the screen is torn down finds
// the one it was loaded with.
ScreenHarness::~ScreenHarness() {
    delete root_;
    window_.reset();
    delete context_;
    engine_.reset();
    ui::AppServices::setContainer(previousContainer_);
}

QQuickItem *ScreenHarness::load(const QString &source, const QVariantMap &properties, QSize size) {
    // The old root goes before the context its bindings are evaluated in.
    delete root_;
    root_ = nullptr;
    delete context_;
    context_ = new QQmlContext(engine_->rootContext());
    // Set before create(), so that the names resolve when the bindings are first evaluated.
    for (auto it = properties.begin(); it != properties.end(); ++it) context_->setContextProperty(it.key(), it.value());

    QQmlComponent component(engine_.get());
    // The address names the source in error messages and is the base for relative addresses in it.
    component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/tests/screen.qml")));
    QObject *object = component.create(context_);
    if (!object) {
        ADD_FAILURE() << "QML did not load: " << component.errorString().toStdString();
        return nullptr;
    }
    root_ = qobject_cast<QQuickItem *>(object);
    if (!root_) {
        delete object;
        ADD_FAILURE() << "the QML root is not an item";
        return nullptr;
    }
    if (!window_) window_ = std::make_unique<QQuickWindow>();
    window_->setColor(
        ui::ColorCatalog::color(QStringLiteral("background-primary"), ui::SystemAppearance::instance()->dark()));
    // Sets the visual parent only. The window does not own the item, so the harness has to delete
    // it itself.
    root_->setParentItem(window_->contentItem());
    // A default QSize is empty and asks for a fit. The larger of actual and implicit size is
    // rounded up, with 1 as the least: a width of 0 and an implicit width of 300.4 give 301.
    const QSize windowSize = size.isEmpty() ? QSize(qMax(1, qCeil(qMax(root_->width(), root_->implicitWidth()))),
                                                    qMax(1, qCeil(qMax(root_->height(), root_->implicitHeight()))))
                                            : size;
    window_->resize(windowSize);
    // Remembered for render(), which lets a fitted window grow with its view but leaves a given
    // size alone.
    fitted_ = size.isEmpty();
    if (!size.isEmpty()) root_->setSize(size);
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    window_->requestActivate();
    (void)QTest::qWaitForWindowActive(window_.get(), 1000);  // key tests check focus themselves
    QCoreApplication::processEvents();
    if (size.isEmpty()) {
        // Layouts settle their implicit size in the first polish: fit again.
        QTest::qWait(20);
        window_->resize(qMax(1, qCeil(qMax(root_->width(), root_->implicitWidth()))),
                        qMax(1, qCeil(qMax(root_->height(), root_->implicitHeight()))));
        QCoreApplication::processEvents();
    }
    return root_;
}

// Window, context and engine stay, so engine() and window() remain usable. A test whose models die
// before the harness calls this first, or bindings would outlive what they read.
void ScreenHarness::unload() {
    delete root_;
    root_ = nullptr;
}

// Follows childItems() rather than QObject children, which is how items made by repeaters are
// found. The root itself counts, and parents come before their children.
QList<QQuickItem *> ScreenHarness::findAll(const QString &name) const {
    QList<QQuickItem *> out;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (item->objectName() == name) out << item;
        for (QQuickItem *child : item->childItems()) walk(child);
    };
    if (root_) walk(root_);
    return out;
}

QList<QQuickItem *> ScreenHarness::windowItems() const {
    QList<QQuickItem *> out;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        out << item;
        for (QQuickItem *child : item->childItems()) walk(child);
    };
    if (window_) walk(window_->contentItem());
    return out;
}

// The whole box has to lie within the window; an item cut by an edge does not count, nor does one
// hidden by itself or by a parent.
bool ScreenHarness::inWindow(QQuickItem *item) const {
    if (!item || !window_ || !item->isVisible()) return false;
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRectF(0, 0, window_->width(), window_->height()).contains(box);
}

void ScreenHarness::wheel(int notches) {
    if (!window_) return;
    // Shared by all calls, so that time stamps keep rising from one call to the next; the 1 added
    // below keeps the first from being zero.
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    const QPointF middle(window_->width() / 2.0, window_->height() / 2.0);
    for (int notch = 0; notch < notches; ++notch) {
        // An angle of 120 is one notch of a common wheel, and the minus sign turns it down. There
        // is no pixel distance, so the receiver works from the angle.
        QWheelEvent wheel(middle, window_->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // As a real wheel's, each notch later than the last.
        wheel.setTimestamp(quint64(clock.elapsed()) + 1);
        QCoreApplication::sendEvent(window_.get(), &wheel);
        QTest::qWait(30);
    }
}

bool ScreenHarness::wheelIntoView(QQuickItem *item) {
    if (!item || !window_) return false;
    // Checked before each notch, so an item already in view is not scrolled.
    for (int notch = 0; notch < 60 && !inWindow(item); ++notch) wheel(1);
    // Where a flick ends.
    QPointF last;
    for (int i = 0; i < 100; ++i) {
        const QPointF now = item->mapToScene(QPointF());
        // Two equal positions 30 ms apart count as standing still, with about 3 s as the limit.
        // The first pass has nothing to compare with; without i > 0 an item at the origin would
        // pass at once.
        if (i > 0 && now == last) break;
        last = now;
        QTest::qWait(30);
    }
    // Asked again because the rest of the flick can carry the item out of the window.
    return inWindow(item);
}

QImage ScreenHarness::grab() {
    QCoreApplication::processEvents();
    return window_ ? window_->grabWindow() : QImage();
}

QString ScreenHarness::galleryDir() { return qEnvironmentVariable("TESSALINE_GALLERY_DIR"); }

void ScreenHarness::render(const QString &name) {
    const QString dir = galleryDir();
    if (dir.isEmpty() || !window_) return;
    QDir().mkpath(dir);
    // A window fitted to the view at load follows what the view grew by
    // since (a message shown under a field), as the app's own windows and
    // sheets do, and goes back to its size for the rest of the test.
    const QSize loadedSize = window_->size();
    if (fitted_) {
        QTest::qWait(20);  // layouts settle their implicit size in a polish
        // Grows but does not shrink below the loaded size: loaded 300 high with a view now 340
        // high gives 340, with a view of 280 it stays 300.
        window_->resize(qMax(loadedSize.width(), qCeil(qMax(root_->width(), root_->implicitWidth()))),
                        qMax(loadedSize.height(), qCeil(qMax(root_->height(), root_->implicitHeight()))));
        QCoreApplication::processEvents();
    }
    auto *appearance = ui::SystemAppearance::instance();
    // The appearance is shared by the whole process, so the scheme found here is put back after
    // the two pictures.
    const auto previous = appearance->colorScheme();
    for (const bool dark : {false, true}) {
        appearance->setColorScheme(dark ? ui::SystemAppearance::ColorScheme::Dark
                                        : ui::SystemAppearance::ColorScheme::Light);
        // The window's colour is a plain value, not a binding, and does not follow the scheme by
        // itself.
        window_->setColor(ui::ColorCatalog::color(QStringLiteral("background-primary"), dark));
        QTest::qWait(50);  // let bindings and animations settle
        const QString file = QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(name, dark ? "dark" : "light"));
        EXPECT_TRUE(grab().save(file)) << file.toStdString();
    }
    appearance->setColorScheme(previous);
    if (window_->size() != loadedSize) {
        window_->resize(loadedSize);
        QCoreApplication::processEvents();
    }
}

}  // namespace tessa::test

#pragma once

#include "TessalineKit/container/dependency_container.h"
#include "TessalineUIKit/design/app_services.h"

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

#include <memory>

namespace tessa::test {

// Loads QML of the Tessaline.UI module into an offscreen window for screen
// tests, and renders it to PNG for visual review.
//
//   ScreenHarness harness;
//   QQuickItem *view = harness.load("import Tessaline.UI\nCreateLinkForm { model: previewModel }",
//                                   {{"previewModel", QVariant::fromValue(model)}}, {400, 300});
//   harness.render("create-link-form");   // PNGs only when TESSALINE_GALLERY_DIR is set
//
// `properties` become context properties of the loaded source, so preview
// view models (built over the repository stubs) are handed in by name. Hold
// a tessa::test::MessageTrap around loading to fail on any QML warning.
//
// While the harness lives, screens reach the repositories of its container
// (a preview container of its own unless one is given), for example
//   ScreenHarness harness(DependencyContainer::stub(&memoryClipboard));
// Sets the container the screens reach for as long as it lives; declare it
// after a harness, whose own preview container it replaces.
struct ContainerScope {
    explicit ContainerScope(DependencyContainer &container) : previous(ui::AppServices::setContainer(&container)) {}
    ~ContainerScope() { ui::AppServices::setContainer(previous); }
    DependencyContainer *previous;
};

class ScreenHarness {
public:
    explicit ScreenHarness(std::unique_ptr<DependencyContainer> container = DependencyContainer::stub());
    ~ScreenHarness();

    QQmlEngine &engine() { return *engine_; }
    DependencyContainer &container() { return *container_; }
    QQuickWindow *window() { return window_.get(); }
    // What load() made last.
    QQuickItem *root() const { return root_; }

    // Creates the QML `source` (a full document with its imports) in a window
    // of `size` (the item's implicit size when empty), shows it and waits
    // until it is exposed. Returns the root item, or null (with a test
    // failure) when the source does not load. Replaces what was loaded before.
    QQuickItem *load(const QString &source, const QVariantMap &properties = {}, QSize size = {});

    // Destroys what was loaded (before the models it binds to go).
    void unload();

    // The first object named `name` below the loaded root.
    template <typename T = QQuickItem> T *find(const QString &name) const {
        return root_ ? root_->findChild<T *>(name) : nullptr;
    }

    // Every item named `name` in the visual tree below the root (also those
    // made by repeaters and loaders).
    QList<QQuickItem *> findAll(const QString &name) const;

    // Every item of the window, depth first, popups' included (the overlay
    // holds what they show; a popup is its item's QObject parent).
    QList<QQuickItem *> windowItems() const;

    // Turns the mouse wheel down over the middle of the window, a notch at a
    // time, until `item` lies wholly inside the window (or 60 notches have
    // not brought it there); true when it does, once scrolling has stopped.
    bool wheelIntoView(QQuickItem *item);
    // Turns the wheel down `notches` notches over the middle of the window.
    void wheel(int notches);
    bool inWindow(QQuickItem *item) const;

    // A picture of the window as it is drawn now.
    QImage grab();

    // With TESSALINE_GALLERY_DIR set: writes <dir>/<name>-light.png and
    // <dir>/<name>-dark.png of the loaded view. Without it: does nothing.
    void render(const QString &name);
    static QString galleryDir();

private:
    std::unique_ptr<DependencyContainer> container_;
    DependencyContainer *previousContainer_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem *root_ = nullptr;
    QQmlContext *context_ = nullptr;
    // The window took the view's own size at load.
    bool fitted_ = false;
};

}  // namespace tessa::test

#include "TessalineUIKit/design/system_appearance.h"

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>

namespace tessa::ui {

SystemAppearance::SystemAppearance() {
    const QByteArray forced = qgetenv("TESSALINE_COLOR_SCHEME").toLower();
    if (forced == "dark")
        scheme_ = ColorScheme::Dark;
    else if (forced == "light")
        scheme_ = ColorScheme::Light;
    if (auto *app = QCoreApplication::instance()) app->installEventFilter(this);
    update();
}

SystemAppearance *SystemAppearance::instance() {
    static SystemAppearance *appearance = [] {
        auto *a = new SystemAppearance;
        // Lives as long as the application object; QML must not delete it.
        if (auto *app = QCoreApplication::instance()) a->setParent(app);
        QQmlEngine::setObjectOwnership(a, QQmlEngine::CppOwnership);
        return a;
    }();
    return appearance;
}

SystemAppearance *SystemAppearance::create(QQmlEngine *, QJSEngine *) { return instance(); }

void SystemAppearance::setColorScheme(ColorScheme scheme) {
    if (scheme == scheme_) return;
    scheme_ = scheme;
    emit colorSchemeChanged();
    update();
}

bool SystemAppearance::isDarkWindowColor(const QColor &window) { return window.lightness() < 128; }

bool SystemAppearance::eventFilter(QObject *watched, QEvent *event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) update();
    return QObject::eventFilter(watched, event);
}

void SystemAppearance::update() {
    bool dark = false;
    switch (scheme_) {
    case ColorScheme::Light: dark = false; break;
    case ColorScheme::Dark: dark = true; break;
    case ColorScheme::Automatic:
        dark = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
               isDarkWindowColor(QGuiApplication::palette().color(QPalette::Window));
        break;
    }
    if (dark == dark_) return;
    dark_ = dark;
    emit darkChanged();
}

}  // namespace tessa::ui

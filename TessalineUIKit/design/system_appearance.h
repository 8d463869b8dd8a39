#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace tessa::ui {

// Light or dark drawing. Qt 6.4 has no colour-scheme API, so the scheme is
// read from the application palette (a dark window colour means dark mode)
// and followed when the palette changes. `colorScheme` forces one for
// previews and screenshots; TESSALINE_COLOR_SCHEME=light|dark does the same
// from the environment.
class SystemAppearance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(ColorScheme colorScheme READ colorScheme WRITE setColorScheme NOTIFY colorSchemeChanged)

public:
    enum class ColorScheme { Automatic, Light, Dark };
    Q_ENUM(ColorScheme)

    static SystemAppearance *instance();
    static SystemAppearance *create(QQmlEngine *, QJSEngine *);

    bool dark() const { return dark_; }
    ColorScheme colorScheme() const { return scheme_; }
    void setColorScheme(ColorScheme scheme);

    // True when a window colour of this lightness reads as a dark theme.
    static bool isDarkWindowColor(const QColor &window);

signals:
    void darkChanged();
    void colorSchemeChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SystemAppearance();
    void update();

    ColorScheme scheme_ = ColorScheme::Automatic;
    bool dark_ = false;
};

}  // namespace tessa::ui

#include "TessalineUIKit/design/color_catalog.h"

#include <array>

namespace tessa::ui {
namespace {

struct NamedColor {
    const char *name;
    const char *light;
    const char *dark;
};

// Neutral greys around one blue accent (the app mark's blue); the dark
// values are lifted so text keeps its contrast on dark backgrounds.
constexpr std::array catalog{
    NamedColor{"background-primary", "#ffffff", "#1e1f22"},
    NamedColor{"background-secondary", "#f2f3f5", "#2a2b2f"},
    NamedColor{"background-tertiary", "#e5e7eb", "#383a40"},
    NamedColor{"background-quaternary", "#d8dbe0", "#464950"},
    NamedColor{"foreground-primary", "#1b1c1f", "#f1f2f4"},
    NamedColor{"foreground-secondary", "#6b6f76", "#a3a7ae"},
    NamedColor{"foreground-success", "#1e8a4c", "#4cc97d"},
    NamedColor{"foreground-error", "#c4302b", "#ff6b61"},
    NamedColor{"foreground-destructive", "#d32f45", "#ff5a6e"},
    NamedColor{"foreground-accent", "#2f6feb", "#6d9bff"},
    NamedColor{"separator-primary", "#e1e3e7", "#3a3c42"},
    NamedColor{"border", "#d1d4da", "#4a4d54"},
    NamedColor{"border-focused", "#2f6feb", "#6d9bff"},
    NamedColor{"toggle-tint", "#2f6feb", "#4f85f5"},
    NamedColor{"button-primary-background", "#2f6feb", "#3f7cf0"},
    NamedColor{"button-secondary-background", "#ffffff", "#2f3136"},
    NamedColor{"button-floating-action-background", "#1b1c1f", "#f1f2f4"},
    NamedColor{"button-apple-background", "#000000", "#ffffff"},
    NamedColor{"button-google-background", "#ffffff", "#131314"},
    NamedColor{"button-primary-foreground", "#ffffff", "#ffffff"},
    NamedColor{"button-secondary-foreground", "#1b1c1f", "#f1f2f4"},
    NamedColor{"button-floating-action-foreground", "#ffffff", "#1b1c1f"},
    NamedColor{"button-apple-foreground", "#ffffff", "#000000"},
    NamedColor{"button-google-foreground", "#1f1f1f", "#e3e3e3"},
    NamedColor{"modal-background", "#ffffff", "#242529"},
    NamedColor{"modal-background-secondary", "#f5f6f8", "#2e3034"},
    NamedColor{"modal-foreground-primary", "#1b1c1f", "#f1f2f4"},
    NamedColor{"modal-foreground-secondary", "#8a8e95", "#9a9ea5"},
    NamedColor{"modal-border", "#d1d4da", "#4a4d54"},
    NamedColor{"modal-border-focused", "#2f6feb", "#6d9bff"},
    NamedColor{"chart-foreground-primary", "#2f6feb", "#6d9bff"},
    // Bars of the analytics breakdowns, one hue per section.
    NamedColor{"chart-country", "#2f6feb", "#6d9bff"},
    NamedColor{"chart-devices", "#8a4fe0", "#b08cff"},
    NamedColor{"chart-region", "#12917c", "#45cdb3"},
    NamedColor{"chart-referrers", "#d9731a", "#ffa657"},
    NamedColor{"popup-background", "#eceef1", "#33353a"},
    NamedColor{"popup-background-highlighted", "#dcdfe4", "#42454b"},
    NamedColor{"popup-border", "#c6cad1", "#52555c"},
    // The highlighted entry of a menu or list: the accent, with text that
    // keeps 4.5:1 on it, the fill 3:1 against the menu around it.
    NamedColor{"menu-highlight", "#2f6feb", "#6d9bff"},
    NamedColor{"menu-highlight-foreground", "#ffffff", "#1b1c1f"},
};

}  // namespace

QColor ColorCatalog::color(const QString &name, bool dark) {
    for (const NamedColor &c : catalog)
        if (name == QLatin1String(c.name)) return QColor(QLatin1String(dark ? c.dark : c.light));
    return {};
}

QStringList ColorCatalog::names() {
    QStringList out;
    for (const NamedColor &c : catalog) out << QLatin1String(c.name);
    return out;
}

}  // namespace tessa::ui

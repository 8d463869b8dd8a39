#include "TessalineUIKit/changelog/changelog_view_model.h"

#include "TessalineKit/model/analytics.h"

namespace tessa::ui {

void ChangelogViewModel::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    emit pausedChanged();
}

void ChangelogViewModel::appeared() { Analytics::track(QStringLiteral("open_changelog_view")); }

}  // namespace tessa::ui

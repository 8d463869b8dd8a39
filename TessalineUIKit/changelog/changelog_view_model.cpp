#include "TessalineUIKit/changelog/changelog_view_model.h"

#include "TessalineKit/model/analytics.h"

namespace tessa::ui {

void ChangelogViewModel::appeared() { Analytics::track(QStringLiteral("open_changelog_view")); }

}  // namespace tessa::ui

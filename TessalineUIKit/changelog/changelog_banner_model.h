#pragma once

#include "TessalineKit/container/app_version.h"
#include "TessalineKit/navigation/navigation.h"
#include "TessalineUIKit/design/app_services.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace tessa::platform {
class DefaultsSuite;
}

namespace tessa::ui {

// Whether the what's-new banner shows, and its two actions. It shows to a
// user whose first launched version differs from the running one (in the
// release or the build), until the banner is dismissed: any value under the
// dismissal key of the shared suite hides it for good. Visibility is decided
// once, when the model is made; only dismiss() (or a host) changes it.
//
// "Learn more" asks the host's `navigation` for the what's-new window; the
// banner stays.
class ChangelogBannerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isBannerVisible READ isBannerVisible WRITE setBannerVisible NOTIFY bannerVisibleChanged)
    Q_PROPERTY(tessa::Navigation *navigation READ navigation WRITE setNavigation NOTIFY navigationChanged)

public:
    // Stored data depends on it: never rename.
    static constexpr char dismissKey[] = "ChangelogBanner.WebApp.didDismiss";

    // Over the application's standard suite and the running version.
    explicit ChangelogBannerModel(QObject *parent = nullptr);
    // `standard` holds the first launched version; it need not outlive the
    // model.
    ChangelogBannerModel(const platform::DefaultsSuite &standard, const AppVersion &current,
                         Navigation *navigation = nullptr, QObject *parent = nullptr);

    // The rule the model starts from.
    static bool isDue(const platform::DefaultsSuite &standard, const AppVersion &current);

    bool isBannerVisible() const { return visible_; }
    void setBannerVisible(bool visible);
    Navigation *navigation() const { return navigation_; }
    void setNavigation(Navigation *navigation);

    // The close button: hides the banner and remembers it.
    Q_INVOKABLE void dismiss();
    // A tap on the banner.
    Q_INVOKABLE void learnMore();

signals:
    void bannerVisibleChanged();
    void navigationChanged();

private:
    bool visible_ = false;
    QPointer<Navigation> navigation_;
};

}  // namespace tessa::ui

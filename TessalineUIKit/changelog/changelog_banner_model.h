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
// user whose first launched version (in the standard suite) differs from the
// running one (in the release or the build), until the banner is dismissed:
// any value under the dismissal key of the shared suite hides it for good.
// Both suites are the container's stores. A dismissal through any model (or
// any writer of the key) hides the banner of every model at once.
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

    // `dependencies` must outlive the model.
    explicit ChangelogBannerModel(DependencyContainer &dependencies = AppServices::container(),
                                  QObject *parent = nullptr);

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
    // The container's shared suite (the process's when it names none).
    platform::DefaultsSuite &sharedSuite() const;

    DependencyContainer &dependencies_;
    bool visible_ = false;
    QPointer<Navigation> navigation_;
};

}  // namespace tessa::ui

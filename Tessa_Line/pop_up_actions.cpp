#include "Tessa_Line/pop_up_actions.h"

#include "Tessa_Line/navigation.h"
#include "TessalineKit/account/router.h"
#include "TessalineKit/container/service_addresses.h"

namespace tessa::app {

PopUpActions::PopUpActions(Navigation &navigation, QObject *parent) : QObject(parent), navigation_(&navigation) {}

void PopUpActions::openSettings() {
    if (navigation_) emit navigation_->showSettings(PreferencesTab::general);
}

void PopUpActions::openLinkList() {
    if (navigation_) emit navigation_->showHistory(std::nullopt);
}

void PopUpActions::openAbout() {
    if (navigation_) emit navigation_->showAbout();
}

void PopUpActions::openHelp() { URLOpener::open(WebAddresses::supportURL()); }

void PopUpActions::quit() {
    if (navigation_) emit navigation_->quit();
}

}  // namespace tessa::app

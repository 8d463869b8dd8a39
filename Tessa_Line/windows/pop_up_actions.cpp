#include "Tessa_Line/windows/pop_up_actions.h"

#include "Tessa_Line/navigation.h"
#include "TessalineKit/account/router.h"
#include "TessalineKit/container/service_addresses.h"

namespace tessa::app {

PopUpActions::PopUpActions(Navigator &navigator, QObject *parent) : QObject(parent), navigator_(navigator) {}

void PopUpActions::openSettings() { navigator_.showSettings(PreferencesTab::general); }

void PopUpActions::openLinkList() { navigator_.showHistory(std::nullopt); }

void PopUpActions::openAbout() { navigator_.showAbout(); }

void PopUpActions::openHelp() { URLOpener::open(WebAddresses::supportURL()); }

void PopUpActions::quit() { navigator_.quit(); }

}  // namespace tessa::app

#include "Tessa_Line/navigation.h"

namespace tessa::app {

Navigation::Navigation(QObject *parent) : QObject(parent) {}

void Navigation::Emitter::showHistory(const std::optional<ShortLink> &selecting) {
    emit navigation_.showHistory(selecting);
}
void Navigation::Emitter::showSettings(PreferencesTab tab) { emit navigation_.showSettings(tab); }
void Navigation::Emitter::showAbout() { emit navigation_.showAbout(); }
void Navigation::Emitter::signUp() { emit navigation_.signUp(); }
void Navigation::Emitter::showChangelog() { emit navigation_.showChangelog(); }
void Navigation::Emitter::quit() { emit navigation_.quit(); }

}  // namespace tessa::app

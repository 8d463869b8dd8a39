#include "TessalineKit/navigation/navigation.h"

namespace tessa {

Navigation::Navigation(QObject *parent) : QObject(parent) {}

}  // namespace tessa

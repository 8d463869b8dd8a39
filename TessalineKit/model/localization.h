#pragma once

#include <QString>

namespace tessa {

// The text of the core library's string table for `key` in the user's
// language; the key itself when the table has no entry for it.
QString localized(const QString &key);

}  // namespace tessa

#pragma once

// The legacy migration's history step: its working types, shared by the two
// source files of LegacyMigrationRepositoryImplementation.

#include "TessalineKit/account/legacy_migration_repository_implementation.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tessa {

// "custom-service-" + the legacy service's name: the id of the custom
// service a legacy user-defined service becomes.
QString legacyCustomServiceID(const QString &name);

// The service a legacy history item belongs to.
struct LegacyMigrationService {
    enum class Kind { tsslne, tinycc, weibo, tinyurl, isgd, vgd, bitly, rebrandly, customService };

    Kind kind;
    // The legacy account identifier (tinycc, bitly, rebrandly; may be
    // absent) or the custom service's name.
    std::optional<QString> value;

    friend bool operator==(const LegacyMigrationService &, const LegacyMigrationService &) = default;
};

// What the history step works out before any service is looked up.
struct LegacyHistoryPlan {
    // Before the first item's date, or the time the step started.
    QDateTime fallbackDate;
    // Items per service, in order of first appearance; each list in legacy
    // order.
    std::vector<std::pair<LegacyMigrationService, QList<platform::LegacyHistoryItem>>> entries;
    // Items of no service, in legacy order.
    QList<platform::LegacyHistoryItem> unmapped;
};

}  // namespace tessa

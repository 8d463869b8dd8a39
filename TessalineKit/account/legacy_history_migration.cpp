#include "TessalineKit/account/legacy_history_migration.h"

#include "TessalineKit/integrations/custom_service.h"
#include "TessalineKit/integrations/integration_repository.h"
#include "TessalineKit/integrations/preset_services.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/bitly/bitly_integration.h"
#include "TessalineKit/services/bitly/bitly_service.h"
#include "TessalineKit/services/readonly_shortener_service.h"
#include "TessalineKit/services/rebrandly/rebrandly_integration.h"
#include "TessalineKit/services/service_repository.h"
#include "TessalineKit/services/tinycc/tinycc_integration.h"
#include "TessalineKit/services/tinycc/tinycc_request.h"

#include <QUrl>

namespace tessa {

namespace {

void log(const QString &message) {
    o11y::logEvent(QString::fromLatin1(LegacyMigrationRepositoryImplementation::logCategory), message);
}

// Short hosts of the legacy history besides the former link service's.
constexpr auto weiboShortHost = "t.cn";
constexpr auto tinyURLHost = "tinyurl.com";
constexpr auto isGdHost = "is.gd";
constexpr auto vgdHost = "v.gd";
// Bitly's second short host besides its default domain.
constexpr auto bitlyAlternativeShortHost = "j.mp";

// The configuration a preset's items need, with its fixed id.
IntegrationConfigurationPtr presetConfiguration(LegacyMigrationService::Kind kind) {
    using K = LegacyMigrationService::Kind;
    switch (kind) {
    case K::weibo: return std::make_shared<WeiboConfiguration>();
    case K::tinyurl: return std::make_shared<TinyURLConfiguration>();
    case K::isgd: return std::make_shared<IsGdConfiguration>();
    case K::vgd: return std::make_shared<VgdConfiguration>();
    default: return nullptr;
    }
}

}  // namespace

std::optional<LegacyMigrationRepositoryImplementation::MigrationService>
LegacyMigrationRepositoryImplementation::legacyServiceForHistoryItem(const platform::LegacyHistoryItem &item) const {
    using K = MigrationService::Kind;
    const QUrl address(item.shortURL, QUrl::StrictMode);
    if (item.shortURL.isEmpty() || !address.isValid()) return std::nullopt;
    // QUrl keeps hosts in lower case; the hosts below are lower case.
    const QString host = address.host(QUrl::FullyEncoded);
    if (!host.isEmpty()) {
        if (host == QLatin1String(legacyLinkServiceShortHost)) return MigrationService{K::tsslne, std::nullopt};
        if (host == QLatin1String(tinyccHost)) return MigrationService{K::tinycc, item.accountIdentifier};
        if (host == QLatin1String(weiboShortHost)) return MigrationService{K::weibo, std::nullopt};
        if (host == QLatin1String(tinyURLHost)) return MigrationService{K::tinyurl, std::nullopt};
        if (host == QLatin1String(isGdHost)) return MigrationService{K::isgd, std::nullopt};
        if (host == QLatin1String(vgdHost)) return MigrationService{K::vgd, std::nullopt};
        if (host == QLatin1String(BitlyService::defaultDomainName) || host == QLatin1String(bitlyAlternativeShortHost))
            return MigrationService{K::bitly, item.accountIdentifier};
    }
    if (item.accountIdentifier) {
        if (const auto account = legacyData_.accountWithIdentifier(*item.accountIdentifier)) {
            switch (account->accountType) {
            case platform::LegacyDataSource::bitlyAccountType:
                return MigrationService{K::bitly, item.accountIdentifier};
            case platform::LegacyDataSource::rebrandlyAccountType:
                return MigrationService{K::rebrandly, item.accountIdentifier};
            case platform::LegacyDataSource::tinyccAccountType:
                return MigrationService{K::tinycc, item.accountIdentifier};
            default: return std::nullopt;
            }
        }
    }
    if (!host.isEmpty())
        if (const auto service = legacyData_.customServiceWithName(host))
            return MigrationService{K::customService, service->name};
    return std::nullopt;
}

bool LegacyMigrationRepositoryImplementation::accountWasMigrated(const MigrationService &service) const {
    using K = MigrationService::Kind;
    if (!service.value) return false;
    const auto account = legacyData_.accountWithIdentifier(*service.value);
    if (!account || !account->username) return false;
    const QString &username = *account->username;
    for (const IntegrationConfigurationPtr &configuration : integrationRepo_.configurations()) {
        const IntegrationConfiguration *stored = configuration.get();
        switch (service.kind) {
        case K::tinycc:
            if (const auto *tinycc = dynamic_cast<const TinyccIntegrationConfiguration *>(stored))
                if (tinycc->configuration().tinyccUser == username) return true;
            break;
        case K::rebrandly:
            if (const auto *rebrandly = dynamic_cast<const RebrandlyIntegrationConfiguration *>(stored))
                if (rebrandly->value().username == username) return true;
            break;
        case K::bitly:
            // The migrated configuration is named after the legacy user name
            // (its login), not after the legacy account identifier.
            if (const auto *bitly = dynamic_cast<const BitlyIntegrationConfiguration *>(stored))
                if (bitly->value().login() == username) return true;
            break;
        default: break;
        }
    }
    return false;
}

std::optional<LegacyMigrationRepositoryImplementation::HistoryPlan>
LegacyMigrationRepositoryImplementation::prepareLegacyHistory() {
    if (state_.historyMigrationState.value().value_or(false)) {
        log(QStringLiteral("History already migrated"));
        return std::nullopt;
    }
    if (!legacyData_.isHistoryReadable()) {
        // Taken for empty, it would never be carried over: the step stays
        // open for a start that can read it.
        log(QStringLiteral("Could not read the legacy history"));
        log(QStringLiteral("History not migrated"));
        return std::nullopt;
    }
    HistoryPlan plan;
    plan.fallbackDate = QDateTime::currentDateTimeUtc();
    for (const platform::LegacyHistoryItem &item : legacyData_.historyItems()) {
        if (item.date && *item.date < plan.fallbackDate) plan.fallbackDate = item.date->addSecs(-86400);
        const std::optional<MigrationService> service = legacyServiceForHistoryItem(item);
        if (!service) {
            plan.unmapped.append(item);
            continue;
        }
        auto entry = std::find_if(plan.entries.begin(), plan.entries.end(),
                                  [&service](const auto &candidate) { return candidate.first == *service; });
        if (entry == plan.entries.end()) entry = plan.entries.insert(plan.entries.end(), {*service, {}});
        entry->second.append(item);
    }
    // Switched on now, so that the presets' services are listed by the time
    // the items are imported.
    for (const auto &[service, items] : plan.entries) {
        const IntegrationConfigurationPtr preset = presetConfiguration(service.kind);
        if (!preset || hasConfiguration(preset->id())) continue;
        try {
            integrationRepo_.addConfiguration(preset);
        } catch (...) {
            // The import below is tried all the same.
        }
    }
    return plan;
}

void LegacyMigrationRepositoryImplementation::finishLegacyHistory(const HistoryPlan &plan) {
    using K = MigrationService::Kind;
    QList<platform::LegacyHistoryItem> unmapped = plan.unmapped;
    QList<platform::LegacyHistoryItem> tsslne;
    for (const auto &[service, items] : plan.entries) {
        switch (service.kind) {
        case K::tsslne: tsslne.append(items); break;
        case K::tinycc:
        case K::rebrandly:
        case K::bitly:
            // A migrated account's links come back from the provider.
            if (!accountWasMigrated(service)) unmapped.append(items);
            break;
        case K::customService:
            if (!importLegacyHistoryItems(items, legacyCustomServiceID(*service.value), plan.fallbackDate))
                unmapped.append(items);
            break;
        case K::weibo:
        case K::tinyurl:
        case K::isgd:
        case K::vgd:
            if (!importLegacyHistoryItems(items, presetConfiguration(service.kind)->id(), plan.fallbackDate))
                unmapped.append(items);
            break;
        }
    }

    bool stored = true;
    if (!tsslne.isEmpty()) {
        log(QStringLiteral("Migrating ") + QString::number(tsslne.size()) + QStringLiteral(" legacy tsslne items"));
        stored = importStorage<LegacyTsslneStorage>(tsslne, plan.fallbackDate, state_.needsLegacyTsslneStorage) &&
                 stored;
    }
    if (!unmapped.isEmpty()) {
        log(QStringLiteral("Migrating ") + QString::number(unmapped.size()) + QStringLiteral(" unmapped items"));
        stored = importStorage<LegacyUnknownStorage>(unmapped, plan.fallbackDate, state_.needsLegacyUnknownStorage) &&
                 stored;
    }
    if (!stored) {
        // The legacy items are still there; the next run tries again, and
        // what was imported now is not imported twice.
        log(QStringLiteral("History not migrated"));
        return;
    }
    state_.historyMigrationState.setValue(true);
    log(QStringLiteral("History migrated"));
}

bool LegacyMigrationRepositoryImplementation::importLegacyHistoryItems(const QList<platform::LegacyHistoryItem> &items,
                                                                       const QString &serviceID,
                                                                       const QDateTime &fallbackDate) {
    std::shared_ptr<CustomService> service;
    for (const ShortenerServicePtr &listed : serviceRepo_.services()) {
        if (listed->id() != serviceID) continue;
        service = std::dynamic_pointer_cast<CustomService>(listed);
        break;
    }
    if (!service) {
        log(QStringLiteral("Could not find service with id ") + serviceID);
        return false;
    }
    const QList<Domain> domains = service->domains();
    if (domains.isEmpty()) {
        log(QStringLiteral("Service ") + serviceID + QStringLiteral(" has no domains"));
        return false;
    }
    log(QStringLiteral("Migrating ") + QString::number(items.size()) + QStringLiteral(" items to ") + serviceID);
    try {
        service->importHistory(convertLegacyHistoryItems(items, domains.first(), fallbackDate));
    } catch (...) {
        o11y::logError(std::current_exception());
        return false;
    }
    return true;
}

template <typename Storage>
bool LegacyMigrationRepositoryImplementation::importStorage(const QList<platform::LegacyHistoryItem> &items,
                                                            const QDateTime &fallbackDate,
                                                            UserDefaultStorage<bool> flag) {
    std::shared_ptr<Storage> storage;
    try {
        storage =
            std::make_shared<Storage>(Storage::storageID(), Storage::storageName(), items, fallbackDate, cloudStore_);
    } catch (...) {
        o11y::logError(std::current_exception());
        return false;
    }
    // One listing per storage, also when an earlier run registered it.
    serviceRepo_.removeStorageService(storage);
    serviceRepo_.importStorageService(storage);
    flag.setValue(true);
    return true;
}

}  // namespace tessa

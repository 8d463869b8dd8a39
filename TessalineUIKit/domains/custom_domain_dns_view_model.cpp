/*
 * Turns the DNS records of one domain into nested variant lists for QML and copies single values
 * out of them. records() and rowValue() walk the records and rows in the same order and build keys
 * with the same helper, so a key handed out by the first is found again by the second. The lists
 * are not cached: each call builds them from the current domain. Copied keys are held in a list
 * until a clock callback removes them.
 */
#include "TessalineUIKit/domains/custom_domain_dns_view_model.h"

#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/container/service_addresses.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/pasteboard_repository.h"
#include "TessalineUIKit/domains/custom_domains.h"

#include <QVariantMap>

namespace tessa::ui {

namespace {

// The title stays a localization key until records() translates it, so rowValue() can build rows
// without any translation.
struct Row {
    const char *titleKey;
    QString value;
};

// A row's position in this list is the second half of its key, so "1:2" is the value row of the
// second record. Reordering the rows changes which value a key stands for.
QList<Row> rows(const DNSRecord &record) {
    return {{"settings.custom-domains.dns.record-type", record.type()},
            {"settings.custom-domains.dns.record-name", record.name().subdomain().value_or(QStringLiteral("@"))},
            {"settings.custom-domains.dns.record-value", record.value()},
            {"settings.custom-domains.dns.record-ttl", QString::fromLatin1(CustomDomainDNSViewModel::recordTTL)}};
}

// No domain and a domain without custom metadata both give an empty list, so callers need no check
// of their own.
QList<DNSRecord> dnsRecords(const std::optional<Domain> &domain) {
    if (!domain || !domain->customMetadata()) return {};
    return domain->customMetadata()->dnsRecords();
}

QString rowKey(qsizetype record, qsizetype row) { return QStringLiteral("%1:%2").arg(record).arg(row); }

}  // namespace

// The clock is dereferenced here, so the stores must already have one when the model is built. The
// link opener is a child of the model and is deleted with it.
CustomDomainDNSViewModel::CustomDomainDNSViewModel(std::optional<Domain> domain, DependencyContainer &dependencies,
                                                   QObject *parent)
    : QObject(parent),
      dependencies_(dependencies),
      clock_(*dependencies.appStores().clock),
      domain_(std::move(domain)),
      helpLink_(new LinkOpener(WebAddresses::customDomainHelp(), dependencies, this)) {}

void CustomDomainDNSViewModel::setDomainID(const QString &id) {
    // Only a domain that was found can match here. After a failed lookup the model has no domain,
    // and setting the same id again repeats the lookup.
    if (domain_ && domain_->id() == id) return;
    domain_ = findCustomDomain(dependencies_, id);
    emit domainChanged();
}

QVariantList CustomDomainDNSViewModel::records() const {
    QVariantList out;
    const QList<DNSRecord> list = dnsRecords(domain_);
    for (qsizetype i = 0; i < list.size(); ++i) {
        QVariantList rowEntries;
        const QList<Row> recordRows = rows(list[i]);
        for (qsizetype r = 0; r < recordRows.size(); ++r)
            rowEntries.append(QVariantMap{{"key", rowKey(i, r)},
                                          {"title", localized(QString::fromLatin1(recordRows[r].titleKey))},
                                          {"value", recordRows[r].value}});
        // Keys count from 0 and titles from 1: the first record has the key "0" and is shown as
        // number 1.
        out.append(QVariantMap{{"key", QString::number(i)},
                               {"title", localizedFormat(QStringLiteral("settings.custom-domains.dns.record-title"),
                                                         {QString::number(i + 1), list[i].type()})},
                               {"rows", rowEntries}});
    }
    return out;
}

QString CustomDomainDNSViewModel::hostDisclaimer() const {
    if (!domain_) return {};
    const QList<DNSRecord> list = dnsRecords(domain_);
    // The first record alone decides. A domain without any records gets the disclaimer too.
    if (!list.isEmpty() && list.first().name().subdomain()) return {};
    return localizedFormat(QStringLiteral("settings.custom-domains.dns.host-disclaimer"), {domain_->name()});
}

// Rebuilds each key and compares it instead of parsing the given one, so a malformed or outdated
// key is simply not found.
std::optional<QString> CustomDomainDNSViewModel::rowValue(const QString &key) const {
    const QList<DNSRecord> list = dnsRecords(domain_);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QList<Row> recordRows = rows(list[i]);
        for (qsizetype r = 0; r < recordRows.size(); ++r)
            if (rowKey(i, r) == key) return recordRows[r].value;
    }
    return std::nullopt;
}

void CustomDomainDNSViewModel::copy(const QString &key) {
    const std::optional<QString> value = rowValue(key);
    if (!value) return;
    if (const auto &pasteboard = dependencies_.pasteboard()) pasteboard->copyToPasteboard(*value);
    // A second press while the mark shows must not list the key twice or signal a change that did
    // not happen.
    if (!confirmedCopies_.contains(key)) {
        confirmedCopies_.append(key);
        emit confirmedCopiesChanged();
    }
    // Earlier resets stay: the first one due hides the check mark.
    clock_.callAfter(copyConfirmationDuration, this, [this, key] {
        // With presses at 0 and 400 ms the resets come at 1000 and 1400 ms. The first removes the
        // key; the second finds nothing and stays silent.
        if (confirmedCopies_.removeAll(key) > 0) emit confirmedCopiesChanged();
    });
}

void CustomDomainDNSViewModel::openHelp() {
    helpLink_->open();
    Analytics::track(QStringLiteral("custom_domain_dns_help_tapped"));
}

void CustomDomainDNSViewModel::onAppear() { Analytics::track(QStringLiteral("open_custom_domain_dns")); }

}  // namespace tessa::ui

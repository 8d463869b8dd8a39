#include "TessalineKit/model/localization.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <atomic>

namespace tessa {
namespace {

QString tablePath(const QString &language) {
    return QStringLiteral(":/tessalinekit/resources/strings/%1.json").arg(language);
}

void mergeTable(StringTable &table, const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // Every text would show as its key; say why.
        qWarning().noquote() << "String table" << path << "is not a JSON object:" << error.errorString();
        return;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString()) table.insert(it.key(), it.value().toString());
    }
}

const StringTable &shippedTable() {
    static const StringTable table = loadStringTable(QLocale().uiLanguages());  // thread-safe first use
    return table;
}

std::atomic<const StringTable *> overrideTable{nullptr};

}  // namespace

StringTable loadStringTable(const QStringList &uiLanguages) {
    StringTable table;
    mergeTable(table, tablePath(QStringLiteral("en")));
    for (const QString &language : uiLanguages) {
        const QString code = language.section(u'-', 0, 0).section(u'_', 0, 0).toLower();
        if (code == QLatin1String("en")) break;
        if (QFile::exists(tablePath(code))) {
            mergeTable(table, tablePath(code));
            break;
        }
    }
    return table;
}

QString localized(const QString &key) {
    const StringTable *override = overrideTable.load(std::memory_order_acquire);
    const StringTable &table = override ? *override : shippedTable();
    const auto it = table.constFind(key);
    return it == table.constEnd() ? key : *it;
}

QString formatted(const QString &templateText, const QStringList &arguments) {
    QString out;
    out.reserve(templateText.size());
    const qsizetype n = templateText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = templateText.at(i);
        if (c == u'%' && i + 1 < n) {
            const char16_t digit = templateText.at(i + 1).unicode();
            const int index = digit >= u'1' && digit <= u'9' ? digit - u'0' : 0;
            if (index >= 1 && index <= arguments.size()) {
                out += arguments.at(index - 1);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString localizedFormat(const QString &key, const QStringList &arguments) {
    return formatted(localized(key), arguments);
}

ScopedStringTable::ScopedStringTable(StringTable table) : table_(std::move(table)) {
    overrideTable.store(&table_, std::memory_order_release);
}

ScopedStringTable::~ScopedStringTable() { overrideTable.store(nullptr, std::memory_order_release); }

}  // namespace tessa

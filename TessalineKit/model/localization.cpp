#include "TessalineKit/model/localization.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace tessa {
namespace {

// One table per language under :/tessalinekit/strings/<language>.json, a flat
// object of keys to texts; English is the development language.
QHash<QString, QString> loadTable() {
    QHash<QString, QString> table;
    auto merge = [&](const QString &path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return;
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = object.begin(); it != object.end(); ++it) table.insert(it.key(), it.value().toString());
    };
    merge(QStringLiteral(":/tessalinekit/strings/en.json"));
    for (const QString &language : QLocale().uiLanguages()) {
        const QString code = language.section('-', 0, 0);
        if (code == QLatin1String("en")) break;
        if (QFile::exists(QStringLiteral(":/tessalinekit/strings/%1.json").arg(code))) {
            merge(QStringLiteral(":/tessalinekit/strings/%1.json").arg(code));
            break;
        }
    }
    return table;
}

}  // namespace

QString localized(const QString &key) {
    static const QHash<QString, QString> table = loadTable();  // thread-safe first use
    auto it = table.constFind(key);
    return it == table.constEnd() || it->isEmpty() ? key : *it;
}

}  // namespace tessa

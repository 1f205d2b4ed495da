#include "Language.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

qint16 LanguageOffset = 0;

namespace {
QHash<int, QString> loadTable()
{
    QHash<int, QString> table;
    QFile f(QStringLiteral(":/strings.json"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("The string table is missing from the program's resources");
    const QJsonObject entries = QJsonDocument::fromJson(f.readAll()).object();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const int id = it.key().toInt();
        const QJsonObject texts = it.value().toObject();
        table.insert(id, texts.value(QLatin1String("en")).toString());
        table.insert(id + 1000, texts.value(QLatin1String("ar")).toString());
    }
    return table;
}
}

QString LoadResString(int id)
{
    static const QHash<int, QString> table = loadTable();
    return table.value(id);
}

QString fillIn(const QString& text, const QString& value)
{
    QString out = text;
    return out.replace(QLatin1String("%s"), value);
}

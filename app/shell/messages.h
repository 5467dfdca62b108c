#pragma once
// The translation tables: locale ("en_US", "hi_IN") to (text key to text), loaded
// from the assets "assets/lang/en.json" and "assets/lang/hi.json" in the data
// folder, else from the same paths inside the application's module. A missing or
// unreadable asset gives an empty table for its locale.

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

namespace qm {

class Messages {
public:
    using Table = QHash<QString, QString>;

    static Messages &instance();

    void setDataDir(const QString &dir) { m_dataDir = dir; }
    // Loads "en" into "en_US", then "hi" into "hi_IN", and replaces the tables.
    QCoro::Task<void> loadTranslations();
    // One asset's table: every value in its text form.
    QCoro::Task<Table> loadTranslationData(QString code);
    // The tables; while still empty this starts a load without waiting.
    const QHash<QString, Table> &keys();
    // The text of key in locale, else the key itself.
    QString tr(const QString &key, const QString &locale = QStringLiteral("en_US"));

private:
    QString m_dataDir;
    QHash<QString, Table> m_translations;
};

} // namespace qm

#include "messages.h"

#include "core/translations.h"
#include "foundation/async.h"
#include "foundation/services.h"
#include "foundation/values.h"

#include <QFile>

namespace qm {

Messages &Messages::instance() { return StaticService<Messages>::instance(); }

namespace {
// The screens below the shell look keys up through the translator seam.
const bool kTranslatorInstalled = [] {
    installTranslator([](const QString &key) { return Messages::instance().tr(key); });
    return true;
}();
} // namespace

QCoro::Task<Messages::Table> Messages::loadTranslationData(QString code) {
    const QString path = m_dataDir + QString::fromUtf8("/assets/lang/") + code + QString::fromUtf8(".json");
    Table table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The tables also ship inside the application's module.
        file.setFileName(QString::fromUtf8(":/qt/qml/Quillmere/assets/lang/") + code + QString::fromUtf8(".json"));
        if (!file.open(QIODevice::ReadOnly))
            co_return table;
    }
    const std::optional<QVariantMap> map = json::decodeMap(file.readAll());
    if (map) {
        for (auto it = map->cbegin(); it != map->cend(); ++it)
            table.insert(it.key(), it.value().toString());
    }
    co_return table;
}

QCoro::Task<void> Messages::loadTranslations() {
    QHash<QString, Table> tables;
    tables.insert(QString::fromUtf8("en_US"), co_await loadTranslationData(QString::fromUtf8("en")));
    tables.insert(QString::fromUtf8("hi_IN"), co_await loadTranslationData(QString::fromUtf8("hi")));
    m_translations = std::move(tables);
}

const QHash<QString, Messages::Table> &Messages::keys() {
    if (m_translations.isEmpty())
        spawn(loadTranslations());
    return m_translations;
}

QString Messages::tr(const QString &key, const QString &locale) { return m_translations.value(locale).value(key, key); }

} // namespace qm

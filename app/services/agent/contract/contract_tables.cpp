#include "services/agent/contract/contract_tables.h"

#include "services/agent/contract/contract_json.h"

#include <QRegularExpression>
#include <QVariantList>

#include <cmath>
#include <memory>

namespace qm {

// ---------------------------------------------------------------------------------
// ContractValue

ContractValue ContractValue::map(std::vector<Entry> entries) {
    ContractValue v;
    v.m_kind = Kind::map;
    v.m_entries = std::move(entries);
    return v;
}

ContractValue ContractValue::list(std::vector<ContractValue> items) {
    ContractValue v;
    v.m_kind = Kind::list;
    v.m_items = std::move(items);
    return v;
}

ContractValue ContractValue::texts(const QStringList &items) {
    std::vector<ContractValue> values;
    values.reserve(items.size());
    for (const QString &item : items)
        values.emplace_back(item);
    return list(std::move(values));
}

const ContractValue &ContractValue::at(const QString &key) const {
    static const ContractValue missing;
    if (m_kind != Kind::map)
        return missing;
    for (const Entry &entry : m_entries) {
        if (entry.first == key)
            return entry.second;
    }
    return missing;
}

bool ContractValue::contains(const QString &key) const { return !at(key).isNone(); }

QString ContractValue::toText() const {
    switch (m_kind) {
    case Kind::text:
        return m_text;
    case Kind::integer:
        return QString::number(m_integer);
    case Kind::real:
        return QString::number(m_real);
    case Kind::boolean:
        return m_boolean ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

qint64 ContractValue::toWhole() const {
    if (m_kind == Kind::integer)
        return m_integer;
    if (m_kind == Kind::real && std::isfinite(m_real))
        return static_cast<qint64>(std::trunc(m_real));
    return 0;
}

double ContractValue::toReal() const {
    if (m_kind == Kind::integer)
        return static_cast<double>(m_integer);
    if (m_kind == Kind::real)
        return m_real;
    return 0;
}

QVariant ContractValue::toVariant() const {
    switch (m_kind) {
    case Kind::none:
        return {};
    case Kind::map: {
        QVariantMap out;
        for (const Entry &entry : m_entries)
            out.insert(entry.first, entry.second.toVariant());
        return out;
    }
    case Kind::list: {
        QVariantList out;
        for (const ContractValue &item : m_items)
            out.append(item.toVariant());
        return out;
    }
    case Kind::text:
        return m_text;
    case Kind::integer:
        return m_integer;
    case Kind::real:
        return m_real;
    case Kind::boolean:
        return m_boolean;
    }
    return {};
}

// ---------------------------------------------------------------------------------
// Lookups

namespace {

// The test stand-in for words, statuses and the media-making tools.
struct Override {
    QVariantMap words;
    QVariantMap statuses;
    QStringList namedSpend;
};

std::unique_ptr<Override> &testOverride() {
    static std::unique_ptr<Override> value;
    return value;
}

QString textAt(const ContractValue &table, const QStringList &path, const QString &fallback = {}) {
    const ContractValue &value = Contract::at(table, path);
    return value.isNone() ? fallback : value.toText();
}

} // namespace

// ---------------------------------------------------------------------------------
// Contract

const ContractValue &Contract::activityTable() {
    static const ContractValue table = loadContractTable(QString::fromLatin1(kActivityTableResource));
    return table;
}

const ContractValue &Contract::permissionsTable() {
    static const ContractValue table = loadContractTable(QString::fromLatin1(kPermissionsTableResource));
    return table;
}

const ContractValue &Contract::at(const ContractValue &table, const QStringList &path) {
    static const ContractValue missing;
    if (path.isEmpty())
        return table;
    const ContractValue *node = &table;
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
        node = &node->at(path[i]);
        if (!node->isMap())
            return missing;
    }
    return node->at(path.last());
}

QString Contract::fillWords(const QString &text, const QVariantMap &values) {
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\w+)\\}"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    if (values.isEmpty() || !text.contains(QLatin1Char('{')))
        return text;
    QString out;
    qsizetype last = 0;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QString name = m.captured(1);
        out += values.contains(name) ? values.value(name).toString() : m.captured(0);
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

QVariantMap Contract::mapOf(const QVariant &value) {
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

QStringList Contract::listOf(const QVariant &value) {
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return {};
    QStringList out;
    for (const QVariant &item : value.toList())
        out.append(item.toString());
    return out;
}

QString Contract::question(const QString &group, const QString &key, const QVariantMap &values) {
    return fillWords(textAt(activityTable(), {QStringLiteral("questions"), group, key}), values);
}

QString Contract::reviewQuestion(const QString &key, const QVariantMap &values) {
    return question(QStringLiteral("review"), key, values);
}

QString Contract::word(const QString &key, const QVariantMap &values) {
    if (const auto &stand = testOverride())
        return fillWords(stand->words.value(key).toString(), values);
    return fillWords(textAt(activityTable(), {QStringLiteral("words"), key}), values);
}

ContractStatus Contract::status(const QString &key) {
    if (const auto &stand = testOverride())
        return {stand->statuses.value(key).toString(), QStringLiteral("neutral")};
    const ContractValue &entry = at(activityTable(), {QStringLiteral("statuses"), key});
    const ContractValue &label = entry.at(QStringLiteral("label"));
    const ContractValue &tone = entry.at(QStringLiteral("tone"));
    return {label.isNone() ? QString() : label.toText(), tone.isNone() ? QStringLiteral("neutral") : tone.toText()};
}

QString Contract::inTurn() { return textAt(activityTable(), {QStringLiteral("inTurn"), QStringLiteral("approval")}); }

qint64 Contract::limit(const QString &key, qint64 fallback) {
    const ContractValue &value = at(activityTable(), {QStringLiteral("limits"), key});
    return value.isNumber() ? value.toWhole() : fallback;
}

std::optional<double> Contract::limitValue() {
    const ContractValue &value = at(activityTable(), {QStringLiteral("limits"), QStringLiteral("bodyMaxPaneShare")});
    if (!value.isNumber())
        return std::nullopt;
    return value.toReal();
}

QString Contract::requestKindLabel(const QString &kind) {
    return textAt(activityTable(), {QStringLiteral("requestKinds"), kind, QStringLiteral("label")});
}

QString Contract::platformLabel(const QString &id) {
    return textAt(activityTable(), {QStringLiteral("platformLabels"), id});
}

QString Contract::editorNoun(const QString &kind) {
    return textAt(activityTable(),
                  {QStringLiteral("eventKinds"), QStringLiteral("editorWindow"), QStringLiteral("nouns"), kind});
}

QString Contract::interactionCardKey(const QString &kind) {
    return textAt(activityTable(), {QStringLiteral("eventKinds"), QStringLiteral("interactionCards"), kind},
                  QStringLiteral("generic"));
}

std::optional<CardWords> Contract::cardWords(const QString &cardKind) {
    const ContractValue *entry = &at(activityTable(), {QStringLiteral("cards"), cardKind});
    if (!entry->isMap() || entry->entries().empty())
        entry = &at(permissionsTable(), {QStringLiteral("cards"), cardKind});
    if (!entry->isMap() || entry->entries().empty())
        return std::nullopt;
    const ContractValue &yes = entry->at(QStringLiteral("yes"));
    const ContractValue &no = entry->at(QStringLiteral("no"));
    return CardWords{yes.toText(), no.toText()};
}

QString Contract::intentEndpoint() {
    return textAt(permissionsTable(), {QStringLiteral("intent"), QStringLiteral("endpoint")});
}

QString Contract::intentReplyEndpoint() {
    return textAt(permissionsTable(), {QStringLiteral("intent"), QStringLiteral("replyEndpoint")});
}

namespace {
qint64 wholeAt(const QStringList &path, qint64 fallback) {
    const ContractValue &value = Contract::at(Contract::permissionsTable(), path);
    return value.isNumber() ? value.toWhole() : fallback;
}
} // namespace

qint64 Contract::intentMaxMessages() { return wholeAt({QStringLiteral("intent"), QStringLiteral("maxMessages")}, 12); }

qint64 Contract::intentMaxActionChars() {
    return wholeAt({QStringLiteral("intent"), QStringLiteral("maxActionTextChars")}, 200);
}

std::chrono::seconds Contract::intentTimeout() {
    return std::chrono::seconds(wholeAt({QStringLiteral("intent"), QStringLiteral("timeoutSeconds")}, 6));
}

QVariantMap Contract::intent() { return mapOf(permissionsTable().at(QStringLiteral("intent")).toVariant()); }

QString Contract::modeField() {
    return textAt(permissionsTable(), {QStringLiteral("settings"), QStringLiteral("modeField")},
                  QStringLiteral("mode"));
}

QVariantMap Contract::settings() { return mapOf(permissionsTable().at(QStringLiteral("settings")).toVariant()); }

QString Contract::settingsSection() {
    return textAt(permissionsTable(), {QStringLiteral("settings"), QStringLiteral("section")});
}

QString Contract::modeLabel(const QString &modeWord) {
    return textAt(permissionsTable(), {QStringLiteral("settings"), modeWord, QStringLiteral("label")});
}

QString Contract::modeDescription(const QString &modeWord) {
    return textAt(permissionsTable(), {QStringLiteral("settings"), modeWord, QStringLiteral("description")});
}

QString Contract::taintResultFlag() {
    return textAt(permissionsTable(), {QStringLiteral("taint"), QStringLiteral("resultFlag")},
                  QStringLiteral("untrusted"));
}

QVariantMap Contract::taint() { return mapOf(permissionsTable().at(QStringLiteral("taint")).toVariant()); }

QStringList Contract::taintNameFragments() {
    return listOf(at(permissionsTable(), {QStringLiteral("taint"), QStringLiteral("nameFragments")}).toVariant());
}

QSet<QString> Contract::taintTools() {
    const QStringList tools =
        listOf(at(permissionsTable(), {QStringLiteral("taint"), QStringLiteral("tools")}).toVariant());
    return QSet<QString>(tools.begin(), tools.end());
}

QString Contract::reason(const QString &key) { return textAt(permissionsTable(), {QStringLiteral("reasons"), key}); }

bool Contract::isNamedSpend(const QString &toolName) {
    const QString name = toolName.trimmed();
    if (const auto &stand = testOverride())
        return stand->namedSpend.contains(name);
    const ContractValue &entry = at(permissionsTable(), {QStringLiteral("tools"), name});
    const QString spendClass = textAt(permissionsTable(), {QStringLiteral("spend"), QStringLiteral("withinAllowance")});
    if (spendClass.isEmpty() || !entry.isMap())
        return false;
    return entry.at(QStringLiteral("class")).toText() == spendClass && !entry.contains(QStringLiteral("by"));
}

void Contract::setTables(const QVariantMap &words, const QVariantMap &statuses, const QStringList &namedSpend) {
    testOverride() = std::make_unique<Override>(Override{words, statuses, namedSpend});
}

void Contract::restoreDefaults() { testOverride().reset(); }

} // namespace qm

// The home controller's statistics: energy centres engaged, keywords, the heat map of
// entries per day, and the person's usual energy from the backend's long-run reading.

#include "features/main/controller/home_controller.h"

#include "core/account_scope.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/journal/quillmere_api_service.h"

#include <cmath>

namespace qm {

namespace {

QVariantList rowsInOrder(const QStringList &order, const QHash<QString, int> &tally) {
    QVariantList rows;
    for (const QString &k : order)
        rows.append(QVariantMap{{QStringLiteral("title"), k}, {QStringLiteral("occurrence"), tally.value(k)}});
    return rows;
}

} // namespace

bool HomeController::isEngaged(const Chakra &reading) {
    if (reading.engaged)
        return *reading.engaged;
    return reading.score && std::abs(*reading.score) >= 0.16;
}

QVariantList HomeController::getChakraOccurrences(const QList<Analysis> &entries) {
    QStringList order;
    QHash<QString, int> tally;
    for (const Analysis &e : entries) {
        for (const Chakra &c : e.chakras.value_or(QList<Chakra>())) {
            if (!c.name || c.name->isEmpty() || *c.name == QLatin1String("Loading") || !c.score)
                continue;
            if (!isEngaged(c))
                continue;
            if (!tally.contains(*c.name))
                order.append(*c.name);
            ++tally[*c.name];
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](const QString &a, const QString &b) { return tally.value(a) > tally.value(b); });
    return rowsInOrder(order, tally);
}

QVariantList HomeController::getKeywordOccurrences(const QList<Analysis> &entries) {
    QStringList order;
    QHash<QString, int> tally;
    for (const Analysis &e : entries) {
        for (const QString &k : e.keywords.value_or(QStringList())) {
            if (!tally.contains(k))
                order.append(k);
            ++tally[k];
        }
    }
    return rowsInOrder(order, tally);
}

QVariantList HomeController::topThreeKeywords(const QStringList &keywords, QHash<QString, int> &counts) {
    QStringList order;
    for (const QString &k : keywords) {
        const QString key = k.toLower();
        if (!order.contains(key))
            order.append(key);
        ++counts[key];
    }
    // Keys counted before this call keep their place after the new ones.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (!order.contains(it.key()))
            order.append(it.key());
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](const QString &a, const QString &b) { return counts.value(a) > counts.value(b); });
    QVariantList top;
    for (qsizetype i = 0; i < order.size() && i < 3; ++i)
        top.append(
            QVariantMap{{QStringLiteral("name"), order.at(i)}, {QStringLiteral("value"), counts.value(order.at(i))}});
    return top;
}

QList<QDateTime> HomeController::getDaysInBetween(const QDateTime &start, const QDateTime &end) {
    const qint64 days = (end.toMSecsSinceEpoch() - start.toMSecsSinceEpoch()) / 86'400'000;
    QList<QDateTime> out;
    for (qint64 i = 0; i <= days; ++i)
        out.append(start.addMSecs(i * 86'400'000));
    return out;
}

std::optional<QMap<QDateTime, int>> HomeController::heatMapOf(const QList<Analysis> &entries) {
    if (entries.isEmpty() || !entries.first().date || !entries.last().date)
        return std::nullopt;
    const QDateTime oldest = entries.last().date->toLocalTime();
    const QDateTime newest = entries.first().date->toLocalTime();
    auto midnight = [](const QDateTime &t) { return QDateTime(t.toLocalTime().date(), QTime(0, 0)); };
    QMap<QDateTime, int> heat;
    for (const Analysis &e : entries) {
        if (e.date)
            ++heat[midnight(*e.date)];
    }
    for (const QDateTime &day : getDaysInBetween(oldest, newest.addSecs(86'400))) {
        if (!heat.contains(midnight(day)))
            heat.insert(midnight(day), 0);
    }
    return heat;
}

void HomeController::getTopThreeKeyWords() {
    m_keywordOccurrences = topThreeKeywords(m_allKeywords, m_keywordCounts);
    QStringList shown;
    for (const QVariant &row : m_keywordOccurrences)
        shown << row.toMap().value(QStringLiteral("name")).toString() + QLatin1Char('=') +
                     row.toMap().value(QStringLiteral("value")).toString();
    log::debug(QStringLiteral("HomeController"), QStringLiteral("top keywords: ") + shown.join(QStringLiteral(", ")));
}

void HomeController::getHeatMapData() {
    if (auto heat = heatMapOf(m_entries))
        m_heatMapData = *heat;
}

QVariantList HomeController::formatDataForEcharts(const QVariantMap &data) {
    QVariantList rows;
    for (auto outer = data.cbegin(); outer != data.cend(); ++outer) {
        const QVariantMap inner = outer.value().toMap();
        for (auto it = inner.cbegin(); it != inner.cend(); ++it)
            rows.append(QVariant(QVariantList{outer.key(), it.value(), it.key()}));
    }
    return rows;
}

QCoro::Task<void> HomeController::loadUsualEnergy() {
    const std::shared_ptr<bool> alive = m_alive;
    const QString uid = currentAccountId();
    const QString avatarId = currentAvatarIdSync().value_or(QString()).trimmed();
    if (uid.isEmpty() || avatarId.isEmpty())
        co_return;
    const QString key = uid + QLatin1Char('/') + avatarId;
    if (m_usualEnergyKey == key)
        co_return;
    QuillmereApiService api;
    auto asking = api.getConsciousnessState(avatarId, uid);
    const std::optional<QVariantMap> state = co_await std::move(asking);
    if (!*alive || currentAccountId() != uid || currentAvatarIdSync().value_or(QString()).trimmed() != avatarId)
        co_return;
    if (!state)
        co_return;
    // Each of the two is a map or absent; a value of another kind leaves everything as it was.
    const QVariant emaValue = state->value(QStringLiteral("emaBipolar"));
    const QVariant countValue = state->value(QStringLiteral("sampleCount"));
    if ((!isNull(emaValue) && !isMap(emaValue)) || (!isNull(countValue) && !isMap(countValue)))
        co_return;
    // Inside them every value is a number or missing (read as 0); text, a flag or a nested
    // value is a malformed state and is dropped whole, not read as 0.
    QVariantMap usual;
    const QVariantMap ema = emaValue.toMap();
    for (auto it = ema.cbegin(); it != ema.cend(); ++it) {
        if (!isNull(it.value()) && !isNumber(it.value()))
            co_return;
        usual.insert(it.key(), isNull(it.value()) ? 0.0 : it.value().toDouble());
    }
    QVariantMap samples;
    const QVariantMap counts = countValue.toMap();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (!isNull(it.value()) && !isNumber(it.value()))
            co_return;
        samples.insert(it.key(), int(truncatedNumber(it.value()).value_or(0)));
    }
    m_usualEnergy = usual;
    m_usualEnergySamples = samples;
    m_usualEnergyKey = key;
    Q_EMIT usualEnergyChanged();
}

} // namespace qm

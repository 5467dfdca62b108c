// The home controller's rows of the energy wave and the person's first-run answers
// that go with every analysis.

#include "features/main/controller/home_controller.h"

#include "core/account_scope.h"
#include "foundation/values.h"
#include "models/journal/energy_rows.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

namespace qm {

// ---- the energy wave -------------------------------------------------------------

QVariantList HomeController::energyRows(const QVariantList &chakras, bool compact) const {
    QList<Chakra> readings;
    for (const QVariant &c : chakras)
        readings.append(Chakra::fromJson(c.toMap()));
    QVariantList out;
    for (const energy::Row &row : energy::rowsOf(readings, compact))
        out.append(row.toMap());
    return out;
}

QVariantList HomeController::energyRowsOf(const QString &entryId, bool compact) const {
    const qsizetype i = indexOfEntry(entryId);
    if (i < 0)
        return {};
    QVariantList out;
    for (const energy::Row &row : energy::rowsOf(m_entries.at(i).chakras.value_or(QList<Chakra>()), compact))
        out.append(row.toMap());
    return out;
}

QVariantList HomeController::energyBaselines(const QVariantList &rows) const {
    QList<energy::Row> keyed;
    for (const QVariant &v : rows) {
        energy::Row row;
        const QVariant key = v.toMap().value(QStringLiteral("dimKey"));
        if (!isNull(key))
            row.dimKey = key.toString();
        keyed.append(row);
    }
    QVariantList out;
    for (const std::optional<double> &b : energy::baselinesOf(keyed, m_usualEnergy, m_usualEnergySamples))
        out.append(b ? QVariant(*b) : QVariant());
    return out;
}

QVariantMap HomeController::energyReading(const QVariantList &rows) const {
    QList<energy::Row> parsed;
    for (const QVariant &v : rows) {
        const QVariantMap m = v.toMap();
        energy::Row row;
        row.value = toDouble(m.value(QStringLiteral("value"))).value_or(0.0);
        row.engaged = m.value(QStringLiteral("engaged")).toBool();
        parsed.append(row);
    }
    return energy::readingOf(parsed).toMap();
}

int HomeController::waveHeightFor(int rows) const { return energy::heightFor(rows); }

// ---- first-run answers ---------------------------------------------------------------

QVariantList HomeController::formatQuestions(const QVariantList &prefs) {
    QVariantList out;
    for (const QVariant &element : prefs) {
        const QVariantMap map = element.toMap();
        QStringList answers;
        std::optional<QString> question;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.key().startsWith(QLatin1String("selected"))) {
                const QString answer = isNull(it.value()) ? QString() : textForm(it.value());
                if (!answer.isEmpty())
                    answers.append(answer);
            } else if (!question && it.key().startsWith(QLatin1String("question"))) {
                question = isNull(it.value()) ? QString() : textForm(it.value());
            }
        }
        const QString joined = answers.join(QStringLiteral(", "));
        if (joined.isEmpty() || !question)
            out.append(QVariantMap());
        else
            out.append(QVariantMap{{*question, joined}});
    }
    return out;
}

QVariantMap HomeController::preferencesMap(const QVariantList &answers) {
    QVariantMap out;
    for (const QVariant &a : answers) {
        const QVariantMap m = a.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            if (!it.key().isEmpty())
                out.insert(it.key(), it.value());
        }
    }
    return out;
}

QCoro::Task<QVariantList> HomeController::filterAndFormatQuestions() {
    const QString uid = currentAccountId();
    if (uid.isEmpty())
        throw std::runtime_error("No user is logged in");
    auto reading =
        platform::Platform::instance().documents().get(platform::DocumentStore::doc(QStringLiteral("users/") + uid));
    const platform::DocumentSnapshot doc = co_await std::move(reading);
    co_return formatQuestions(doc.data.value(QStringLiteral("prefs")).toList());
}

} // namespace qm

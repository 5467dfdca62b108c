#include "models/agent/model_context.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {
// Nearest integer, halves away from zero.
qint64 roundAway(double x) { return static_cast<qint64>(std::round(x)); }
} // namespace

ContextBudget ContextBudget::forModel(std::optional<qint64> contextTokens) {
    if (!contextTokens || *contextTokens <= 0)
        return {};
    const double s = std::clamp(static_cast<double>(*contextTokens) / 200000.0, 0.3, 5.0);
    const int history = static_cast<int>(2 * roundAway(std::clamp(20.0 * s, 10.0, 100.0) / 2.0));
    return {roundAway(160000.0 * s), roundAway(100000.0 * s), history, history};
}

ContextBudget ContextBudget::scaled(double x) {
    if (!std::isfinite(x) || x <= 0)
        return {};
    const int history = std::max<int>(4, static_cast<int>(2 * roundAway(10.0 * x)));
    return {roundAway(160000.0 * x), roundAway(100000.0 * x), history, history};
}

QHash<QString, double> &ModelContext::scales() {
    static QHash<QString, double> learned;
    return learned;
}

QHash<QString, qint64> &ModelContext::sizes() {
    static QHash<QString, qint64> learned;
    return learned;
}

ContextBudget ModelContext::budgetFor(const std::optional<QString> &model) {
    const QString id = model ? model->trimmed() : QString();
    if (!id.isEmpty()) {
        const auto scale = scales().constFind(id);
        if (scale != scales().constEnd())
            return ContextBudget::scaled(*scale);
        const auto size = sizes().constFind(id);
        if (size != sizes().constEnd())
            return ContextBudget::forModel(*size);
    }
    return ContextBudget::forModel(std::nullopt);
}

void ModelContext::learnScale(const QString &model, double scale) { scales().insert(model.trimmed(), scale); }

void ModelContext::learnContextTokens(const QString &model, qint64 tokens) { sizes().insert(model.trimmed(), tokens); }

void ModelContext::reset() {
    scales().clear();
    sizes().clear();
}

} // namespace qm

#include "services/avatar/studio/agent_model_options.h"

#include "foundation/values.h"

namespace qm {

namespace {

// The studio agent models the chat's own list may lack.
const QStringList &extraAgentModels() {
    static const QStringList ids{QStringLiteral("google/gemini-3.7-flash")};
    return ids;
}

} // namespace

QVariantList agentModelOptions(const QVariantList &options,
                               const std::optional<QList<StudioModel>> &studioAgentModels) {
    QVariantList out = options;
    if (!studioAgentModels)
        return out;
    QSet<QString> present;
    for (const QVariant &option : out)
        present.insert(readString(option.toMap(), "id"));
    for (const StudioModel &model : *studioAgentModels) {
        if (!extraAgentModels().contains(model.id) || present.contains(model.id))
            continue;
        const QVariantMap added{{QStringLiteral("id"), model.id},
                                {QStringLiteral("label"), model.label},
                                {QStringLiteral("description"), model.description}};
        const QString provider = model.id.section(QLatin1Char('/'), 0, 0) + QLatin1Char('/');
        qsizetype at = out.size();
        for (qsizetype i = out.size() - 1; i >= 0; --i) {
            if (readString(out.at(i).toMap(), "id").startsWith(provider)) {
                at = i + 1;
                break;
            }
        }
        out.insert(at, added);
        present.insert(model.id);
    }
    return out;
}

} // namespace qm

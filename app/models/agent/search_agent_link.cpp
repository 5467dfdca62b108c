#include "models/agent/search_agent_link.h"

#include "models/agent/search_agent_stream_models.h"

namespace qm {

namespace {
std::optional<QString> strictText(const QVariantMap &map, const char *key) {
    const auto it = map.constFind(QString::fromLatin1(key));
    if (it == map.constEnd() || !it->isValid() || it->isNull())
        return std::nullopt;
    if (it->typeId() != QMetaType::QString)
        throw AnswerEventTypeError(QStringLiteral("link: \"%1\" is not text").arg(QLatin1String(key)));
    return it->toString();
}
} // namespace

Link Link::fromJson(const QVariantMap &map) {
    Link link;
    link.title = strictText(map, "title").value_or(QString());
    if (auto l = strictText(map, "link"))
        link.url = *l;
    else
        link.url = strictText(map, "url").value_or(QString());
    link.snippet = strictText(map, "snippet");
    return link;
}

QVariantMap Link::toJson() const {
    QVariantMap out{{QStringLiteral("title"), title}, {QStringLiteral("link"), url}};
    if (snippet)
        out.insert(QStringLiteral("snippet"), *snippet);
    return out;
}

} // namespace qm

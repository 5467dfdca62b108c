#include "services/agent/turn/card_threads.h"

#include <QStringList>

namespace qm {

QCoro::Task<std::optional<QVariantMap>> CardThreads::cardRefOf(QString) { co_return std::nullopt; }

QString CardThreads::thisCardSection(const std::optional<QVariantMap> &cardRef) {
    if (!cardRef)
        return {};
    const QString kind = cardRef->value(QStringLiteral("kind")).toString().trimmed();
    const QString title = cardRef->value(QStringLiteral("title")).toString().trimmed();
    const QString id = cardRef->value(QStringLiteral("id")).toString().trimmed();
    QStringList lines{QStringLiteral("## THIS CARD"),
                      QStringLiteral("The person opened this chat from an Activity card (%1) titled \"%2\". What they "
                                     "say is about that card unless they clearly mean something else.")
                          .arg(kind, title)};
    if (kind == QLatin1String("post_draft"))
        lines.append(QStringLiteral("Change that draft only through the draft tool with draft_id %1; never make a new "
                                    "draft or post it. Say in one line what changed.")
                         .arg(id));
    else if (kind == QLatin1String("loop"))
        lines.append(QStringLiteral("Change that card through the loops tool; never make a second card."));
    return lines.join(QLatin1Char('\n'));
}

} // namespace qm

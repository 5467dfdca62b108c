#include "features/approvals/sheets/reviews/idea_reject_reason.h"

#include "features/approvals/sheets/sheet_route.h"

namespace qm {

QStringList IdeaRejectReason::choices() {
    return {QStringLiteral("Not their voice"), QStringLiteral("Seen it before"), QStringLiteral("Too generic"),
            QStringLiteral("Wrong topic"),     QStringLiteral("Wrong format"),   QString::fromLatin1(kJustNo)};
}

std::optional<QString> IdeaRejectReason::reasonFor(const QVariant &closedWith) {
    if (closedWith.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    const QString chosen = closedWith.toString();
    if (!choices().contains(chosen))
        return std::nullopt;
    if (chosen == QLatin1String(kJustNo))
        return QString();
    return chosen;
}

QCoro::Task<std::optional<QString>> IdeaRejectReason::ask(QQuickItem *place) {
    // Without a screen to ask on, the person's rejection still stands, without a reason.
    QPointer<DialogRoute> route =
        SheetRoute::open(place, QString::fromLatin1(kView), nullptr, {{QStringLiteral("choices"), choices()}});
    if (!route)
        co_return QString();
    QCoro::Task<QVariant> closing = route->result();
    const QVariant closedWith = co_await std::move(closing);
    co_return reasonFor(closedWith);
}

QCoro::Task<bool> IdeaRejectReason::askAndReject(QString eventId, Rejecter reject, QQuickItem *place) {
    auto asking = ask(place);
    const std::optional<QString> reason = co_await std::move(asking);
    if (!reason || !reject)
        co_return false;
    auto rejecting = reject(eventId, *reason);
    const bool rejected = co_await std::move(rejecting);
    co_return rejected;
}

} // namespace qm

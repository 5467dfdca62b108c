#pragma once
// Asking why an idea is turned down, in one tap: a sheet with the title "Why not this
// idea?" and six reasons. The caller rejects the idea with the answer
// (ActionRequiredService's rejection with a reason), and only when there is one: the
// person dismissing the sheet gives none, and the idea stays as it was. With no screen
// to ask on the answer is empty text at once: the idea is rejected without a reason.

#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class IdeaRejectReason {
public:
    static constexpr const char *kView = "features/approvals/sheets/reviews/IdeaRejectReasonSheet.qml";
    static constexpr const char *kJustNo = "Just no";

    // The reasons in the order shown; the last ("Just no") rejects without a reason.
    static QStringList choices();
    // The reason of a chosen chip: its text, empty for "Just no"; none for anything the
    // sheet was closed with that is no chip (a dismissal).
    static std::optional<QString> reasonFor(const QVariant &closedWith);

    // Shows the sheet on the given place (else the root navigator's) and gives the
    // reason; none when the person dismisses it, empty text when there is no screen.
    static QCoro::Task<std::optional<QString>> ask(QQuickItem *place = nullptr);

    // Rejects an idea with the reason the person gives (`reject` is the queue's rejection
    // of an event with a reason, true when it was taken): asks first, and rejects only
    // when there is an answer. Gives whether the idea was rejected.
    using Rejecter = std::function<QCoro::Task<bool>(QString eventId, QString reason)>;
    static QCoro::Task<bool> askAndReject(QString eventId, Rejecter reject, QQuickItem *place = nullptr);
};

} // namespace qm

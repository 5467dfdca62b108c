#pragma once
// Where a tapped notification goes before its type is looked at: an activity card, the
// night report, or a message in a thread (by default the companion's thread).
//
// The plan is built from the payload's "open", type, "moment", "ref", "moment_kind",
// "night_date", "card_id", "loop_id"/"loopId", "conversationId"/"conversation_id" and
// "notification_id", each read as its text, trimmed:
// 1. "open" "night", kind "night" or a "night:<date>" moment (else ref): the night,
//    dated by "night_date" when it is a date, else the reference's date;
// 2. "open" "card" with a card id ("lp_" and 6-64 letters or digits): that card;
// 3. a card reminder type ("loop_due", "ask_nudge", "day_moment", "loop_reminder",
//    "reminder") with a card id in "loop_id": that card;
// 4. unless "open" is "thread", a card moment kind ("morning", "leave", "arrive", "due",
//    "now", "checkin") with a card id in "ref": that card;
// 5. "open" "thread", or a chat-like type (the empty type, "agentic_personalized",
//    "journal", "journal_personalized", "chat", "day_moment") whose route is not
//    "journal" and that carries a moment or names the companion's thread: the thread;
// 6. else nothing.

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

enum class TapDest { card, night, thread, other };

QString tapDestName(TapDest dest);

struct NotificationTapPlan {
    static constexpr const char *kCompanionThread = "c_legacy_chat_companion";

    TapDest dest = TapDest::other;
    std::optional<QString> card;
    std::optional<QString> night;
    std::optional<QString> conv;
    std::optional<QString> msg;

    static NotificationTapPlan of(const QVariantMap &payload);
    // The value's text form, trimmed; empty when absent or null.
    static QString s(const QVariantMap &payload, const QString &key);
    // Whether the id has the form of an activity card id.
    static bool isCardId(const QString &id);

    // "NotificationTapPlan(TapDest.thread, card=null, night=null, conv=…, msg=…)".
    QString toString() const;

    bool operator==(const NotificationTapPlan &) const = default;
};

} // namespace qm

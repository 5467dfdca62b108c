// Where a tap goes before its type: the tap plan's table and its printed form.
#include "services/notification/notification_tap_plan.h"

#include "foundation/values.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(NotificationTapPlanTest, ThePlanOfEachKindOfPayload) {
    struct Case {
        QVariantMap payload;
        TapDest dest;
        std::optional<QString> value; // card, night, or conversation
        std::optional<QString> msg;
    };
    const QString companion = "c_legacy_chat_companion";
    const QList<Case> cases{
        {{{"open", "night"}}, TapDest::night, std::nullopt, std::nullopt},
        {{{"moment", "night:2026-03-01"}, {"night_date", "2026-3-1"}},
         TapDest::night,
         QString("2026-03-01"),
         std::nullopt},
        {{{"ref", "night:2026-03-02"}, {"night_date", "2026-03-04"}},
         TapDest::night,
         QString("2026-03-04"),
         std::nullopt},
        {{{"moment_kind", "night"}}, TapDest::night, std::nullopt, std::nullopt},
        {{{"open", "card"}, {"card_id", "lp_abc123"}}, TapDest::card, QString("lp_abc123"), std::nullopt},
        {{{"open", "card"}, {"card_id", "lp_abc12"}}, TapDest::other, std::nullopt, std::nullopt},
        {{{"type", "day_moment"}, {"loop_id", "lp_abcdef"}}, TapDest::card, QString("lp_abcdef"), std::nullopt},
        {{{"type", "day_moment"}, {"loop_id", "lp_abc"}, {"moment", "m1"}, {"notification_id", "n1"}},
         TapDest::thread,
         companion,
         QString("n1")},
        {{{"type", "LOOP_DUE"}, {"loopId", "lp_abcdef"}}, TapDest::card, QString("lp_abcdef"), std::nullopt},
        {{{"moment_kind", "morning"}, {"ref", "lp_abcdef"}}, TapDest::card, QString("lp_abcdef"), std::nullopt},
        {{{"moment_kind", "morning"}, {"ref", "lp_abcdef"}, {"open", "thread"}},
         TapDest::thread,
         companion,
         std::nullopt},
        {{{"moment_kind", "lunch"}, {"ref", "lp_abcdef"}, {"type", "ping"}},
         TapDest::other,
         std::nullopt,
         std::nullopt},
        {{{"open", "thread"}}, TapDest::thread, companion, std::nullopt},
        {{{"type", "journal"}, {"route", "journal"}, {"moment", "m"}}, TapDest::other, std::nullopt, std::nullopt},
        {{{"type", "journal"}, {"moment", "m"}}, TapDest::thread, companion, std::nullopt},
        {{{"type", "chat"}, {"conversationId", companion}}, TapDest::thread, companion, std::nullopt},
        {{{"type", "chat"}, {"conversationId", "chat_5"}}, TapDest::other, std::nullopt, std::nullopt},
        {{{"type", "chat"}, {"conversation_id", "chat_5"}, {"moment", "m"}},
         TapDest::thread,
         QString("chat_5"),
         std::nullopt},
        {{{"moment", "m"}}, TapDest::thread, companion, std::nullopt},
        {{{"type", "video_ready"}, {"moment", "m"}}, TapDest::other, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(json::encode(c.payload).toStdString());
        const NotificationTapPlan plan = NotificationTapPlan::of(c.payload);
        EXPECT_EQ(plan.dest, c.dest);
        const std::optional<QString> value = c.dest == TapDest::card     ? plan.card
                                             : c.dest == TapDest::night  ? plan.night
                                             : c.dest == TapDest::thread ? plan.conv
                                                                         : std::nullopt;
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(plan.msg, c.msg);
    }
}

TEST(NotificationTapPlanTest, ThePrintedForm) {
    NotificationTapPlan plan;
    EXPECT_EQ(plan.toString(), "NotificationTapPlan(TapDest.other, card=null, night=null, conv=null, msg=null)");
    plan = NotificationTapPlan::of({{"open", "thread"}, {"notification_id", "n9"}});
    EXPECT_EQ(plan.toString(),
              "NotificationTapPlan(TapDest.thread, card=null, night=null, conv=c_legacy_chat_companion, msg=n9)");
}

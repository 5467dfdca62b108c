// What waits on the person inside the thread, placed by time: the window of each reply
// that closes a turn, the open turn, and which approval cards and server-held requests
// fall in a window (each once, oldest first); which device asks a window shows is
// ThreadApprovals' own (tests/app/features/approvals).

#include "features/main/view/search_agent/thread/agent_thread_approvals.h"
#include "features/main/view/search_agent/thread/approvals_elsewhere.h"

#include "models/agent/agent_chat_models.h"
#include "models/publishing/action_required_item.h"
#include "services/device/approvals/browser_approval_service.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

const QDateTime kBase = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

AgentChatMessage message(const QString &role, qint64 minute) {
    AgentChatMessage m;
    m.id = role + QString::number(minute);
    m.role = role;
    m.content = role;
    m.timestamp = kBase.addSecs(minute * 60);
    return m;
}

qint64 at(qint64 minute) { return kBase.addSecs(minute * 60).toMSecsSinceEpoch(); }

QVariantMap card(const QString &id, qint64 minute, const QString &status = QStringLiteral("pending_approval")) {
    return {{"id", id},       {"status", status},           {"action", "run_command"},
            {"detail", "ls"}, {"conversationId", "chat_1"}, {"createdAt", kBase.addSecs(minute * 60)}};
}

QStringList ids(const QVariantList &rows) {
    QStringList out;
    for (const QVariant &row : rows)
        out.append(row.toMap().value("id").toString());
    return out;
}

} // namespace

TEST(AgentThreadApprovals, WindowsGoToTheRepliesThatCloseATurn) {
    const QList<AgentChatMessage> messages{message("user", 0), message("assistant", 1), message("assistant", 2),
                                           message("user", 5), message("assistant", 6)};
    // A person's message and a reply followed by another reply get none.
    EXPECT_FALSE(AgentThreadApprovals::approvalsTurnFor(messages, 0, false));
    EXPECT_FALSE(AgentThreadApprovals::approvalsTurnFor(messages, 1, false));
    EXPECT_FALSE(AgentThreadApprovals::approvalsTurnFor(messages, 9, false));
    EXPECT_EQ(AgentThreadApprovals::approvalsTurnFor(messages, 2, false), (ApprovalsWindow{at(0), at(5)}));
    EXPECT_EQ(AgentThreadApprovals::approvalsTurnFor(messages, 4, false), (ApprovalsWindow{at(5), std::nullopt}));
    // A first reply of a page without the person's message: the page's start when older
    // messages exist, else open.
    const QList<AgentChatMessage> page{message("assistant", 3), message("user", 4)};
    EXPECT_EQ(AgentThreadApprovals::approvalsTurnFor(page, 0, true), (ApprovalsWindow{at(3), at(4)}));
    EXPECT_EQ(AgentThreadApprovals::approvalsTurnFor(page, 0, false), (ApprovalsWindow{std::nullopt, at(4)}));
    EXPECT_EQ(AgentThreadApprovals::openTurn(messages), (ApprovalsWindow{at(5), std::nullopt}));
    EXPECT_EQ(AgentThreadApprovals::openTurn({}), ApprovalsWindow{});
}

TEST(AgentThreadApprovals, AWindowHoldsItsStartAndNotItsEnd) {
    const ApprovalsWindow window{at(1), at(2)};
    EXPECT_TRUE(window.holds(at(1)));
    EXPECT_FALSE(window.holds(at(2)));
    EXPECT_FALSE(window.holds(at(0)));
    // With an end, a card without a time is outside; an open window takes it.
    EXPECT_FALSE(window.holds(std::nullopt));
    EXPECT_TRUE((ApprovalsWindow{at(1), std::nullopt}).holds(std::nullopt));
    EXPECT_EQ(ApprovalsWindow::fromMap(window.toMap()), window);
}

TEST(AgentThreadApprovals, ServerHeldRequestsOfTheThread) {
    const auto item = [](const QString &id, const QString &conversation, std::optional<qint64> minute) {
        ActionRequiredItem i;
        i.eventId = id;
        i.title = QStringLiteral("Allow posting");
        i.body = QStringLiteral("May the agent post every morning?");
        i.raw.insert("conversationId", conversation);
        if (minute)
            i.createdAt = kBase.addSecs(*minute * 60);
        return i;
    };
    const QList<ActionRequiredItem> pending{item("sp_0123456789abcdef", "chat_1", 2),
                                            item("sp_1123456789abcdef", "chat_2", 2), item("ev_plain", "chat_1", 2),
                                            item("sp_2123456789abcdef", "chat_1", {}),
                                            item("sp_3123456789abcdef", "chat_1", 1)};
    const QVariantList records = AgentThreadApprovals::recordsOf(pending, "chat_1");
    EXPECT_EQ(ids(records), (QStringList{"sp_0123456789abcdef", "sp_2123456789abcdef", "sp_3123456789abcdef"}));
    EXPECT_TRUE(AgentThreadApprovals::recordsOf(pending, "").isEmpty());

    // In an open window: oldest first, without a time last; ids already drawn are left out.
    const QVariantList open = AgentThreadApprovals::serverCardsIn(
        records, "chat_1", ApprovalsWindow{at(0), std::nullopt}, {QStringLiteral("sp_0123456789abcdef")});
    EXPECT_EQ(ids(open), (QStringList{"sp_3123456789abcdef", "sp_2123456789abcdef"}));
    const QVariantList closed =
        AgentThreadApprovals::serverCardsIn(records, "chat_1", ApprovalsWindow{at(0), at(2)}, {});
    EXPECT_EQ(ids(closed), QStringList{"sp_3123456789abcdef"});
    EXPECT_TRUE(AgentThreadApprovals::serverCardsIn(records, "", ApprovalsWindow{}, {}).isEmpty());
}

TEST(ApprovalsElsewhereTest, TheNoticeNamesTheFirstApprovalOfAnotherChatAndHowManyMore) {
    test::VirtualClock clock(kBase.addSecs(3 * 60));
    ScopedClock useClock{&clock};
    QVariantMap mine = card("c_mine", 1);
    QVariantMap other = card("c_other", 1);
    other.insert("conversationId", "chat_2");
    other.insert("agentName", "Nova");
    QVariantMap loose = card("c_loose", 2);
    loose.remove("conversationId");
    loose.insert("attended", false);
    QVariantMap answered = card("c_done", 2, "approved");
    answered.insert("conversationId", "chat_3");
    const QVariantList pending{other, mine, loose, answered};

    const QVariantList elsewhere = ApprovalsElsewhere::elsewhere(pending, "chat_1", false, {});
    EXPECT_EQ(ids(elsewhere), (QStringList{"c_other", "c_loose"}));
    const QString ask = ApprovalsElsewhere::askOf(other);
    EXPECT_FALSE(ask.endsWith('?'));
    EXPECT_TRUE(ask.at(0).isLower());
    EXPECT_EQ(ApprovalsElsewhere::noticeFor(elsewhere), "Nova needs your OK to " + ask + " (and 1 more)");
    EXPECT_EQ(ApprovalsElsewhere::noticeFor({loose}), "Companion needs your OK to " + ApprovalsElsewhere::askOf(loose));
    EXPECT_EQ(ApprovalsElsewhere::noticeFor({}), QString());
    // An answer given here takes the card out at once.
    EXPECT_EQ(ids(ApprovalsElsewhere::elsewhere(pending, "chat_1", false, {"c_other"})), QStringList{"c_loose"});

    ApprovalsElsewhere notice;
    notice.setConversationId("chat_1");
    notice.setPending(pending);
    EXPECT_EQ(notice.firstConversationId(), "chat_2");
    EXPECT_EQ(ids(notice.withoutChat()), QStringList{"c_loose"});
    QVariantMap runThis = card("c_run", 1);
    runThis.insert("action", "");
    runThis.insert("what", "Run this script");
    EXPECT_EQ(ApprovalsElsewhere::askOf(runThis), "run a script");
    // The notice of one record names how many more wait.
    EXPECT_EQ(ApprovalsElsewhere::approvalNoticeText(other, 2), "Nova needs your OK to " + ask + " (and 2 more)");
    // An ask older than the lapse no longer waits, though its record still says pending.
    QVariantMap old = card("c_old", -3);
    old.insert("conversationId", "chat_2");
    EXPECT_TRUE(ApprovalsElsewhere::elsewhere({old}, "chat_1", false, {}).isEmpty());
}

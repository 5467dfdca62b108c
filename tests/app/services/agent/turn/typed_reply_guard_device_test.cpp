// The typed-reply reading against the device asks of this computer: the asks raised
// in the embedded document store are listed, an answer typed in the chat is written
// to the ask as its card's button writes it, and the asker hears it.

#include "services/agent/turn/typed_reply_guard.h"

#include "app/services/device/approvals/approval_test_support.h"
#include "services/device/approvals/device_ask_cards.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class TypedReplyDeviceTest : public test::ApprovalStoreTest {
protected:
    // Raises an attended ask of a command; the asker's answer lands in decided.
    void ask(const QString &id, const std::optional<QString> &conversationId) {
        BrowserApprovalService::RaiseOptions options;
        options.conversationId = conversationId;
        options.card = {{"what", "command"}, {"target", "rm -rf build"}};
        auto onDecided = [this, id](bool approved) -> QCoro::Task<void> {
            decided.insert(id, approved);
            co_return;
        };
        run(BrowserApprovalService::instance().raise("Run a command", id, true, "detail", onDecided, "run-1",
                                                     "shell://local", options));
    }
    std::optional<TypedReplyOutcome> read(const QString &text, const QString &conversationId, bool turnLiveHere) {
        TypedReplyOptions options;
        options.turnLiveHere = turnLiveHere;
        return run(guard.read(text, conversationId, options));
    }
    QString allowLabel(const QString &id) {
        const QVariantMap shown = DeviceAskCards::cardFor(card(id), std::nullopt);
        return shown.value("buttons").toList().value(0).toMap().value("label").toString();
    }
    void settleDown() {
        for (int i = 0; i < 5; ++i)
            clock.advance(600);
    }

    QStringList checked;
    QHash<QString, bool> decided;
    // The backend's reply check reads "no thanks" as no and everything else as neither.
    TypedReplyGuard guard{TypedReplyOperations{
        {},
        [this](QString question, QString message) -> QCoro::Task<QString> {
            checked.append(question);
            co_return message == QLatin1String("no thanks") ? QStringLiteral("no") : QStringLiteral("neither");
        },
        {},
    }};
};

TEST_F(TypedReplyDeviceTest, AYesTypedInTheChatApprovesTheWaitingAskOfThisComputer) {
    ask("shell_y1", QStringLiteral("conv-7"));
    const QString label = allowLabel("shell_y1");
    ASSERT_FALSE(label.isEmpty());

    const std::optional<TypedReplyOutcome> outcome = read("yes", "conv-7", false);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->settled);
    EXPECT_TRUE(outcome->yes);
    ASSERT_TRUE(outcome->request);
    EXPECT_EQ(outcome->request->source, ReplySource::device);
    EXPECT_EQ(outcome->request->id, "shell_y1");
    EXPECT_EQ(outcome->answer, label);
    EXPECT_TRUE(checked.isEmpty()); // a plain yes is read here, never on the backend's word
    EXPECT_EQ(card("shell_y1").value("status"), "approved");
    settleDown();
    EXPECT_EQ(decided.value("shell_y1", false), true);
}

TEST_F(TypedReplyDeviceTest, ANoReadByTheReplyCheckDeniesTheAsk) {
    ask("shell_n1", QStringLiteral("conv-7"));
    const std::optional<TypedReplyOutcome> outcome = read("no thanks", "conv-7", false);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->settled);
    EXPECT_FALSE(outcome->yes);
    EXPECT_EQ(checked.size(), 1);
    EXPECT_EQ(card("shell_n1").value("status"), "denied");
    settleDown();
    ASSERT_TRUE(decided.contains("shell_n1"));
    EXPECT_FALSE(decided.value("shell_n1"));
}

TEST_F(TypedReplyDeviceTest, AsksOfOtherChatsAndAsksThatLapsedAreNotAnswered) {
    ask("shell_o1", QStringLiteral("conv-other"));
    EXPECT_FALSE(read("yes", "conv-7", false));
    EXPECT_NE(card("shell_o1").value("status"), "approved");

    ask("shell_l1", QStringLiteral("conv-7"));
    clock.advance(6 * 60 * 1000); // past the device-ask lapse, still on the waiting list
    EXPECT_FALSE(read("yes", "conv-7", false));
    EXPECT_NE(card("shell_l1").value("status"), "approved");
    EXPECT_TRUE(checked.isEmpty());
}

TEST_F(TypedReplyDeviceTest, AnAskWithoutAChatCountsOnlyWhileATurnRunsHere) {
    ask("shell_c1", std::nullopt);
    EXPECT_FALSE(read("yes", "conv-7", false));
    EXPECT_NE(card("shell_c1").value("status"), "approved");

    const std::optional<TypedReplyOutcome> outcome = read("yes", "conv-7", true);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->settled);
    EXPECT_EQ(card("shell_c1").value("status"), "approved");
}

} // namespace

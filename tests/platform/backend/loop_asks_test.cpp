// The embedded backend's verdicts on caught cards over a real socket: each verb's
// state and verdict, and the requests it refuses.

#include "foundation/values.h"
#include "loop_cards_test_support.h"

#include <gtest/gtest.h>

namespace {

class LoopAsksTest : public qm::test::LoopCardsFixture {};

TEST_F(LoopAsksTest, EachVerbWritesItsVerdictIntoTheCardsAsk) {
    struct Case {
        const char *verb;
        QString state;
        QString verdict;
    };
    const QList<Case> cases{
        {"done", "done", "done"}, {"not-useful", "dropped", "not_useful"}, {"later", "committed", "later"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.verb);
        const QString id = QStringLiteral("lp_ask_") + QString::fromLatin1(k.verb).remove('-');
        putCard(id, {{"text", "Send Sam the photos"},
                     {"state", "committed"},
                     {"origin", "ask"},
                     {"ask", QVariantMap{{"direction", "user_promised"}}}});
        clock.advance(1'000);
        const auto answer = post("/api/v1/asks/" + id + "/" + k.verb + "?m=card", {});
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(qm::json::decodeMap(answer.body).value_or(QVariantMap()),
                  (QVariantMap{{"ok", true}, {"state", k.state}}));
        const QVariantMap stored = card(id);
        EXPECT_EQ(stored.value("state"), k.state);
        const QVariantMap ask = stored.value("ask").toMap();
        EXPECT_EQ(ask.value("direction"), "user_promised") << "the rest of the ask stays";
        EXPECT_EQ(ask.value("verdict").toMap().value("value"), k.verdict);
        EXPECT_EQ(stored.contains("closed_at"), k.state != "committed");
    }
}

TEST_F(LoopAsksTest, UnknownVerbsMissingAndOrdinaryCardsAreRefused) {
    putCard("lp_plain", {{"text", "Water the plants"}, {"state", "committed"}, {"origin", "manual"}});
    struct Case {
        QString path;
        int status;
    };
    const QList<Case> cases{
        {"/api/v1/asks/lp_plain/done?m=card", 409},   {"/api/v1/asks/lp_none/done?m=card", 404},
        {"/api/v1/asks/lp_plain/snooze?m=card", 404}, {"/api/v1/asks/ar_ev_1/done?m=card", 404},
        {"/api/v1/asks/lp_plain?m=card", 404},
    };
    for (const Case &k : cases)
        EXPECT_EQ(post(k.path, {}).status, k.status) << k.path.toStdString();
    EXPECT_EQ(card("lp_plain").value("state"), "committed");
    EXPECT_FALSE(exists(cardPath("lp_none")));
}

} // namespace

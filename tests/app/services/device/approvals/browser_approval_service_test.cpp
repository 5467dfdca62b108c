#include "services/device/approvals/browser_approval_service.h"

#include "app/services/device/approvals/approval_test_support.h"
#include "foundation/values.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

using namespace qm;
using qm::test::ApprovalStoreTest;

namespace {

class ApprovalCardsTest : public ApprovalStoreTest {
protected:
    ApprovalReach raise(const QString &id, bool attended = true, BrowserApprovalService::RaiseOptions options = {},
                        BrowserApprovalService::DecidedCallback onDecided = {}, const QString &detail = "detail") {
        return run(BrowserApprovalService::instance().raise("Run a command", id, attended, detail, onDecided, "run-1",
                                                            "shell://local", options),
                   attended ? 0 : 300);
    }

    // Listens to a stream and keeps every list it gives.
    struct Listened {
        QList<QVariantList> lists;
        StreamSubscription subscription;
        QStringList lastIds() const {
            QStringList ids;
            if (!lists.isEmpty())
                for (const QVariant &card : lists.last())
                    ids.append(card.toMap().value("id").toString());
            return ids;
        }
    };
    std::unique_ptr<Listened> listen(const ApprovalListStream &stream) {
        auto listened = std::make_unique<Listened>();
        Listened *raw = listened.get();
        listened->subscription = stream.listen([raw](const QVariantList &cards) { raw->lists.append(cards); });
        return listened;
    }
    // Lets listeners and store polls catch up (one poll period of virtual time).
    void settleDown() {
        for (int i = 0; i < 3; ++i)
            clock.advance(600);
    }
};

QVariantMap cardAt(qint64 createdMs, const QString &id, const QVariantMap &more = {}) {
    QVariantMap card = more;
    card.insert("id", id);
    if (createdMs > 0)
        card.insert("createdAt", QDateTime::fromMSecsSinceEpoch(createdMs, Qt::UTC));
    return card;
}

} // namespace

TEST_F(ApprovalCardsTest, AnAttendedAskIsStoredNotPushed) {
    DevicePresence::setId(" desk-1 ");
    AgentRegistry::instance().setProfiles(std::nullopt, AgentProfile{"agent-1", "Nova", {}});
    BrowserApprovalService::RaiseOptions options;
    options.conversationId = QString("  conv-9 ");
    options.card = QVariantMap{{"what", "Run a command"}, {"target", "ls"}, {"createdAt", "never"}, {"url", "x://y"}};
    const ApprovalReach reach = raise("shell_1", true, options);
    EXPECT_EQ(reach, (ApprovalReach{true, false}));

    const QVariantMap stored = card("shell_1");
    EXPECT_EQ(stored.value("status"), "pending_approval");
    EXPECT_EQ(stored.value("action"), "Run a command");
    EXPECT_EQ(stored.value("detail"), "detail");
    EXPECT_EQ(stored.value("url"), "x://y") << "the card fields may replace the service's own";
    EXPECT_EQ(stored.value("runId"), "run-1");
    EXPECT_EQ(stored.value("agentId"), "agent-1");
    EXPECT_EQ(stored.value("agentName"), "Nova");
    EXPECT_EQ(stored.value("attended"), true);
    EXPECT_EQ(stored.value("conversationId"), "conv-9");
    EXPECT_EQ(stored.value("raisedBy"), "desk-1");
    EXPECT_EQ(stored.value("target"), "ls");
    EXPECT_TRUE(stored.value("createdAt").toDateTime().isValid()) << "never replaced by the card fields";
    EXPECT_FALSE(stored.contains("requester"));
    EXPECT_TRUE(BrowserApprovalService::instance().isWatching("shell_1"));
}

TEST_F(ApprovalCardsTest, SignedOutNothingIsWrittenAndListsAreEmpty) {
    signOut();
    EXPECT_EQ(raise("shell_1"), (ApprovalReach{false, false}));
    EXPECT_FALSE(run(BrowserApprovalService::decide("shell_1", false, true)));
    EXPECT_EQ(BrowserApprovalService::instance().watchCount(), 0);
    auto listened = listen(BrowserApprovalService::pending());
    settleDown();
    ASSERT_EQ(listened->lists.size(), 1);
    EXPECT_TRUE(listened->lists.first().isEmpty());
    signIn();
    EXPECT_EQ(cardCount(), 0);
}

TEST_F(ApprovalCardsTest, RaisingTwiceReplacesTheCardAndKeepsOneWatch) {
    BrowserApprovalService::RaiseOptions first;
    first.card = QVariantMap{{"rememberNote", "/a"}};
    int firstAnswers = 0;
    int secondAnswers = 0;
    raise("shell_1", true, first, [&](bool) -> QCoro::Task<void> {
        ++firstAnswers;
        co_return;
    });
    raise("shell_1", true, {}, [&](bool) -> QCoro::Task<void> {
        ++secondAnswers;
        co_return;
    });
    EXPECT_FALSE(card("shell_1").contains("rememberNote"));
    EXPECT_EQ(BrowserApprovalService::instance().watchCount(), 1);
    run(answerFromOtherDevice("shell_1", true, false));
    settleDown();
    EXPECT_EQ(firstAnswers, 0);
    EXPECT_EQ(secondAnswers, 1);
}

TEST_F(ApprovalCardsTest, AnAnswerFromAnotherDeviceEndsTheWatchOnce) {
    QList<std::pair<bool, bool>> answers;
    QList<bool> decided;
    BrowserApprovalService::RaiseOptions options;
    options.onAnswer = [&](bool approved, bool always) -> QCoro::Task<void> {
        answers.append({approved, always});
        co_return;
    };
    raise("shell_1", true, options, [&](bool approved) -> QCoro::Task<void> {
        decided.append(approved);
        co_return;
    });
    settleDown();
    EXPECT_TRUE(answers.isEmpty());

    run(answerFromOtherDevice("shell_1", true, true));
    settleDown();
    EXPECT_EQ(decided, QList<bool>{true});
    EXPECT_EQ(answers, (QList<std::pair<bool, bool>>{{true, true}}));
    EXPECT_FALSE(BrowserApprovalService::instance().isWatching("shell_1"));

    run(answerFromOtherDevice("shell_1", false, false));
    settleDown();
    EXPECT_EQ(answers.size(), 1) << "later changes of the card are not followed";
}

TEST_F(ApprovalCardsTest, DecideSettleCloseAndWithdraw) {
    raise("a");
    EXPECT_TRUE(run(BrowserApprovalService::decide("a", true, false)));
    QVariantMap a = card("a");
    EXPECT_EQ(a.value("status"), "denied");
    EXPECT_FALSE(a.contains("always")) << "always only with an approval";
    EXPECT_TRUE(a.value("decidedAt").toDateTime().isValid());

    raise("b");
    EXPECT_TRUE(run(BrowserApprovalService::decide("b", true, true)));
    run(BrowserApprovalService::instance().settle("b"));
    const QVariantMap b = card("b");
    EXPECT_EQ(b.value("status"), "approved");
    EXPECT_EQ(b.value("always"), true);
    EXPECT_TRUE(b.value("releasedAt").toDateTime().isValid());
    EXPECT_FALSE(BrowserApprovalService::instance().isWatching("b"));

    // Withdrawing an answered card writes nothing.
    run(BrowserApprovalService::instance().withdraw("b"));
    EXPECT_EQ(card("b"), b);

    raise("c");
    run(BrowserApprovalService::instance().close("c"));
    const QVariantMap c = card("c");
    EXPECT_EQ(c.value("status"), "expired");
    EXPECT_TRUE(c.value("expiredAt").toDateTime().isValid());
    EXPECT_FALSE(c.contains("closedReason"));
    EXPECT_FALSE(c.contains("closedAt"));

    raise("d");
    clock.advance(1'000);
    const QDateTime before = clock.now();
    run(BrowserApprovalService::instance().withdraw("d"));
    const QVariantMap d = card("d");
    EXPECT_EQ(d.value("status"), "expired");
    EXPECT_EQ(d.value("closedReason"), "stopped");
    const QString closedAt = d.value("closedAt").toString();
    EXPECT_TRUE(closedAt.endsWith("Z")) << closedAt.toStdString();
    const QDateTime closed = QDateTime::fromString(closedAt, Qt::ISODateWithMs);
    EXPECT_GE(closed, before);
    EXPECT_LE(closed, clock.now());
    EXPECT_FALSE(BrowserApprovalService::instance().isWatching("d"));

    // A missing card stays missing.
    run(BrowserApprovalService::instance().close("nothing"));
    EXPECT_TRUE(card("nothing").isEmpty());
}

TEST_F(ApprovalCardsTest, AnUnattendedAskIsPushedToThePersonsDevices) {
    test::FakeHttpServer backend;
    qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
    backend.route("POST", "/api/v1/notifications/agent-ping")
        .json(200, QVariantMap{{"delivered", true}})
        .json(200, QVariantMap{{"delivered", false}})
        .json(503, QVariantMap{});
    AgentRegistry::instance().setProfiles(std::nullopt, AgentProfile{"agent-1", "Nova", {}});
    BrowserApprovalService::RaiseOptions options;
    options.card = QVariantMap{{"what", "Delete a file"}, {"target", "/tmp/x"}, {"reason", "  It deletes a file. "}};

    EXPECT_EQ(raise("r1", false, options), (ApprovalReach{true, true}));
    EXPECT_EQ(raise("r2", false, options), (ApprovalReach{true, false}));
    EXPECT_EQ(raise("r3", false, options), (ApprovalReach{true, false}));
    const auto pings = backend.requestsTo("/api/v1/notifications/agent-ping");
    ASSERT_EQ(pings.size(), 3);
    const QVariantMap body = pings.first().jsonMap();
    EXPECT_EQ(body.value("title"), "Delete a file?");
    EXPECT_EQ(body.value("body"), "Nova \u00B7 It deletes a file.");
    EXPECT_EQ(body.value("route"), "agent");
    EXPECT_EQ(body.value("agentId"), "agent-1");
    EXPECT_EQ(body.value("device_approval_id"), "r1");

    // Nothing to say in the body: the push is refused before it is sent.
    AgentRegistry::instance().reset();
    EXPECT_EQ(raise("r4", false, {}, {}, "  "), (ApprovalReach{true, false}));
    EXPECT_EQ(backend.requestsTo("/api/v1/notifications/agent-ping").size(), 3);
}

TEST_F(ApprovalCardsTest, WaitingCardsAgeOutOfTheListAndAreRetired) {
    DevicePresence::setId("desk-1");
    raise("mine");
    clock.advance(1'000);
    // A card another device raised.
    run(otherDevice().set(platform::DocumentReference(cardPath("theirs")),
                          QVariantMap{{"status", "pending_approval"},
                                      {"raisedBy", "phone-2"},
                                      {"createdAt", platform::FieldValue::serverTimestamp()}}));
    auto listened = listen(BrowserApprovalService::pending());
    settleDown();
    EXPECT_EQ(listened->lastIds(), (QStringList{"mine", "theirs"})) << "oldest first";

    // Ten minutes on, a late listener gets the replayed list without the aged cards.
    clock.advance(10 * 60 * 1000);
    auto late = listen(BrowserApprovalService::pending());
    settleDown();
    EXPECT_TRUE(late->lastIds().isEmpty());
    EXPECT_EQ(card("mine").value("status"), "pending_approval") << "still waiting until it is retired";

    // Half an hour on, the next snapshot retires the card this computer raised.
    clock.advance(20 * 60 * 1000);
    raise("fresh");
    settleDown();
    EXPECT_EQ(card("mine").value("status"), "expired");
    EXPECT_TRUE(card("mine").value("expiredAt").toDateTime().isValid());
    EXPECT_EQ(card("theirs").value("status"), "pending_approval");
    EXPECT_EQ(late->lastIds(), QStringList{"fresh"});

    // A day on, the other device's card goes too: the first snapshot a new listener
    // gets retires it. (Listeners are dropped first so the day passes without polls.)
    listened.reset();
    late.reset();
    BrowserApprovalService::resetForTests();
    clock.advance(24LL * 3600 * 1000);
    auto nextDay = listen(BrowserApprovalService::pending());
    settleDown();
    EXPECT_EQ(card("theirs").value("status"), "expired");
    EXPECT_TRUE(nextDay->lastIds().isEmpty());
}

TEST_F(ApprovalCardsTest, ThreadStreamsFindBothFormsOfTheThreadId) {
    BrowserApprovalService::RaiseOptions legacy;
    legacy.conversationId = QString("c_legacy_chat_42");
    raise("old", true, legacy);
    BrowserApprovalService::RaiseOptions plain;
    plain.conversationId = QString("chat_42");
    raise("new", true, plain);
    BrowserApprovalService::RaiseOptions elsewhere;
    elsewhere.conversationId = QString("chat_7");
    raise("other", true, elsewhere);
    run(BrowserApprovalService::decide("new", false, true));
    run(BrowserApprovalService::instance().settle("new"));

    auto thread = listen(BrowserApprovalService::ofThread("c_legacy_chat_42"));
    auto waiting = listen(BrowserApprovalService::pendingFor("chat_42"));
    auto view = listen(BrowserApprovalService::forThreadView("chat_42"));
    settleDown();
    QStringList threadIds = thread->lastIds();
    threadIds.sort();
    EXPECT_EQ(threadIds, (QStringList{"new", "old"})) << "answered cards stay in the thread";
    EXPECT_EQ(waiting->lastIds(), QStringList{"old"});
    QStringList viewIds = view->lastIds();
    viewIds.sort();
    EXPECT_EQ(viewIds, (QStringList{"new", "old", "other"}));

    auto blank = listen(BrowserApprovalService::ofThread("  "));
    settleDown();
    ASSERT_EQ(blank->lists.size(), 1);
    EXPECT_TRUE(blank->lists.first().isEmpty());
}

TEST_F(ApprovalCardsTest, WhichThreadACardBelongsTo) {
    const qint64 now = clock.now().toMSecsSinceEpoch();
    struct Case {
        const char *name;
        QVariantMap card;
        QString thread;
        bool liveTurnHere;
        bool expected;
    };
    const Case cases[] = {
        {"same thread", cardAt(now, "1", {{"conversationId", " chat_1 "}}), "chat_1", true, true},
        {"legacy prefix on the card", cardAt(now, "1", {{"conversationId", "c_legacy_chat_1"}}), "chat_1", false, true},
        {"legacy prefix on the thread", cardAt(now, "1", {{"conversationId", "chat_1"}}), "c_legacy_chat_1", true,
         true},
        {"another thread", cardAt(now, "1", {{"conversationId", "chat_2"}}), "chat_1", true, false},
        {"no thread given", cardAt(now, "1", {{"conversationId", "chat_1"}}), "", true, false},
        {"threadless, 90 s old, live turn", cardAt(now - 90'000, "1", {{"attended", true}}), "chat_1", true, true},
        {"threadless, 2 min old", cardAt(now - 120'000, "1", {{"attended", true}}), "chat_1", true, false},
        {"threadless, no live turn", cardAt(now - 1'000, "1", {{"attended", true}}), "chat_1", false, false},
        {"threadless, not stamped yet", cardAt(0, "1"), "chat_1", true, true},
        {"threadless, unattended", cardAt(now, "1", {{"attended", false}}), "chat_1", true, false},
        {"threadless, from another device",
         cardAt(now, "1", {{"attended", true}, {"requester", QVariantMap{{"kind", "phone"}}}}), "chat_1", true, false},
        {"requester naming the thread",
         cardAt(now, "1", {{"conversationId", "chat_1"}, {"requester", QVariantMap{{"kind", "phone"}}}}), "chat_1",
         true, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BrowserApprovalService::belongsToThread(c.card, c.thread, c.liveTurnHere), c.expected) << c.name;

    EXPECT_TRUE(BrowserApprovalService::sameThread("c_legacy_x", " x "));
    EXPECT_FALSE(BrowserApprovalService::sameThread("", ""));
    EXPECT_FALSE(BrowserApprovalService::sameThread("c_legacy_", "c_legacy_"));
    EXPECT_FALSE(BrowserApprovalService::sameThread("x", "y"));
}

TEST_F(ApprovalCardsTest, MergingKeepsTheThreadsVersionAndPutsUnstampedCardsLast) {
    const qint64 now = clock.now().toMSecsSinceEpoch();
    const QVariantList waiting{cardAt(now - 5'000, "b", {{"status", "pending_approval"}}), cardAt(0, "z"),
                               cardAt(now - 9'000, "a")};
    const QVariantList thread{cardAt(now - 5'000, "b", {{"status", "approved"}}), cardAt(now - 5'000, "c")};
    const QVariantList merged = BrowserApprovalService::mergeApprovals(waiting, thread);
    QStringList ids;
    for (const QVariant &card : merged)
        ids.append(card.toMap().value("id").toString());
    EXPECT_EQ(ids, (QStringList{"a", "b", "c", "z"}));
    EXPECT_EQ(merged.at(1).toMap().value("status"), "approved");

    EXPECT_TRUE(BrowserApprovalService::isLive(cardAt(0, "x")));
    EXPECT_TRUE(BrowserApprovalService::isLive(cardAt(now - 599'000, "x")));
    EXPECT_FALSE(BrowserApprovalService::isLive(cardAt(now - 600'000, "x")));
    EXPECT_EQ(BrowserApprovalService::createdMs(QVariant("2026-01-01")), 0);
}

TEST(ApprovalCardOrder, OldestFirstUnstampedLastThenById) {
    const qint64 t = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
    // A card as (created ms, id); 0 for a card the server has not stamped yet.
    using Card = std::pair<qint64, const char *>;
    struct Case {
        const char *name;
        QList<Card> cards;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"empty", {}, {}},
        {"oldest first", {{t + 2, "a"}, {t, "b"}, {t + 1, "c"}}, {"b", "c", "a"}},
        {"same time by id", {{t, "b"}, {t, "a"}, {t, "c"}}, {"a", "b", "c"}},
        {"unstamped after every stamped card", {{0, "a"}, {t + 9, "z"}, {t, "m"}}, {"m", "z", "a"}},
        {"unstamped among themselves by id", {{0, "y"}, {t, "b"}, {0, "x"}}, {"b", "x", "y"}},
        {"time before id", {{t + 1, "a"}, {t, "b"}}, {"b", "a"}},
    };
    for (const Case &c : cases) {
        QList<QVariantMap> cards;
        for (const Card &card : c.cards)
            cards.append(cardAt(card.first, card.second));
        BrowserApprovalService::sortCards(cards);
        QStringList ids;
        for (const QVariantMap &card : cards)
            ids.append(card.value("id").toString());
        EXPECT_EQ(ids, c.expected) << c.name;
    }

    QVariantMap notATime = cardAt(t, "n");
    notATime.insert("createdAt", "2026-01-01");
    QList<QVariantMap> cards{notATime, cardAt(t, "s")};
    BrowserApprovalService::sortCards(cards);
    EXPECT_EQ(cards.first().value("id"), "s") << "a createdAt that is not a time counts as not stamped";
}

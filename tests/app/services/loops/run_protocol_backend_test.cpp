// The run protocol against the embedded backend on this computer and the person's
// stored cards: a claimed card beats, reports once and is taken back when silent.

#include "foundation/values.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "run_protocol_fixture.h"

#include <QTemporaryDir>

using namespace qm;

namespace {

class RunProtocolBackendTest : public test::RunProtocolTest {
protected:
    void SetUp() override {
        RunProtocolTest::SetUp();
        useEmbeddedBackend(200);
    }

    QString cardPath(const QString &id) const {
        return QStringLiteral("users/") + uid + QStringLiteral("/loops/") + id;
    }
    void putQueuedCard(const QString &id) {
        const QString now = isoString(clock.now());
        const QVariantMap card{
            {QStringLiteral("id"), id},
            {QStringLiteral("text"), QStringLiteral("Write hello")},
            {QStringLiteral("kind"), QStringLiteral("reflect")},
            {QStringLiteral("state"), QStringLiteral("committed")},
            {QStringLiteral("created_at"), now},
            {QStringLiteral("updated_at"), now},
            {QStringLiteral("run"), QVariantMap{{QStringLiteral("status"), QStringLiteral("queued")},
                                                {QStringLiteral("prompt"), QStringLiteral("Write hello")},
                                                {QStringLiteral("requires"), QVariantList()},
                                                {QStringLiteral("executor_device"), QStringLiteral("desk-1")},
                                                {QStringLiteral("conversation_id"), QStringLiteral("chat_run_") + id},
                                                {QStringLiteral("queued_at"), now},
                                                {QStringLiteral("updated_at"), now}}}};
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(cardPath(id)), card));
    }
    QVariantMap storedRun(const QString &id) {
        const auto snapshot =
            run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(cardPath(id))));
        return mapOf(snapshot.data.value(QStringLiteral("run")));
    }
    static QVariantMap desk() {
        return {{QStringLiteral("id"), QStringLiteral("desk-1")},
                {QStringLiteral("name"), QStringLiteral("Desk")},
                {QStringLiteral("display_name"), QStringLiteral("Desk")},
                {QStringLiteral("machine_id"), QStringLiteral("desk-host")},
                {QStringLiteral("can"), QStringList()}};
    }
};

TEST_F(RunProtocolBackendTest, AClaimedCardBeatsAndReportsOnce) {
    const QString card = QStringLiteral("lp_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    putQueuedCard(card);

    const ClaimResult claimed = run(client.claim(card, desk()));
    ASSERT_EQ(claimed.answer, RunAsk::granted) << claimed.reason.toStdString();
    const QString claimId = claimed.claim->claimId();
    EXPECT_FALSE(claimId.isEmpty());
    EXPECT_EQ(claimed.claim->conversationId(), QStringLiteral("chat_run_") + card);
    EXPECT_EQ(claimed.claim->loop().value(QStringLiteral("text")), QStringLiteral("Write hello"));
    EXPECT_EQ(storedRun(card).value(QStringLiteral("status")), QStringLiteral("running"));

    // A second claim of the running card is refused for good.
    const ClaimResult again = run(client.claim(card, desk()));
    EXPECT_EQ(again.answer, RunAsk::refused);

    const std::optional<RunBeat> beat = run(client.beat(card, claimId, uid));
    ASSERT_TRUE(beat.has_value());
    EXPECT_TRUE(beat->current);
    EXPECT_FALSE(beat->stop);
    EXPECT_EQ(beat->status, QStringLiteral("running"));

    const std::optional<RunReport> report = run(client.report(card, reportBody(claimId)));
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->transitioned);
    EXPECT_EQ(report->status, QStringLiteral("done"));
    EXPECT_EQ(storedRun(card).value(QStringLiteral("status")), QStringLiteral("done"));
    EXPECT_FALSE(outboxOnDisk(uid).has_value());

    // The outbox may send a report twice: the second changes nothing.
    const std::optional<RunReport> twice = run(client.report(card, reportBody(claimId)));
    ASSERT_TRUE(twice.has_value());
    EXPECT_FALSE(twice->transitioned);

    // A report of a claim that is no longer the card's is refused (409) and dropped.
    EXPECT_FALSE(run(client.report(card, reportBody(QStringLiteral("cl_stale")))).has_value());
    EXPECT_FALSE(outboxOnDisk(uid).has_value());
}

TEST_F(RunProtocolBackendTest, ASilentRunIsTakenBackAndAKeptReportIsDeliveredByAFlush) {
    const QString card = QStringLiteral("lp_bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    putQueuedCard(card);
    const ClaimResult claimed = run(client.claim(card, desk()));
    ASSERT_EQ(claimed.answer, RunAsk::granted) << claimed.reason.toStdString();
    const QString claimId = claimed.claim->claimId();

    EXPECT_EQ(run(client.reclaim(card, claimId)), RunAsk::refused); // it beat just now
    clock.advance(241'000);
    EXPECT_EQ(run(client.reclaim(card, claimId)), RunAsk::granted);
    EXPECT_EQ(storedRun(card).value(QStringLiteral("status")), QStringLiteral("queued"));

    // Claimed again; its report waits in the outbox (written while the backend was
    // away) and the next flush delivers it.
    const ClaimResult second = run(client.claim(card, desk()));
    ASSERT_EQ(second.answer, RunAsk::granted);
    run(RunReportOutbox::enqueue(uid, card, reportBody(second.claim->claimId(), QStringLiteral("waiting"))));
    run(client.flushOutbox());
    EXPECT_EQ(storedRun(card).value(QStringLiteral("status")), QStringLiteral("needs_input"));
    EXPECT_EQ(outboxOnDisk(uid), QVariantList());
}

} // namespace

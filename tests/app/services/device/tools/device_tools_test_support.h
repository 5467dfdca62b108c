#pragma once
// Set-up of the device tool tests: the approval store fixture (a signed-in person, the
// embedded stores, a second client playing the person's other device) with a fake main
// backend for pushes and server reads.

#include "app/services/device/approvals/approval_test_support.h"
#include "services/device/device_tools.h"
#include "support/fake_http_server.h"

#include <QSet>

#include <memory>

namespace qm::test {

class DeviceToolsTest : public ApprovalStoreTest {
protected:
    void SetUp() override {
        ApprovalStoreTest::SetUp();
        qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
        AgentRegistry::instance().setProfiles(AgentProfile{"primary", "Companion", {}}, std::nullopt);
    }

    struct Outcome {
        DeviceToolResult result;
        QList<QVariantMap> progress;
    };

    // idleRealMs: how long the event loop must stay quiet (real time) before virtual time
    // jumps to the next timer; a short one lets long virtual waits pass quickly once the
    // fake servers have answered.
    Outcome call(const QString &name, const QVariantMap &args, std::optional<QString> agentId = std::nullopt,
                 std::optional<QString> grant = std::nullopt, bool remote = false, RunContext ctx = RunContext(),
                 int idleRealMs = 200) {
        Outcome outcome;
        outcome.result = run(
            tools.execute(
                name, args, [&outcome](const QVariantMap &p) { outcome.progress << p; }, agentId, grant, remote, ctx),
            idleRealMs);
        return outcome;
    }
    Outcome remoteCall(const QString &name, const QVariantMap &args, std::optional<QString> agentId = std::nullopt) {
        return call(name, args, agentId, std::nullopt, true);
    }
    // A call whose cards (the network gate's, raised while a command runs) the person's
    // other device answers, allowing or denying, every second of virtual time; real
    // children need the long quiet before virtual time moves.
    Outcome callWhileAnswered(const QString &name, const QVariantMap &args, bool allow, int idleRealMs = 3000) {
        const auto done = std::make_shared<bool>(false);
        answerEverySecond(allow, done);
        Outcome outcome = call(name, args, std::nullopt, std::nullopt, false, RunContext(), idleRealMs);
        *done = true;
        return outcome;
    }
    // Until *done, the other device answers every waiting card each second of virtual time.
    void answerEverySecond(bool allow, std::shared_ptr<bool> done) {
        otherDevice();
        Clock::instance().schedule(1'000, [this, allow, done] {
            if (*done)
                return;
            spawn(answerWaiting(allow));
            answerEverySecond(allow, done);
        });
    }

    // Pushes reach (or do not reach) the person's devices.
    void pushesReach(bool delivered) {
        backend.route("POST", "/api/v1/notifications/agent-ping").json(200, QVariantMap{{"delivered", delivered}});
    }

    // After delayMs of virtual time, the other device answers every waiting card.
    void answerWaitingCardsAfter(qint64 delayMs, bool approved) {
        otherDevice();
        Clock::instance().schedule(delayMs, [this, approved] { spawn(answerWaiting(approved)); });
    }
    QCoro::Task<void> answerWaiting(bool approved) {
        auto reading = otherDevice().query(platform::CollectionReference("users/" + uid() + "/browser_approvals"));
        const platform::QuerySnapshot cards = co_await std::move(reading);
        for (const platform::DocumentSnapshot &card : cards.documents) {
            if (card.data.value("status") != "pending_approval")
                continue;
            auto answering = answerFromOtherDevice(card.reference().id(), approved, false);
            co_await std::move(answering);
        }
    }
    QList<QVariantMap> cards() {
        QList<QVariantMap> out;
        const platform::QuerySnapshot all =
            run(otherDevice().query(platform::CollectionReference("users/" + uid() + "/browser_approvals")));
        for (const platform::DocumentSnapshot &card : all.documents) {
            QVariantMap data = card.data;
            data.insert("id", card.reference().id());
            out << data;
        }
        return out;
    }

    FakeHttpServer backend;
    DeviceTools tools;
};

} // namespace qm::test

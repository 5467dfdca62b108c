// Coding jobs: starting without the coding agent, steering and stopping with a
// connected session, the chat a job belongs to, and forgetting old jobs.

#include "services/agent/delegation/coding_jobs.h"

#include "support/await.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qm;

namespace {

class ScriptedSession final : public CodingAgentSession {
public:
    bool isConnected = true;
    bool failSteer = false;
    QStringList steered;
    int interrupts = 0;

    QCoro::Task<std::optional<QString>> ensureReady() override { co_return std::nullopt; }
    QCoro::Task<QString> startThread(QString, QString) override { co_return QStringLiteral("th1"); }
    QCoro::Task<QString> resumeThread(QString, QString, QString id) override { co_return id; }
    QCoro::Task<QString> startTurn(QString, QString) override { co_return QStringLiteral("tu1"); }
    bool connected() const override { return isConnected; }
    QCoro::Task<void> steer(QString text, QString, QString) override {
        if (failSteer)
            throw std::runtime_error("pipe closed");
        steered << text;
        co_return;
    }
    QCoro::Task<void> interrupt(QString, QString) override {
        ++interrupts;
        co_return;
    }
};

class CodingJobsTest : public ::testing::Test {
protected:
    test::VirtualClock clock;
    ScopedClock use{&clock};
    CodingJobRegistry &registry = CodingJobRegistry::instance();
    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();

    void SetUp() override { registry.clear(); }
    void TearDown() override {
        registry.setSession(nullptr);
        registry.clear();
    }

    std::shared_ptr<CodingJob> startJob(const QString &chat) {
        auto job = test::await(
            registry.start(QStringLiteral("fix it"), chat, false, QStringLiteral("app"), QStringLiteral("/src/app")),
            &clock);
        job->threadId = QStringLiteral("th1");
        job->turnId = QStringLiteral("tu1");
        return job;
    }
};

} // namespace

TEST_F(CodingJobsTest, WithoutTheCodingAgentAJobFailsAtOnceAndIsForgottenAfterFourHours) {
    auto job = test::await(registry.start("b", "chat_1", false, "app", "/src/app"), &clock);
    EXPECT_EQ(job->id, "code_1");
    EXPECT_EQ(job->state, CodingJobState::failed);
    EXPECT_EQ(job->error, QStringLiteral("The coding agent is not installed yet."));
    ASSERT_TRUE(job->finishedAt);
    clock.advance(3LL * 3600 * 1000);
    EXPECT_EQ(registry.list().size(), 1);
    clock.advance(3600LL * 1000 + 1000);
    EXPECT_TRUE(registry.list().isEmpty());
}

TEST_F(CodingJobsTest, RunningJobIsFoundForItsChatInEitherStoredForm) {
    registry.setSession(session);
    auto job = startJob(QStringLiteral("chat_9"));
    EXPECT_EQ(registry.runningFor(QStringLiteral("c_legacy_chat_9")), job);
    EXPECT_EQ(registry.runningFor(QStringLiteral(" chat_9 ")), job);
    EXPECT_EQ(registry.runningFor(QStringLiteral("chat_8")), nullptr);
    EXPECT_FALSE(CodingJobRegistry::sameChat(QString(), QString()));
}

TEST_F(CodingJobsTest, SteeringAnswers) {
    registry.setSession(session);
    EXPECT_EQ(test::await(registry.steer(QString(), "  "), &clock)["error"], "Steering needs something to say.");
    EXPECT_EQ(test::await(registry.steer(QString(), "go"), &clock)["error"],
              "Nothing is running, so there is nothing to steer. Start a job instead.");
    EXPECT_EQ(test::await(registry.steer("code_7", "go"), &clock)["error"], "There is no job \"code_7\".");

    auto job = startJob("chat_1");
    QVariantMap passed = test::await(registry.steer(QString(), "use tabs"), &clock);
    EXPECT_EQ(passed["success"], true);
    EXPECT_EQ(session->steered, QStringList{"use tabs"});
    EXPECT_TRUE(job->reporter.recentProgress().contains("You said: use tabs"));

    session->failSteer = true;
    QVariantMap failed = test::await(registry.steer(job->id, "again"), &clock);
    EXPECT_EQ(failed["error"], "Could not pass that on: pipe closed");
    EXPECT_EQ(failed["success"], false);

    session->isConnected = false;
    EXPECT_EQ(test::await(registry.steer(job->id, "again"), &clock)["error"],
              "The job is not connected, so it cannot be steered.");
}

TEST_F(CodingJobsTest, StoppingARunningJobAndAFinishedOne) {
    registry.setSession(session);
    auto job = startJob("chat_1");
    QVariantMap stopped = test::await(registry.stop(job->id), &clock);
    EXPECT_EQ(stopped["state"], "stopped");
    EXPECT_EQ(session->interrupts, 1);
    EXPECT_TRUE(job->isFinished());
    EXPECT_EQ(registry.runningFor("chat_1"), nullptr);

    QVariantMap again = test::await(registry.stop(job->id), &clock);
    EXPECT_EQ(again["note"], "It had already finished, so there was nothing to stop.");
    EXPECT_EQ(test::await(registry.steer(job->id, "more"), &clock)["state"], "stopped");
    EXPECT_EQ(test::await(registry.stop("code_99"), &clock)["error"], "There is no coding job \"code_99\".");
}

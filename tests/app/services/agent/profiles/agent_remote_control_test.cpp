// Another device steering or stopping this computer's agent chat: the hook slot the
// chat fills, the answers passed through and labelled with this computer's name.

#include "services/agent/profiles/agent_remote_control.h"

#include "support/await.h"

#include <QSysInfo>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qm;

namespace {

struct Asked {
    QString action, conversationId, message, scope;
};

class AgentRemoteControlTest : public ::testing::Test {
protected:
    void TearDown() override { AgentRemoteControl::removeHandler(token); }
    quint64 token = 0;
};

QCoro::Task<QVariantMap> answerWith(QVariantMap answer) { co_return answer; }
QCoro::Task<QVariantMap> failWith(QString what) {
    throw std::runtime_error(what.toStdString());
    co_return QVariantMap();
}

TEST_F(AgentRemoteControlTest, WithoutAChatTheAnswerSaysSoWithoutADevice) {
    const QVariantMap answer =
        test::await(AgentRemoteControl::handle(QStringLiteral("stop"), QStringLiteral("c_1"), {}));
    EXPECT_EQ(answer, (QVariantMap{{QStringLiteral("handled"), false},
                                   {QStringLiteral("reason"), QStringLiteral("no-agent-on-this-machine")}}));
}

TEST_F(AgentRemoteControlTest, TheChatsAnswerPassesThroughWithThisComputersName) {
    Asked asked;
    token = AgentRemoteControl::installHandler([&asked](QString a, QString c, QString m, QString s) {
        asked = {a, c, m, s};
        return answerWith({{QStringLiteral("handled"), false},
                           {QStringLiteral("stopped"), QString()},
                           {QStringLiteral("reason"), QStringLiteral("no-step-running")}});
    });
    const QVariantMap answer = test::await(AgentRemoteControl::handle(
        QStringLiteral("stop"), QStringLiteral("c_legacy_chat_1"), QString(), QStringLiteral("tool")));
    EXPECT_EQ(asked.action, QStringLiteral("stop"));
    EXPECT_EQ(asked.conversationId, QStringLiteral("c_legacy_chat_1"));
    EXPECT_EQ(asked.scope, QStringLiteral("tool"));
    EXPECT_EQ(answer.value("reason").toString(), QStringLiteral("no-step-running"));
    EXPECT_EQ(answer.value("stopped").toString(), QString());
    EXPECT_FALSE(answer.value("handled").toBool());
    EXPECT_EQ(answer.value("device").toString(), QSysInfo::machineHostName());
    EXPECT_EQ(AgentRemoteControl::deviceName(), QSysInfo::machineHostName());

    // The scope of a request that names none is "turn".
    test::await(AgentRemoteControl::handle(QStringLiteral("steer"), QStringLiteral("c_2"), QStringLiteral("faster")));
    EXPECT_EQ(asked.scope, QStringLiteral("turn"));
    EXPECT_EQ(asked.message, QStringLiteral("faster"));
}

TEST_F(AgentRemoteControlTest, AFailingHookAnswersWithItsError) {
    token = AgentRemoteControl::installHandler(
        [](QString, QString, QString, QString) { return failWith(QStringLiteral("boom")); });
    const QVariantMap answer =
        test::await(AgentRemoteControl::handle(QStringLiteral("steer"), QStringLiteral("c_1"), QStringLiteral("hi")));
    EXPECT_EQ(answer, (QVariantMap{{QStringLiteral("handled"), false},
                                   {QStringLiteral("reason"), QStringLiteral("error: boom")},
                                   {QStringLiteral("device"), AgentRemoteControl::deviceName()}}));
}

TEST_F(AgentRemoteControlTest, AClosingChatEmptiesOnlyItsOwnHook) {
    const quint64 old = AgentRemoteControl::installHandler([](QString, QString, QString, QString) {
        return answerWith({{QStringLiteral("who"), QStringLiteral("old")}});
    });
    token = AgentRemoteControl::installHandler([](QString, QString, QString, QString) {
        return answerWith({{QStringLiteral("who"), QStringLiteral("new")}});
    });
    AgentRemoteControl::removeHandler(old);
    ASSERT_TRUE(AgentRemoteControl::hasHandler());
    EXPECT_EQ(
        test::await(AgentRemoteControl::handle(QStringLiteral("stop"), QString(), QString())).value("who").toString(),
        QStringLiteral("new"));
    AgentRemoteControl::removeHandler(token);
    EXPECT_FALSE(AgentRemoteControl::hasHandler());
}

} // namespace

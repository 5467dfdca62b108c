// The posting tool's gate: WhatsApp kept to dry runs, an approved run kept to what was
// approved (and refused when its approval cannot be read), the guard before the person
// is asked, and the person's answer waited for 165 s or 600 s on the virtual clock.

#include "services/browser/social_post/social_post_tool.h"
#include "social_post_test_support.h"

using namespace qm;
using qm::test::SocialPostTest;

namespace {

class SocialPostToolTest : public SocialPostTest {
protected:
    void SetUp() override {
        SocialPostTest::SetUp();
        SocialPostTool::Hooks &hooks = SocialPostTool::hooks();
        hooks.invokeLocal = [this](QString method, OrderedMap params, qint64 timeoutMs) -> QCoro::Task<QVariantMap> {
            localCalls.append({method, QVariant::fromValue(params), timeoutMs});
            co_return QVariantMap{{QStringLiteral("checked"), true}};
        };
        hooks.raise = [this](SocialPostTool::Hooks::Ask ask, std::function<void(bool)> onAnswer) -> QCoro::Task<bool> {
            asks.append(ask);
            answer = onAnswer;
            if (answerAtOnce)
                onAnswer(*answerAtOnce);
            co_return reachable;
        };
        hooks.settle = [this](QString id) -> QCoro::Task<void> {
            settled.append(id);
            co_return;
        };
        hooks.close = [this](QString id) -> QCoro::Task<void> {
            closed.append(id);
            co_return;
        };
    }
    void TearDown() override {
        SocialPostTool::resetHooks();
        SocialPostTest::TearDown();
    }

    QVariantMap call(QVariantMap args, bool remote = false, bool approvedRun = false, QVariant payload = {}) {
        SocialPostCall c;
        c.args = std::move(args);
        c.remote = remote;
        c.approvedRun = approvedRun;
        c.approvedPayload = std::move(payload);
        return run(SocialPostTool::run(c, {}));
    }

    static QVariantMap xArgs(const QString &caption = QStringLiteral("Hello world")) {
        return {{QStringLiteral("platform"), QStringLiteral("x")},
                {QStringLiteral("account"), QStringLiteral("@me")},
                {QStringLiteral("draft_id"), QStringLiteral("d1")},
                {QStringLiteral("caption"), caption}};
    }

    struct LocalCall {
        QString method;
        QVariant params;
        qint64 timeoutMs;
    };
    QList<LocalCall> localCalls;
    QList<SocialPostTool::Hooks::Ask> asks;
    std::function<void(bool)> answer;
    std::optional<bool> answerAtOnce = true;
    bool reachable = true;
    QStringList settled;
    QStringList closed;
};

TEST_F(SocialPostToolTest, WhatsAppGoesOutOnlyAsADryRunOfOneMedium) {
    const QVariantMap real =
        call({{QStringLiteral("platform"), QStringLiteral("WhatsApp")},
              {QStringLiteral("media_urls"), QVariantList{QStringLiteral("https://a/1.jpg")}}},
             false, true, QVariantMap{{QStringLiteral("platforms"), QVariantList{QStringLiteral("whatsapp")}}});
    EXPECT_EQ(real.value(QStringLiteral("refused")), QStringLiteral("not_approved"));
    for (const QVariantList &media : {QVariantList{}, QVariantList{QStringLiteral("a"), QStringLiteral("b")}}) {
        const QVariantMap refused = call({{QStringLiteral("platform"), QStringLiteral("whatsapp")},
                                          {QStringLiteral("dry_run"), true},
                                          {QStringLiteral("media_urls"), media}});
        EXPECT_EQ(refused.value(QStringLiteral("ok")), QVariant(false));
    }
    EXPECT_TRUE(localCalls.isEmpty());
    const QVariantMap dry = call({{QStringLiteral("platform"), QStringLiteral("whatsapp")},
                                  {QStringLiteral("dry_run"), true},
                                  {QStringLiteral("media_urls"), QVariantList{QStringLiteral("https://a/1.jpg")}}});
    EXPECT_EQ(dry.value(QStringLiteral("ok")), QVariant(true));
    EXPECT_EQ(dry.value(QStringLiteral("checked")), QVariant(true));
    ASSERT_EQ(localCalls.size(), 1);
    EXPECT_EQ(localCalls[0].method, QStringLiteral("whatsapp.post_status"));
    EXPECT_EQ(localCalls[0].timeoutMs, 180'000);
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(SocialPostToolTest, AnApprovedRunKeepsToItsPlatformsAndCaptionAndNeedsAReadablePayload) {
    const QVariantMap payload{
        {QStringLiteral("platforms"), QVariantList{QStringLiteral("Instagram"), QStringLiteral("x")}},
        {QStringLiteral("caption"), QStringLiteral("Hello\n  world")}};
    QVariantMap linkedin = xArgs();
    linkedin.insert(QStringLiteral("platform"), QStringLiteral("linkedin"));
    EXPECT_EQ(call(linkedin, false, true, payload).value(QStringLiteral("error")),
              QStringLiteral("The approved post does not include linkedin. Post only to: instagram, x."));
    EXPECT_EQ(call(xArgs(QStringLiteral("Hello there")), false, true, payload).value(QStringLiteral("refused")),
              QStringLiteral("not_approved"));
    EXPECT_EQ(call(xArgs(), false, true, QVariant()).value(QStringLiteral("refused")), QStringLiteral("not_approved"));
    EXPECT_EQ(call(xArgs(), false, true, QStringLiteral("{broken")).value(QStringLiteral("refused")),
              QStringLiteral("not_approved"));
    EXPECT_TRUE(posted.isEmpty());

    // White space aside the caption is the approved one: posted without asking.
    EXPECT_EQ(call(xArgs(QStringLiteral(" Hello world ")), false, true, payload).value(QStringLiteral("ok")),
              QVariant(true));
    EXPECT_EQ(posted.size(), 1);
    EXPECT_TRUE(asks.isEmpty());
}

TEST_F(SocialPostToolTest, AnApprovedRunIgnoresConfirmedNotPosted) {
    PostOutcomes::instance().markUnclear(
        xArgs(), clock.now(),
        {{QStringLiteral("error"), QStringLiteral("x")}, {QStringLiteral("mayHavePosted"), true}});
    QVariantMap args = xArgs();
    args.insert(QStringLiteral("confirmed_not_posted"), true);
    const QVariantMap payload{{QStringLiteral("platforms"), QVariantList{QStringLiteral("x")}},
                              {QStringLiteral("caption"), QStringLiteral("Hello world")}};
    EXPECT_EQ(call(args, false, true, payload).value(QStringLiteral("refused")),
              QStringLiteral("unclear_earlier_attempt"));
    // Outside such a run the person's confirmation lets it through, with a warning.
    EXPECT_EQ(call(args).value(QStringLiteral("ok")), QVariant(true));
    ASSERT_EQ(asks.size(), 1);
    EXPECT_TRUE(asks[0].detail.startsWith(QStringLiteral("An earlier try may already have posted this.")));
    EXPECT_EQ(posted.size(), 1);
}

TEST_F(SocialPostToolTest, TheApprovalCardCutsTheCaptionAndADenialPostsNothing) {
    for (const int length : {280, 281}) {
        QVariantMap args = xArgs(QString(length, QLatin1Char('a')));
        args.insert(QStringLiteral("draft_id"), QStringLiteral("d%1").arg(length));
        call(args);
        EXPECT_EQ(asks.last().detail, length == 280 ? QString(280, QLatin1Char('a'))
                                                    : QString(280, QLatin1Char('a')) + QStringLiteral("…"));
        EXPECT_EQ(asks.last().question, QStringLiteral("Post to x as @me"));
        EXPECT_EQ(asks.last().url, QStringLiteral("app://social/x"));
        EXPECT_TRUE(asks.last().approvalId.startsWith(QStringLiteral("post_")));
    }
    answerAtOnce = false;
    const QVariantMap denied = call(xArgs());
    EXPECT_EQ(denied.value(QStringLiteral("approval")), QStringLiteral("denied"));
    EXPECT_EQ(posted.size(), 2);
    EXPECT_EQ(settled.size(), 3);

    reachable = false;
    EXPECT_EQ(call(xArgs()).value(QStringLiteral("refused")), QStringLiteral("nobody_to_ask"));
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(posted.size(), 2);
}

TEST_F(SocialPostToolTest, TheAnswerIsWaitedFor165SecondsFromAnotherDeviceAnd600Here) {
    answerAtOnce.reset();
    for (const bool remote : {true, false}) {
        const qint64 startMs = clock.elapsedMs();
        const QVariantMap result = call(xArgs(), remote);
        EXPECT_EQ(result.value(QStringLiteral("approval")), QStringLiteral("denied"));
        EXPECT_EQ(clock.elapsedMs() - startMs, remote ? 165'000 : 600'000);
    }
    EXPECT_EQ(closed.size(), 2);
    EXPECT_TRUE(settled.isEmpty());
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(SocialPostToolTest, ADryRunAsksNobodyAndLeavesTheOutcomeLedgerAlone) {
    PostOutcomes::instance().markUnclear(xArgs(), clock.now(), {{QStringLiteral("mayHavePosted"), true}});
    const QByteArray before = readBytes(PostOutcomes::path());
    QVariantMap dry = xArgs();
    dry.insert(QStringLiteral("dry_run"), true);
    results.push_back({{QStringLiteral("ok"), false}, {QStringLiteral("mayHavePosted"), true}});
    call(dry);
    EXPECT_TRUE(asks.isEmpty());
    EXPECT_EQ(posted.size(), 1);
    EXPECT_EQ(readBytes(PostOutcomes::path()), before);
}

} // namespace

TEST_F(SocialPostToolTest, APostToNoKnownPlatformAsksNobodyAndPostsNothing) {
    for (const QString &platform : {QString(), QStringLiteral("myspace")}) {
        QVariantMap args = xArgs();
        args.insert(QStringLiteral("platform"), platform);
        const QVariantMap result = call(args);
        EXPECT_FALSE(result.value(QStringLiteral("ok")).toBool());
        EXPECT_EQ(result.value(QStringLiteral("error")).toString(),
                  QStringLiteral("Unknown platform \"") + platform +
                      QStringLiteral("\". Use one of: x, instagram, youtube, linkedin, reddit, facebook."));
    }
    EXPECT_TRUE(asks.isEmpty());
    EXPECT_TRUE(posted.isEmpty());
}

namespace {

// The test's virtual clock with a part of a millisecond added to its microseconds, as
// the system clock has.
class SubMillisecondClock final : public Clock {
public:
    explicit SubMillisecondClock(test::VirtualClock &base) : m_base(base) {}
    QDateTime now() const override { return m_base.now(); }
    qint64 nowUs() const override { return m_base.nowUs() + 417; }
    qint64 elapsedMs() const override { return m_base.elapsedMs(); }
    TimerId schedule(qint64 delayMs, std::function<void()> fn) override { return m_base.schedule(delayMs, fn); }
    void cancel(TimerId id) override { m_base.cancel(id); }

private:
    test::VirtualClock &m_base;
};

} // namespace

TEST_F(SocialPostToolTest, TheApprovalIdIsTheTimeInMicroseconds) {
    SubMillisecondClock fine(clock);
    Clock::install(&fine);
    const qint64 expected = fine.nowUs();
    call(xArgs());
    Clock::install(&clock);
    ASSERT_EQ(asks.size(), 1);
    EXPECT_EQ(asks[0].approvalId, QStringLiteral("post_") + QString::number(expected));
}

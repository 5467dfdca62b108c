// The direct run of an approved post: platform by platform through the guarded posting
// flow, a second run that posts nothing, an unclear ending left for the person, the
// recovery agent's RESULT line checked against the account, the WhatsApp Status (a
// time-out counts unclear), and the person's words for a failure.

#include "../browser/social_post/social_post_test_support.h"
#include "services/local/local_service.h"
#include "services/loops/approved_post_run.h"

using namespace qm;
using qm::test::SocialPostTest;

namespace {

class ApprovedPostRunTest : public SocialPostTest {
protected:
    ApprovedPostRun::Hooks hooks() {
        ApprovedPostRun::Hooks h;
        h.post = [](QVariantMap request) { return PostOutcomes::instance().post(std::move(request)); };
        h.openTabIds = [this](QString, QString) -> QCoro::Task<QStringList> {
            ++tabLooks;
            co_return QStringList{QStringLiteral("t0")};
        };
        h.closeTabsOpenedSince = [this](QStringList, QString, QString) -> QCoro::Task<void> {
            ++tabCloses;
            co_return;
        };
        h.findPosted = [this](QVariantMap args, QDateTime since) {
            return PostOutcomes::instance().poster().findPosted(std::move(args), since);
        };
        h.markUnclear = [](QVariantMap request, QDateTime since, QVariantMap failed) {
            PostOutcomes::instance().markUnclear(request, since, failed);
        };
        h.invokeLocal = [this](QString method, OrderedMap params, qint64 timeoutMs) -> QCoro::Task<QVariantMap> {
            localCalls.append(method);
            EXPECT_EQ(timeoutMs, 180'000);
            Q_UNUSED(params);
            if (localFailure)
                throw LocalServiceException(LocalServiceError::internal, *localFailure);
            co_return QVariantMap{{QStringLiteral("id"), QStringLiteral("st1")}, {QStringLiteral("to"), 12}};
        };
        h.recoveryTurn = [this](QString prompt) -> QCoro::Task<QString> {
            prompts.append(prompt);
            const QString answer = agentAnswer;
            co_return answer;
        };
        return h;
    }

    ApprovedPostRun::Outcome runPost(QVariantMap post) {
        return run(ApprovedPostRun::run(std::move(post), CancellationToken::create(), hooks()));
    }

    static QVariantMap approved(QVariantList platforms, QVariantMap targets) {
        return {{QStringLiteral("draft_id"), QStringLiteral("dr1")},
                {QStringLiteral("platforms"), platforms},
                {QStringLiteral("targets"), targets},
                {QStringLiteral("caption"), QStringLiteral("Launch day")},
                {QStringLiteral("media_urls"), QVariantList{QStringLiteral("https://cdn/x.jpg")}}};
    }
    static QVariantMap target(const QString &account) { return {{QStringLiteral("account"), account}}; }

    int tabLooks = 0;
    int tabCloses = 0;
    QStringList localCalls;
    std::optional<QString> localFailure;
    QStringList prompts;
    QString agentAnswer;
};

TEST_F(ApprovedPostRunTest, APlatformWithoutAnAccountFailsAloneAndTheOthersPost) {
    results.push_back(
        {{QStringLiteral("ok"), true}, {QStringLiteral("url"), QStringLiteral("https://instagram.com/p/1")}});
    const ApprovedPostRun::Outcome outcome =
        runPost(approved({QStringLiteral("instagram"), QStringLiteral("x")},
                         {{QStringLiteral("instagram"), target(QStringLiteral("me.ig"))}}));
    EXPECT_EQ(outcome.status, QStringLiteral("failed"));
    EXPECT_EQ(outcome.reason, QStringLiteral("1 platform(s) did not post"));
    EXPECT_EQ(outcome.error,
              QStringLiteral("X: not posted. No account is set for this avatar; set one in the post's review."));
    EXPECT_TRUE(
        outcome.reply.startsWith(QStringLiteral("Instagram: posted https://instagram.com/p/1\nX: not posted.")));
    EXPECT_TRUE(outcome.reply.contains(QStringLiteral("```social_posts\n{")));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].value(QStringLiteral("account")), QStringLiteral("me.ig"));
    EXPECT_EQ(posted[0].value(QStringLiteral("draft_id")), QStringLiteral("dr1"));
}

TEST_F(ApprovedPostRunTest, ASecondRunOfAPostInTheLedgerPostsNothing) {
    PostingLedger::recordPosted(QStringLiteral("dr1"), QStringLiteral("instagram"),
                                QStringLiteral("https://instagram.com/p/1"));
    PostingLedger::recordPosted(QStringLiteral("dr1"), QStringLiteral("x"), QStringLiteral("https://x.com/s/1"));
    const ApprovedPostRun::Outcome outcome =
        runPost(approved({QStringLiteral("instagram"), QStringLiteral("x")},
                         {{QStringLiteral("instagram"), target(QStringLiteral("me.ig"))},
                          {QStringLiteral("x"), target(QStringLiteral("@me"))}}));
    EXPECT_EQ(outcome.status, QStringLiteral("completed"));
    EXPECT_TRUE(outcome.reply.startsWith(
        QStringLiteral("Instagram: posted https://instagram.com/p/1\nX: posted https://x.com/s/1\n")));
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(ApprovedPostRunTest, AnUnclearEndingWaitsOnThePersonUnrecoveredWithItsTabsOpen) {
    results.push_back({{QStringLiteral("ok"), false},
                       {QStringLiteral("mayHavePosted"), true},
                       {QStringLiteral("step"), QStringLiteral("submit")},
                       {QStringLiteral("error"), QStringLiteral("Step \"submit\" failed.")}});
    checks.push_back(PostedCheck{true, std::nullopt});
    const ApprovedPostRun::Outcome outcome =
        runPost(approved({QStringLiteral("x")}, {{QStringLiteral("x"), target(QStringLiteral("@me"))}}));
    EXPECT_EQ(outcome.status, QStringLiteral("waiting"));
    EXPECT_EQ(outcome.reason,
              QStringLiteral("It may already be up. Check the account before trying again; do not post it twice."));
    EXPECT_TRUE(outcome.reply.startsWith(QStringLiteral("X: not confirmed. It may already be up.")));
    EXPECT_TRUE(prompts.isEmpty());
    EXPECT_EQ(tabCloses, 0);
    // The next run of the card posts nothing until the account shows it or time passes.
    checks.push_back(PostedCheck{true, std::nullopt});
    const ApprovedPostRun::Outcome again =
        runPost(approved({QStringLiteral("x")}, {{QStringLiteral("x"), target(QStringLiteral("@me"))}}));
    EXPECT_EQ(again.status, QStringLiteral("waiting"));
    EXPECT_EQ(posted.size(), 1);
}

TEST_F(ApprovedPostRunTest, TheRecoveryAgentsLinkIsCheckedAndAnAnswerForAnotherPlatformIsNoResult) {
    const QVariantMap stopped{{QStringLiteral("ok"), false},
                              {QStringLiteral("mayHavePosted"), false},
                              {QStringLiteral("step"), QStringLiteral("attach")},
                              {QStringLiteral("error"), QStringLiteral("the file input was missing")}};
    // A link the account does not show is marked unclear for the person.
    results.push_back(stopped);
    checks.push_back(PostedCheck{true, std::nullopt});
    agentAnswer = QStringLiteral("Done.\nRESULT x https://x.com/s/77");
    ApprovedPostRun::Outcome outcome =
        runPost(approved({QStringLiteral("x")}, {{QStringLiteral("x"), target(QStringLiteral("@me"))}}));
    EXPECT_EQ(outcome.status, QStringLiteral("waiting"));
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_TRUE(prompts[0].startsWith(
        QStringLiteral("An APPROVED post failed partway on x and you must finish it. Post only this, only to x.")));
    EXPECT_TRUE(prompts[0].contains(QStringLiteral("It stopped at step \"attach\": the file input was missing.")));
    EXPECT_TRUE(prompts[0].contains(QStringLiteral("Caption, exactly:\n<<<\nLaunch day\n>>>")));
    EXPECT_TRUE(PostOutcomes::pending(
                    ApprovedPostRun::requestFor(
                        approved({QStringLiteral("x")}, {{QStringLiteral("x"), target(QStringLiteral("@me"))}}),
                        QStringLiteral("x")))
                    .has_value());

    // A RESULT line for another platform counts as none: the post is looked for.
    PostOutcomes::clear(ApprovedPostRun::requestFor(
        approved({QStringLiteral("linkedin")}, {{QStringLiteral("linkedin"), target(QStringLiteral("me"))}}),
        QStringLiteral("linkedin")));
    results.push_back(stopped);
    checks.push_back(PostedCheck{false, std::nullopt});
    agentAnswer = QStringLiteral("RESULT x https://x.com/s/78");
    outcome =
        runPost(approved({QStringLiteral("linkedin")}, {{QStringLiteral("linkedin"), target(QStringLiteral("me"))}}));
    EXPECT_EQ(outcome.status, QStringLiteral("waiting"));
    EXPECT_TRUE(outcome.reply.contains(QStringLiteral("\"recovery\":\"the recovery agent gave no result\"")))
        << outcome.reply.toStdString();
    EXPECT_FALSE(PostingLedger::postedBefore(QStringLiteral("dr1"), QStringLiteral("linkedin")).has_value());
}

TEST_F(ApprovedPostRunTest, AStoryTheAgentFinishedIsRecordedUnderTheStoryKey) {
    QVariantMap story =
        approved({QStringLiteral("instagram")}, {{QStringLiteral("instagram"), target(QStringLiteral("me.ig"))}});
    story.insert(QStringLiteral("placement"), QStringLiteral("story"));
    results.push_back({{QStringLiteral("ok"), false},
                       {QStringLiteral("step"), QStringLiteral("open")},
                       {QStringLiteral("error"), QStringLiteral("no composer")}});
    checks.push_back(PostedCheck{false, std::nullopt});
    agentAnswer = QStringLiteral("RESULT instagram https://instagram.com/stories/me.ig/1");
    EXPECT_EQ(runPost(story).status, QStringLiteral("completed"));
    EXPECT_TRUE(prompts[0].contains(QStringLiteral("STORY, not a feed post")));
    EXPECT_EQ(PostingLedger::postedBefore(QStringLiteral("dr1"), QStringLiteral("instagram_story")),
              QStringLiteral("https://instagram.com/stories/me.ig/1"));
    EXPECT_EQ(runPost(story).status, QStringLiteral("completed"));
    EXPECT_EQ(posted.size(), 1);
}

TEST_F(ApprovedPostRunTest, AWhatsAppStatusIsOneStoryMediumAndATimeOutCountsUnclear) {
    const QVariantMap targets{{QStringLiteral("whatsapp"), target(QStringLiteral("me"))}};
    QVariantMap post = approved({QStringLiteral("whatsapp")}, targets);
    EXPECT_EQ(runPost(post).error,
              QStringLiteral("WhatsApp: not posted. It stopped before posting, so nothing went out there. Check you "
                             "are signed in there in BrowserOS, then try again."));
    EXPECT_EQ(
        run(ApprovedPostRun::postWhatsAppStatus(QStringLiteral("dr1"), post, hooks())).value(QStringLiteral("error")),
        QStringLiteral("WhatsApp takes Status updates only, not posts."));
    post.insert(QStringLiteral("placement"), QStringLiteral("story"));
    QVariantMap two = post;
    two.insert(QStringLiteral("media_urls"), QVariantList{QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(
        run(ApprovedPostRun::postWhatsAppStatus(QStringLiteral("dr1"), two, hooks())).value(QStringLiteral("error")),
        QStringLiteral("A WhatsApp Status is one picture or one video."));
    EXPECT_TRUE(localCalls.isEmpty());

    localFailure = QStringLiteral("The local service did not respond in time.");
    const ApprovedPostRun::Outcome timedOut = runPost(post);
    EXPECT_EQ(timedOut.status, QStringLiteral("waiting"));
    EXPECT_TRUE(timedOut.reply.startsWith(QStringLiteral("WhatsApp: not confirmed.")));
    EXPECT_EQ(localCalls.size(), 1);
    // Nothing goes out again while that try is unclear.
    localFailure.reset();
    EXPECT_EQ(runPost(post).status, QStringLiteral("waiting"));
    EXPECT_EQ(localCalls.size(), 1);

    QVariantMap other = post;
    other.insert(QStringLiteral("draft_id"), QStringLiteral("dr2"));
    const ApprovedPostRun::Outcome sent = runPost(other);
    EXPECT_EQ(sent.status, QStringLiteral("completed"));
    EXPECT_TRUE(sent.reply.startsWith(QStringLiteral("WhatsApp: posted to your Status (12 contacts)")));
    EXPECT_EQ(PostingLedger::postedBefore(QStringLiteral("dr2"), QStringLiteral("whatsapp_status")),
              QStringLiteral("whatsapp-status:st1"));
    EXPECT_EQ(runPost(other).status, QStringLiteral("completed"));
    EXPECT_EQ(localCalls.size(), 2);
}

TEST_F(ApprovedPostRunTest, ThePersonsWordsForAFailure) {
    struct Case {
        QVariantMap result;
        QString words;
    } cases[] = {
        {{{QStringLiteral("needsUser"), true}, {QStringLiteral("error"), QStringLiteral("Sign in to X first.")}},
         QStringLiteral("Sign in to X first.")},
        {{{QStringLiteral("needsUser"), true}, {QStringLiteral("error"), QStringLiteral("Step \"open\" failed.")}},
         QStringLiteral("It stopped before posting, so nothing went out there. Check you are signed in there in "
                        "BrowserOS, then try again.")},
        {{{QStringLiteral("error"), QStringLiteral("BrowserOS is not connected here")}},
         QStringLiteral("BrowserOS is not connected here")},
        {{{QStringLiteral("mayHavePosted"), true}, {QStringLiteral("error"), QStringLiteral("Error: gone")}},
         QStringLiteral("It may already be up. Check the account before trying again; do not post it twice.")},
        {{{QStringLiteral("error"), QStringLiteral("x It may already be posted: check")}},
         QStringLiteral("It may already be up. Check the account before trying again; do not post it twice.")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ApprovedPostRun::plainPostError(c.result), c.words) << json::encode(c.result).constData();
}

} // namespace

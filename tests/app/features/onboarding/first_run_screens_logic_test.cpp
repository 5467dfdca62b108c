// The logic behind the first-run screens: the name check's debounce, the question
// screens' answers and completeness, and the intro pages' button.

#include "../auth/sign_in_fixture.h"
#include "features/onboarding/avatar_name_check.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "features/onboarding/onboarding_controller.h"
#include "features/onboarding/onboarding_questions.h"
#include "services/avatar/api_service.h"

namespace {

using qm::platform::EmbeddedAuth;

class FirstRunLogicTest : public qm::test::SignInFixture {
protected:
    FirstRunLogicTest() {
        run(auth->signInWithCustomToken(EmbeddedAuth::mintCustomToken("logic", auth->signingKey(), clock.now())));
    }
};

const QString kLoudest = QStringLiteral("What is taking up the most room in your head right now?");
const QString kRevolves = QStringLiteral("What does your life revolve around?");
const QString kDifferent = QStringLiteral("What do you want to be different six months from now?");
const QString kTalk = QStringLiteral("How do you want me to talk to you?");

} // namespace

TEST_F(FirstRunLogicTest, QuickTypingSendsOneCheckForTheWholeTrimmedName) {
    server.routePrefix("GET", QString::fromLatin1(qm::ApiService::kCheckAvailabilityPath))
        .json(200, QVariantMap{{"available", true}, {"message", "Nice name!"}});
    qm::AvatarNameCheck check;
    check.setName(" N");
    clock.advance(200);
    check.setName(" No");
    clock.advance(200);
    check.setName(" Nov ");
    EXPECT_FALSE(check.canContinue());
    ASSERT_TRUE(settle([&] { return check.available(); }));
    const auto requests = server.requestsTo(QString::fromLatin1(qm::ApiService::kCheckAvailabilityPath) + "Nov");
    EXPECT_EQ(requests.size(), 1);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(check.message(), "Nice name!");
    EXPECT_TRUE(check.canContinue());

    // Spaces only: no check, no Continue.
    check.setName("   ");
    qm::test::waitUntil([] { return false; }, 200);
    clock.advance(1000);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(check.canContinue());
}

TEST_F(FirstRunLogicTest, AnAnswerForAnOlderNameChangesNothing) {
    server.routePrefix("GET", QString::fromLatin1(qm::ApiService::kCheckAvailabilityPath)).reply([] {
        auto r = qm::test::Response::json(200, QVariantMap{{"available", true}});
        r.delayMs = 200;
        return r;
    }());
    qm::AvatarNameCheck check;
    check.setName("Nova");
    clock.advance(qm::AvatarNameCheck::kDebounceMs);
    ASSERT_TRUE(qm::test::waitUntil([&] { return check.checking(); }));
    check.setName("Novak"); // a change while the answer is on its way
    qm::test::waitUntil([] { return false; }, 400);
    EXPECT_FALSE(check.available());
    EXPECT_FALSE(check.checking());
}

TEST_F(FirstRunLogicTest, QuestionScreensKeepTheirAnswersInTheFirstRunController) {
    auto flow = qm::FirstTimeFlowController::registered();
    qm::OnboardingQuestions focus;
    focus.setFlow("focus");
    EXPECT_EQ(focus.step(), 3);
    EXPECT_FALSE(focus.isComplete());
    focus.toggleOption(kLoudest, "Money");
    focus.toggleOption(kLoudest, "Family");
    EXPECT_EQ(flow->answer(kLoudest), "Money, Family");
    focus.toggleOption(kLoudest, "Money");
    EXPECT_EQ(flow->answer(kLoudest), "Family");
    EXPECT_EQ(focus.pressContinue(), "next");
    EXPECT_EQ(focus.nextRoute(), "/onboarding-question-4");
    // A second press within 700 ms does nothing.
    EXPECT_EQ(focus.pressContinue(), "");
    clock.advance(qm::OnboardingQuestions::kContinueGuardMs);
    EXPECT_EQ(focus.pressContinue(), "next");

    qm::OnboardingQuestions life;
    life.setFlow("life");
    life.setOtherText(kRevolves, "cooking, chess");
    EXPECT_TRUE(life.isComplete()); // own entries alone complete it
    life.toggleOption(kRevolves, "Movies");
    EXPECT_EQ(flow->answer(kRevolves), "cooking, chess, Movies");
    life.setOtherText(kRevolves, "cooking, chess");
    EXPECT_EQ(flow->answer(kRevolves), "Movies, cooking, chess");
    life.setOtherText(kRevolves, "");
    EXPECT_EQ(flow->answer(kRevolves), "Movies");
    // Built again in the same run: the chosen chip and, in the field, only own entries.
    life.setOtherText(kRevolves, "chess");
    qm::OnboardingQuestions again;
    again.setFlow("life");
    EXPECT_TRUE(again.isChosen(kRevolves, "Movies"));
    EXPECT_EQ(again.otherText(kRevolves), "chess");

    qm::OnboardingQuestions direction;
    direction.setFlow("direction");
    EXPECT_EQ(direction.ctaLabel(), "Meet my avatar");
    direction.toggleOption(kTalk, "Warm and gentle");
    direction.toggleOption(kTalk, "Push me");
    EXPECT_EQ(flow->answer(kTalk), "Push me");
    direction.setFreeText(kDifferent, "   ");
    EXPECT_FALSE(direction.isComplete());
    direction.setFreeText(kDifferent, "  Ship the album  ");
    EXPECT_TRUE(direction.isComplete());
    server.route("POST", qm::ApiService::kStartPath).respond(503);
    EXPECT_EQ(direction.pressContinue(), "finish");
    EXPECT_EQ(flow->answer(kDifferent), "Ship the album");
    // The last screen starts the avatar's creation.
    ASSERT_TRUE(settle([&] { return server.requestsTo(qm::ApiService::kStartPath).size() == 1; }));
}

TEST(QuestionCatalogueTest, AnUnknownFlowIsAProgrammingError) {
    qm::OnboardingQuestions questions;
    EXPECT_THROW(questions.setFlow("elsewhere"), std::logic_error);
    EXPECT_EQ(qm::OnboardingQuestions::hintFor(kDifferent),
              "I want to have shipped the thing instead of talking about it.");
    EXPECT_EQ(qm::OnboardingQuestions::hintFor(kTalk), "");
}

TEST(IntroTest, TheButtonMovesOnAndTheLastPageEndsTheIntro) {
    qm::OnboardingController intro;
    EXPECT_EQ(intro.buttonKey(), "next");
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(intro.advance());
    EXPECT_EQ(intro.currentPage(), 5);
    EXPECT_EQ(intro.buttonKey(), "get_started");
    EXPECT_TRUE(intro.advance());
    intro.setCurrentPage(4);
    EXPECT_EQ(intro.buttonKey(), "next");
}

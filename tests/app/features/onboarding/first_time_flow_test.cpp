// The creation of the first avatar against a fake main backend on 127.0.0.1: the
// start with its request and pending task, the generation document followed to the
// finalising, skipped generation for a picture used as it is, resuming after a
// restart, the recovery table, and the jobs that fail or never end (virtual clock).

#include "../auth/sign_in_fixture.h"
#include "features/onboarding/avatar_confirmation.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "foundation/services.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/kv/preferences_store.h"
#include "platform/storage/object_storage.h"
#include "services/avatar/api_service.h"

#include <QFile>

namespace {

using qm::ApiService;
using qm::FirstTimeFlowController;
using qm::platform::EmbeddedAuth;
using qm::platform::Platform;

class FirstRunTest : public qm::test::SignInFixture {
protected:
    FirstRunTest() {
        uid = run(auth->signInWithCustomToken(
                      EmbeddedAuth::mintCustomToken("first-run", auth->signingKey(), clock.now())))
                  .user.uid;
        putDoc("users/" + uid, {{"uid", uid}, {"onboardingComplete", false}});
        flow = FirstTimeFlowController::registered();
        flow->setName("Nova");
        flow->setAge("25 to 34");
        flow->setBio("Makes music at night");
        flow->setAvatarDescription("Soft studio light, violet jacket");
        flow->setSelectedStyles({"Cinematic", "Anime"});
    }

    // The container's flow goes with the case: a job one case started (its listener, its
    // pending start) is not the next case's.
    void TearDown() override {
        flow.reset();
        qm::Services::instance().remove<FirstTimeFlowController>({}, true);
        qm::test::SignInFixture::TearDown();
    }

    // The backend starts job-1 for avatar av-1 and finalises it.
    void backendStarts(bool success = true) {
        // The backend makes the avatar's document when it starts the job.
        putDoc("avatars/av-1", {{"userId", uid}, {"name", "Nova"}, {"description", "A violet night owl"}});
        server.route("POST", ApiService::kStartPath)
            .json(200, QVariantMap{{"success", success},
                                   {"execution_id", "job-1"},
                                   {"avatar_id", "av-1"},
                                   {"name", "Nova"},
                                   {"description", "A violet night owl"}});
        server.route("POST", ApiService::kFinalizePath).handle([](const qm::test::RecordedRequest &request) {
            return qm::test::Response::json(200, QVariantMap{{"success", true},
                                                             {"avatar_id", "av-1"},
                                                             {"name", "Nova"},
                                                             {"description", "A violet night owl"},
                                                             {"image_url", request.jsonMap().value("image_url")}});
        });
    }
    void generationDocument(const QVariantMap &data) { putDoc("generation_processes/job-1", data); }
    QVariantMap pendingTask() { return userDoc(uid).value("pendingAvatarTask").toMap(); }

    QString uid;
    std::shared_ptr<FirstTimeFlowController> flow;
};

} // namespace

TEST_F(FirstRunTest, TheStartSendsTheInputsAndKeepsThePendingTask) {
    backendStarts();
    run(flow->startAvatarGenerationEarly());
    const auto starts = server.requestsTo(ApiService::kStartPath);
    ASSERT_EQ(starts.size(), 1);
    const QVariantMap body = starts[0].jsonMap();
    EXPECT_EQ(body.value("user_id").toString(), uid);
    EXPECT_EQ(body.value("username").toString(), "Nova");
    EXPECT_EQ(body.value("is_username_provided"), QVariant(true));
    EXPECT_EQ(body.value("requested_style").toString(), "Cinematic, Anime");
    EXPECT_TRUE(body.value("reference_image_url").isNull());
    EXPECT_EQ(body.value("skip_image_generation"), QVariant(false));
    // The members arrive in the backend's own order, not sorted.
    const QByteArray raw = starts[0].body;
    const QList<QByteArray> order = {"user_id",
                                     "username",
                                     "is_username_provided",
                                     "age",
                                     "gender",
                                     "bio",
                                     "avatar_description",
                                     "reference_image_url",
                                     "requested_style",
                                     "skip_image_generation"};
    qsizetype previous = -1;
    for (const QByteArray &key : order) {
        const qsizetype at = raw.indexOf("\"" + key + "\":");
        ASSERT_GE(at, 0) << key.constData() << " in " << raw.constData();
        EXPECT_GT(at, previous) << key.constData() << " out of order in " << raw.constData();
        previous = at;
    }
    // The backend's own check sees the signed-in person's ID token.
    const QString bearer = QString::fromUtf8(starts[0].header("authorization"));
    ASSERT_TRUE(bearer.startsWith("Bearer "));
    EXPECT_TRUE(EmbeddedAuth::verifyIdToken(bearer.mid(7), auth->signingKey(), clock.now()).has_value());

    EXPECT_TRUE(flow->isGenerating());
    EXPECT_EQ(flow->executionId(), "job-1");
    EXPECT_EQ(pendingTask().value("executionId").toString(), "job-1");
    EXPECT_EQ(pendingTask().value("name").toString(), "Nova");
    EXPECT_TRUE(pendingTask().contains("startedAt"));
    // The start does not listen; the confirmation screen's poll does.
    EXPECT_FALSE(flow->isListening());
}

TEST_F(FirstRunTest, AnEmptyNameAndNoStylesAreSentAsNull) {
    flow->setName("");
    flow->setSelectedStyles({});
    backendStarts();
    run(flow->startAvatarGenerationEarly());
    const QVariantMap body = server.requestsTo(ApiService::kStartPath).value(0).jsonMap();
    EXPECT_TRUE(body.value("username").isNull());
    EXPECT_EQ(body.value("is_username_provided"), QVariant(false));
    EXPECT_TRUE(body.value("requested_style").isNull());
}

TEST_F(FirstRunTest, TheGenerationDocumentIsFollowedToTheFinalisedCurrentAvatar) {
    backendStarts();
    run(flow->startAvatarGenerationEarly());
    flow->pollAvatarStatus();
    ASSERT_TRUE(flow->isListening());
    generationDocument({{"status", "processing"}});
    ASSERT_TRUE(settle([&] { return flow->snapshotCount() >= 1; }));
    generationDocument({{"status", "completed"}, {"image_url", "https://img.example/nova.png"}});
    ASSERT_TRUE(settle([&] { return flow->generatedAvatar().value("success").toBool(); }));
    ASSERT_TRUE(settle([&] { return !userDoc(uid).contains("pendingAvatarTask"); }));
    EXPECT_FALSE(flow->isGenerating());
    EXPECT_EQ(flow->generatedAvatar().value("image_url").toString(), "https://img.example/nova.png");
    EXPECT_EQ(server.requestsTo(ApiService::kFinalizePath).size(), 1);
    const QVariantMap current = userDoc(uid).value("currentAvatar").toMap();
    EXPECT_EQ(current.value("id").toString(), "av-1");
}

TEST_F(FirstRunTest, AFailedStartIsMarkedSoTheConfirmationCanOfferTryAgain) {
    struct Case {
        const char *name;
        std::function<void()> arrange;
    };
    const QList<Case> cases{
        {"the backend refuses", [&] { server.route("POST", ApiService::kStartPath).respond(500, "boom"); }},
        {"no success in the answer", [&] { backendStarts(false); }},
        {"nothing listens", [&] { qputenv(qm::ApiClient::kBaseUrlEnvVar, QByteArrayLiteral("http://127.0.0.1:1")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        flow->resetGenerationState();
        c.arrange();
        run(flow->startAvatarGenerationEarly());
        EXPECT_TRUE(flow->generationFailed());
        EXPECT_FALSE(flow->isGenerating());
        EXPECT_FALSE(flow->generationStarted());
        EXPECT_FALSE(userDoc(uid).contains("pendingAvatarTask"));
    }
}

TEST_F(FirstRunTest, ASecondStartWhileOneIsOnItsWayJoinsItInsteadOfStartingAnotherJob) {
    backendStarts();
    server.route("POST", ApiService::kStartPath).reply([] {
        auto r = qm::test::Response::json(200, QVariantMap{{"success", true},
                                                           {"execution_id", "job-1"},
                                                           {"avatar_id", "av-1"},
                                                           {"name", "Nova"},
                                                           {"description", ""}});
        r.delayMs = 150;
        return r;
    }());
    auto first = flow->startAvatarGenerationEarly();
    auto second = flow->startAvatarGenerationEarly();
    // The answer takes 150 ms of real time: virtual time waits for it.
    run(std::move(second), 500);
    run(std::move(first), 500);
    EXPECT_EQ(server.requestsTo(ApiService::kStartPath).size(), 1);
    EXPECT_EQ(flow->executionId(), "job-1");
}

TEST_F(FirstRunTest, TheListenerAndTheRecoveryFinaliseTheJobOnce) {
    backendStarts();
    server.route("GET", QString::fromLatin1(ApiService::kJobStatusPath) + "job-1")
        .json(200, QVariantMap{{"status", "ready_to_finalize"}, {"image_url", "https://img.example/n.png"}});
    run(flow->startAvatarGenerationEarly());
    flow->pollAvatarStatus();
    generationDocument({{"status", "completed"}, {"image_url", "https://img.example/n.png"}});
    auto recovering = flow->recoverPendingTaskFromServer();
    run(std::move(recovering));
    ASSERT_TRUE(settle([&] { return flow->generatedAvatar().value("success").toBool(); }));
    qm::test::waitUntil([] { return false; }, 300);
    EXPECT_EQ(server.requestsTo(ApiService::kFinalizePath).size(), 1);
    EXPECT_FALSE(flow->generationFailed());
}

TEST_F(FirstRunTest, AJobThatFailsOrNeverWritesItsDocumentFails) {
    backendStarts();
    run(flow->startAvatarGenerationEarly());
    flow->pollAvatarStatus();
    generationDocument({{"status", "failed"}});
    ASSERT_TRUE(settle([&] { return flow->generationFailed(); }));
    EXPECT_FALSE(flow->isGenerating());
    // The pending task stays, so a later start asks the backend again.
    EXPECT_EQ(pendingTask().value("executionId").toString(), "job-1");
    EXPECT_TRUE(server.requestsTo(ApiService::kFinalizePath).isEmpty());
}

TEST_F(FirstRunTest, AJobThatNeverEndsCountsAsFailedAfterTheLimitWhileTheConfirmationWaits) {
    backendStarts();
    server.route("GET", QString::fromLatin1(ApiService::kJobStatusPath) + "job-1")
        .json(200, QVariantMap{{"status", "in_progress"}});
    run(flow->startAvatarGenerationEarly());
    qm::AvatarConfirmation screen;
    screen.open();
    ASSERT_TRUE(settle([&] { return screen.watchdogInstalled(); }));
    EXPECT_FALSE(screen.failed());
    // Minutes pass with the job in progress: the watchdog keeps asking, then gives up.
    ASSERT_TRUE(
        settle([&] { return screen.failed(); }, FirstTimeFlowController::kGenerationLimitMs + 60'000, 0, 90'000));
    EXPECT_GE(server.requestsTo(QString::fromLatin1(ApiService::kJobStatusPath) + "job-1").size(), 5);
    EXPECT_FALSE(screen.pulsing());
    screen.close();
}

TEST_F(FirstRunTest, APictureUsedAsItIsSkipsGenerationAndFinalisesWithItsOwnAddress) {
    const QString picture = dir.filePath("me.jpg");
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'j'));
    file.close();
    flow->setSelfiePath(picture);
    flow->setUseSelfieAsIs(true);
    backendStarts();
    run(flow->startAvatarGenerationEarly());
    const QVariantMap body = server.requestsTo(ApiService::kStartPath).value(0).jsonMap();
    EXPECT_EQ(body.value("skip_image_generation"), QVariant(true));
    const QString address = body.value("reference_image_url").toString();
    EXPECT_FALSE(address.isEmpty());
    EXPECT_EQ(server.requestsTo(ApiService::kFinalizePath).value(0).jsonMap().value("image_url").toString(), address);
    EXPECT_TRUE(flow->generatedAvatar().value("success").toBool());
    EXPECT_FALSE(flow->isListening());
}

TEST_F(FirstRunTest, ARestartResumesThePendingTaskAndRecoveryActsOnTheServersAnswer) {
    struct Case {
        const char *status;
        QVariantMap extra;
        const char *result;
        bool failed;
        bool ready;
        bool taskKept;
    };
    const QList<Case> cases{
        {"finalized",
         {{"avatar_id", "av-1"}, {"image_url", "https://img.example/f.png"}},
         "finalized",
         false,
         true,
         false},
        {"in_progress", {}, "in_progress", false, false, true},
        {"stuck", {}, "stuck", true, false, true},
        {"failed", {}, "failed", true, false, true},
        {"ready_to_finalize", {}, "stuck", true, false, true},
        {"not_found", {}, "not_found", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        qm::Services::instance().remove<FirstTimeFlowController>({}, true);
        auto fresh = FirstTimeFlowController::registered();
        putDoc("users/" + uid,
               {{"uid", uid},
                {"pendingAvatarTask",
                 QVariantMap{{"executionId", "job-1"}, {"avatarId", "av-1"}, {"name", "Nova"}, {"description", ""}}}});
        QVariantMap answer = c.extra;
        answer.insert("status", c.status);
        server.route("GET", QString::fromLatin1(ApiService::kJobStatusPath) + "job-1").json(200, answer);
        backendStarts();
        ASSERT_TRUE(run(fresh->checkAndResumePendingAvatarTask()));
        EXPECT_EQ(fresh->name(), "Nova");
        EXPECT_EQ(run(fresh->recoverPendingTaskFromServer()), c.result);
        settle([&] { return !c.ready || fresh->generatedAvatar().value("success").toBool(); });
        EXPECT_EQ(fresh->generationFailed(), c.failed);
        EXPECT_EQ(fresh->generatedAvatar().value("success").toBool(), c.ready);
        qm::test::waitUntil([&] { return userDoc(uid).contains("pendingAvatarTask") == c.taskKept; }, 1000);
        EXPECT_EQ(userDoc(uid).contains("pendingAvatarTask"), c.taskKept);
        fresh->stopListeningToAvatarGeneration();
    }
}

TEST_F(FirstRunTest, EnteringCompletesTheOnboardingOnceAndSeedsTheLifeContext) {
    backendStarts();
    server.route("POST", ApiService::kSeedLifeContextPath).json(200, QVariantMap{{"success", true}});
    run(flow->startAvatarGenerationEarly());
    flow->pollAvatarStatus();
    generationDocument({{"status", "completed"}, {"image_url", "https://img.example/nova.png"}});
    qm::AvatarConfirmation screen;
    bool toJournal = false;
    QObject::connect(&screen, &qm::AvatarConfirmation::journalRequested, [&] { toJournal = true; });
    screen.open();
    ASSERT_TRUE(settle([&] { return screen.ready(); }));
    // The avatar gate needs a pictured pointer: the finalising wrote one.
    putDoc("users/" + uid + "/avatars/av-1", {{"name", "Nova"}});
    screen.enter();
    screen.enter();
    ASSERT_TRUE(settle([&] { return toJournal; }));
    EXPECT_EQ(server.requestsTo(ApiService::kSeedLifeContextPath).size(), 1);
    const QVariantMap doc = userDoc(uid);
    EXPECT_EQ(doc.value("onboardingComplete"), QVariant(true));
    EXPECT_TRUE(doc.contains("onboardingCompletedAt"));
    auto &prefs = Platform::instance().preferences();
    EXPECT_TRUE(prefs.getBool("onboardingComplete").value_or(false));
    EXPECT_TRUE(prefs.getBool("firstLoginAfterOnboarding").value_or(false));
    screen.close();
}

TEST_F(FirstRunTest, WhatIsEnteredIsKeptAsItIsGivenSoARestartComesBackToTheStepWithItsFields) {
    flow->setGender("Prefer not to say");
    flow->noteStep(2);
    flow->noteStep(3);
    flow->setAnswer("What is loudest right now?", "Work or career");
    // The kept draft is written at once, not when the run ends.
    const QVariantMap kept = FirstTimeFlowController::keptDraft(uid);
    EXPECT_EQ(kept.value("step").toInt(), 3);
    EXPECT_EQ(kept.value("description").toString(), "Soft studio light, violet jacket");

    // The program starts again: a new controller comes back to step 3 with every field.
    qm::Services::instance().remove<FirstTimeFlowController>({}, true);
    auto again = FirstTimeFlowController::registered();
    EXPECT_TRUE(again->name().isEmpty());
    EXPECT_EQ(again->restoreDraft(), 3);
    EXPECT_EQ(again->name(), "Nova");
    EXPECT_EQ(again->age(), "25 to 34");
    EXPECT_EQ(again->gender(), "Prefer not to say");
    EXPECT_EQ(again->bio(), "Makes music at night");
    EXPECT_EQ(again->avatarDescription(), "Soft studio light, violet jacket");
    EXPECT_EQ(again->selectedStyles(), QStringList({"Cinematic", "Anime"}));
    EXPECT_EQ(again->answer("What is loudest right now?"), "Work or career");

    // A step is not come back to without what leads to it.
    again->setAvatarDescription("");
    qm::Services::instance().remove<FirstTimeFlowController>({}, true);
    EXPECT_EQ(FirstTimeFlowController::registered()->restoreDraft(), 2);

    // Once onboarding is complete the draft goes.
    run(FirstTimeFlowController::registered()->completeOnboarding());
    EXPECT_TRUE(FirstTimeFlowController::keptDraft(uid).isEmpty());
}

TEST_F(FirstRunTest, NameAvailabilityPassesTheBackendsAnswerThroughAndFailsClosed) {
    server.route("GET", QString::fromLatin1(ApiService::kCheckAvailabilityPath) + "Nova Star")
        .json(200, QVariantMap{{"available", false}, {"message", "That name is taken"}});
    const QVariantMap taken = run(flow->validateAvatarName("Nova Star"));
    EXPECT_EQ(taken.value("available"), QVariant(false));
    EXPECT_EQ(taken.value("message").toString(), "That name is taken");
    qputenv(qm::ApiClient::kBaseUrlEnvVar, QByteArrayLiteral("http://127.0.0.1:1"));
    const QVariantMap offline = run(flow->validateAvatarName("Nova"));
    EXPECT_EQ(offline.value("available"), QVariant(false));
    EXPECT_FALSE(offline.value("error").toString().isEmpty());
    EXPECT_FALSE(offline.contains("message"));
}

TEST_F(FirstRunTest, TheWholeCreationAgainstTheEmbeddedBackendOnThisComputer) {
    qm::platform::EmbeddedBackendOptions options;
    options.signingKey = [this] { return auth->signingKey(); };
    options.modelFile = dir.filePath("model.json");
    options.contextFile = dir.filePath("context.md");
    qm::platform::EmbeddedBackend backend(options);
    qputenv(qm::ApiClient::kBaseUrlEnvVar, backend.baseUrl().toUtf8());

    EXPECT_EQ(run(flow->validateAvatarName("Nova")).value("available"), QVariant(true));
    qm::AvatarConfirmation screen;
    bool toJournal = false;
    QObject::connect(&screen, &qm::AvatarConfirmation::journalRequested, [&] { toJournal = true; });
    run(flow->startAvatarGenerationEarly(), 200);
    EXPECT_EQ(pendingTask().value("name").toString(), "Nova");
    screen.open();
    // The confirmation screen's poll attaches the listener; the job completes with
    // the drawn picture and is finalised.
    ASSERT_TRUE(settle([&] { return screen.ready(); }, 60'000, 200, 30'000));
    EXPECT_FALSE(screen.failed());
    EXPECT_EQ(screen.name(), "Nova");
    EXPECT_TRUE(QUrl(screen.imageUrl()).isLocalFile());
    ASSERT_TRUE(settle([&] { return !userDoc(uid).contains("pendingAvatarTask"); }, 10'000, 200));
    EXPECT_EQ(userDoc(uid).value("currentAvatar").toMap().value("id").toString(), flow->avatarId());

    screen.enter();
    ASSERT_TRUE(settle([&] { return toJournal; }, 10'000, 200));
    EXPECT_EQ(userDoc(uid).value("onboardingComplete"), QVariant(true));
    screen.close();
}

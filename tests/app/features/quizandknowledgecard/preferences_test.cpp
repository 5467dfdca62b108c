// The preference questions against the embedded stores: the catalogue, loading the
// newer of the two copies, saving both, recording a free-text answer once, and a
// save that fails being told as such.

#include "../auth/sign_in_fixture.h"
#include "features/quizandknowledgecard/preferences_controller.h"
#include "foundation/values.h"
#include "platform/kv/preferences_store.h"

namespace {

using qm::PreferencesController;
using qm::platform::EmbeddedAuth;
using qm::platform::Platform;

const QString kTalkQuestion = QStringLiteral("How do you want me to talk to you?");
const QString kDifferentQuestion = QStringLiteral("What do you want to be different six months from now?");

class PreferencesTest : public qm::test::SignInFixture {
protected:
    PreferencesTest() {
        uid = run(auth->signInWithCustomToken(EmbeddedAuth::mintCustomToken("prefs", auth->signingKey(), clock.now())))
                  .user.uid;
        putDoc("users/" + uid, {{"uid", uid}, {"prefs", QVariantList()}});
    }
    std::shared_ptr<PreferencesController> loaded() {
        auto controller = std::make_shared<PreferencesController>();
        controller->onInit();
        EXPECT_TRUE(settle([&] { return !controller->isLoading(); }));
        return controller;
    }
    QString answerOf(const PreferencesController &c, const QString &question) {
        for (const auto &model : c.prefs())
            if (model.question == question)
                return model.selectedAnswer;
        return "<missing>";
    }
    int usageRecords() {
        int n = 0;
        const auto usage = run(
            Platform::instance().documents().query(qm::platform::DocumentStore::collection("users/" + uid + "/usage")));
        for (const auto &day : usage.documents)
            for (const QVariant &a : day.data.value("activities").toList())
                n += a.toMap().value("action").toString() == "preference_answered" ? 1 : 0;
        return n;
    }
    QString uid;
};

} // namespace

TEST_F(PreferencesTest, AFirstOpeningShowsTheFiveQuestionsUnanswered) {
    auto c = loaded();
    ASSERT_EQ(c->prefs().size(), 5);
    for (const auto &model : c->prefs())
        EXPECT_TRUE(model.selectedAnswer.isEmpty());
    EXPECT_EQ(c->selectedOptionIndex(), -1);
}

TEST_F(PreferencesTest, AnOptionIsSavedAtOnceInBothCopies) {
    auto c = loaded();
    c->selectOption("Straight and direct", 4);
    ASSERT_TRUE(settle([&] { return userDoc(uid).value("prefs").toList().size() == 5; }));
    const QVariantList cloud = userDoc(uid).value("prefs").toList();
    EXPECT_EQ(cloud[4].toMap().value("selectedAnswer").toString(), "Straight and direct");
    EXPECT_EQ(cloud[0].toMap().value("selectedAnswer").toString(), "");
    EXPECT_EQ(cloud[4].toMap().keys(), (QStringList{"description", "options", "question", "selectedAnswer"}));
    const auto local = qm::json::decode(Platform::instance().preferences().getString("userPreferences")->toUtf8());
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->toList(), cloud);
}

TEST_F(PreferencesTest, TypingRecordsTheAnswerOnceWhenThePersonMovesOn) {
    auto c = loaded();
    for (const char *text : {"S", "Sh", "Shi", "Ship", "Ship it"})
        c->setTextAnswer(3, text);
    EXPECT_EQ(answerOf(*c, kDifferentQuestion), "Ship it");
    EXPECT_EQ(usageRecords(), 0);
    c->setCurrentQuestionIndex(4);
    EXPECT_TRUE(settle([&] { return usageRecords() == 1; }));
    c->commitTextAnswers(); // nothing changed since: no second record
    qm::test::waitUntil([] { return false; }, 200);
    EXPECT_EQ(usageRecords(), 1);
    // Typing writes nothing until a save.
    EXPECT_TRUE(userDoc(uid).value("prefs").toList().isEmpty());
}

TEST_F(PreferencesTest, TheNewerCopyWinsSoEditsFromAnotherDeviceShow) {
    auto first = loaded();
    first->selectOption("Warm and gentle", 4);
    ASSERT_TRUE(settle([&] { return !userDoc(uid).value("prefs").toList().isEmpty(); }));

    // Later, another device saves a different answer into the document.
    clock.advance(60'000);
    QVariantList other = userDoc(uid).value("prefs").toList();
    QVariantMap talk = other[4].toMap();
    talk.insert("selectedAnswer", "Push me");
    other[4] = talk;
    putDoc("users/" + uid, {{"uid", uid}, {"prefs", other}, {"prefsUpdatedAt", clock.now()}});
    EXPECT_EQ(answerOf(*loaded(), kTalkQuestion), "Push me");

    // A later save here wins again.
    clock.advance(60'000);
    auto here = loaded();
    here->selectOption("Mostly just listen", 4);
    ASSERT_TRUE(settle([&] {
        return userDoc(uid).value("prefs").toList().value(4).toMap().value("selectedAnswer") == "Mostly just listen";
    }));
    EXPECT_EQ(answerOf(*loaded(), kTalkQuestion), "Mostly just listen");
}

TEST_F(PreferencesTest, ASaveWithNothingIsIncompleteAndAFailedSaveIsTold) {
    auto c = loaded();
    EXPECT_EQ(run(c->savePreferences()), PreferencesController::SaveResult::NothingToSave);
    c->setTextAnswer(3, "Ship it");
    run(Platform::instance().documents().remove(qm::platform::DocumentStore::doc("users/" + uid)));
    EXPECT_EQ(run(c->savePreferences()), PreferencesController::SaveResult::Failed);
    // The local copy stays, and the next opening loads it.
    EXPECT_EQ(answerOf(*loaded(), kDifferentQuestion), "Ship it");
}

TEST_F(PreferencesTest, StoredAnswersMergeIntoTheCatalogueOnly) {
    const QVariantList stored{
        QVariantMap{{"question", kTalkQuestion}, {"selectedAnswer", "Warm and gentle"}, {"description", "old text"}},
        QVariantMap{{"question", "A question of old"}, {"selectedAnswer", "x"}},
        QVariantMap{{"question", kTalkQuestion}, {"selectedAnswer", "Push me"}},
        QVariant("not a map"),
    };
    putDoc("users/" + uid, {{"uid", uid}, {"prefs", stored}});
    auto c = loaded();
    ASSERT_EQ(c->prefs().size(), 5);
    EXPECT_EQ(answerOf(*c, kTalkQuestion), "Push me");
    EXPECT_EQ(c->prefs()[4].description, "You can change this any time in Settings.");
}

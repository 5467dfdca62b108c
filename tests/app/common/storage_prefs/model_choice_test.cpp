#include "common/storage_prefs/model_choice.h"

#include "platform/auth/auth_service.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "support/await.h"

#include <gtest/gtest.h>

namespace sp = qm::StoragePrefs;
using qm::platform::Platform;

namespace {

QString signIn(const QString &email) {
    return qm::test::await(Platform::instance().auth().createUserWithEmailAndPassword(email, "secret-pass")).user.uid;
}

qm::platform::PreferencesStore &prefStore() { return Platform::instance().preferences(); }

} // namespace

TEST(ModelChoiceTest, ModelIsKeptPerAccountTrimmed) {
    const QString first = signIn("one@example.com");
    sp::saveSelectedAiModel("  gpt-x  ");
    EXPECT_EQ(prefStore().getString("selectedAiModel_" + first), "gpt-x");
    EXPECT_EQ(sp::getSelectedAiModel(), "gpt-x");

    qm::test::await(Platform::instance().auth().signOut());
    EXPECT_EQ(sp::getSelectedAiModel(), std::nullopt);
    sp::saveSelectedAiModel("ignored");
    const QString second = signIn("two@example.com");
    EXPECT_EQ(sp::getSelectedAiModel(), std::nullopt) << "another account has its own choice";
    sp::saveSelectedAiModel("claude-y");
    EXPECT_EQ(prefStore().getString("selectedAiModel_" + second), "claude-y");
    EXPECT_EQ(prefStore().getString("selectedAiModel_" + first), "gpt-x");

    sp::saveSelectedAiModel("   ");
    EXPECT_FALSE(prefStore().containsKey("selectedAiModel_" + second));
    prefStore().setString("selectedAiModel_" + second, "  ");
    EXPECT_EQ(sp::getSelectedAiModel(), std::nullopt);
}

TEST(ModelChoiceTest, DecodeKeepsOnlyValidEntries) {
    struct Case {
        std::optional<QString> stored;
        sp::ReasoningEfforts expected;
    };
    const QList<Case> cases{
        {std::nullopt, {}},
        {QString("   "), {}},
        {QString("[1]"), {}},
        {QString("{broken"), {}},
        {QString(R"({"m1":"HIGH","m2":"extreme","  ":"low"," m3 ":" Max "})"), {{"m1", "high"}, {"m3", "max"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.value_or("<none>").toStdString());
        EXPECT_EQ(sp::ReasoningEffortStore::decode(c.stored), c.expected);
    }
}

TEST(ModelChoiceTest, WithChoiceSetsNormalisedOrRemoves) {
    const sp::ReasoningEfforts start{{"m1", "low"}};
    EXPECT_EQ(sp::ReasoningEffortStore::withChoice(start, "  ", QString("high")), start);
    EXPECT_EQ(sp::ReasoningEffortStore::withChoice(start, " m2 ", QString("XHigh  ")),
              (sp::ReasoningEfforts{{"m1", "low"}, {"m2", "xhigh"}}));
    EXPECT_EQ(sp::ReasoningEffortStore::withChoice(start, "m1", std::nullopt), sp::ReasoningEfforts{});
    EXPECT_EQ(sp::ReasoningEffortStore::withChoice(start, "m1", QString("turbo")), sp::ReasoningEfforts{});
}

TEST(ModelChoiceTest, EffortsRoundTripAndTheLastRemovalDropsTheKey) {
    EXPECT_TRUE(sp::getReasoningEfforts().isEmpty());
    sp::saveReasoningEffort("m1", QString("high"));
    EXPECT_TRUE(prefStore().keys().filter("selectedAiReasoningEffort").isEmpty()) << "nothing stored signed out";

    const QString uid = signIn("three@example.com");
    const QString key = sp::ReasoningEffortStore::keyFor(uid);
    EXPECT_EQ(key, "selectedAiReasoningEffort_" + uid);
    prefStore().setString(key, "not json");
    EXPECT_TRUE(sp::getReasoningEfforts().isEmpty());
    sp::saveReasoningEffort("m1", QString("High"));
    sp::saveReasoningEffort("m2", QString("max"));
    EXPECT_EQ(sp::getReasoningEfforts(), (sp::ReasoningEfforts{{"m1", "high"}, {"m2", "max"}}));
    sp::saveReasoningEffort("m1", std::nullopt);
    sp::saveReasoningEffort("m2", QString("nope"));
    EXPECT_FALSE(prefStore().containsKey(key));
    EXPECT_TRUE(sp::getReasoningEfforts().isEmpty());
}

#include "models/journal/user_document.h"

#include "platform/documents/document_store.h"

#include <gtest/gtest.h>

using qm::UserDocument;
using Road = qm::UserDocument::Road;

namespace {
bool isServerTime(const QVariant &value) {
    const auto *sentinel = qm::platform::FieldValue::from(value);
    return sentinel && sentinel->kind() == qm::platform::FieldValue::Kind::ServerTimestamp;
}
} // namespace

TEST(UserDocumentTest, EachRoadWritesExactlyItsFields) {
    const QStringList common{"uid",   "email",   "mobileNo", "role",    "profile", "entries",
                             "chats", "session", "Stage",    "prompts", "prefs"};
    struct Case {
        Road road;
        QStringList extra;
        QVariant email;
        QString mobileNo;
    };
    UserDocument::Account account;
    account.uid = "u1";
    account.email = QString("ada@example.com");
    account.emailVerified = true;
    account.mobileNo = "+15551234567";
    const QList<Case> cases{
        {Road::EmailRegistration, {"emailVerified"}, QString("ada@example.com"), ""},
        {Road::EmailFirstSignIn, {"onboardingComplete"}, QString("ada@example.com"), ""},
        {Road::PhoneSignIn, {"onboardingComplete"}, QString(""), "+15551234567"},
        {Road::GoogleNewAccount, {}, QString("ada@example.com"), ""},
        {Road::GoogleExistingNoDoc, {"onboardingComplete"}, QString("ada@example.com"), ""},
        {Road::Repair,
         {"onboardingComplete", "emailVerified", "createdAt", "updatedAt"},
         QString("ada@example.com"),
         ""},
    };
    for (const Case &c : cases) {
        const QVariantMap fields = UserDocument::creationFields(c.road, account);
        QStringList expected = common + c.extra;
        expected.sort();
        QStringList keys = fields.keys();
        keys.sort();
        EXPECT_EQ(keys, expected) << int(c.road);
        EXPECT_EQ(fields.value("email"), c.email) << int(c.road);
        EXPECT_EQ(fields.value("mobileNo").toString(), c.mobileNo);
        EXPECT_EQ(fields.value("role").toString(), "user");
        EXPECT_EQ(fields.value("session").toLongLong(), 1);
        EXPECT_EQ(fields.value("Stage").toLongLong(), 1);
        EXPECT_EQ(fields.value("prompts").toLongLong(), 0);
        if (fields.contains("onboardingComplete")) {
            EXPECT_EQ(fields.value("onboardingComplete"), QVariant(false));
        }
    }
    EXPECT_EQ(UserDocument::creationFields(Road::EmailRegistration, account).value("emailVerified"), QVariant(false));
    const QVariantMap repair = UserDocument::creationFields(Road::Repair, account);
    EXPECT_EQ(repair.value("emailVerified"), QVariant(true));
    EXPECT_TRUE(isServerTime(repair.value("createdAt")));
    EXPECT_TRUE(isServerTime(repair.value("updatedAt")));
    const QVariantMap profile = repair.value("profile").toMap();
    EXPECT_EQ(profile.keys(), (QStringList{"description", "full_name", "profile_image"}));

    // A Google account without an address keeps null; the repair writes empty text.
    UserDocument::Account noMail;
    noMail.uid = "u2";
    EXPECT_TRUE(UserDocument::creationFields(Road::GoogleNewAccount, noMail).value("email").isNull());
    EXPECT_EQ(UserDocument::creationFields(Road::Repair, noMail).value("email"), QVariant(QString("")));
    EXPECT_EQ(UserDocument::creationFields(Road::Repair, noMail).value("emailVerified"), QVariant(false));
}

TEST(UserDocumentTest, ReadingRulesAndValuesOfAnotherType) {
    EXPECT_FALSE(UserDocument::onboardingComplete({}));
    EXPECT_FALSE(UserDocument::onboardingComplete({{"onboardingComplete", QVariant::fromValue(nullptr)}}));
    EXPECT_TRUE(UserDocument::onboardingComplete({{"onboardingComplete", true}}));
    EXPECT_THROW(UserDocument::onboardingComplete({{"onboardingComplete", "true"}}), qm::UserDocumentFieldError);

    EXPECT_FALSE(UserDocument::hasAvatarPointer({}));
    EXPECT_FALSE(UserDocument::hasAvatarPointer({{"currentAvatar", QVariantMap{{"name", "x"}}}}));
    EXPECT_TRUE(UserDocument::hasAvatarPointer({{"currentAvatar", QVariantMap{{"id", ""}}}}));
    EXPECT_THROW(UserDocument::hasAvatarPointer({{"currentAvatar", "a1"}}), qm::UserDocumentFieldError);

    EXPECT_FALSE(UserDocument::hasPendingAvatarTask({}));
    EXPECT_FALSE(UserDocument::hasPendingAvatarTask({{"pendingAvatarTask", QVariantMap{{"executionId", ""}}}}));
    EXPECT_TRUE(UserDocument::hasPendingAvatarTask({{"pendingAvatarTask", QVariantMap{{"executionId", "j1"}}}}));
    EXPECT_TRUE(UserDocument::hasPendingAvatarTask({{"pendingAvatarTask", QVariantMap{{"executionId", 42}}}}));
    EXPECT_FALSE(UserDocument::pendingAvatarTask(
                     {{"pendingAvatarTask", QVariantMap{{"executionId", QVariant::fromValue(nullptr)}}}})
                     .has_value());
    const auto task = UserDocument::pendingAvatarTask(
        {{"pendingAvatarTask", QVariantMap{{"executionId", "j1"}, {"avatarId", "a1"}, {"name", "Nova"}}}});
    ASSERT_TRUE(task.has_value());
    EXPECT_EQ(task->avatarId, "a1");
    EXPECT_EQ(task->name, "Nova");
    EXPECT_EQ(task->description, "");
    EXPECT_THROW(UserDocument::pendingAvatarTask({{"pendingAvatarTask", "j1"}}), qm::UserDocumentFieldError);
}

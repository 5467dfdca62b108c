// An avatar's two stored copies: the id rule, what creation writes (and refuses), the
// list entry made from both copies, the automation marks and a context image's name in
// its storage path.
#include "services/avatars/avatar_documents.h"

#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "support/store_test.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentStore;

namespace {

class AvatarDocumentsTest : public test::StoreTest {
protected:
    void SetUp() override {
        uid = signIn(QStringLiteral("docs.%1@example.com").arg(test::currentTestName().toLower()));
    }
    void TearDown() override {
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    platform::DocumentSnapshot snapshot(const QString &path) {
        return run(platform::Platform::instance().documents().get(DocumentStore::doc(path)));
    }
    QString uid;
};

QStringList keysOf(const QVariantMap &map) {
    QStringList keys = map.keys();
    keys.sort();
    return keys;
}

} // namespace

TEST(AvatarDocumentIds, ANewIdIsAVersionFourUuidIn32HexAndNamesItsSlug) {
    const QString id = avatar_documents::newAvatarId();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$").match(id).hasMatch())
        << id.toStdString();
    EXPECT_NE(id, avatar_documents::newAvatarId());
    EXPECT_EQ(avatar_documents::nameLowerOf(id), id);
    EXPECT_EQ(avatar_documents::slugOf(id), id);
    // Ids the backend chose keep the rule.
    EXPECT_EQ(avatar_documents::nameLowerOf(" Nova-Prime "), "nova prime");
    EXPECT_EQ(avatar_documents::slugOf(" Nova-Prime "), "nova-prime");
}

TEST(AvatarDocumentIds, AnOptionReadsTheNameAndPictureUnderTheirOlderKeys) {
    struct Case {
        const char *what;
        QVariantMap data;
        AvatarOption expected;
    };
    const Case cases[] = {
        {"current keys",
         {{"name", " Nova "}, {"imageUrl", "https://p/n.jpg"}, {"description", "calm"}},
         {"a1", "Nova", "https://p/n.jpg", "calm"}},
        {"username and photoUrl",
         {{"username", "nova_x"}, {"photoUrl", "https://p/o.jpg"}},
         {"a1", "nova_x", "https://p/o.jpg", ""}},
        {"nothing: the id", {}, {"a1", "a1", "", ""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(avatar_documents::optionFromDoc("a1", c.data), c.expected) << c.what;
}

TEST(AvatarListEntries, ThePublicCopyWinsButThePrivateCopyKeepsTheContextImages) {
    const QVariantMap own{{"name", "Old"},
                          {"imageUrl", "https://own.jpg"},
                          {"creative_brief", "own brief"},
                          {"contextImages", QVariantList{QVariantMap{{"url", "https://own-ctx"}}, 7}}};
    const QVariantMap shared{{"name", "New"},
                             {"description", "public words"},
                             {"coverImageUrl", ""},
                             {"cover_image_url", "https://old-cover"},
                             {"contextImages", QVariantList{QVariantMap{{"url", "https://public-ctx"}}}}};
    const QVariantMap entry = avatar_documents::listEntry("a1", own, shared);
    EXPECT_EQ(entry.value("name").toString(), "New");
    EXPECT_EQ(entry.value("imageUrl").toString(), "https://own.jpg"); // the public copy lacks it
    EXPECT_EQ(entry.value("description").toString(), "public words");
    EXPECT_EQ(entry.value("creative_brief").toString(), "own brief");
    EXPECT_EQ(entry.value("coverImageUrl").toString(), ""); // a blank cover means removed
    EXPECT_EQ(entry.value("contextImages").toList(), (QVariantList{QVariantMap{{"url", "https://own-ctx"}}}));

    // Without a public copy the avatar is still listed, and "No description" shows.
    const QVariantMap alone = avatar_documents::listEntry("a2", {{"contextImages", QVariantList{"bare"}}}, {});
    EXPECT_EQ(alone.value("name").toString(), "a2");
    EXPECT_EQ(alone.value("description").toString(), "No description");
    EXPECT_EQ(alone.value("imageUrl").toString(), "");
    EXPECT_EQ(alone.value("contextImages").toList(), QVariantList());
    EXPECT_TRUE(alone.value("profileSettings").isNull());
    // An empty private list lets the public one through.
    const QVariantMap fallback =
        avatar_documents::listEntry("a3", {{"contextImages", QVariantList{}}},
                                    {{"contextImages", QVariantList{QVariantMap{{"url", "https://pub"}}}}});
    EXPECT_EQ(fallback.value("contextImages").toList().size(), 1);
}

TEST(AvatarListEntries, AutomationMarksComeFromTheSubscriptionDocumentOnly) {
    QList<QVariantMap> entries{{{"id", "a1"}}, {{"id", "a2"}}, {{"id", "a3"}}};
    avatar_documents::mergeAutomation(entries, std::nullopt);
    for (const QVariantMap &entry : entries)
        EXPECT_EQ(entry.value("isAutomationEnabled"), QVariant(false));

    QList<QVariantMap> marked{{{"id", "a1"}}, {{"id", "a2"}}, {{"id", "a3"}}};
    avatar_documents::mergeAutomation(
        marked,
        QVariantMap{{"automationAvatars", QVariantList{"junk", QVariantMap{{"avatarId", "a1"}, {"isActive", true}},
                                                       QVariantMap{{"avatarId", "a2"}, {"isActive", "yes"}}}}});
    EXPECT_EQ(marked.at(0).value("isAutomationEnabled"), QVariant(true));
    EXPECT_EQ(marked.at(1).value("isAutomationEnabled"), QVariant(false)); // only the boolean true counts
    EXPECT_EQ(marked.at(2).value("isAutomationEnabled"), QVariant(false));

    QList<QVariantMap> unreadable{{{"id", "a1"}, {"isAutomationEnabled", true}}, {{"id", "a2"}}};
    avatar_documents::mergeAutomation(unreadable, QVariantMap{{"automationAvatars", "not a list"}});
    EXPECT_EQ(unreadable.at(0).value("isAutomationEnabled"), QVariant(true));
    EXPECT_EQ(unreadable.at(1).value("isAutomationEnabled"), QVariant(false));
}

TEST(AvatarContextImageNames, OnlyLettersDigitsUnderscoresAndDashesReachTheStoragePath) {
    const std::pair<const char *, const char *> cases[] = {
        {"My Sidekick", "My_Sidekick"},
        {"../../avatars/evil", "avatarsevil"},
        {"Zo?zar#1 & co.", "Zozar1__co"},
        {"Lüna-2_x", "Lüna-2_x"},
        {"///", "image"},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(avatar_documents::contextImageFileName(QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;
}

TEST_F(AvatarDocumentsTest, CreationWritesBothCopiesWithOnlyTheirKeysAndTheCreatorOnlyInPublic) {
    const QString aid = avatar_documents::newAvatarId();
    const QDateTime now = clock.now();
    const QVariantMap own{{"id", aid},         {"name", "Nova"},   {"imageUrl", "https://p.jpg"},
                          {"description", ""}, {"createdAt", now}, {"updatedAt", now},
                          {"userId", uid}};
    QVariantMap shared = own;
    shared.insert("creator", QVariantMap{{"userId", uid}, {"name", "Unknown User"}, {"profileImage", ""}});
    run(avatar_documents::createAvatarDocuments(aid, uid, shared, own));

    const auto privateCopy = snapshot("users/" + uid + "/avatars/" + aid);
    const auto publicCopy = snapshot("avatars/" + aid);
    const QStringList listed{"createdAt", "description", "id",        "imageUrl", "name",
                             "nameLower", "slug",        "updatedAt", "userId"};
    EXPECT_EQ(keysOf(privateCopy.data), listed);
    QStringList withCreator = listed;
    withCreator << "creator";
    withCreator.sort();
    EXPECT_EQ(keysOf(publicCopy.data), withCreator);
    EXPECT_EQ(privateCopy.data.value("slug").toString(), aid);
    EXPECT_EQ(privateCopy.data.value("createdAt"), privateCopy.data.value("updatedAt"));
}

TEST_F(AvatarDocumentsTest, ATakenIdOrAChangedSessionWritesNothing) {
    run(platform::Platform::instance().documents().set(DocumentStore::doc("avatars/taken"), {{"name", "Someone"}}));
    try {
        run(avatar_documents::createAvatarDocuments("taken", uid, {{"name", "Nova"}}, {{"name", "Nova"}}));
        ADD_FAILURE() << "a taken id was written over";
    } catch (const AvatarFailure &failure) {
        EXPECT_EQ(failure.text(), "Exception: Unable to allocate an avatar ID. Please retry.");
    }
    EXPECT_FALSE(snapshot("users/" + uid + "/avatars/taken").exists);
    EXPECT_EQ(snapshot("avatars/taken").data.value("name").toString(), "Someone");

    try {
        run(avatar_documents::createAvatarDocuments("fresh", "another-uid", {{"name", "Nova"}}, {{"name", "Nova"}}));
        ADD_FAILURE() << "another account's avatar was written";
    } catch (const AvatarFailure &failure) {
        EXPECT_EQ(failure.text(), "Bad state: Session changed. Please retry.");
    }
    EXPECT_FALSE(snapshot("avatars/fresh").exists);
    EXPECT_FALSE(snapshot("users/another-uid/avatars/fresh").exists);
}

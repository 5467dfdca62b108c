// The list-valued avatar fields: reading stored items of every shape, the changes, deep
// comparison, and saving one whole list into every existing copy in one transaction.
#include "services/avatars/avatar_list_field.h"

#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatars/avatar_documents.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentStore;

namespace {

const QString kImages = QString::fromLatin1(AvatarListField::kContextImages);
const QString kProfiles = QString::fromLatin1(AvatarListField::kInspirationProfiles);

class AvatarListFieldSaveTest : public test::StoreTest {
protected:
    void SetUp() override {
        uid = signIn(QStringLiteral("lists.%1@example.com").arg(test::currentTestName().toLower()));
    }
    void TearDown() override {
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    platform::DocumentSnapshot snapshot(const QString &path) {
        return run(platform::Platform::instance().documents().get(DocumentStore::doc(path)));
    }
    QString own(const QString &aid) const { return "users/" + uid + "/avatars/" + aid; }
    QString uid;
};

} // namespace

TEST(AvatarListFieldRead, StoredItemsOfEveryShapeReadAsImageMaps) {
    const QVariantList stored{"https://a.jpg",
                              QVariantMap{{"src", "  https://b.jpg "}, {"name", "Zozar"}, {"extra", 3}},
                              QVariantMap{{"url", "   "}}, 42};
    const QVariantList maps = AvatarListField::imageMaps(stored);
    ASSERT_EQ(maps.size(), 2);
    EXPECT_EQ(maps.at(0).toMap(), (QVariantMap{{"url", "https://a.jpg"}, {"name", ""}, {"description", ""}}));
    EXPECT_EQ(maps.at(1).toMap(),
              (QVariantMap{{"src", "  https://b.jpg "}, {"name", "Zozar"}, {"extra", 3}, {"url", "https://b.jpg"}}));
    EXPECT_EQ(AvatarListField::imageUrl(QVariantMap{{"url", ""}, {"imageUrl", "https://c"}}), "https://c");
    EXPECT_EQ(AvatarListField::profileLinks({" https://x.com/a ", 5, "", "https://y.com/b"}),
              (QStringList{"https://x.com/a", "https://y.com/b"}));
}

TEST(AvatarListFieldRead, TheSavedListPrefersThePrivateCopyAndSkipsWhatIsNoList) {
    const QVariantMap shared{{"contextImages", QVariantList{"https://pub"}}};
    EXPECT_EQ(AvatarListField::savedList({{"contextImages", "not a list"}}, shared, kImages),
              QVariantList{"https://pub"});
    EXPECT_EQ(AvatarListField::savedList({{"contextImages", QVariantList{}}}, shared, kImages), QVariantList{});
    EXPECT_EQ(AvatarListField::savedList({}, {}, kImages), QVariantList{});
}

TEST(AvatarListFieldRead, SameContentComparesAllTheWayDown) {
    struct Case {
        const char *what;
        QVariant a;
        QVariant b;
        bool same;
    };
    const Case cases[] = {
        {"lists in another order", QVariantList{1, 2}, QVariantList{2, 1}, false},
        {"maps in another key order", QVariantMap{{"a", 1}, {"b", 2}}, QVariantMap{{"b", 2}, {"a", 1}}, true},
        {"numbers by value", QVariant(qint64(3)), QVariant(3.0), true},
        {"nested difference", QVariantList{QVariantMap{{"x", QVariantList{1}}}},
         QVariantList{QVariantMap{{"x", QVariantList{2}}}}, false},
        {"nested equal", QVariantList{QVariantMap{{"x", QVariantList{"a"}}}},
         QVariantList{QVariantMap{{"x", QVariantList{"a"}}}}, true},
        {"a map with one more entry", QVariantMap{{"a", 1}}, QVariantMap{{"a", 1}, {"b", 1}}, false},
        {"text and number", QVariant("1"), QVariant(1), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AvatarListField::sameContent(c.a, c.b), c.same) << c.what;
}

TEST(AvatarListFieldChanges, ImagesAreMatchedByTheirExactAddress) {
    const QVariantList stored{"https://a.jpg", QVariantMap{{"url", "https://b.jpg"}, {"name", "B"}}};
    const QVariantMap image{{"name", "C"}, {"description", "d"}, {"url", "https://c.jpg"}};
    EXPECT_EQ(AvatarListField::addImage(image)(stored).size(), 3);
    EXPECT_EQ(AvatarListField::addImage({{"url", "https://b.jpg"}})(stored), stored);
    EXPECT_EQ(AvatarListField::addImage({{"url", " "}})(stored), stored);
    EXPECT_EQ(AvatarListField::removeImage("https://a.jpg")(stored),
              (QVariantList{QVariantMap{{"url", "https://b.jpg"}, {"name", "B"}}}));
    const QVariantList edited = AvatarListField::editImage("https://a.jpg", "A", "about a")(stored);
    EXPECT_EQ(edited.at(0).toMap(), (QVariantMap{{"url", "https://a.jpg"}, {"name", "A"}, {"description", "about a"}}));
    EXPECT_EQ(edited.at(1), stored.at(1));
}

TEST(AvatarListFieldChanges, ProfilesAreMatchedIgnoringCaseAndSurroundingSpaces) {
    const QVariantList stored{" https://X.com/Nova ", 7};
    EXPECT_EQ(AvatarListField::addProfile("https://x.com/nova")(stored), stored);
    EXPECT_EQ(AvatarListField::addProfile("  ")(stored), stored);
    EXPECT_EQ(AvatarListField::addProfile(" https://y.com/Luna ")(stored),
              (QVariantList{" https://X.com/Nova ", 7, "https://y.com/Luna"}));
    EXPECT_EQ(AvatarListField::removeProfile("HTTPS://x.com/NOVA")(
                  QVariantList{" https://X.com/Nova ", 7, "https://x.com/nova"}),
              QVariantList{7});
}

TEST_F(AvatarListFieldSaveTest, TheWholeListGoesIntoEveryExistingCopy) {
    put(own("a1"), {{"name", "Nova"}, {"contextImages", "junk"}});
    put("avatars/a1", {{"name", "Nova"}, {"contextImages", QVariantList{"https://pub.jpg"}}});
    const QVariantMap image{{"name", "Z"}, {"description", "d"}, {"url", "https://z.jpg"}};
    const QVariantList stored = run(AvatarListField::save(uid, "a1", kImages, AvatarListField::addImage(image)));
    const QVariantList expected{"https://pub.jpg", image};
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(snapshot(own("a1")).data.value("contextImages").toList(), expected);
    EXPECT_EQ(snapshot("avatars/a1").data.value("contextImages").toList(), expected);
    EXPECT_EQ(snapshot("avatars/a1").data.value("name").toString(), "Nova"); // one key only

    // Only the public copy: only it changes.
    put("avatars/a2", {{"inspirationProfiles", QVariantList{"https://x.com/a"}}});
    run(AvatarListField::save(uid, "a2", kProfiles, AvatarListField::addProfile("https://x.com/b")));
    EXPECT_EQ(snapshot("avatars/a2").data.value("inspirationProfiles").toList(),
              (QVariantList{"https://x.com/a", "https://x.com/b"}));
    EXPECT_FALSE(snapshot(own("a2")).exists);
}

TEST_F(AvatarListFieldSaveTest, AGoneAvatarIsSaidAndNothingIsWritten) {
    try {
        run(AvatarListField::save(uid, "gone", kProfiles, AvatarListField::addProfile("https://x.com/a")));
        ADD_FAILURE() << "a list was saved for an avatar that is gone";
    } catch (const AvatarFailure &failure) {
        EXPECT_EQ(failure.message(), "This avatar no longer exists.");
    }
    EXPECT_FALSE(snapshot("avatars/gone").exists);
    EXPECT_FALSE(snapshot(own("gone")).exists);
}

TEST_F(AvatarListFieldSaveTest, TwoRacingEditsAreBothApplied) {
    put(own("a1"), {{"inspirationProfiles", QVariantList{}}});
    put("avatars/a1", {{"inspirationProfiles", QVariantList{}}});
    auto first = AvatarListField::save(uid, "a1", kProfiles, AvatarListField::addProfile("https://x.com/one"));
    auto second = AvatarListField::save(uid, "a1", kProfiles, AvatarListField::addProfile("https://x.com/two"));
    run(std::move(first));
    run(std::move(second));
    const QVariantList own1 = snapshot(own("a1")).data.value("inspirationProfiles").toList();
    const QVariantList pub1 = snapshot("avatars/a1").data.value("inspirationProfiles").toList();
    EXPECT_EQ(own1.size(), 2);
    EXPECT_TRUE(own1.contains("https://x.com/one") && own1.contains("https://x.com/two"));
    EXPECT_EQ(own1, pub1);
}

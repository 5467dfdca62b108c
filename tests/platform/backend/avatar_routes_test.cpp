// The embedded backend's avatar renaming, deletion and the stand-ins that fail at once,
// called over HTTP as the program calls them.

#include "backend_test_support.h"
#include "platform/backend/avatars/avatar_routes.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

namespace {

using qm::platform::DocumentStore;
using qm::platform::Platform;

class AvatarRoutesTest : public qm::test::EmbeddedBackendFixture {
protected:
    void TearDown() override {
        backend.reset();
        Platform::instance().reset();
    }
    QString uid() const { return auth->currentUser()->uid; }
    qm::platform::DocumentSnapshot snapshot(const QString &path) {
        return run(Platform::instance().documents().get(DocumentStore::doc(path)));
    }
    void put(const QString &path, const QVariantMap &data) {
        run(Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    // An avatar of the signed-in person in both copies, made current when asked.
    void ownAvatar(const QString &id, const QString &name, bool current) {
        put("users/" + uid() + "/avatars/" + id, {{"id", id}, {"name", name}, {"userId", uid()}});
        put("avatars/" + id, {{"id", id}, {"name", name}, {"userId", uid()}});
        if (current)
            put("users/" + uid(), {{"currentAvatar", QVariantMap{{"id", id}, {"name", name}, {"imageUrl", "x"}}}});
    }
    QString detail(const qm::test::HttpAnswer &answer) { return answer.json().value("detail").toString(); }
};

} // namespace

TEST_F(AvatarRoutesTest, ARenameGoesIntoBothCopiesAndTheCurrentAvatarsPointer) {
    ownAvatar("a1", "Nova", true);
    const auto answer = post("/avatars/rename", {{"avatar_id", "a1"}, {"name", "  Nova Prime "}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(answer.json().value("avatar").toMap().value("name").toString(), "Nova Prime");
    EXPECT_EQ(snapshot("users/" + uid() + "/avatars/a1").data.value("name").toString(), "Nova Prime");
    EXPECT_EQ(snapshot("avatars/a1").data.value("name").toString(), "Nova Prime");
    const QVariantMap pointer = snapshot("users/" + uid()).data.value("currentAvatar").toMap();
    EXPECT_EQ(pointer.value("name").toString(), "Nova Prime");
    EXPECT_EQ(pointer.value("imageUrl").toString(), "x"); // the rest of the pointer stays

    // Another avatar's rename leaves the pointer alone.
    ownAvatar("a2", "Luna", false);
    ASSERT_EQ(post("/avatars/rename", {{"avatar_id", "a2"}, {"name", "Selene"}}).status, 200);
    EXPECT_EQ(snapshot("users/" + uid()).data.value("currentAvatar").toMap().value("name").toString(), "Nova Prime");
}

TEST_F(AvatarRoutesTest, ARenameIsRefusedForATakenNameABlankNameAndAnotherPersonsAvatar) {
    ownAvatar("a1", "Quillon", false);
    put("avatars/other", {{"name", "Orion"}, {"userId", "someone-else"}});
    put("users/someone-else/avatars/theirs", {{"name", "Vega"}});
    put("avatars/theirs", {{"name", "Vega"}, {"userId", "someone-else"}});

    struct Case {
        const char *what;
        QVariantMap body;
        int status;
        const char *detail;
    };
    const Case cases[] = {
        {"taken, letter case aside",
         {{"avatar_id", "a1"}, {"name", "orion"}},
         409,
         "That name is taken. Try another one."},
        {"blank", {{"avatar_id", "a1"}, {"name", "   "}}, 400, "Give the avatar a name."},
        {"another person's", {{"avatar_id", "theirs"}, {"name", "Mine"}}, 404, "This avatar is not one of yours."},
        {"a path for an id", {{"avatar_id", "../x"}, {"name", "Mine"}}, 400, "Name the avatar to rename."},
    };
    for (const Case &c : cases) {
        const auto answer = post("/avatars/rename", c.body);
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_EQ(detail(answer), c.detail) << c.what;
    }
    EXPECT_EQ(snapshot("avatars/a1").data.value("name").toString(), "Quillon");
    EXPECT_EQ(snapshot("avatars/theirs").data.value("name").toString(), "Vega");
    // The person's own name again is theirs to keep.
    EXPECT_EQ(post("/avatars/rename", {{"avatar_id", "a1"}, {"name", "QUILLON"}}).status, 200);
}

TEST_F(AvatarRoutesTest, ADeletionRemovesBothCopiesAndClearsThePointerOnlyForTheCallersOwn) {
    ownAvatar("a1", "Nova", true);
    put("users/someone-else/avatars/theirs", {{"name", "Vega"}});
    put("avatars/theirs", {{"name", "Vega"}, {"userId", "someone-else"}});

    const auto refused = post("/avatars/delete", {{"user_id", uid()}, {"avatar_id", "theirs"}});
    EXPECT_EQ(refused.status, 404);
    EXPECT_TRUE(snapshot("avatars/theirs").exists);
    EXPECT_EQ(post("/avatars/delete", {{"user_id", "someone-else"}, {"avatar_id", "theirs"}}).status, 403);
    EXPECT_TRUE(snapshot("users/someone-else/avatars/theirs").exists);

    const auto answer = post("/avatars/delete", {{"user_id", uid()}, {"avatar_id", "a1"}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(answer.json().value("success"), QVariant(true));
    EXPECT_FALSE(snapshot("users/" + uid() + "/avatars/a1").exists);
    EXPECT_FALSE(snapshot("avatars/a1").exists);
    EXPECT_FALSE(snapshot("users/" + uid()).data.contains("currentAvatar"));
}

TEST_F(AvatarRoutesTest, PicturesAndAutomationFailAtOnceWithADetail) {
    const auto picture = post("/avatars/generate-image", {{"user_id", uid()}, {"avatar_name", "Nova"}});
    EXPECT_EQ(picture.status, 404);
    EXPECT_FALSE(detail(picture).isEmpty());
    const auto enable = post("/api/v1/automation/avatars/enable-automation", {{"avatar_id", "a1"}, {"enable", true}});
    EXPECT_EQ(enable.status, 501);
    EXPECT_TRUE(detail(enable).contains("not available on this computer"));
    const auto policy = send("GET", "/api/v1/automation/avatars/" + uid() + "/a1/policy");
    EXPECT_EQ(policy.status, 501);
    EXPECT_EQ(send("GET", "/avatars/rename").status, 405);
}

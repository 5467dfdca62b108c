// The embedded backend's avatar creation, called over HTTP as the program calls it.

#include "backend_test_support.h"
#include "platform/backend/avatars/avatar_creation.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

namespace {

using qm::platform::DocumentStore;
using qm::platform::Platform;

class AvatarCreationTest : public qm::test::EmbeddedBackendFixture {
protected:
    void TearDown() override {
        backend.reset();
        Platform::instance().reset();
    }
    QString uid() const { return auth->currentUser()->uid; }
    QVariantMap doc(const QString &path) {
        return run(Platform::instance().documents().get(DocumentStore::doc(path))).data;
    }
    QVariantMap started(const QVariantMap &extra = {}) {
        QVariantMap body{{"user_id", uid()}, {"username", "Nova"}, {"avatar_description", "violet light"}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            body.insert(it.key(), it.value());
        const auto answer = post("/avatars/start", body);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return answer.json();
    }
};

} // namespace

TEST_F(AvatarCreationTest, AJobGoesFromPendingToCompletedWithThePersonsOwnPictureAndIsFinalised) {
    const QVariantMap start = started({{"reference_image_url", "file:///home/ada/me.jpg"}});
    EXPECT_EQ(start.value("success"), QVariant(true));
    EXPECT_EQ(start.value("name").toString(), "Nova");
    const QString job = start.value("execution_id").toString();
    const QString avatar = start.value("avatar_id").toString();
    ASSERT_FALSE(job.isEmpty());
    EXPECT_EQ(doc("avatars/" + avatar).value("userId").toString(), uid());

    // The generation document moves from pending to completed with the given picture.
    ASSERT_TRUE(qm::test::waitUntil([&] { return doc("generation_processes/" + job).value("status") == "completed"; }));
    EXPECT_EQ(doc("generation_processes/" + job).value("image_url").toString(), "file:///home/ada/me.jpg");
    EXPECT_EQ(send("GET", "/avatars/job-status/" + job).json().value("status").toString(), "ready_to_finalize");

    const auto finalized = post("/avatars/finalize", {{"execution_id", job}, {"image_url", "file:///home/ada/me.jpg"}});
    EXPECT_EQ(finalized.json().value("success"), QVariant(true));
    EXPECT_EQ(finalized.json().value("avatar_id").toString(), avatar);
    EXPECT_EQ(doc("avatars/" + avatar).value("imageUrl").toString(), "file:///home/ada/me.jpg");
    EXPECT_EQ(doc("users/" + uid() + "/avatars/" + avatar).value("name").toString(), "Nova");
    // No bio was given: the avatar is described by the person's words about its look.
    EXPECT_EQ(doc("users/" + uid() + "/avatars/" + avatar).value("description").toString(), "violet light");
    EXPECT_EQ(doc("avatars/" + avatar).value("look").toString(), "violet light");
    EXPECT_EQ(send("GET", "/avatars/job-status/" + job).json().value("status").toString(), "finalized");
    EXPECT_EQ(doc("generation_processes/" + job).value("picture").toString(), "given");
    // Nothing is seeded on this computer, and the answer says so.
    const auto seeded = post("/avatars/seed-life-context", {{"user_id", uid()}, {"avatar_id", avatar}});
    EXPECT_EQ(seeded.status, 501);
    EXPECT_EQ(seeded.json().value("success"), QVariant(false));
    EXPECT_TRUE(seeded.json().value("error").toString().contains("not served by Quillmere on this computer"));
}

TEST_F(AvatarCreationTest, WithoutAPictureTheNamesLetterIsDrawnNotGenerated) {
    const QString job = started().value("execution_id").toString();
    ASSERT_TRUE(qm::test::waitUntil([&] { return doc("generation_processes/" + job).value("status") == "completed"; }));
    const QUrl picture(doc("generation_processes/" + job).value("image_url").toString());
    ASSERT_TRUE(picture.isLocalFile()) << picture.toString().toStdString();
    QFile file(picture.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(">N</text>"));
    EXPECT_EQ(doc("generation_processes/" + job).value("picture").toString(), "letter");
    EXPECT_TRUE(qm::platform::AvatarCreation::letterPicture("<b>").contains("&lt;"));
}

TEST_F(AvatarCreationTest, OtherPeoplesJobsAndNamesAndRequestsWithoutAToken) {
    EXPECT_EQ(post("/avatars/start", {{"user_id", "someone-else"}, {"username", "X"}}).status, 403);
    EXPECT_EQ(send("GET", "/avatars/job-status/unknown").json().value("status").toString(), "not_found");
    EXPECT_EQ(send("POST", "/avatars/start", "{}", QByteArray()).status, 401);

    // A name another person's avatar carries is taken; one's own is free.
    run(Platform::instance().documents().set(DocumentStore::doc("avatars/theirs"),
                                             {{"userId", "someone-else"}, {"name", "Orion"}}));
    const QVariantMap taken = send("GET", "/avatars/check-availability/orion").json();
    EXPECT_EQ(taken.value("available"), QVariant(false));
    EXPECT_FALSE(taken.value("message").toString().isEmpty());
    EXPECT_EQ(send("GET", "/avatars/check-availability/Nova%20Star").json().value("available"), QVariant(true));
}

// The profile shows an avatar's description: that is the bio the person wrote, never
// the words about its look.
TEST_F(AvatarCreationTest, TheAvatarsDescriptionIsItsBioAndItsLookIsKeptApart) {
    const QVariantMap start = started({{"bio", "  Writes songs about the harbour.  "}});
    EXPECT_EQ(start.value("description").toString(), "Writes songs about the harbour.");
    const QString job = start.value("execution_id").toString();
    const QString avatar = start.value("avatar_id").toString();
    EXPECT_EQ(doc("avatars/" + avatar).value("description").toString(), "Writes songs about the harbour.");
    EXPECT_EQ(doc("avatars/" + avatar).value("look").toString(), "violet light");
    ASSERT_TRUE(qm::test::waitUntil([&] { return doc("generation_processes/" + job).value("status") == "completed"; }));
    const auto finalized = post("/avatars/finalize", {{"execution_id", job}});
    EXPECT_EQ(finalized.json().value("description").toString(), "Writes songs about the harbour.");
    EXPECT_EQ(doc("users/" + uid() + "/avatars/" + avatar).value("description").toString(),
              "Writes songs about the harbour.");
}

// Without a bio the person's words about the look are what the last step of the first run
// and the profile show, never the stand-in sentence.
TEST_F(AvatarCreationTest, WithoutABioTheDescriptionIsThePersonsWordsAboutTheLook) {
    const QVariantMap start = started({{"bio", ""}});
    EXPECT_EQ(start.value("description").toString(), "violet light");
    const QString avatar = start.value("avatar_id").toString();
    EXPECT_EQ(doc("avatars/" + avatar).value("description").toString(), "violet light");
    EXPECT_EQ(doc("avatars/" + avatar).value("look").toString(), "violet light");
}

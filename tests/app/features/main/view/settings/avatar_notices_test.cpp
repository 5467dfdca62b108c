// Every failure notice of the avatar screens reads the screen's own prefix, then
// "Exception: " (the screen's own message) or "Bad state: " (a session failure) and
// the message; the story create sheet shows the backend's words with its first
// "Exception: " taken out.
#include "features/main/view/settings/avatars/avatar_create_controller.h"
#include "features/main/view/settings/avatars/avatar_editor_controller.h"
#include "features/main/view/settings/avatars/avatars_controller.h"
#include "features/story/story_create_controller.h"

#include "app/features/notifications/screen_fixture.h"
#include "platform/documents/document_store.h"

#include <QFile>
#include <QImage>

using namespace qm;
using platform::DocumentStore;

namespace {

class AvatarNoticesTest : public test::CompanionScreenTest {};

} // namespace

TEST_F(AvatarNoticesTest, FailuresReadThePrefixThenTheirKindAndTheMessage) {
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::darkMagenta);
    const QString picturePath = dir.filePath("nova.png");
    ASSERT_TRUE(picture.save(picturePath));
    const QString voicePath = dir.filePath("voice.mp3");
    {
        QFile f(voicePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, 'a'));
    }
    run(platform::Platform::instance().documents().set(DocumentStore::doc("users/" + uid), {{"currentAvatar", "av1"}}));
    server.route("POST", "/character/create").json(500, QVariantMap{{"detail", "Exception: The model is away."}});

    struct Case {
        const char *name;
        bool signedIn;
        std::function<QString()> notice;
        QString expected;
    };
    AvatarEditorController gone;
    gone.open({{"id", "k_gone"}, {"name", "Nova"}});
    const Case cases[] = {
        {"a context image of a gone avatar", true,
         [&] {
             gone.editContextImage("https://x/y.jpg", "A", "B");
             until([&] { return !gone.contextWorking(); });
             return gone.lastToast();
         },
         "Failed to update: Exception: This avatar no longer exists."},
        {"a deleted context image of a gone avatar", true,
         [&] {
             gone.removeContextImage("https://x/y.jpg");
             until([&] { return gone.lastToast().startsWith("Failed to delete"); });
             return gone.lastToast();
         },
         "Failed to delete: Exception: This avatar no longer exists."},
        {"an inspiration profile of a gone avatar", true,
         [&] {
             gone.addInspirationProfile("https://www.instagram.com/nova");
             until([&] { return gone.lastToast().startsWith("Failed to save"); });
             return gone.lastToast();
         },
         "Failed to save: Exception: This avatar no longer exists."},
        {"the story create sheet", true,
         [&] {
             story::StoryCreateController maker;
             maker.setDescription("A lighthouse keeper who answers every lost letter.");
             maker.create();
             until([&] { return !maker.creating() && maker.toastSerial() > 0; });
             return maker.toast();
         },
         "The model is away."},
        {"the avatar list signed out", false,
         [&] {
             AvatarsController list;
             run(list.loadAvatars());
             return list.lastToast();
         },
         "Error loading avatars: Bad state: Sign in to see your avatars."},
        {"a new avatar signed out", false,
         [&] {
             AvatarCreateController create;
             create.setName("Nova");
             create.choosePicture(picturePath);
             run(create.createAvatar());
             return create.lastToast();
         },
         "Error creating avatar: Bad state: Sign in to create an avatar."},
        {"a voice sample signed out", false,
         [&] {
             AvatarEditorController editor;
             editor.open({{"id", "k1"}, {"name", "Nova"}});
             editor.pickVoiceSample(voicePath);
             run(editor.uploadVoiceSample());
             return editor.lastToast();
         },
         "Failed to upload voice sample: Exception: User not authenticated"},
        {"a deletion signed out", false,
         [&] {
             AvatarEditorController editor;
             editor.open({{"id", "k1"}, {"name", "Nova"}});
             run(editor.removeAvatar());
             return editor.lastToast();
         },
         "Error deleting: Exception: Not authenticated"},
    };
    for (const Case &c : cases) {
        if (!c.signedIn)
            signOutIfSignedIn();
        EXPECT_EQ(c.notice(), c.expected) << c.name;
    }
}

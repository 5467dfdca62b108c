// The attachment library: each upload announced once per account to a fake website on
// loopback, again after a refused announcement, and forgotten at sign-out.

#include "services/agent/tools/attachment_library.h"

#include "support/fake_http_server.h"
#include "support/store_test.h"

using namespace qm;

namespace {

class AttachmentLibraryTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 200;
        qputenv("QUILLMERE_WEBSITE_URL", website.baseUrl().toUtf8());
        AttachmentLibrary::resetForTests();
    }
    void TearDown() override {
        // The next case starts with nobody signed in, as its first step needs.
        signOutIfSignedIn();
        AttachmentLibrary::resetForTests();
        qunsetenv("QUILLMERE_WEBSITE_URL");
        StoreTest::TearDown();
    }
    QList<QVariantMap> sent() const {
        QList<QVariantMap> out;
        for (const auto &r : website.requestsTo(AttachmentLibrary::kRegisterPath))
            out << r.jsonMap();
        return out;
    }
    void registerPhoto(const QString &path = "chat/a.jpg", qint64 bytes = 0, const QString &mime = {}) {
        AttachmentLibrary::registerUpload(bytes, "image", mime, "a.jpg", path, " https://files/a.jpg ");
        test::settle();
    }

    test::FakeHttpServer website;
};

} // namespace

TEST_F(AttachmentLibraryTest, OncePerAccountAndForgottenAtSignOut) {
    website.route("POST", AttachmentLibrary::kRegisterPath).json(200, QVariantMap{});
    signIn("first@example.com");
    registerPhoto();
    registerPhoto();
    ASSERT_EQ(sent().size(), 1);
    const QVariantMap body = sent()[0];
    EXPECT_EQ(body, (QVariantMap{{"path", "chat/a.jpg"},
                                 {"url", "https://files/a.jpg"},
                                 {"kind", "image"},
                                 {"name", "a.jpg"},
                                 {"surface", "chat"}})); // no size, no content type
    EXPECT_TRUE(website.requestsTo(AttachmentLibrary::kRegisterPath)[0].header("Authorization").startsWith("Bearer "));

    // Another person on this computer gets the file announced for them.
    signOutIfSignedIn();
    EXPECT_FALSE(AttachmentLibrary::isRegistered("chat/a.jpg"));
    signIn("second@example.com");
    registerPhoto("chat/a.jpg", 2048, "image/jpeg");
    ASSERT_EQ(sent().size(), 2);
    EXPECT_EQ(sent()[1].value("bytes"), 2048);
    EXPECT_EQ(sent()[1].value("mime"), "image/jpeg");
}

TEST_F(AttachmentLibraryTest, ARefusedAnnouncementIsSentAgainLater) {
    website.route("POST", AttachmentLibrary::kRegisterPath).json(500, QVariantMap{}).json(200, QVariantMap{});
    signIn("first@example.com");
    registerPhoto();
    EXPECT_FALSE(AttachmentLibrary::isRegistered("chat/a.jpg"));
    registerPhoto();
    EXPECT_TRUE(AttachmentLibrary::isRegistered("chat/a.jpg"));
    registerPhoto();
    EXPECT_EQ(sent().size(), 2);
}

TEST_F(AttachmentLibraryTest, NothingWithoutAnAddressOrAnAccount) {
    website.route("POST", AttachmentLibrary::kRegisterPath).json(200, QVariantMap{});
    registerPhoto(); // nobody signed in
    signIn("first@example.com");
    AttachmentLibrary::registerUpload(10, "image", "", "a", "chat/b.jpg", "   ");
    test::settle();
    EXPECT_TRUE(sent().isEmpty());
    registerPhoto(); // the signed-out attempt left nothing behind
    EXPECT_EQ(sent().size(), 1);
}

// Own storage: which addresses lead into the program's own file storage. On this
// computer the object storage hands out file:// addresses of its stored files; only a
// real file inside its objects folder counts, judged after links are resolved, with
// hostile addresses (walks out, encoded walks, links out, look-alike folders) refused.

#include "services/requests/review_media.h"

#include "platform/platform.h"
#include "platform/storage/embedded_object_storage.h"
#include "support/await.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class OwnStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(outside.isValid());
        platform::EmbeddedObjectStorageOptions options;
        options.folder = home.filePath("storage");
        auto storage = std::make_shared<platform::EmbeddedObjectStorage>(options);
        folder = storage->folder();
        objects = folder + "/objects";
        platform::Platform::instance().setStorage(storage);
        test::await(storage->putData("users/u1/review/a.jpg", QByteArray("jpg"), "image/jpeg")->result());
        test::await(storage->putData("users/u1/review/clip.mp4", QByteArray("mp4"), "video/mp4")->result());
        ownUrl = test::await(storage->downloadUrl("users/u1/review/a.jpg")).toString();
        secret = writeFile(outside.filePath("id_rsa"));
    }

    static QString writeFile(const QString &path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("secret");
        return path;
    }
    static QString fileUrl(const QString &path) { return QStringLiteral("file://") + path; }

    QTemporaryDir home;
    QTemporaryDir outside;
    test::PlatformTeardown teardown;
    QString folder;
    QString objects;
    QString ownUrl;
    QString secret;
};

} // namespace

TEST_F(OwnStorageTest, AStoredFileIsOwnStorageByItsDownloadAddress) {
    ASSERT_TRUE(QUrl(ownUrl).isLocalFile());
    EXPECT_EQ(ourStoragePath(ownUrl), "users/u1/review/a.jpg");
    EXPECT_EQ(ourStoragePath("  " + ownUrl + "\n"), "users/u1/review/a.jpg");
    EXPECT_TRUE(isOurStorageUrl(QUrl::fromLocalFile(objects + "/users/u1/review/clip.mp4").toString()));
    // A name with blanks and non-Latin letters arrives percent-encoded.
    test::await(platform::Platform::instance().storage().putData("users/u1/review/my café.png", "png")->result());
    const QString named =
        test::await(platform::Platform::instance().storage().downloadUrl("users/u1/review/my café.png"))
            .toString(QUrl::FullyEncoded);
    EXPECT_EQ(ourStoragePath(named), "users/u1/review/my café.png");
}

TEST_F(OwnStorageTest, HostileFileAddressesAreNotOwnStorage) {
    // Real files the hostile addresses aim at: beside the objects, in a look-alike
    // folder, in the upload folder, and outside the storage altogether.
    writeFile(folder + "/beside.txt");
    writeFile(folder + "-evil/objects/x.jpg");
    writeFile(folder + "/objects-evil/x.jpg");
    writeFile(folder + "/tmp/upload.jpg");
    const QString relSecret = QDir(objects + "/users/u1/review").relativeFilePath(secret);

    struct Case {
        const char *name;
        QString address;
    };
    const QList<Case> cases{
        {"a file outside the storage", QUrl::fromLocalFile(secret).toString()},
        {"a walk out with ..", fileUrl(objects + "/users/u1/review/" + relSecret)},
        {"a walk to a file beside the objects", fileUrl(objects + "/../beside.txt")},
        {"a walk that comes back in", fileUrl(objects + "/users/../users/u1/review/a.jpg")},
        {"an encoded walk", fileUrl(objects + "/users/u1/review/%2E%2E/%2e%2e/../../beside.txt")},
        {"an encoded slash walk", fileUrl(objects + "/users%2F..%2F..%2Fbeside.txt")},
        {"a . part", fileUrl(objects + "/users/./u1/review/a.jpg")},
        {"a doubled slash", fileUrl(objects + "//users/u1/review/a.jpg")},
        {"a backslash", fileUrl(objects + "/users\\u1/review/a.jpg")},
        {"a look-alike folder", fileUrl(folder + "/objects-evil/x.jpg")},
        {"a look-alike storage", fileUrl(folder + "-evil/objects/x.jpg")},
        {"the upload folder", fileUrl(folder + "/tmp/upload.jpg")},
        {"the objects folder itself", fileUrl(objects)},
        {"a folder of objects", fileUrl(objects + "/users/u1/review")},
        {"a missing object", fileUrl(objects + "/users/u1/review/missing.jpg")},
        {"a host", "file://localhost" + objects + "/users/u1/review/a.jpg"},
        {"another machine", "file://evil.example" + objects + "/users/u1/review/a.jpg"},
        {"user information", "file://me@localhost" + objects + "/users/u1/review/a.jpg"},
        {"a query", ownUrl + "?x=1"},
        {"a fragment", ownUrl + "#t=1"},
        {"a bad escape", fileUrl(objects + "/users/u1/review/a%zz.jpg")},
        {"a relative file address", "file:users/u1/review/a.jpg"},
        {"plain http on this machine", "http://127.0.0.1" + objects + "/users/u1/review/a.jpg"},
        {"a bare local path", objects + "/users/u1/review/a.jpg"},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ourStoragePath(c.address), QString()) << c.name << ": " << c.address.toStdString();
        EXPECT_FALSE(isOurStorageUrl(c.address)) << c.name;
    }
}

TEST_F(OwnStorageTest, LinksAreJudgedWhereTheyLead) {
    // A link to a file outside, and a folder link out of the storage, are refused; a
    // link to another stored object stays inside and counts.
    ASSERT_TRUE(QFile::link(secret, objects + "/users/u1/review/key.jpg"));
    ASSERT_TRUE(QFile::link(outside.path(), objects + "/users/u1/away"));
    ASSERT_TRUE(QFile::link(objects + "/users/u1/review/a.jpg", objects + "/users/u1/review/same.jpg"));
    EXPECT_EQ(ourStoragePath(QUrl::fromLocalFile(objects + "/users/u1/review/key.jpg").toString()), QString());
    EXPECT_EQ(ourStoragePath(QUrl::fromLocalFile(objects + "/users/u1/away/id_rsa").toString()), QString());
    EXPECT_EQ(ourStoragePath(QUrl::fromLocalFile(objects + "/users/u1/review/same.jpg").toString()),
              "users/u1/review/same.jpg");
}

TEST_F(OwnStorageTest, TheObjectsFolderReachedThroughALinkStillCounts) {
    // The person's data folder may itself sit behind a link; the address names the
    // folder as the storage knows it and the real paths are compared.
    const QString linked = outside.filePath("linked-home");
    ASSERT_TRUE(QFile::link(home.path(), linked));
    platform::EmbeddedObjectStorageOptions options;
    options.folder = linked + "/storage";
    auto storage = std::make_shared<platform::EmbeddedObjectStorage>(options);
    platform::Platform::instance().setStorage(storage);
    const QString url = test::await(storage->downloadUrl("users/u1/review/a.jpg")).toString();
    EXPECT_EQ(ourStoragePath(url), "users/u1/review/a.jpg");
    // The first storage's address no longer names the storage in use.
    EXPECT_EQ(ourStoragePath(ownUrl), QString());
}

TEST(OwnStorage, CloudAddressesCountOnlyForTheConfiguredBucket) {
    struct Case {
        const char *address;
        const char *path;
    };
    const QList<Case> cases{
        {"https://storage.googleapis.com/qm-b/review/a.jpg", "review/a.jpg"},
        {"https://storage.googleapis.com/qm-b/review/my%20pic.jpg?x=1#y", "review/my pic.jpg"},
        {"https://QM-B.storage.googleapis.com//review/a.jpg", "review/a.jpg"},
        {"https://firebasestorage.googleapis.com/v0/b/qm-b/o/review%2Fa.jpg?alt=media", "review/a.jpg"},
        {"https://storage.googleapis.com/other/review/a.jpg", ""},
        {"https://firebasestorage.googleapis.com/v0/b/other/o/a.jpg", ""},
        {"https://firebasestorage.googleapis.com/v0/b/qm-b/o/a%2F..%2Fb", ""},
        {"https://storage.googleapis.com/qm-b/a%5Cb.jpg", ""},
        {"https://storage.googleapis.com/qm-b/a%ZZ.jpg", ""},
        {"https://me@storage.googleapis.com/qm-b/a.jpg", ""},
        {"http://storage.googleapis.com/qm-b/a.jpg", ""},
        {"https://example.com/qm-b/a.jpg", ""},
    };
    setOwnStorageBucket("qm-b");
    for (const Case &c : cases)
        EXPECT_EQ(ourStoragePath(QString::fromUtf8(c.address)), QString::fromUtf8(c.path)) << c.address;
    setOwnStorageBucket("");
    EXPECT_EQ(ourStoragePath("https://storage.googleapis.com/qm-b/review/a.jpg"), QString());
}

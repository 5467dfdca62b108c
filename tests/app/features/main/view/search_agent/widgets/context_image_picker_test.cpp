// Reference pictures: the upload folder of a scope, pictures picked on this computer
// stored one after another in the embedded object storage (one missing file left
// out, nothing for a signed-out person), and the pictures an avatar document in the
// embedded document store offers.

#include "features/main/view/search_agent/widgets/images/context_image_picker.h"
#include "features/main/view/search_agent/widgets/images/context_image_strip.h"

#include "platform/documents/document_store.h"
#include "platform/storage/embedded_object_storage.h"
#include "support/store_test.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

using namespace qm;

TEST(ContextImagePickerPaths, ScopesBecomeFolderNames) {
    struct Case {
        QString scope, folder;
    };
    const QList<Case> cases = {
        {"exec_42-b", "exec_42-b"},   {"", "default"},     {"   ", "___"},
        {"a/b c.d", "a_b_c_d"},       {"../up", "___up"},  {QString::fromUtf8("café"), "caf_"},
        {"agent_chat", "agent_chat"}, {"x\\y:z", "x_y_z"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ContextImagePicker::scopeFolder(c.scope), c.folder) << c.scope.toStdString();
    EXPECT_EQ(ContextImagePicker::uploadPath("u1", "agent_image_references", "run 7", 1700000000123, 2),
              "users/u1/agent_image_references/run_7/1700000000123_2.jpg");
}

TEST(ContextImagePickerProfile, OffersThePortraitFirstAndEachAddressOnce) {
    const QVariantMap avatar = {
        {"imageUrl", "https://img.example/portrait.jpg"},
        {"photoUrl", "https://img.example/other.jpg"},
        {"contextImages",
         QVariantList{
             QVariantMap{{"url", "https://img.example/portrait.jpg"}, {"name", "Again"}}, // already offered
             QVariantMap{{"url", "https://img.example/beach.jpg"}, {"name", "  Beach  "}},
             QVariantMap{{"url", "https://img.example/desc.jpg"}, {"name", "  "}, {"description", " At dusk "}},
             QVariantMap{{"url", "https://img.example/plain.jpg"}},
             QVariantMap{{"url", "gs://bucket/x.jpg"}, {"name", "Not web"}},
             QString("https://img.example/text.jpg"),
             QString("https://img.example/text.jpg"),
             QString("/Users/ann/local.jpg"),
             42,
         }},
    };
    const QList<ProfileImage> expected = {
        {"https://img.example/portrait.jpg", "Avatar portrait"},
        {"https://img.example/beach.jpg", "Beach"},
        {"https://img.example/desc.jpg", "At dusk"},
        {"https://img.example/plain.jpg", "Reference"},
        {"https://img.example/text.jpg", "Reference"},
    };
    EXPECT_EQ(ContextImagePicker::profileImagesOf(avatar), expected);

    // "photoUrl" and "context_images" stand in when the first names are missing.
    const QVariantMap older = {{"photoUrl", "http://img.example/p.png"},
                               {"context_images", QVariantList{QString("https://img.example/c.png")}}};
    EXPECT_EQ(ContextImagePicker::profileImagesOf(older),
              (QList<ProfileImage>{{"http://img.example/p.png", "Avatar portrait"},
                                   {"https://img.example/c.png", "Reference"}}));
    EXPECT_TRUE(ContextImagePicker::profileImagesOf({{"imageUrl", "file:///p.jpg"}, {"contextImages", "x"}}).isEmpty());
}

class ContextImagePickerStoreTest : public test::StoreTest {
protected:
    void SetUp() override {
        platform::EmbeddedObjectStorageOptions options;
        options.folder = dir.filePath("storage");
        storage = std::make_shared<platform::EmbeddedObjectStorage>(options);
        platform::Platform::instance().setStorage(storage);
        signOutIfSignedIn(); // a session another test left behind
    }
    void TearDown() override {
        signOutIfSignedIn();
        test::StoreTest::TearDown();
    }
    QString picture(const QString &name, const QByteArray &bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // A picture file of the given format; opaque red, or see-through when asked.
    QString image(const QString &name, const char *format, bool seeThrough = false) {
        QImage picture(40, 30, QImage::Format_ARGB32);
        picture.fill(seeThrough ? QColor(0, 0, 0, 0) : QColor(200, 30, 30));
        const QString path = dir.filePath(name);
        EXPECT_TRUE(picture.save(path, format));
        return path;
    }
    // What a picked picture is stored as: JPEG at quality 82.
    static QByteArray jpeg82(const QString &path) {
        QImage flat(QImage(path).size(), QImage::Format_RGB888);
        flat.fill(Qt::white);
        {
            QPainter painter(&flat);
            painter.drawImage(0, 0, QImage(path));
        }
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        flat.save(&buffer, "JPEG", 82);
        return out;
    }
    static QByteArray formatOf(const QByteArray &bytes) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        return QImageReader(&buffer).format();
    }
    std::shared_ptr<platform::EmbeddedObjectStorage> storage;
};

TEST_F(ContextImagePickerStoreTest, PicturesFromThisComputerAreStoredInPickOrder) {
    const QStringList picked = {image("a.jpg", "JPEG"), dir.filePath("missing.jpg"), image("c.png", "PNG", true),
                                picture("d.jpg", "no picture")};
    EXPECT_TRUE(run(ContextImagePicker::addFromDevice("agent_image_references", "run 7", picked)).isEmpty())
        << "nobody signed in";

    const QString uid = signIn("strip@example.com");
    const qint64 pickMs = clock.nowMs();
    const QStringList addresses = run(ContextImagePicker::addFromDevice("agent_image_references", "run 7", picked));
    const QString base = "users/" + uid + "/agent_image_references/run_7/" + QString::number(pickMs);
    // The missing file and the one that is no picture are left out, the others keep
    // their places.
    ASSERT_EQ(addresses.size(), 2);
    EXPECT_EQ(addresses[0], run(storage->downloadUrl(base + "_0.jpg")).toString());
    EXPECT_EQ(addresses[1], run(storage->downloadUrl(base + "_2.jpg")).toString());
    // Each is stored re-encoded as JPEG at quality 82, a PNG too (its see-through
    // parts on white).
    EXPECT_EQ(run(storage->getData(base + "_0.jpg")), jpeg82(picked[0]));
    const QByteArray png = run(storage->getData(base + "_2.jpg"));
    EXPECT_EQ(formatOf(png), "jpeg");
    EXPECT_EQ(png, jpeg82(picked[2]));
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(png));
    EXPECT_EQ(decoded.size(), QSize(40, 30));
    EXPECT_GT(qGray(decoded.pixel(20, 15)), 240);
    EXPECT_EQ(run(storage->metadata(base + "_2.jpg")).contentType, "image/jpeg");
    EXPECT_EQ(run(storage->list("users/" + uid + "/agent_image_references/run_7")).items,
              (QStringList{base + "_0.jpg", base + "_2.jpg"}));
    EXPECT_TRUE(run(ContextImagePicker::addFromDevice("agent_image_references", "run 7", {})).isEmpty());
}

TEST_F(ContextImagePickerStoreTest, ProfilePicturesComeFromTheAvatarDocument) {
    signIn("strip@example.com");
    auto &documents = platform::Platform::instance().documents();
    run(documents.set(platform::DocumentReference("avatars/av1"),
                      {{"imageUrl", "https://img.example/portrait.jpg"},
                       {"contextImages",
                        QVariantList{QVariantMap{{"url", "https://img.example/b.jpg"}, {"description", "Beach"}}}}}));
    EXPECT_EQ(run(ContextImagePicker::loadProfileImages(QString("  av1 "))),
              (QList<ProfileImage>{{"https://img.example/portrait.jpg", "Avatar portrait"},
                                   {"https://img.example/b.jpg", "Beach"}}));
    EXPECT_TRUE(run(ContextImagePicker::loadProfileImages(QString("nobody"))).isEmpty());
    EXPECT_TRUE(run(ContextImagePicker::loadProfileImages(QString("av1/../x"))).isEmpty());
    // No id and no home controller: no avatar.
    EXPECT_TRUE(run(ContextImagePicker::loadProfileImages(std::nullopt)).isEmpty());
}

// The strip's state: a pick is stored and appended (repeats allowed), a second pick
// or a profile add while one uploads is ignored, profile pictures are appended once,
// and a removal drops its entry; every change goes to the owner.
TEST_F(ContextImagePickerStoreTest, TheStripHandsEveryChangeToItsOwner) {
    const QString uid = signIn("strip@example.com");
    ContextImageStripState strip;
    strip.setProperty("folder", "cover_references");
    strip.setProperty("scope", "");
    QList<QStringList> changes;
    QObject::connect(&strip, &ContextImageStripState::changed, [&](const QStringList &list) {
        changes.append(list);
        strip.setImages(list); // the owner keeps the list and gives it back
    });
    strip.setImages({"https://img.example/a.jpg"});

    const QString file = image("pick.jpg", "JPEG");
    strip.addPicked({QUrl::fromLocalFile(file)});
    EXPECT_TRUE(strip.uploading());
    strip.addPicked({QUrl::fromLocalFile(file), QUrl::fromLocalFile(file)}); // ignored
    strip.addChosen({"https://img.example/b.jpg"});                          // ignored
    ASSERT_TRUE(test::waitUntil([&] { return !strip.uploading(); }, 10000));
    ASSERT_EQ(changes.size(), 1);
    const QString stored = changes[0].value(1);
    EXPECT_TRUE(stored.contains("cover_references")) << stored.toStdString();
    EXPECT_EQ(changes[0], (QStringList{"https://img.example/a.jpg", stored}));
    EXPECT_EQ(run(storage->getData("users/" + uid + "/cover_references/default/" + QString::number(clock.nowMs()) +
                                   "_0.jpg")),
              jpeg82(file));

    strip.addChosen({"https://img.example/a.jpg", "https://img.example/b.jpg", "https://img.example/b.jpg"});
    EXPECT_EQ(changes.last(), (QStringList{"https://img.example/a.jpg", stored, "https://img.example/b.jpg"}));
    strip.remove(0);
    EXPECT_EQ(changes.last(), (QStringList{stored, "https://img.example/b.jpg"}));
    strip.remove(7);
    EXPECT_EQ(changes.size(), 3);

    // A pick of which nothing could be stored changes nothing.
    strip.addPicked({QUrl::fromLocalFile(dir.filePath("missing.jpg"))});
    ASSERT_TRUE(test::waitUntil([&] { return !strip.uploading(); }, 10000));
    EXPECT_EQ(changes.size(), 3);
}

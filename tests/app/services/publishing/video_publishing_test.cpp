// Publishing a short video against the embedded backend, document store and object
// storage: the files, then videos/{id}, then the index (which is not computed here and
// never fails the publish); a failure before the document removes what was stored; and
// deleting a video with its files.

#include "services/publishing/video_publishing_service.h"

#include "core/api_client.h"
#include "foundation/values.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/storage/embedded_object_storage.h"
#include "support/store_test.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentStore;

namespace {

// The real store, except that writes under "videos/" fail.
class VideosRefusingStore : public DocumentStore {
public:
    explicit VideosRefusingStore(std::shared_ptr<DocumentStore> inner) : m_inner(std::move(inner)) {}
    QCoro::Task<platform::DocumentSnapshot> get(platform::DocumentReference document) override {
        return m_inner->get(document);
    }
    QCoro::Task<platform::QuerySnapshot> query(platform::Query query) override { return m_inner->query(query); }
    QCoro::Task<qint64> count(platform::Query query) override { return m_inner->count(query); }
    QCoro::Task<void> commitWrites(QList<platform::WriteOperation> writes) override {
        for (const auto &w : writes)
            if (w.document.path().startsWith("videos/"))
                throw platform::DocumentStoreError::unavailable("the store is away");
        return m_inner->commitWrites(writes);
    }
    QCoro::Task<void> runTransaction(platform::TransactionFunction fn, platform::TransactionOptions options) override {
        return m_inner->runTransaction(std::move(fn), options);
    }
    platform::ListenerRegistration listen(const platform::DocumentReference &document,
                                          platform::DocumentSnapshotCallback onNext,
                                          platform::SnapshotErrorCallback onError) override {
        return m_inner->listen(document, std::move(onNext), std::move(onError));
    }
    platform::ListenerRegistration listen(const platform::Query &query, platform::QuerySnapshotCallback onNext,
                                          platform::SnapshotErrorCallback onError) override {
        return m_inner->listen(query, std::move(onNext), std::move(onError));
    }
    void setCacheSizeBytes(qint64 bytes) override { m_inner->setCacheSizeBytes(bytes); }
    qint64 cacheSizeBytes() const override { return m_inner->cacheSizeBytes(); }
    bool persistenceEnabled() const override { return m_inner->persistenceEnabled(); }
    QCoro::Task<void> terminate() override { return m_inner->terminate(); }
    bool isTerminated() const override { return m_inner->isTerminated(); }
    QCoro::Task<void> clearPersistence() override { return m_inner->clearPersistence(); }

private:
    std::shared_ptr<DocumentStore> m_inner;
};

class VideoPublishingTest : public test::StoreTest {
protected:
    VideoPublishingTest() { awaitOptions = test::AwaitOptions{20000, 3600LL * 1000, 50}; }
    void SetUp() override {
        platform::EmbeddedObjectStorageOptions options;
        options.folder = files.filePath("storage");
        storage = std::make_shared<platform::EmbeddedObjectStorage>(options);
        platform::Platform::instance().setStorage(storage);
        platform::EmbeddedBackendOptions backendOptions;
        backendOptions.modelFile = files.filePath("model.json");
        backendOptions.contextFile = files.filePath("context.md");
        backendOptions.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(backendOptions);
        qputenv(ServerAddresses::kMainEnvVar, backend->baseUrl().toUtf8());
        uid = signIn(QStringLiteral("videos.%1@example.com").arg(test::currentTestName().toLower()));
        clip = writeFile("clip.mp4", QByteArray(4096, 'v'));
        still = writeFile("still.jpg", QByteArray(2048, 'j'));
    }
    void TearDown() override {
        backend.reset();
        signOutIfSignedIn();
        StoreTest::TearDown();
        qunsetenv(ServerAddresses::kMainEnvVar);
    }
    QString writeFile(const QString &name, const QByteArray &bytes) {
        QFile f(files.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    QStringList storedUnder(const QString &prefix) { return run(storage->list(prefix)).items; }
    DocumentStore &store() { return platform::Platform::instance().documents(); }
    QString publishError(std::optional<QString> thumbnail, QString video) {
        try {
            run(VideoPublishingService::publishLoop("caption", "scene", std::move(thumbnail), std::move(video)));
        } catch (const VideoPublishError &error) {
            return error.message();
        }
        return {};
    }

    QTemporaryDir files;
    std::shared_ptr<platform::EmbeddedObjectStorage> storage;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    QString uid;
    QString clip;
    QString still;
};

TEST_F(VideoPublishingTest, FilesThenTheDocumentAndAnIndexThatFailsStillPublishes) {
    run(store().set(DocumentStore::doc("users/" + uid),
                    {{"currentAvatar", QVariantMap{{"id", "av"}, {"name", "Nova"}}}}));
    const QString id = run(VideoPublishingService::publishLoop("My caption", "A beach at dawn", still, clip));
    const platform::DocumentSnapshot doc = run(store().get(DocumentStore::doc("videos/" + id)));
    ASSERT_TRUE(doc.exists);
    EXPECT_EQ(doc.data.value("creatorId"), uid);
    EXPECT_EQ(doc.data.value("avatarName"), "Nova");
    EXPECT_EQ(doc.data.value("description"), "My caption");
    EXPECT_EQ(doc.data.value("sceneText"), "A beach at dawn");
    EXPECT_EQ(doc.data.value("likeCount").toLongLong(), 0);
    const QUrl video(doc.data.value("videoUrl").toString());
    ASSERT_TRUE(video.isLocalFile());
    QFile stored(video.toLocalFile());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), QByteArray(4096, 'v'));
    EXPECT_EQ(storedUnder("videos/" + uid + "/thumbnails").size(), 1);

    run(VideoPublishingService::deleteLoop(id, doc.data.value("videoUrl").toString(),
                                           doc.data.value("thumbnailUrl").toString()));
    EXPECT_FALSE(run(store().get(DocumentStore::doc("videos/" + id))).exists);
    EXPECT_TRUE(storedUnder("videos/" + uid + "/thumbnails").isEmpty());
    EXPECT_FALSE(QFile::exists(video.toLocalFile()));
}

TEST_F(VideoPublishingTest, AFailedVideoUploadRemovesTheStillPicture) {
    EXPECT_EQ(publishError(still, files.filePath("missing.mp4")),
              "Upload failed. Please check your internet connection and try again.");
    EXPECT_TRUE(storedUnder("videos/" + uid + "/thumbnails").isEmpty());
    EXPECT_EQ(run(store().query(DocumentStore::collection("videos").where("creatorId", "==", uid))).size(), 0);
}

TEST_F(VideoPublishingTest, AFailedDocumentWriteRemovesTheVideoAndTheStillPicture) {
    auto real = std::make_shared<platform::SqliteDocumentStore>(dir.filePath("docs"));
    platform::Platform::instance().setDocuments(std::make_shared<VideosRefusingStore>(real));
    const QString error = publishError(still, clip);
    EXPECT_EQ(error, "Failed to publish loop. The video was uploaded but could not be saved. Please try again.");
    QStringList left = storedUnder("videos/" + uid);
    EXPECT_TRUE(left.isEmpty()) << left.join(",").toStdString();
    EXPECT_TRUE(storedUnder("videos/" + uid + "/thumbnails").isEmpty());
}

TEST_F(VideoPublishingTest, FailureWordsByTheError) {
    EXPECT_EQ(VideoPublishingService::failureMessage("User not authenticated"),
              "Failed to publish loop: User not authenticated");
    EXPECT_EQ(VideoPublishingService::failureMessage("Failed to upload video: x"),
              "Upload failed. Please check your internet connection and try again.");
    EXPECT_EQ(VideoPublishingService::failureMessage("Failed to create loop document: x"),
              "Failed to publish loop. The video was uploaded but could not be saved. Please try again.");
}

} // namespace

#include "platform/storage/embedded_object_storage.h"

#include "support/await.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace qm::platform;
using qm::test::VirtualClock;

namespace {

QByteArray randomData(qsizetype size) {
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return data;
}

class EmbeddedObjectStorageTest : public ::testing::Test {
protected:
    std::unique_ptr<EmbeddedObjectStorage> make(EmbeddedObjectStorageOptions options = {}) {
        options.folder = root();
        return std::make_unique<EmbeddedObjectStorage>(options);
    }
    QString root() const { return dir.path() + "/storage"; }

    template <class T>
    T run(QCoro::Task<T> task) {
        return qm::test::await(std::move(task), &clock);
    }

    // The StorageError code the task fails with, or "<none>".
    template <class T>
    QString errorOf(QCoro::Task<T> task) {
        return qm::test::failureCode<StorageError>(std::move(task), &clock);
    }

    // Every file under the storage folder, relative to it.
    QStringList filesOnDisk() const {
        QStringList files;
        QDirIterator it(root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(root()).relativeFilePath(it.next()));
        files.sort();
        return files;
    }

    QTemporaryDir dir;
    VirtualClock clock;
    qm::ScopedClock useClock{&clock};
};

} // namespace

TEST_F(EmbeddedObjectStorageTest, PutThenGetGivesTheSameBytesAndMetadata) {
    auto storage = make();
    const QByteArray bytes = randomData(200 * 1024 + 7);
    const QString path = "agent_chat_images/u1/1700.jpg";

    const ObjectMetadata meta = run(storage->putData(path, bytes, "image/jpeg", {{"owner", "u1"}})->result());
    EXPECT_EQ(meta.path, path);
    EXPECT_EQ(meta.name, "1700.jpg");
    EXPECT_EQ(meta.size, bytes.size());
    EXPECT_EQ(meta.contentType, "image/jpeg");
    EXPECT_EQ(meta.md5Hash, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toBase64()));
    EXPECT_EQ(meta.sha256, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(meta.timeCreated, clock.now());
    EXPECT_EQ(meta.customMetadata.value("owner").toString(), "u1");

    EXPECT_EQ(run(storage->getData(path)), bytes);
    EXPECT_EQ(run(storage->metadata(path)).toMap(), meta.toMap());

    // A new storage object on the same folder sees the same.
    auto again = make();
    EXPECT_EQ(run(again->getData(path)), bytes);
    EXPECT_EQ(run(again->metadata(path)).sha256, meta.sha256);

    // Storing again replaces the object.
    clock.advance(1000);
    const ObjectMetadata replaced = run(storage->putData(path, "small", "text/plain")->result());
    EXPECT_EQ(run(storage->getData(path)), QByteArray("small"));
    EXPECT_EQ(run(storage->metadata(path)).contentType, "text/plain");
    EXPECT_EQ(replaced.timeCreated, clock.now());

    const ListResult top = run(storage->list(""));
    EXPECT_EQ(top.items, QStringList());
    EXPECT_EQ(top.prefixes, QStringList{"agent_chat_images"});
    EXPECT_EQ(run(storage->list("agent_chat_images/")).prefixes, QStringList{"agent_chat_images/u1"});
    EXPECT_EQ(run(storage->list("agent_chat_images/u1")).items, QStringList{path});
    EXPECT_TRUE(run(storage->list("nothing/here")).items.isEmpty());
    // Nothing is left in the upload area.
    EXPECT_TRUE(QDir(root() + "/tmp").isEmpty());
}

TEST_F(EmbeddedObjectStorageTest, PutFileCopiesTheFileAndGuessesItsType) {
    auto storage = make();
    const QString local = dir.path() + "/photo.png";
    const QByteArray bytes = randomData(5000);
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const ObjectMetadata meta = run(storage->putFile("pictures/u2/photo.png", local)->result());
    EXPECT_EQ(meta.contentType, "image/png");
    EXPECT_EQ(meta.size, 5000);
    EXPECT_EQ(run(storage->getData("pictures/u2/photo.png")), bytes);
    EXPECT_EQ(run(storage->putFile("pictures/u2/x.bin", local, "application/x-custom")->result()).contentType,
              "application/x-custom");

    EXPECT_EQ(errorOf(storage->putFile("pictures/u2/missing.png", dir.path() + "/missing.png")->result()),
              "invalid-argument");
    EXPECT_EQ(errorOf(storage->getData("pictures/u2/missing.png")), "object-not-found");
}

TEST_F(EmbeddedObjectStorageTest, ProgressIsReportedChunkByChunk) {
    EmbeddedObjectStorageOptions options;
    options.chunkBytes = 1000;
    auto storage = make(options);

    auto task = storage->putData("docs/a.bin", randomData(4500));
    std::vector<std::pair<qint64, qint64>> seen;
    QObject::connect(task.get(), &UploadTask::progress,
                     [&](qint64 sent, qint64 total) { seen.emplace_back(sent, total); });
    EXPECT_EQ(task->state(), UploadTask::State::Running);
    run(task->result());

    const std::vector<std::pair<qint64, qint64>> expected = {
        {1000, 4500}, {2000, 4500}, {3000, 4500}, {4000, 4500}, {4500, 4500}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(task->state(), UploadTask::State::Success);
    EXPECT_EQ(task->bytesTransferred(), 4500);
    EXPECT_FALSE(task->cancel()); // too late: it has ended

    auto empty = storage->putData("docs/empty.txt", QByteArray(), "text/plain");
    std::vector<std::pair<qint64, qint64>> emptySeen;
    QObject::connect(empty.get(), &UploadTask::progress,
                     [&](qint64 sent, qint64 total) { emptySeen.emplace_back(sent, total); });
    EXPECT_EQ(run(empty->result()).size, 0);
    EXPECT_EQ(emptySeen, (std::vector<std::pair<qint64, qint64>>{{0, 0}}));
    EXPECT_EQ(run(storage->getData("docs/empty.txt")), QByteArray());
}

TEST_F(EmbeddedObjectStorageTest, CancelMidUploadLeavesNothingBehind) {
    EmbeddedObjectStorageOptions options;
    options.chunkBytes = 1000;
    auto storage = make(options);
    const QByteArray old = "the earlier version";
    run(storage->putData("docs/replace.txt", old)->result());
    const QStringList before = filesOnDisk();

    for (const QString path : {"docs/new.bin", "docs/replace.txt"}) {
        auto task = storage->putData(path, randomData(10000));
        qint64 last = 0;
        QObject::connect(task.get(), &UploadTask::progress, [&](qint64 sent, qint64) {
            last = sent;
            if (sent >= 3000)
                task->cancel();
        });
        EXPECT_EQ(errorOf(task->result()), "canceled") << path.toStdString();
        EXPECT_EQ(task->state(), UploadTask::State::Canceled);
        EXPECT_EQ(last, 3000);
    }
    EXPECT_EQ(errorOf(storage->getData("docs/new.bin")), "object-not-found");
    EXPECT_EQ(run(storage->getData("docs/replace.txt")), old);
    EXPECT_EQ(filesOnDisk(), before);

    // Cancelled before it began: no progress at all.
    auto early = storage->putData("docs/early.bin", randomData(5000));
    bool anyProgress = false;
    QObject::connect(early.get(), &UploadTask::progress, [&] { anyProgress = true; });
    EXPECT_TRUE(early->cancel());
    EXPECT_EQ(errorOf(early->result()), "canceled");
    EXPECT_FALSE(anyProgress);
    EXPECT_EQ(filesOnDisk(), before);
}

TEST_F(EmbeddedObjectStorageTest, PathsThatCouldEscapeTheFolderAreRefused) {
    auto storage = make();
    const QStringList bad = {
        "",
        "/etc/passwd",
        "../outside.txt",
        "a/../../outside.txt",
        "a/..",
        "./a",
        "a/./b",
        "a//b",
        "a/",
        "a\\b",
        "..\\outside.txt",
        QString("a") + QChar(0) + "b",
        "a\nb",
        QString(1100, 'x'),
        QString(300, 'y') + "/z",
    };
    for (const QString &path : bad) {
        EXPECT_TRUE(validateObjectPath(path).has_value()) << path.toStdString();
        EXPECT_EQ(errorOf(storage->putData(path, "x")->result()), "invalid-argument") << path.toStdString();
        EXPECT_EQ(errorOf(storage->getData(path)), "invalid-argument") << path.toStdString();
        EXPECT_EQ(errorOf(storage->downloadUrl(path)), "invalid-argument") << path.toStdString();
        EXPECT_EQ(errorOf(storage->remove(path)), "invalid-argument") << path.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.path() + "/outside.txt"));
    EXPECT_FALSE(QFile::exists(root() + "/outside.txt"));
    EXPECT_TRUE(filesOnDisk().isEmpty());

    for (const QString good : {"a", "agent_chat_images/u1/1700.jpg", "a/.hidden", "a/..b/c", "名前/ファイル.txt"})
        EXPECT_FALSE(validateObjectPath(good).has_value()) << good.toStdString();
}

TEST_F(EmbeddedObjectStorageTest, DownloadUrlOpensTheStoredBytes) {
    auto storage = make();
    const QByteArray bytes = randomData(3000);
    run(storage->putData("agent_chat_images/u1/1700.jpg", bytes, "image/jpeg")->result());

    const QUrl url = run(storage->downloadUrl("agent_chat_images/u1/1700.jpg"));
    EXPECT_EQ(url.scheme(), "file");
    EXPECT_TRUE(url.toLocalFile().endsWith("1700.jpg"));
    QFile file(url.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);

    EXPECT_EQ(errorOf(storage->downloadUrl("agent_chat_images/u1/other.jpg")), "object-not-found");
}

TEST_F(EmbeddedObjectStorageTest, DeleteRemovesTheObjectAndUnknownPathsAreNotFound) {
    auto storage = make();
    run(storage->putData("a/b/c.txt", "one")->result());
    run(storage->putData("a/keep.txt", "two")->result());

    run(storage->remove("a/b/c.txt"));
    EXPECT_EQ(errorOf(storage->getData("a/b/c.txt")), "object-not-found");
    EXPECT_EQ(errorOf(storage->metadata("a/b/c.txt")), "object-not-found");
    EXPECT_EQ(errorOf(storage->remove("a/b/c.txt")), "object-not-found");
    EXPECT_EQ(errorOf(storage->remove("a/b")), "object-not-found"); // a folder is not an object
    EXPECT_EQ(run(storage->getData("a/keep.txt")), QByteArray("two"));

    const ListResult a = run(storage->list("a"));
    EXPECT_EQ(a.items, QStringList{"a/keep.txt"});
    EXPECT_TRUE(a.prefixes.isEmpty()); // the emptied folder went with its last object
    EXPECT_EQ(filesOnDisk(), (QStringList{"meta/a/keep.txt", "objects/a/keep.txt"}));
}

TEST_F(EmbeddedObjectStorageTest, APathCannotBeBothAnObjectAndAFolder) {
    auto storage = make();
    run(storage->putData("x", "file")->result());
    EXPECT_EQ(errorOf(storage->putData("x/y", "under a file")->result()), "invalid-argument");
    run(storage->putData("f/y", "in a folder")->result());
    EXPECT_EQ(errorOf(storage->putData("f", "over a folder")->result()), "invalid-argument");
    EXPECT_EQ(run(storage->getData("x")), QByteArray("file"));
    EXPECT_EQ(run(storage->getData("f/y")), QByteArray("in a folder"));
    EXPECT_TRUE(QDir(root() + "/tmp").isEmpty());
}

TEST_F(EmbeddedObjectStorageTest, AccessRulesAndSizeLimits) {
    EmbeddedObjectStorageOptions options;
    options.authorize = [](const QString &path, StorageAccess access) {
        return access == StorageAccess::Read || path.startsWith("agent_chat_images/u1/");
    };
    auto storage = make(options);
    run(storage->putData("agent_chat_images/u1/a.jpg", randomData(2048))->result());
    EXPECT_EQ(errorOf(storage->putData("agent_chat_images/u2/a.jpg", "x")->result()), "unauthorized");
    EXPECT_EQ(errorOf(storage->getData("agent_chat_images/u2/a.jpg")), "object-not-found");

    EXPECT_EQ(errorOf(storage->getData("agent_chat_images/u1/a.jpg", 2047)), "download-size-exceeded");
    EXPECT_EQ(run(storage->getData("agent_chat_images/u1/a.jpg", 2048)).size(), 2048);
}

TEST_F(EmbeddedObjectStorageTest, UploadsToOneObjectLandInTheOrderTheyWereAskedFor) {
    // The bytes are written on workers; a small upload asked for after a big one to the
    // same object still lands after it, and the object holds what was put last.
    auto storage = make();
    const QByteArray big = randomData(3 * 1024 * 1024 + 17);
    const QByteArray small = "the last words";
    auto first = storage->putData("docs/order.bin", big);
    auto second = storage->putData("docs/order.bin", small);
    auto other = storage->putData("docs/other.bin", small);
    std::vector<QString> ended;
    for (const auto &[task, name] : {std::pair{first, "first"}, std::pair{second, "second"}, std::pair{other, "other"}})
        QObject::connect(task.get(), &UploadTask::stateChanged, [&ended, task = task.get(), name = QString(name)] {
            if (task->state() == UploadTask::State::Success)
                ended.push_back(name);
        });
    EXPECT_EQ(run(second->result()).size, small.size());
    EXPECT_EQ(first->state(), UploadTask::State::Success);
    EXPECT_EQ(run(first->result()).size, big.size());
    EXPECT_EQ(run(other->result()).size, small.size());
    ASSERT_EQ(std::count(ended.begin(), ended.end(), "first"), 1);
    EXPECT_LT(std::find(ended.begin(), ended.end(), "first"), std::find(ended.begin(), ended.end(), "second"));
    EXPECT_EQ(run(storage->getData("docs/order.bin")), small);
    EXPECT_EQ(run(storage->metadata("docs/order.bin")).size, small.size());

    // A big upload comes out whole, with its hashes.
    run(storage->putData("docs/big.bin", big)->result());
    EXPECT_EQ(run(storage->getData("docs/big.bin", 8 * 1024 * 1024)), big);
    EXPECT_EQ(run(storage->metadata("docs/big.bin")).sha256,
              QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex()));
}

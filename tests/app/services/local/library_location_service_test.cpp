#include "services/local/media/library_location_service.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

void writeText(const QString &path, const QByteArray &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

class LibraryLocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        qunsetenv(LibraryLocationService::kEnvVar);
        home = *LibraryLocationService::appHome();
        QDir(home).removeRecursively();
        QDir().mkpath(home);
    }
    void TearDown() override { QDir(home).removeRecursively(); }

    // A library folder with a catalogue of the given lines.
    QString library(const QString &path, const QByteArray &catalog = {}) {
        writeText(path + "/_index/catalog.jsonl", catalog);
        return path;
    }
    void pointTo(const QByteArray &text) { writeText(*LibraryLocationService::pointerFilePath(), text); }

    QString home;
    QTemporaryDir elsewhere;
};

TEST_F(LibraryLocationTest, TheFirstCandidateWithACatalogueWins) {
    const QString fromPointer = library(elsewhere.filePath("picked"), "{\"bytes\":5}\n");
    qputenv(LibraryLocationService::kEnvVar, elsewhere.filePath("no-catalogue").toUtf8());
    QDir().mkpath(elsewhere.filePath("no-catalogue"));
    pointTo(("{\"path\": \"" + fromPointer + "\"}").toUtf8());
    LibraryLocation found = LibraryLocationService::resolve();
    EXPECT_EQ(found.path, fromPointer);
    EXPECT_EQ(found.source, LibrarySource::pointer);
    EXPECT_EQ(found.assets, 1);
    EXPECT_EQ(found.bytes, 5);

    library(elsewhere.filePath("no-catalogue"));
    EXPECT_EQ(LibraryLocationService::resolve().source, LibrarySource::env);

    qunsetenv(LibraryLocationService::kEnvVar);
    LibraryLocationService::resetToDefault();
    EXPECT_EQ(LibraryLocationService::resolve().source, LibrarySource::none);
    EXPECT_FALSE(LibraryLocationService::resolve().path);
    library(home + "/library");
    EXPECT_EQ(LibraryLocationService::resolve().source, LibrarySource::defaultPath);
}

TEST_F(LibraryLocationTest, PointerFileIsReadLeniently) {
    struct Case {
        QByteArray text;
        std::optional<QString> pointer;
    };
    const QList<Case> cases{
        {"/srv/Media\n", QString("/srv/Media")},
        {"\xEF\xBB\xBF{\"path\": \" /srv/Media \"}", QString("/srv/Media")},
        {"\"/srv/quoted\"", QString("/srv/quoted")},
        {"{\"path\": null}", std::nullopt},
        {"42", std::nullopt},
    };
    for (const Case &c : cases) {
        pointTo(c.text);
        EXPECT_EQ(LibraryLocationService::readPointer(), c.pointer) << c.text.toStdString();
    }
    // A relative path is taken inside the product folder.
    library(home + "/Media");
    pointTo("{\"path\": \"Media\"}");
    EXPECT_EQ(LibraryLocationService::resolve().path, home + "/Media");
}

TEST_F(LibraryLocationTest, CatalogueCountsEveryNonBlankLineAndTheSizesItCanRead) {
    const QString folder =
        library(elsewhere.filePath("lib"), "not json\n\n   \n{\"size\": 2048.9}\n{\"bytes\": 100, \"size\": 7}\n");
    const auto stats = LibraryLocationService::catalogStats(folder);
    EXPECT_EQ(stats.assets, 3);
    EXPECT_EQ(stats.bytes, 2148);

    const QString broken = library(elsewhere.filePath("broken"), "{\"bytes\": 1}\n\xff\xfe\n{\"bytes\": 2}\n");
    EXPECT_EQ(LibraryLocationService::catalogStats(broken).assets, 1);
}

TEST_F(LibraryLocationTest, BytesInWords) {
    const QList<QPair<qint64, QString>> cases{
        {0, "0 B"},       {1023, "1023 B"},           {1024, "1.0 KB"},
        {1536, "1.5 KB"}, {10240, "10 KB"},           {1048576, "1.0 MB"},
        {999, "999 B"},   {15 * 1024 + 512, "16 KB"}, {qint64(5000) * 1024 * 1024 * 1024 * 1024, "5000 TB"}};
    for (const auto &[bytes, words] : cases)
        EXPECT_EQ(LibraryLocationService::formatBytes(bytes), words) << bytes;
}

TEST_F(LibraryLocationTest, InspectTellsWhatAFolderHolds) {
    EXPECT_EQ(LibraryLocationService::inspect("  ").message, "No folder selected.");
    EXPECT_EQ(LibraryLocationService::inspect("Media").message, "Please choose a full folder path.");
    EXPECT_EQ(LibraryLocationService::inspect(elsewhere.filePath("nope")).message, "That folder does not exist.");

    const QString flat = elsewhere.filePath("flat");
    for (int i = 0; i < 30; ++i)
        writeText(QString("%1/clip%2.MP4").arg(flat).arg(i), "x");
    writeText(flat + "/notes.txt", "x");
    LibraryFolderInspection seen = LibraryLocationService::inspect(flat);
    EXPECT_EQ(seen.kind, FolderKind::unindexedMedia);
    EXPECT_EQ(seen.mediaFiles, 30);
    ASSERT_TRUE(seen.freeBytes);
    EXPECT_GT(*seen.freeBytes, 0);
    EXPECT_FALSE(QFile::exists(flat + "/.quillmere-write-test"));

    const QString nested = elsewhere.filePath("nested");
    for (int i = 0; i < 50; ++i)
        writeText(QString("%1/sub/shot%2.png").arg(nested).arg(i), "x");
    EXPECT_EQ(LibraryLocationService::inspect(nested).mediaFiles, 25);

    const QString deep = elsewhere.filePath("deep");
    writeText(deep + "/a/b/song.wav", "x");
    EXPECT_EQ(LibraryLocationService::inspect(deep).kind, FolderKind::empty);

    const QString lib = library(elsewhere.filePath("lib"), "{\"bytes\": 9}\n");
    seen = LibraryLocationService::inspect(lib);
    EXPECT_EQ(seen.kind, FolderKind::existingLibrary);
    EXPECT_EQ(seen.assets, 1);
    EXPECT_EQ(seen.bytes, 9);

    const QString locked = elsewhere.filePath("locked");
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    if (!QFileInfo(locked).isWritable()) { // root writes anywhere
        EXPECT_EQ(LibraryLocationService::inspect(locked).kind, FolderKind::unusable);
    }
    QFile::setPermissions(locked, platform::kOwnerOnlyFolder);
}

TEST_F(LibraryLocationTest, ChoosingAFolderWritesThePointerAndPreparesAnEmptyOne) {
    const QString chosen = elsewhere.filePath("new library");
    QDir().mkpath(chosen);
    EXPECT_EQ(LibraryLocationService::inspect(chosen).kind, FolderKind::empty);
    EXPECT_EQ(LibraryLocationService::initialiseEmptyLibrary(chosen), std::nullopt);
    EXPECT_EQ(LibraryLocationService::setLocation(chosen), std::nullopt);
    QFile pointer(*LibraryLocationService::pointerFilePath());
    ASSERT_TRUE(pointer.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(pointer.readAll()), "{\n  \"path\": \"" + chosen + "\"\n}\n");
    const LibraryLocation found = LibraryLocationService::resolve();
    EXPECT_EQ(found.path, chosen);
    EXPECT_EQ(found.assets, 0);

    // An existing catalogue stays as it is.
    writeText(chosen + "/_index/catalog.jsonl", "{}\n");
    EXPECT_EQ(LibraryLocationService::initialiseEmptyLibrary(chosen), std::nullopt);
    EXPECT_EQ(LibraryLocationService::resolve().assets, 1);

    EXPECT_EQ(LibraryLocationService::setLocation(elsewhere.filePath("missing")), "That folder does not exist.");
    EXPECT_EQ(LibraryLocationService::resetToDefault(), std::nullopt);
    EXPECT_FALSE(QFile::exists(*LibraryLocationService::pointerFilePath()));
}

} // namespace

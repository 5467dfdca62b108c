// The media library's client and import dialog against the real local helper service
// this build made (named to the client by QUILLMERE_LOCAL_SERVICE, which the test
// programs otherwise set to "off"), started as the client starts it for the person: a folder of a sound, a picture and
// a video made here by ffmpeg is scanned and imported through the dialog, then searched, previewed, fetched, played
// (its proxy) and deleted through LocalMediaLibrary.

#include "desktop/views/media_library/media_import_dialog.h"
#include "services/local/local_service.h"
#include "services/local/media/library_location_service.h"
#include "services/local/media/media_library.h"
#include "services/local/quillmere_paths.h"

#include "app/services/local/fake_local_service.h"
#include "core/network_reply.h"
#include "foundation/values.h"
#include "support/await.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QProcess>
#include <QThread>

#include <csignal>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class LocalMediaLibraryRealServiceTest : public test::StoreTest {
protected:
    void SetUp() override {
        // Real children on a busy machine: virtual time moves only after a pause.
        awaitOptions.idleRealMs = 300;
        awaitOptions.realTimeoutMs = 90'000;
        test::freshLocalServiceClient(dir.filePath("private"));
        // The program built beside this test program.
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath("quillmere-local-service");
        ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
        qputenv("QUILLMERE_LOCAL_SERVICE", program.toUtf8());
        qputenv("QUILLMERE_MEDIA_LIBRARY", dir.filePath("library").toUtf8());
        media = dir.filePath("my media");
        QDir().mkpath(media);
        for (const QStringList &recipe :
             {QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-metadata", "title=Morning Bell",
                          "bell.mp3"},
              QStringList{"-f", "lavfi", "-i", "color=c=blue:s=32x24", "-frames:v", "1", "sky.png"},
              QStringList{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4", "clip.avi"}}) {
            QProcess ffmpeg;
            ffmpeg.setWorkingDirectory(media);
            ffmpeg.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + recipe);
            ASSERT_TRUE(ffmpeg.waitForFinished(60'000) && ffmpeg.exitCode() == 0)
                << ffmpeg.readAllStandardError().toStdString();
        }
    }
    void TearDown() override {
        dialog.reset();
        endService();
        LocalService::instance().reset();
        qputenv("QUILLMERE_LOCAL_SERVICE", "off");
        qunsetenv("QUILLMERE_MEDIA_LIBRARY");
        StoreTest::TearDown();
    }
    // The service ends with this program; each case ends it itself, so the next one
    // starts its own.
    void endService() {
        QFile file(QDir(test::localServiceFolder()).filePath("endpoint.json"));
        if (!file.open(QIODevice::ReadOnly))
            return;
        const qint64 pid = json::decodeMap(file.readAll()).value_or(QVariantMap()).value("pid").toLongLong();
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), SIGTERM) != 0)
            return;
        QDeadlineTimer deadline(30'000);
        while (running(pid) && !deadline.hasExpired())
            QThread::msleep(20);
    }
    // Whether the process runs: a zombie has ended, whoever adopted it reaps it.
    static bool running(qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        return close > 0 && text.size() > close + 2 && text[close + 2] != 'Z' && text[close + 2] != 'X';
    }
    QByteArray fetch(const QString &address) {
        net::ReplyWait wait(net::manager().get(QNetworkRequest(QUrl(address))));
        const net::WaitEnd end = run(wait.wait(30'000));
        return end == net::WaitEnd::Finished && wait.reply() ? wait.reply()->readAll() : QByteArray();
    }

    QString media;
    std::unique_ptr<MediaImportDialogModel> dialog;
};

} // namespace

TEST_F(LocalMediaLibraryRealServiceTest, TheDialogImportsAFolderAndItsItemsAreFoundPlayedAndDeleted) {
    EXPECT_TRUE(LocalService::instance().isInstalled());
    ASSERT_TRUE(run(LocalMediaLibrary::isAvailable()));
    EXPECT_EQ(LocalService::instance().endpoint()->host, "127.0.0.1");

    dialog = std::make_unique<MediaImportDialogModel>();
    run(dialog->openNow());
    EXPECT_FALSE(dialog->message().isEmpty() && dialog->selected().isEmpty()) << "the types came";
    run(dialog->startScanNow(media));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->step() == "choose"; }, 60'000)) << dialog->message().toStdString();
    EXPECT_EQ(dialog->scanLine().left(16), "3 usable files ·");
    ASSERT_EQ(dialog->typeRows().size(), 3) << "sound, pictures and video";
    dialog->setExtraTags("trip");
    run(dialog->startImportNow());
    ASSERT_TRUE(test::waitUntil([&] { return dialog->step() == "done"; }, 60'000));
    EXPECT_TRUE(dialog->message().isEmpty()) << dialog->message().toStdString();
    EXPECT_TRUE(dialog->logText().contains("Added Morning Bell")) << dialog->logText().toStdString();

    // The program's own reader of the library's location finds what the service wrote.
    const LibraryLocation location = LibraryLocationService::resolve();
    EXPECT_EQ(location.path, dir.filePath("library"));
    EXPECT_EQ(location.assets, 3);
    EXPECT_EQ(run(LocalMediaLibrary::stats()).total, 3);

    LocalSearch search;
    search.kind = "all";
    search.query = "morning";
    search.sort = "relevance";
    const LocalSearchResult found = run(LocalMediaLibrary::search(search));
    ASSERT_EQ(found.items.size(), 1);
    EXPECT_EQ(found.items[0].name, "Morning Bell");
    EXPECT_TRUE(found.items[0].tags.contains("trip"));
    ASSERT_TRUE(found.items[0].durationSec.has_value());

    // Previewed, fetched with the token the addresses carry.
    const std::optional<PreviewInfo> bell = run(LocalMediaLibrary::preview(found.items[0].id));
    ASSERT_TRUE(bell && bell->fileUrl);
    EXPECT_EQ(bell->preview, "audio");
    EXPECT_TRUE(bell->directPlayable);
    QFile original(bell->path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetch(*bell->fileUrl), original.readAll());

    // The video is played from a copy the service makes.
    search.query.clear();
    search.kind = "visual-video";
    const LocalSearchResult videos = run(LocalMediaLibrary::search(search));
    ASSERT_EQ(videos.items.size(), 1);
    const std::optional<PreviewInfo> clip = run(LocalMediaLibrary::preview(videos.items[0].id));
    ASSERT_TRUE(clip && clip->proxyUrl);
    EXPECT_EQ(clip->preview, "video");
    EXPECT_TRUE(run(LocalMediaLibrary::waitForProxy(videos.items[0].id)));
    const std::optional<QString> prefix = run(LocalMediaLibrary::mediaUrlPrefix());
    ASSERT_TRUE(prefix);
    EXPECT_TRUE(fetch(*LocalMediaLibrary::mediaUrl(*prefix, videos.items[0].id)).startsWith("\xff\xd8"))
        << "the thumbnail is a JPEG";

    const QVariantMap removed = run(LocalMediaLibrary::remove({videos.items[0].id}, false));
    EXPECT_EQ(removed.value("note").toString(), "Removed 1 item from the library.");
    EXPECT_EQ(run(LocalMediaLibrary::search(search)).items.size(), 0);
    EXPECT_TRUE(QFile::exists(clip->path)) << "kept on disk: only the catalogue forgot it";

    // What the service on this computer does not do is said at once.
    try {
        run(LocalService::instance().invoke("whatsapp.status"));
        ADD_FAILURE() << "whatsapp.status answered";
    } catch (const LocalServiceException &e) {
        EXPECT_EQ(e.kind(), LocalServiceError::notSupported);
        EXPECT_TRUE(e.message().contains("does not connect to WhatsApp")) << e.message().toStdString();
    }
}

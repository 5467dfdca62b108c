// The desktop's memory release: memory a burst of work let go of goes back to the
// system a settle time after the last ask (and the windows' release), not before.
#include "core/qml_module.h"
#include "core/sized_pictures.h"
#include "desktop/shell/desktop_memory.h"
#include "support/child_role.h"
#include "support/png_bytes.h"
#include "support/qml_harness.h"
#include "support/resident_memory.h"
#include "support/virtual_clock.h"

#include "foundation/async.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(Q_OS_LINUX)
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

namespace {

using qm::test::residentKb;

class DesktopMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { qm::Clock::install(&clock); }
    void TearDown() override { qm::Clock::install(nullptr); }
    // Until the release's work on its worker thread has ended (bounded by the test's
    // own deadline).
    static bool given(const qm::DesktopMemory &memory) {
        QElapsedTimer waited;
        waited.start();
        while (memory.pending() && waited.elapsed() < 20'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return !memory.pending();
    }
    qm::test::VirtualClock clock;
};

TEST_F(DesktopMemoryTest, FreedMemoryGoesBackOnceTheWorkHasSettled) {
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    GTEST_SKIP() << "the allocator here is not glibc's";
#else
    // 96 MB in small blocks, written to so that they are resident, then freed but for
    // the last one, which holds the heap's top: free() alone gives none of it back.
    constexpr int kBlocks = 96 * 256;
    std::vector<char *> blocks;
    blocks.reserve(kBlocks);
    for (int i = 0; i < kBlocks; ++i) {
        auto *block = static_cast<char *>(std::malloc(4000));
        ASSERT_NE(block, nullptr);
        for (int at = 0; at < 4000; at += 512)
            block[at] = char(i);
        blocks.push_back(block);
    }
    for (int i = 0; i + 1 < kBlocks; ++i)
        std::free(blocks[i]);
    const qint64 freedKb = residentKb();

    qm::DesktopMemory memory(nullptr);
    // The heap alone (the program's code pages have a test of their own).
    memory.setCodeFolder(QString());
    // Each ask moves the release on: nothing goes back while work keeps asking.
    for (int i = 0; i < 3; ++i) {
        memory.releaseSoon();
        clock.advance(qm::DesktopMemory::kSettleMs - 1);
        EXPECT_TRUE(memory.pending());
        EXPECT_GT(residentKb(), freedKb - 16 * 1024);
    }
    // Settled: the engine and the windows let go first, the allocator trims after.
    clock.advance(1);
    EXPECT_TRUE(memory.pending());
    EXPECT_GT(residentKb(), freedKb - 16 * 1024);
    clock.advance(qm::DesktopMemory::kTrimAfterMs);
    ASSERT_TRUE(given(memory));
    EXPECT_LT(residentKb(), freedKb - 64 * 1024);
    std::free(blocks.back());
#endif
}

// The one instance outlives a clock that is replaced: a release asked under the clock
// before stops no timer of the next one (their timers may carry the same numbers).
TEST_F(DesktopMemoryTest, AReleaseAskedUnderAnEarlierClockStopsNoTimerOfTheNext) {
    qm::DesktopMemory memory(nullptr);
    memory.setCodeFolder(QString());
    {
        qm::test::VirtualClock before;
        qm::Clock::install(&before);
        memory.releaseSoon();
        qm::Clock::install(&clock);
    }
    bool fired = false;
    clock.schedule(0, [&fired] { fired = true; });
    memory.releaseSoon();
    clock.runDue();
    EXPECT_TRUE(fired);
    EXPECT_TRUE(memory.pending());
    clock.advance(qm::DesktopMemory::kSettleMs + qm::DesktopMemory::kTrimAfterMs);
    EXPECT_TRUE(given(memory));
}

#if !defined(__SANITIZE_ADDRESS__) && defined(__GLIBC__)
// Run in a program of its own, as at the program's start where the call is made: a
// heap that earlier work left with free room hands that room out first, whatever the
// size asked (only what the free room cannot hold gets pages of its own), so in a
// process that ran other cases the blocks below could come from the heap and stay.
QM_TEST_CHILD_ROLE(FreesLargeBlocksAtOnce) {
    qm::DesktopMemory::keepLargeBlocksApart();
    // 160 blocks of that size (10 MB), written to so that they are resident, each
    // followed by a small block that stays: no large one lies at the heap's top, where
    // free() alone would give it back anyway.
    constexpr int kBlocks = 160;
    std::vector<char *> large, small;
    for (int i = 0; i < kBlocks; ++i) {
        auto *block = static_cast<char *>(std::malloc(qm::DesktopMemory::kApartBytes));
        if (!block)
            return 2;
        for (int at = 0; at < qm::DesktopMemory::kApartBytes; at += 512)
            block[at] = char(i);
        large.push_back(block);
        small.push_back(static_cast<char *>(std::malloc(64)));
    }
    const qint64 heldKb = residentKb();
    for (char *block : large)
        std::free(block);
    const qint64 afterKb = residentKb();
    for (char *block : small)
        std::free(block);
    std::printf("held %lld kB, after the frees %lld kB\n", static_cast<long long>(heldKb),
                static_cast<long long>(afterKb));
    std::fflush(stdout);
    // No trim asked for: the pages went back with the blocks.
    return afterKb < heldKb - 8 * 1024 ? 0 : 1;
}
#endif

TEST_F(DesktopMemoryTest, LargeBlocksGoBackAsSoonAsTheyAreFreed) {
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    GTEST_SKIP() << "the allocator here is not glibc's";
#else
    QProcess child;
    child.setProcessEnvironment(qm::test::childRoleEnvironment(QStringLiteral("FreesLargeBlocksAtOnce")));
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForStarted(30000));
    // Bounded by the test's own deadline: a busy machine may start the program slowly.
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray said = child.readAllStandardOutput();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << said.constData();
#endif
}

// The size of the sheet of small pictures a window of size makes when it first shows
// one, as the scene graph reports it ("" when it reported none).
QString pictureSheetOf(QSize size) {
    static QStringList reported;
    reported.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("qt.scenegraph.general.debug=true"));
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            const auto m = QRegularExpression(QStringLiteral("atlas dimensions: (\\d+x\\d+)")).match(text);
            if (m.hasMatch())
                reported << m.captured(1);
        });
    QTemporaryDir folder;
    QFile picture(folder.filePath(QStringLiteral("mark.png")));
    if (picture.open(QIODevice::WriteOnly))
        picture.write(qm::test::solidPng(QColor(0x4A9BD9), QSize(24, 24)));
    picture.close();
    {
        qm::test::QmlHarness harness;
        harness.setWindowSize(size);
        harness.loadInline(QStringLiteral("import QtQuick\nItem { Image { source: \"%1\" } }")
                               .arg(QUrl::fromLocalFile(picture.fileName()).toString())
                               .toUtf8());
        harness.waitForRendering();
        harness.grab();
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    return reported.value(0);
}

TEST_F(DesktopMemoryTest, SmallPicturesShareASheetOfOneSizeWhateverTheWindow) {
    // The sheet belongs to the hardware scene graph, and the tests' windows draw in
    // software: this one switches the process over, so it runs only on its own (as
    // ctest runs every test).
    if (::testing::UnitTest::GetInstance()->test_to_run_count() > 1)
        GTEST_SKIP() << "switches the process's scene graph: run it on its own";
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && qgetenv("QT_QUICK_BACKEND") != "rhi")
        GTEST_SKIP() << "the scene graph here draws in software";
    qputenv("QT_QUICK_BACKEND", "rhi");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    const QByteArray width = qgetenv("QSG_ATLAS_WIDTH"), height = qgetenv("QSG_ATLAS_HEIGHT");
    qunsetenv("QSG_ATLAS_WIDTH");
    qunsetenv("QSG_ATLAS_HEIGHT");
    // Left to itself the scene graph sizes the sheet by the window.
    EXPECT_EQ(pictureSheetOf(QSize(1440, 920)), "2048x1024");
    qm::DesktopMemory::boundPictureSheet();
    EXPECT_EQ(pictureSheetOf(QSize(1440, 920)), "512x512");
    EXPECT_EQ(pictureSheetOf(QSize(600, 400)), "512x512");

    // A size the person set stays.
    qputenv("QSG_ATLAS_WIDTH", "1024");
    qunsetenv("QSG_ATLAS_HEIGHT");
    qm::DesktopMemory::boundPictureSheet();
    EXPECT_EQ(pictureSheetOf(QSize(1440, 920)), "1024x512");

    for (const auto &[name, value] : {std::pair{"QSG_ATLAS_WIDTH", width}, std::pair{"QSG_ATLAS_HEIGHT", height}}) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
}

#if defined(Q_OS_LINUX)
// A file of pages, each filled with its own number, mapped into this process; unmapped
// when it goes.
class MappedFile {
public:
    static constexpr int kPages = 1024;
    static constexpr size_t kPage = 4096;

    // prot: PROT_READ, or PROT_READ | PROT_WRITE to write to the process's own copy.
    MappedFile(const QString &path, int prot) : m_path(path) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        for (int page = 0; page < kPages; ++page)
            file.write(QByteArray(kPage, char('a' + page % 26)));
        // On the disk, as an installed library is: the system drops only clean pages.
        file.flush();
        ::fsync(file.handle());
        file.close();
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        if (fd < 0)
            return;
        void *at = mmap(nullptr, kPages * kPage, prot, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (at != MAP_FAILED)
            m_data = static_cast<char *>(at);
    }
    ~MappedFile() {
        if (m_data)
            munmap(m_data, kPages * kPage);
    }
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    char *data() const { return m_data; }
    // Reads every page; true when each still holds what the file has.
    bool readsAsWritten() const {
        for (int page = 0; page < kPages; ++page) {
            if (m_data[page * kPage + 17] != char('a' + page % 26))
                return false;
        }
        return true;
    }
    // This process's resident pages of the file.
    // Pages of the file the system's cache holds, mapped here or not.
    int cachedPages() const {
        std::vector<unsigned char> held(kPages);
        if (mincore(m_data, size_t(kPages) * kPage, held.data()) != 0)
            return -1;
        return int(std::count_if(held.begin(), held.end(), [](unsigned char c) { return (c & 1) != 0; }));
    }
    int residentPages() const {
        int pages = 0;
        for (const QString &line : qm::test::residentPagesOf({m_path}).split(QLatin1Char('\n'))) {
            if (line.startsWith(m_path + QLatin1Char(' ')))
                pages += int(line.section(QLatin1Char(' '), 3, 3).count(QLatin1Char('1')));
        }
        return pages;
    }

private:
    QString m_path;
    char *m_data = nullptr;
};
#endif

TEST_F(DesktopMemoryTest, TheCodePagesOfTheProgramsFolderGoBackAndAreReadAgainPageByPage) {
#if !defined(Q_OS_LINUX)
    GTEST_SKIP() << "Linux only";
#else
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(folder.isValid() && elsewhere.isValid());
    struct statfs fs {};
    ASSERT_EQ(statfs(QFile::encodeName(folder.path()).constData(), &fs), 0);
    if (fs.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "the temporary folder is in memory: its pages have no file to go back to";
    QDir(folder.path()).mkdir(QStringLiteral("data"));
    // The program's code: read-only mappings of files in the folder.
    const MappedFile code(folder.filePath(QStringLiteral("libcode.so")), PROT_READ);
    // Data the loader relocated: written to in the process's own copy, then read-only.
    const MappedFile relocated(folder.filePath(QStringLiteral("librelocated.so")), PROT_READ | PROT_WRITE);
    // A writable mapping, a file in a folder below and one elsewhere stay as they are.
    const MappedFile writable(folder.filePath(QStringLiteral("libwritable.so")), PROT_READ | PROT_WRITE);
    const MappedFile below(folder.filePath(QStringLiteral("data/font.ttf")), PROT_READ);
    const MappedFile other(elsewhere.filePath(QStringLiteral("libother.so")), PROT_READ);
    for (const MappedFile *file : {&code, &relocated, &writable, &below, &other})
        ASSERT_NE(file->data(), nullptr);
    relocated.data()[5 * MappedFile::kPage] = '#';
    writable.data()[7 * MappedFile::kPage] = '#';
    ASSERT_EQ(mprotect(relocated.data(), MappedFile::kPages * MappedFile::kPage, PROT_READ), 0);
    for (const MappedFile *file : {&code, &relocated, &writable, &below, &other}) {
        for (int page = 0; page < MappedFile::kPages; ++page)
            static_cast<void>(*static_cast<volatile char *>(file->data() + page * MappedFile::kPage));
        ASSERT_EQ(file->residentPages(), MappedFile::kPages);
    }

    // Nothing goes before the work has settled; then the folder's code goes with the trim.
    qm::DesktopMemory memory(nullptr);
    memory.setCodeFolder(folder.path());
    memory.releaseSoon();
    clock.advance(qm::DesktopMemory::kSettleMs);
    EXPECT_EQ(code.residentPages(), MappedFile::kPages);
    clock.advance(qm::DesktopMemory::kTrimAfterMs);
    // Read and given back on a worker thread, the window's thread free meanwhile.
    EXPECT_EQ(qm::workerJobsRunning(), 1);
    EXPECT_TRUE(memory.pending());
    ASSERT_TRUE(given(memory));
    EXPECT_EQ(qm::workerJobsRunning(), 0);
    EXPECT_LT(code.residentPages(), MappedFile::kPages / 20);
    // Gone from the process, still in the system's cache of the file: a page used
    // again comes back without a read from the disk.
    EXPECT_EQ(code.cachedPages(), MappedFile::kPages);
    EXPECT_EQ(relocated.residentPages(), MappedFile::kPages);
    EXPECT_EQ(writable.residentPages(), MappedFile::kPages);
    EXPECT_EQ(below.residentPages(), MappedFile::kPages);
    EXPECT_EQ(other.residentPages(), MappedFile::kPages);

    // A use reads back the page it needs, not the block around it.
    for (const int page : {3, 500, 1000})
        EXPECT_EQ(code.data()[page * MappedFile::kPage + 17], char('a' + page % 26));
    EXPECT_LE(code.residentPages(), MappedFile::kPages / 20 + 3);
    EXPECT_TRUE(code.readsAsWritten());
    EXPECT_EQ(code.residentPages(), MappedFile::kPages);
    // What the process wrote is still there.
    EXPECT_EQ(relocated.data()[5 * MappedFile::kPage], '#');
    EXPECT_EQ(writable.data()[7 * MappedFile::kPage], '#');

    // Called again, it reports what it gave back.
    EXPECT_GE(qm::DesktopMemory::releaseCodePages(folder.path()), qint64(MappedFile::kPages) * 4);
    EXPECT_LT(code.residentPages(), MappedFile::kPages / 20);
    EXPECT_EQ(qm::DesktopMemory::releaseCodePages(elsewhere.filePath(QStringLiteral("none"))), 0);
#endif
}

TEST_F(DesktopMemoryTest, AReleaseStillPendingIsDroppedWithItsOwner) {
    {
        qm::DesktopMemory memory(nullptr);
        memory.releaseSoon();
        EXPECT_TRUE(memory.pending());
    }
    EXPECT_EQ(clock.pendingTimers(), 0);
    clock.advance(qm::DesktopMemory::kSettleMs);
}

// A hidden page lets go of its decoded pictures and shows them again on its return,
// its bindings intact; small pictures (icons) stay, and an address a binding gave while
// hidden is kept.
TEST_F(DesktopMemoryTest, AHiddenPageLetsGoOfItsPicturesAndShowsThemAgainWhenShown) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto write = [&](const QString &name, const QColor &colour, QSize size) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(qm::test::solidPng(colour, size));
        return QUrl::fromLocalFile(file.fileName());
    };
    const QUrl first = write("first.png", Qt::red, QSize(200, 150));
    const QUrl second = write("second.png", Qt::blue, QSize(120, 120));
    const QUrl icon = write("icon.png", Qt::green, QSize(16, 16));
    qm::test::QmlHarness harness;
    harness.setInitialProperties({{"picked", first}, {"iconSource", icon}});
    harness.loadInline("import QtQuick\n"
                       "Item { width: 400; height: 300\n"
                       "  property url picked\n  property url iconSource\n"
                       "  Image { objectName: 'photo'; source: parent.picked }\n"
                       "  Item { Image { objectName: 'late'; source: parent.parent.picked; asynchronous: true } }\n"
                       "  Image { objectName: 'icon'; source: parent.iconSource }\n"
                       "  Image { objectName: 'none' } }");
    QQuickItem *page = qobject_cast<QQuickItem *>(harness.rootObject());
    ASSERT_NE(page, nullptr);
    const auto status = [&](const char *name) { return harness.property(name, "status").toInt(); };
    const auto source = [&](const char *name) { return harness.property(name, "source").toUrl(); };
    constexpr int kNull = 0, kReady = 1;
    ASSERT_TRUE(harness.waitUntil([&] { return status("photo") == kReady && status("late") == kReady; }));
    ASSERT_EQ(status("icon"), kReady);

    qm::DesktopMemory memory(nullptr);
    memory.setCodeFolder(QString());
    EXPECT_EQ(memory.hidePictures(page), 2);
    EXPECT_TRUE(memory.pending()) << "the pictures go with the next release";
    for (const char *name : {"photo", "late"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(status(name), kNull);
        EXPECT_TRUE(source(name).isEmpty());
    }
    EXPECT_EQ(status("icon"), kReady);
    EXPECT_EQ(source("icon"), icon);
    // Hidden twice, nothing more goes; shown, every picture comes back.
    EXPECT_EQ(memory.hidePictures(page), 0);
    EXPECT_EQ(memory.showPictures(page), 2);
    EXPECT_TRUE(harness.waitUntil([&] { return status("photo") == kReady && status("late") == kReady; }));
    EXPECT_EQ(source("photo"), first);
    EXPECT_EQ(harness.property("photo", "implicitWidth").toInt(), 200);
    EXPECT_EQ(memory.showPictures(page), 0);

    // The address still follows its binding after a return.
    page->setProperty("picked", second);
    EXPECT_EQ(source("photo"), second);
    EXPECT_TRUE(harness.waitUntil([&] { return status("late") == kReady; }));

    // Given another address while hidden, a picture keeps it on the return.
    ASSERT_EQ(memory.hidePictures(page), 2);
    page->setProperty("picked", first);
    EXPECT_EQ(source("photo"), first);
    EXPECT_EQ(memory.showPictures(page), 0);
    EXPECT_EQ(source("photo"), first);
    EXPECT_EQ(source("late"), first);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
    clock.advance(qm::DesktopMemory::kSettleMs);
    clock.advance(qm::DesktopMemory::kTrimAfterMs);
    EXPECT_TRUE(given(memory));
}

// A round picture draws through a canvas that holds a copy of the picture of its own:
// hidden, the copy goes too; shown again, it is drawn as before.
TEST_F(DesktopMemoryTest, ARoundPictureLetsGoOfItsCanvasCopyWhenHidden) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath("face.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(qm::test::solidPng(Qt::magenta, QSize(128, 128)));
    file.close();
    const QUrl face = QUrl::fromLocalFile(file.fileName());
    qm::test::QmlHarness harness;
    harness.addImportPath(qm::kQmlImportPath);
    qm::sized_pictures::install(&harness.engine());
    harness.setInitialProperties({{"face", face}});
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "Item { width: 200; height: 200\n  property url face\n"
                       "  QmRoundImage { objectName: 'round'; width: 96; height: 96; source: parent.face } }");
    QQuickItem *disc = harness.find("qmRoundImageDisc");
    // The canvas's copy is loaded by an address of its own (the picture decoded at the
    // drawn size), which the canvas names.
    const auto loadedAt = [&](const QUrl &address) {
        bool loaded = false;
        QMetaObject::invokeMethod(disc, "isImageLoaded", Q_RETURN_ARG(bool, loaded), Q_ARG(QUrl, address));
        return loaded;
    };
    const auto copied = [&] {
        const QString copy = disc->property("shown").toString();
        return !copy.isEmpty() && loadedAt(QUrl(copy));
    };
    ASSERT_TRUE(harness.waitUntil([&] { return copied() && disc->isVisible(); }));
    const QUrl copy(disc->property("shown").toString());
    EXPECT_EQ(copy.toString(), qm::sized_pictures::addressFor(face, 96, 96));
    qm::DesktopMemory memory(nullptr);
    memory.setCodeFolder(QString());
    auto *page = qobject_cast<QQuickItem *>(harness.rootObject());
    EXPECT_EQ(memory.hidePictures(page), 1);
    EXPECT_EQ(harness.property("round", "status").toInt(), 0);
    EXPECT_FALSE(copied());
    EXPECT_FALSE(loadedAt(copy));
    EXPECT_FALSE(loadedAt(face));
    EXPECT_FALSE(disc->isVisible());
    EXPECT_EQ(memory.showPictures(page), 1);
    EXPECT_TRUE(harness.waitUntil([&] { return copied() && disc->isVisible(); }));
    EXPECT_EQ(harness.property("round", "source").toUrl(), face);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
    clock.advance(qm::DesktopMemory::kSettleMs);
    clock.advance(qm::DesktopMemory::kTrimAfterMs);
    EXPECT_TRUE(given(memory));
}

} // namespace

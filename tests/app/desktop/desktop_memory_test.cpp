// The desktop's memory release: memory a burst of work let go of goes back to the
// system a settle time after the last ask (and the windows' release), not before.
#include "desktop/shell/desktop_memory.h"
#include "support/png_bytes.h"
#include "support/qml_harness.h"
#include "support/resident_memory.h"
#include "support/virtual_clock.h"

#include <QFile>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace {

using qm::test::residentKb;

class DesktopMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { qm::Clock::install(&clock); }
    void TearDown() override { qm::Clock::install(nullptr); }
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
    EXPECT_FALSE(memory.pending());
    EXPECT_LT(residentKb(), freedKb - 64 * 1024);
    std::free(blocks.back());
#endif
}

TEST_F(DesktopMemoryTest, LargeBlocksGoBackAsSoonAsTheyAreFreed) {
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    GTEST_SKIP() << "the allocator here is not glibc's";
#else
    qm::DesktopMemory::keepLargeBlocksApart();
    // 160 blocks of that size (10 MB), written to so that they are resident, each
    // followed by a small block that stays: no large one lies at the heap's top, where
    // free() alone would give it back anyway.
    constexpr int kBlocks = 160;
    std::vector<char *> large, small;
    for (int i = 0; i < kBlocks; ++i) {
        auto *block = static_cast<char *>(std::malloc(qm::DesktopMemory::kApartBytes));
        ASSERT_NE(block, nullptr);
        for (int at = 0; at < qm::DesktopMemory::kApartBytes; at += 512)
            block[at] = char(i);
        large.push_back(block);
        small.push_back(static_cast<char *>(std::malloc(64)));
    }
    const qint64 heldKb = residentKb();
    for (char *block : large)
        std::free(block);
    // No trim asked for: the pages went back with the blocks.
    EXPECT_LT(residentKb(), heldKb - 8 * 1024);
    for (char *block : small)
        std::free(block);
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

TEST_F(DesktopMemoryTest, AReleaseStillPendingIsDroppedWithItsOwner) {
    {
        qm::DesktopMemory memory(nullptr);
        memory.releaseSoon();
        EXPECT_TRUE(memory.pending());
    }
    EXPECT_EQ(clock.pendingTimers(), 0);
    clock.advance(qm::DesktopMemory::kSettleMs);
}

} // namespace

// The "Media Library Folder" card over the library location on disk: how each source
// reads and which buttons it offers, switching to an existing library, an empty folder
// and one with loose media (nothing of the old library moved or deleted), the reset to
// the default, the low-space sentence, and the card as the person sees it.

#include "desktop/views/media_library/library_location_card.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/theme/themed_view_test.h"
#include "desktop/tokens/desktop_tokens.h"
#include "support/await.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

void writeLibraryFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class LibraryLocationCardTest : public ThemedViewTest {
protected:
    void SetUp() override {
        ThemedViewTest::SetUp();
        // The desktop tokens follow the theme service this test made.
        QObject::connect(&AppThemeService::instance(), &AppThemeService::themeChanged, &DesktopTokens::instance(),
                         &DesktopTokens::changed);
        qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/media_library");
        savedHome = qgetenv("HOME");
        qputenv("HOME", dir.filePath("home").toUtf8());
        QDir().mkpath(dir.filePath("home"));
        qunsetenv(LibraryLocationService::kEnvVar);
        // The default library, with two assets and a file of its own.
        home = QDir(dir.filePath("home")).filePath("Quillmere/library");
        writeLibraryFile(home + "/_index/catalog.jsonl",
                         "{\"id\":\"a\",\"bytes\":1024}\n{\"id\":\"b\",\"bytes\":2048}\n");
        writeLibraryFile(home + "/sfx/rain.wav", "RIFF");
    }
    void TearDown() override {
        qputenv("HOME", savedHome);
        qunsetenv(LibraryLocationService::kEnvVar);
        ThemedViewTest::TearDown();
    }
    // Answers every confirmation as given and records what was asked.
    void answerWith(LibraryLocationCardModel &card, bool yes) {
        QObject::connect(&card, &LibraryLocationCardModel::confirmRequested, &card,
                         [this, &card, yes](const QString &title, const QString &text, const QString &label) {
                             asked << title + "|" + label;
                             texts << text;
                             card.answerConfirm(yes);
                         });
        QObject::connect(&card, &LibraryLocationCardModel::messageRequested, &card,
                         [this](const QString &title, const QString &text) { messages << title + "|" + text; });
    }

    // The card on the page's ground in a window 560 wide.
    void showCard(int height) {
        harness.setWindowSize({560, height});
        harness.loadInline(QStringLiteral("import QtQuick\nimport Quillmere\nItem { width: 560; height: %1\n"
                                          " Rectangle { anchors.fill: parent; color: QmDt.contentBg }\n"
                                          " LibraryLocationCard { x: 20; y: 20; width: 520 } }")
                               .arg(height)
                               .toUtf8());
    }

    QByteArray savedHome;
    QString home;
    QStringList asked;
    QStringList texts;
    QStringList messages;
};

} // namespace

TEST_F(LibraryLocationCardTest, EachSourceReadsAsItShouldAndOffersItsButtons) {
    LibraryLocationCardModel atDefault;
    EXPECT_FALSE(atDefault.checking());
    ASSERT_TRUE(atDefault.hasLibrary());
    EXPECT_EQ(atDefault.summary(), "2 assets · 3.0 KB");
    EXPECT_TRUE(atDefault.canChange());
    EXPECT_FALSE(atDefault.canUseDefault()) << "the default offers no way back to itself";

    const QString empty = dir.filePath("emptylib");
    writeLibraryFile(empty + "/_index/catalog.jsonl", "");
    qputenv(LibraryLocationService::kEnvVar, empty.toUtf8());
    LibraryLocationCardModel fromEnv;
    EXPECT_TRUE(fromEnv.fromEnvironment());
    EXPECT_FALSE(fromEnv.canChange());
    EXPECT_EQ(fromEnv.summary(), "Empty — no assets indexed yet");
    await(fromEnv.changeFolderNow(dir.filePath("home")));
    EXPECT_EQ(LibraryLocationService::readPointer(), std::nullopt) << "an environment library is not changed here";
}

TEST_F(LibraryLocationCardTest, SwitchingRepointsTheLibraryAndNeverMovesOrDeletesIt) {
    LibraryLocationCardModel card;
    answerWith(card, true);
    QStringList notices;
    QObject::connect(&card, &LibraryLocationCardModel::notice, [&](const QString &t) { notices << t; });

    // An empty folder: named as such, the current library named as staying where it is.
    const QString fresh = dir.filePath("fresh");
    QDir().mkpath(fresh);
    await(card.changeFolderNow(fresh));
    ASSERT_EQ(asked, QStringList{"Use this folder?|Use Empty Folder"});
    EXPECT_TRUE(texts[0].startsWith(fresh + "\n\nThis folder is empty, so your library will start with no assets."));
    EXPECT_TRUE(texts[0].contains("Your current library stays where it is and is NOT moved or deleted:\n" + home));
    EXPECT_EQ(notices, QStringList{"Library location updated"});
    EXPECT_EQ(card.path(), fresh);
    EXPECT_TRUE(card.canUseDefault());
    EXPECT_TRUE(QFile::exists(fresh + "/_index/catalog.jsonl")) << "the new library gets an empty catalogue";
    EXPECT_TRUE(QFile::exists(home + "/sfx/rain.wav"));
    EXPECT_TRUE(QFile::exists(home + "/_index/catalog.jsonl"));

    // A folder of loose media: the files stay exactly where they are.
    const QString loose = dir.filePath("photos");
    writeLibraryFile(loose + "/a.jpg", "JPEG");
    writeLibraryFile(loose + "/b.png", "PNG");
    await(card.changeFolderNow(loose));
    EXPECT_EQ(asked.last(), "Use this folder?|Use This Folder");
    EXPECT_TRUE(texts.last().contains("(found at least 2)"));
    EXPECT_TRUE(QFile::exists(loose + "/a.jpg"));
    EXPECT_EQ(card.path(), loose);

    // Back to the default: the pointer goes; no library is touched.
    await(card.resetToDefaultNow());
    EXPECT_EQ(asked.last(), "Use the default folder?|Use Default");
    EXPECT_EQ(card.path(), home);
    EXPECT_TRUE(QFile::exists(loose + "/a.jpg"));
    EXPECT_TRUE(QFile::exists(fresh + "/_index/catalog.jsonl"));

    // The existing library is named with its size.
    await(card.changeFolderNow(fresh));
    await(card.changeFolderNow(home));
    EXPECT_EQ(asked.last(), "Use this folder?|Use This Library");
    EXPECT_TRUE(texts.last().contains("Found an existing Quillmere library here:\n\n2 assets · 3.0 KB"));
}

TEST_F(LibraryLocationCardTest, CancellingOrAnUnusableFolderWritesNothing) {
    LibraryLocationCardModel card;
    answerWith(card, false);
    const QString fresh = dir.filePath("fresh2");
    QDir().mkpath(fresh);
    await(card.changeFolderNow(fresh));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(LibraryLocationService::readPointer(), std::nullopt);
    EXPECT_FALSE(QFile::exists(fresh + "/_index"));
    await(card.changeFolderNow(""));
    EXPECT_EQ(asked.size(), 1) << "a cancelled picker asks nothing";
    await(card.changeFolderNow("relative/path"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Cannot use that folder|"));
    EXPECT_EQ(card.path(), home);
}

TEST_F(LibraryLocationCardTest, BelowFiveGibibytesFreeTheQuestionSaysSo) {
    LibraryFolderInspection inspection;
    inspection.path = "/media/usb/lib";
    inspection.kind = FolderKind::empty;
    const qint64 gib = 1024LL * 1024 * 1024;
    const QList<std::pair<std::optional<qint64>, bool>> cases = {
        {4 * gib, true}, {5 * gib, false}, {5 * gib - 1, true}, {std::nullopt, false}};
    for (const auto &[free, says] : cases) {
        inspection.freeBytes = free;
        const QString text =
            LibraryLocationCardModel::switchQuestion(inspection, std::nullopt).value("text").toString();
        EXPECT_EQ(text.contains("free on this drive."), says) << text.toStdString();
        EXPECT_FALSE(text.contains("NOT moved")) << "no current library, none named";
    }
    inspection.freeBytes = 4 * gib;
    EXPECT_TRUE(LibraryLocationCardModel::switchQuestion(inspection, std::nullopt)
                    .value("text")
                    .toString()
                    .endsWith("\n\nOnly 4.0 GB free on this drive."));
    inspection.kind = FolderKind::unusable;
    EXPECT_TRUE(LibraryLocationCardModel::switchQuestion(inspection, std::nullopt).isEmpty());
}

TEST_F(LibraryLocationCardTest, TheCardAsThePersonSeesIt) {
    showCard(360);
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(harness.text("libraryLocationSummary"), "2 assets · 3.0 KB");
    EXPECT_TRUE(harness.isVisible("libraryLocationChange"));
    EXPECT_FALSE(harness.isVisible("libraryLocationDefault"));
    EXPECT_FALSE(harness.isVisible("libraryLocationFromEnv"));
    shootLightAndDark(harness, "library-location-card");
    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();
}

// A question longer than the window leaves room for scrolls inside the dialog, with its
// buttons in view.
TEST_F(LibraryLocationCardTest, ALongQuestionScrollsWithItsButtonsInView) {
    showCard(420);
    ASSERT_TRUE(harness.waitForRendering());
    auto *card = harness.find("libraryLocationCard")->property("location").value<LibraryLocationCardModel *>();
    ASSERT_NE(card, nullptr);
    // A folder path long enough to fill many lines.
    QString deep = dir.filePath("deep");
    for (int i = 0; i < 40; ++i)
        deep += QString("/a-rather-long-folder-name-%1").arg(i);
    QDir().mkpath(deep);
    card->changeFolder(deep);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("libraryLocationConfirm"); }));
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *scroll = harness.find("libraryLocationQuestionScroll");
    EXPECT_TRUE(harness.text("libraryLocationQuestionText").startsWith(deep));
    EXPECT_GT(scroll->property("contentHeight").toDouble(), scroll->height()) << "the text is longer than its room";
    EXPECT_TRUE(scroll->property("interactive").toBool());
    QQuickItem *confirm = harness.find("libraryLocationConfirm");
    const QRectF button = confirm->mapRectToScene(QRectF(0, 0, confirm->width(), confirm->height()));
    EXPECT_LE(button.bottom(), 420) << "the buttons stay in the window";
    shootLightAndDark(harness, "library-location-long-question");
    card->answerConfirm(false);
    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();
}

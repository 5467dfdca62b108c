// The damaged-data screen and the notice banner as the person sees them: which file,
// what is wrong, where it is kept; Quit, and Start over only after a confirmation;
// with screenshots in light and dark.
#include "core/api_client.h"
#include "core/qml_module.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "platform/report/data_report.h"
#include "services/local/quillmere_paths.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "shell/damage_notices.h"
#include "shell/damaged_data_screen.h"
#include "support/case_environment.h"
#include "support/fake_http_server.h"
#include "support/qml_harness.h"
#include "support/scoped_home.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using qm::platform::DamagedFile;
using qm::platform::DataReport;

class DamagedDataScreenTest : public qm::test::PlatformResetTest {
protected:
    void SetUp() override {
        qm::test::await(qm::platform::Platform::instance().settings().open());
        qm::loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize(QSize(1100, 760));
        DataReport::instance().clear();
        qm::DamageNotices::instance().resetForTests();
    }
    void TearDown() override {
        // No case leaves a QML warning behind.
        expectNoWarnings();
        qm::DamageNotices::instance().resetForTests();
        qm::test::PlatformResetTest::TearDown();
    }
    QString shots() const { return qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()); }
    // The screen made as start-up makes it: its own file, its model given as it is
    // created.
    void showScreen(qm::DamagedDataScreenModel &model) {
        harness.setInitialProperties(
            {{"model", QVariant::fromValue<QObject *>(&model)}, {"width", 1100}, {"height", 760}});
        harness.load(qm::qmlFileUrl("shell/DamagedDataScreen.qml"));
    }
    void expectNoWarnings() {
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
    }
    // The screen's model outlives the screen, as at start-up (which deletes the screen
    // first): a model that went first left every binding of the screen reading null,
    // each a QML warning.
    qm::DamagedDataScreenModel screenModel;
    qm::test::QmlHarness harness;
};

} // namespace

TEST_F(DamagedDataScreenTest, SaysWhichFileWhatIsWrongAndWhereItIsAndStartsOverOnlyWhenConfirmed) {
    const QString path = "/home/ann/.local/share/Quillmere/firestore/documents.sqlite";
    qm::platform::SqliteDocumentStore::reportDamage(path, "is cut short (20480 bytes of 40960)");
    qm::DamagedDataScreenModel &model = screenModel;
    model.show(DataReport::instance().essential().first());
    showScreen(model);
    QSignalSpy decided(&model, &qm::DamagedDataScreenModel::decided);

    EXPECT_EQ(harness.text("damagedDataTitle"), "Some of your data cannot be read");
    EXPECT_EQ(harness.text("damagedDataDamage"), path + " is cut short (20480 bytes of 40960).");
    EXPECT_TRUE(harness.text("damagedDataHolds").startsWith("This file holds what you keep in Quillmere"));
    EXPECT_EQ(harness.text("damagedDataKept"), "Nothing has been changed or deleted: the file is kept as it is.");
    EXPECT_TRUE(harness.isVisible("damagedDataQuit"));
    EXPECT_EQ(harness.property("damagedDataStartOver", "label").toString(), "Start over with an empty document store…");
    EXPECT_FALSE(harness.isVisible("damagedDataConfirmation"));

    auto &theme = qm::AppThemeService::instance();
    for (bool light : {true, false}) {
        qm::test::await(theme.setBrightnessMode(light ? qm::AppBrightnessMode::light : qm::AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        const QImage shot =
            harness.screenshot(QString("%1/damaged-data-screen-%2.png").arg(shots(), light ? "light" : "dark"));
        // The screen stands on the theme's background.
        EXPECT_EQ(shot.pixelColor(4, 4), theme.scaffoldBackground()) << (light ? "light" : "dark");
    }

    // Start over asks first; Cancel goes back without a decision.
    harness.click("damagedDataStartOver");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("damagedDataConfirmation"); }));
    EXPECT_FALSE(harness.isVisible("damagedDataChoices"));
    const QString confirm = harness.text("damagedDataConfirmText");
    EXPECT_TRUE(confirm.startsWith("Quillmere will start with an empty document store. documents.sqlite is kept as " +
                                   path + ".damaged-"))
        << confirm.toStdString();
    EXPECT_TRUE(confirm.endsWith(". Nothing is deleted."));
    harness.screenshot(shots() + "/damaged-data-screen-confirm.png");
    harness.click("damagedDataCancel");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("damagedDataChoices"); }));
    EXPECT_EQ(decided.size(), 0);

    harness.click("damagedDataStartOver");
    harness.click("damagedDataConfirm");
    ASSERT_EQ(decided.size(), 1);
    EXPECT_TRUE(decided[0][0].toBool());

    // Start-up shows the next damage (or the same one again after a failure): the choices again.
    model.show(DataReport::instance().essential().first());
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("damagedDataChoices"); }));
    harness.click("damagedDataQuit");
    ASSERT_EQ(decided.size(), 2);
    EXPECT_FALSE(decided[1][0].toBool());
}

TEST_F(DamagedDataScreenTest, AFileThatCannotBeOpenedOrAFullDiskOffersQuitAloneAndSaysWhy) {
    struct Case {
        const char *name;
        DamagedFile damaged;
        const char *title;
        const char *damage;
        const char *kept;
    };
    const QString accounts = "/home/ann/.local/share/Quillmere/auth/accounts.json";
    const QString documents = "/home/ann/.local/share/Quillmere/firestore/documents.sqlite";
    DamagedFile full =
        qm::platform::unreadableFile(DataReport::kDocuments, documents, "the disk is full", true, "read");
    const Case cases[] = {
        {"no-permission", qm::platform::unreadableFile(DataReport::kAccounts, accounts, "permission denied"),
         "Some of your data cannot be read", "cannot be opened: permission denied.",
         "Nothing has been changed or deleted: the file is kept as it is. Once it can be opened again"},
        {"disk-full", full, "Your disk is full", "cannot be read: the disk is full.",
         "Nothing has been changed or deleted. Free some space on the disk, then start Quillmere again."},
    };
    qm::DamagedDataScreenModel &model = screenModel;
    model.show(cases[0].damaged);
    showScreen(model);
    for (const Case &c : cases) {
        model.show(c.damaged);
        QSignalSpy decided(&model, &qm::DamagedDataScreenModel::decided);
        EXPECT_EQ(harness.text("damagedDataTitle"), c.title) << c.name;
        EXPECT_EQ(harness.text("damagedDataDamage"), c.damaged.file + " " + c.damage) << c.name;
        EXPECT_TRUE(harness.text("damagedDataKept").startsWith(c.kept)) << c.name;
        EXPECT_TRUE(harness.isVisible("damagedDataQuit")) << c.name;
        EXPECT_FALSE(harness.isVisible("damagedDataStartOver")) << "never Start over: " << c.name;
        ASSERT_TRUE(harness.waitForRendering());
        harness.screenshot(QString("%1/damaged-data-screen-%2.png").arg(shots(), c.name));
        // Even asked from outside the screen, there is nothing to start over.
        model.askStartOver();
        model.confirmStartOver();
        EXPECT_EQ(decided.size(), 0) << c.name;
        harness.click("damagedDataQuit");
        ASSERT_EQ(decided.size(), 1) << c.name;
        EXPECT_FALSE(decided[0][0].toBool());
    }
}

TEST_F(DamagedDataScreenTest, EachEssentialFileSaysWhatItHolds) {
    struct Case {
        const char *kind;
        const char *holds;
        const char *consequence;
    };
    const Case cases[] = {
        {DataReport::kInstallationKey, "This file holds the key that opens your documents",
         "Quillmere will make a new key and start with an empty document store"},
        {DataReport::kSecrets, "This file holds your saved sign-ins", "Quillmere will start with no saved sign-ins"},
        {DataReport::kAccounts, "This file holds the accounts of this computer",
         "Quillmere will start with no accounts"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        DamagedFile d;
        d.kind = c.kind;
        d.file = "/data/x.bin";
        d.damage = "is empty (0 bytes)";
        d.keptAt = d.file;
        d.essential = true;
        d.setAsideOnStartOver = {d.file};
        qm::DamagedDataScreenModel model;
        model.show(d);
        EXPECT_TRUE(model.holdsText().startsWith(c.holds)) << model.holdsText().toStdString();
        EXPECT_TRUE(model.confirmText().startsWith(c.consequence)) << model.confirmText().toStdString();
        EXPECT_TRUE(model.confirmText().contains("x.bin is kept as /data/x.bin.damaged-"));
    }
}

// The settings and preferences files that cannot be opened stop the start too: each says
// what it holds, and nothing offers to start over.
TEST_F(DamagedDataScreenTest, ASettingsOrPreferencesFileThatCannotBeOpenedSaysWhatItHolds) {
    for (const auto &[kind, holds] : {std::pair{DataReport::kSettings, "This file holds your settings"},
                                      std::pair{DataReport::kPreferences, "This file holds your preferences"}}) {
        SCOPED_TRACE(kind);
        qm::DamagedDataScreenModel model;
        model.show(qm::platform::unreadableFile(kind, "/data/settings.json", "permission denied"));
        EXPECT_TRUE(model.holdsText().startsWith(holds)) << model.holdsText().toStdString();
        EXPECT_FALSE(model.canStartOver());
        EXPECT_EQ(model.damageText(), "/data/settings.json cannot be opened: permission denied.");
    }
}

TEST_F(DamagedDataScreenTest, TheBannerTellsDamageTheProgramWentOnWithoutOnce) {
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "Rectangle { width: 1100; height: 400; color: AppTheme.scaffoldBackground\n"
                       "  DamageNoticeBanner { anchors.horizontalCenter: parent.horizontalCenter; y: 16 } }");
    qm::DamageNotices::instance().follow();
    EXPECT_FALSE(harness.isVisible("damageNoticeBanner"));
    EXPECT_FALSE(harness.exists("damageNoticeTitle"))
        << "nothing of the banner is made before it has something to tell";

    DamagedFile settings;
    settings.kind = DataReport::kSettings;
    settings.file = "/data/Quillmere/settings.json";
    settings.damage = "is not valid JSON (unterminated object at offset 40)";
    settings.keptAt = settings.file + ".corrupt";
    settings.outcome = "They start again from their defaults.";
    DataReport::instance().report(settings);
    ASSERT_TRUE(harness.waitUntil([&] { return qm::DamageNotices::instance().shown(); }));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("damageNoticeBanner"); }));
    EXPECT_EQ(harness.text("damageNoticeTitle"), "A damaged file was set aside");
    EXPECT_EQ(harness.text("damageNoticeText"),
              "settings.json is not valid JSON (unterminated object at offset 40). They start again from their "
              "defaults. The damaged copy is kept at /data/Quillmere/settings.json.corrupt.");

    DamagedFile session;
    session.kind = DataReport::kSession;
    session.file = "/data/Quillmere/auth/session-default.json";
    session.damage = "is empty (0 bytes)";
    session.keptAt = session.file + ".corrupt";
    session.outcome = "You were signed out on this computer; sign in again.";
    DataReport::instance().report(session);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.text("damageNoticeTitle") == "Damaged files were set aside"; }));
    EXPECT_TRUE(
        harness.text("damageNoticeText").contains("\nsession-default.json is empty (0 bytes). You were signed"));
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(shots() + "/damage-notice-banner.png");

    harness.click("damageNoticeClose");
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("damageNoticeBanner"); }));
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.exists("damageNoticeTitle"); })) << "let go once closed";
    // Told once: taking the report again brings nothing back.
    qm::DamageNotices::instance().follow();
    EXPECT_FALSE(harness.isVisible("damageNoticeBanner"));
}

TEST_F(DamagedDataScreenTest, AStoreThatGoesBadWhileOpenIsToldOnceInTheWindow) {
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "Rectangle { width: 1100; height: 400; color: AppTheme.scaffoldBackground\n"
                       "  DamageNoticeBanner { anchors.horizontalCenter: parent.horizontalCenter; y: 16 } }");
    qm::DamageNotices::instance().follow();
    QTemporaryDir dir;
    const QString folder = dir.path() + "/documents";
    {
        qm::platform::SqliteDocumentStore writer(folder);
        QList<qm::platform::WriteOperation> notes;
        for (int i = 0; i < 200; ++i)
            notes.append({qm::platform::WriteOperation::Kind::Set,
                          qm::platform::DocumentStore::doc(QStringLiteral("users/u1/notes/n%1").arg(i)),
                          {{"text", QString(1500, QLatin1Char('n'))}},
                          {}});
        qm::test::await(writer.commitWrites(notes));
    }
    qm::platform::SqliteDocumentStore store(folder);
    // Its pages after the first few turn over under the open store.
    {
        QFile f(store.databasePath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        for (qsizetype i = 6 * 4096; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(bytes[i] ^ 0xA5);
        f.seek(0);
        f.write(bytes);
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(qm::test::await(store.query(qm::platform::DocumentStore::collection("users/u1/notes"))),
                     qm::platform::DocumentStoreError);
    }
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("damageNoticeBanner"); }));
    EXPECT_EQ(harness.text("damageNoticeTitle"), "A damaged file was found");
    const QString text = harness.text("damageNoticeText");
    EXPECT_TRUE(text.startsWith("documents.sqlite was found damaged while Quillmere was running ("))
        << text.toStdString();
    EXPECT_TRUE(text.contains("What is open stays as it is, but changes made now may not be saved."));
    EXPECT_TRUE(text.endsWith("The file is kept as it is at " + store.databasePath() + ".")) << text.toStdString();
    EXPECT_EQ(text.count("documents.sqlite was found damaged"), 1);
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(shots() + "/damage-notice-while-open.png");
}

TEST_F(DamagedDataScreenTest, AStoreWhoseFolderCannotBeMadeIsToldInTheWindowAndNothingIsTouched) {
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "Rectangle { width: 1100; height: 400; color: AppTheme.scaffoldBackground\n"
                       "  DamageNoticeBanner { anchors.horizontalCenter: parent.horizontalCenter; y: 16 } }");
    qm::DamageNotices::instance().follow();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file of the person's stands where the store's folder would go.
    const QString inTheWay = dir.filePath("data");
    {
        QFile f(inTheWay);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write("the person's words"), 18);
    }
    const QString folder = inTheWay + "/documents";
    qm::platform::SqliteDocumentStore store(folder);
    EXPECT_THROW(qm::test::await(store.get(qm::platform::DocumentStore::doc("users/u1/notes/n1"))),
                 qm::platform::DocumentStoreError);

    const QList<DamagedFile> told = DataReport::instance().files();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first().file, store.databasePath());
    EXPECT_EQ(told.first().damage, "cannot be opened: its folder " + folder + " cannot be created");
    EXPECT_TRUE(told.first().essential);
    // Never offered to start over: nothing is set aside.
    EXPECT_TRUE(told.first().unreadable);
    EXPECT_TRUE(told.first().setAsideOnStartOver.isEmpty());

    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("damageNoticeBanner"); }));
    const QString text = harness.text("damageNoticeText");
    EXPECT_TRUE(text.startsWith("documents.sqlite cannot be opened: its folder " + folder + " cannot be created."))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Nothing can be read from it or saved in it until that folder can be made"))
        << text.toStdString();
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(shots() + "/damage-notice-no-folder.png");

    // The file in the way is left as it was.
    QFile f(inTheWay);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "the person's words");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"data"});
}

TEST_F(DamagedDataScreenTest, WritesKeptBesideTheDamagedStoreAreNamedAndMoveAsideWithIt) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString path = home.filePath("documents.sqlite");
    const QString unsaved = qm::platform::SqliteDocumentStore::unsavedWritesPath(path);
    for (const QString &file : {path, unsaved}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept bytes");
    }
    qm::platform::SqliteDocumentStore::reportDamage(path, "is damaged (database disk image is malformed)");
    qm::DamagedDataScreenModel &model = screenModel;
    model.show(DataReport::instance().essential().first());
    showScreen(model);

    EXPECT_EQ(harness.text("damagedDataKept"),
              "Nothing has been changed or deleted: the file is kept as it is. What you wrote after the damage was "
              "found could not be saved in it and is kept at " +
                  unsaved + ".");
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(shots() + "/damaged-data-screen-unsaved.png");

    harness.click("damagedDataStartOver");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("damagedDataConfirmation"); }));
    const QString confirm = harness.text("damagedDataConfirmText");
    EXPECT_TRUE(confirm.contains("documents.sqlite.unsaved is kept as " + unsaved + ".damaged-"))
        << confirm.toStdString();
    harness.screenshot(shots() + "/damaged-data-screen-unsaved-confirm.png");

    // Without kept writes the screen says nothing of them.
    QFile::remove(unsaved);
    DataReport::instance().clear();
    qm::platform::SqliteDocumentStore::reportDamage(path, "is damaged (database disk image is malformed)");
    model.show(DataReport::instance().essential().first());
    EXPECT_EQ(harness.text("damagedDataKept"), "Nothing has been changed or deleted: the file is kept as it is.");
}

// A document store in the home that is not a database, reached by screens made in QML
// (the workspace's account chip and pages listen to it as they are made): the window
// opens, the damage is told in the banner with where the file is kept, and the file
// stays as it was.
TEST_F(DamagedDataScreenTest, ScreensMadeOverADamagedStoreOpenAndTheBannerTellsIt) {
    qm::test::ScopedHome home;
    qm::QuillmerePaths::forgetRoot();
    qm::test::FakeHttpServer backend;
    qm::test::setForThisCase(qm::ApiClient::kBaseUrlEnvVar, backend.baseUrl().toUtf8());
    const QString folder = qm::platform::DocumentStore::defaultFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/" + qm::platform::SqliteDocumentStore::databaseFileName();
    QByteArray bytes;
    for (int i = 0; i < 8192; ++i)
        bytes.append(char((i * 53 + 7) % 241));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    ASSERT_FALSE(qm::test::await(qm::test::signInOrCreate("damaged.home@example.com")).isEmpty());
    qm::DesktopShellController::resetForTests();
    qm::DesktopSlots::instance().resetForTests();
    qm::DesktopShellController::ensureRegistered().go(qm::QmDest::messages);
    harness.setWindowSize(QSize(1280, 800));
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "Item { width: 1280; height: 800\n"
                       "  DesktopRoot { anchors.fill: parent\n"
                       "    DesktopWorkspaceView { anchors.fill: parent } }\n"
                       "  DamageNoticeBanner { anchors.horizontalCenter: parent.horizontalCenter; y: 16 } }");
    qm::DamageNotices::instance().follow();
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("damageNoticeBanner"); }));
    EXPECT_EQ(harness.text("damageNoticeTitle"), "A damaged file was found");
    const QString text = harness.text("damageNoticeText");
    EXPECT_TRUE(text.startsWith("documents.sqlite is damaged (")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("The file is kept as it is at " + file + ".")) << text.toStdString();
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("logViewTitle"); })) << "the messages page is there";
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(shots() + "/damaged-store-workspace.png");
    qm::DesktopShellController::resetForTests();
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bytes);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

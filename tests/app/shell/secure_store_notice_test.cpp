// The banner that tells the person their keys are in the encrypted file, as they see
// it: shown when the store fell back for want of a keyring, gone at OK and not shown
// again for that folder; never shown while the keyring is used.
#include "core/qml_module.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "platform/kv/secure_store.h"
#include "services/theme/bundled_fonts.h"
#include "shell/secure_store_notice.h"
#include "support/qml_harness.h"
#include "support/reader_buttons.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Its own namespace: the test files build as one unit.
namespace secure_store_notice_test {

using qm::platform::SecureStoreChoice;

class SecureStoreNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        qm::loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        SecureStoreChoice::instance().resetForTests();
    }
    void TearDown() override { SecureStoreChoice::instance().resetForTests(); }
    void load(qm::test::QmlHarness &harness) {
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize(QSize(1100, 300));
        harness.loadInline("import QtQuick\nimport Quillmere\n"
                           "Rectangle { width: 1100; height: 300; color: AppTheme.scaffoldBackground\n"
                           "  SecureStoreNoticeBanner { width: parent.width; y: 16 } }");
    }
    QString shots() const { return qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()); }

    QTemporaryDir folder;
};

TEST_F(SecureStoreNoticeTest, TheFallbackIsToldUntilOkAndNotAgainForThatFolder) {
    qm::test::QmlHarness harness;
    load(harness);
    EXPECT_FALSE(harness.isVisible("secureStoreNoticeBanner")) << "nothing chosen yet";

    SecureStoreChoice::instance().note(folder.path(), false);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("secureStoreNoticeBanner"); }));
    EXPECT_EQ(harness.text("secureStoreNoticeTitle"), "Your keys are kept in an encrypted file");
    EXPECT_EQ(harness.text("secureStoreNoticeText"),
              QStringLiteral("No keyring answers on this desktop, so Quillmere keeps your keys in an encrypted file "
                             "in %1 (your sign-in stays in a file only your account can read). Start your desktop's "
                             "keyring (GNOME Keyring or KWallet) to keep the keys there instead.")
                  .arg(folder.path()));
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(shots() + "/secure-store-notice-banner.png");

    // The installation's own store falls back too: one notice for both.
    QTemporaryDir installation;
    SecureStoreChoice::instance().note(installation.path(), false);
    EXPECT_TRUE(harness.text("secureStoreNoticeText").contains(folder.path()));

    harness.click("secureStoreNoticeClose");
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("secureStoreNoticeBanner"); }));
    for (const QString &place : {folder.path(), installation.path()})
        EXPECT_TRUE(QFile::exists(QDir(place).filePath(QString::fromLatin1(SecureStoreChoice::kToldMarker))))
            << place.toStdString();

    // A later start that chooses the installation's store first tells nothing either.
    SecureStoreChoice::instance().resetForTests();
    SecureStoreChoice::instance().note(installation.path(), false);
    EXPECT_FALSE(SecureStoreChoice::instance().untold());

    // The next start in the same folder: the fallback stays, nothing is told.
    SecureStoreChoice::instance().resetForTests();
    SecureStoreChoice::instance().note(folder.path(), false);
    EXPECT_TRUE(SecureStoreChoice::instance().fallbackInUse());
    EXPECT_FALSE(harness.isVisible("secureStoreNoticeBanner"));
    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();
}

// In the window the notice is a strip of the frame's own, under the title bar and above
// the page, once the workspace shows: it covers neither. Tab reaches its OK after the page's own controls (and the
// rails'), Space says OK, and a screen reader meets it as an alert with an "OK" button;
// once said, the page takes its place again.
TEST_F(SecureStoreNoticeTest, InTheWindowItSitsBetweenTheTitleBarAndThePageAndTheKeysSayOk) {
    for (const QSize size : {QSize(960, 660), QSize(1440, 920)}) {
        SCOPED_TRACE(size.width());
        SecureStoreChoice::instance().resetForTests();
        QTemporaryDir home;
        qm::test::QmlHarness harness;
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize(size);
        harness.loadInline(QStringLiteral("import QtQuick\nimport Quillmere\n"
                                          "DesktopShell { width: %1; height: %2\n"
                                          "  pageData: Rectangle { anchors.fill: parent; color: 'teal'\n"
                                          "    QmButton { objectName: 'pageAction'; label: 'Write'; x: 20; y: 20 } } }")
                               .arg(size.width())
                               .arg(size.height())
                               .toUtf8());
        ASSERT_TRUE(harness.waitForRendering());
        QQuickItem *shell = harness.find("desktopShell");
        const auto box = [&](const char *name) {
            QQuickItem *item = harness.find(name);
            return item->mapRectToItem(shell, QRectF(0, 0, item->width(), item->height()));
        };
        const QRectF pageBefore = box("desktopPageHolder");
        // Over sign-in and the first run it waits: their forms need the whole height.
        auto &frame = qm::DesktopShellController::ensureRegistered();
        frame.setWorkspaceShown(false);
        SecureStoreChoice::instance().note(home.path(), false);
        ASSERT_TRUE(harness.waitForRendering());
        EXPECT_FALSE(harness.isVisible("secureStoreNoticeBanner"));
        EXPECT_EQ(box("desktopPageHolder").top(), pageBefore.top());
        frame.setWorkspaceShown(true);
        ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("secureStoreNoticeBanner"); }));
        ASSERT_TRUE(harness.waitForRendering());
        const QRectF notice = box("secureStoreNoticeBanner");
        const QRectF titleBar = box("titleBar");
        const QRectF page = box("desktopPageHolder");
        EXPECT_GE(notice.top(), titleBar.bottom());
        EXPECT_LE(notice.bottom(), page.top());
        EXPECT_EQ(notice.width(), shell->width());
        EXPECT_EQ(page.bottom(), pageBefore.bottom());
        EXPECT_FALSE(box("secureStoreNoticeText").intersects(box("secureStoreNoticeClose")));
        EXPECT_FALSE(harness.find("secureStoreNoticeText")->property("truncated").toBool());
        harness.screenshot(shots() + QStringLiteral("/secure-store-notice-in-frame-%1.png").arg(size.width()));

        // A screen reader: the alert and its button.
        QAccessibleInterface *alert = QAccessible::queryAccessibleInterface(harness.find("secureStoreNoticeBanner"));
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
        EXPECT_EQ(alert->text(QAccessible::Name), "Your keys are kept in an encrypted file");
        EXPECT_TRUE(alert->text(QAccessible::Description).contains(home.path()));
        const auto buttons = qm::test::readerButtons(harness.window());
        EXPECT_TRUE(buttons.contains("OK")) << QStringList(buttons.keys()).join(", ").toStdString();

        // The keys: the page's control first, then the notice's OK.
        QQuickItem *action = harness.find("pageAction");
        action->forceActiveFocus(Qt::TabFocusReason);
        QQuickItem *ok = harness.find("secureStoreNoticeClose");
        ASSERT_TRUE(action->hasActiveFocus());
        // (the rails and the context rail come between)
        for (int i = 0; i < 40 && !ok->hasActiveFocus(); ++i)
            harness.pressKey(Qt::Key_Tab);
        ASSERT_TRUE(ok->hasActiveFocus());
        harness.pressKey(Qt::Key_Space);
        ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("secureStoreNoticeBanner"); }));
        EXPECT_TRUE(SecureStoreChoice::instance().fallbackInUse());
        EXPECT_FALSE(SecureStoreChoice::instance().untold());
        ASSERT_TRUE(harness.waitUntil([&] { return box("desktopPageHolder") == pageBefore; }));
        for (const QString &warning : harness.warnings())
            ADD_FAILURE() << warning.toStdString();
    }
}

TEST_F(SecureStoreNoticeTest, TheKeyringIsNeverTold) {
    qm::test::QmlHarness harness;
    load(harness);
    SecureStoreChoice::instance().note(folder.path(), true);
    EXPECT_FALSE(SecureStoreChoice::instance().fallbackInUse());
    EXPECT_FALSE(qm::SecureStoreNotice::instance().shown());
    EXPECT_FALSE(harness.isVisible("secureStoreNoticeBanner"));
}

} // namespace secure_store_notice_test

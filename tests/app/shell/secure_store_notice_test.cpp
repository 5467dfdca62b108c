// The banner that tells the person their keys are in the encrypted file, as they see
// it: shown when the store fell back for want of a keyring, gone at OK and not shown
// again for that folder; never shown (nor its chip made) while the keyring is used.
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

// In the window the notice is a chip in the title bar, once the workspace shows: it
// covers nothing (the breadcrumb, the search and the page keep their places). Tab
// reaches it after the page's own controls, Space opens the whole notice with the keys
// on its OK, and Space again says OK; a screen reader meets the chip as a button named
// by the notice and described by its words, and the notice as an alert.
TEST_F(SecureStoreNoticeTest, InTheWindowItIsAChipInTheTitleBarThatCoversNothingAndTheKeysSayOk) {
    for (const QSize size : {QSize(800, 660), QSize(1440, 920)}) {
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
        const QRectF searchBefore = box("searchAffordance");
        // Over sign-in and the first run it waits.
        auto &frame = qm::DesktopShellController::ensureRegistered();
        frame.setWorkspaceShown(false);
        SecureStoreChoice::instance().note(home.path(), false);
        ASSERT_TRUE(harness.waitForRendering());
        EXPECT_FALSE(harness.isVisible("secureStoreNoticeChip"));
        frame.setWorkspaceShown(true);
        ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("secureStoreNoticeChip"); }));
        ASSERT_TRUE(harness.waitForRendering());
        const QRectF chip = box("secureStoreNoticeChip");
        EXPECT_TRUE(box("titleBar").contains(chip));
        EXPECT_FALSE(chip.intersects(box("searchAffordance")));
        EXPECT_FALSE(chip.intersects(box("breadcrumbLabel")));
        EXPECT_EQ(box("searchAffordance").right(), searchBefore.right());
        EXPECT_EQ(box("desktopPageHolder"), pageBefore);
        EXPECT_FALSE(harness.find("secureStoreNoticeChipLabel")->property("truncated").toBool());
        EXPECT_TRUE(chip.contains(box("secureStoreNoticeChipLabel")));
        harness.screenshot(shots() + QStringLiteral("/secure-store-notice-chip-%1.png").arg(size.width()));

        // A screen reader: the chip names the notice.
        QAccessibleInterface *named = QAccessible::queryAccessibleInterface(harness.find("secureStoreNoticeChip"));
        ASSERT_NE(named, nullptr);
        EXPECT_EQ(named->role(), QAccessible::Button);
        EXPECT_EQ(named->text(QAccessible::Name), "Your keys are kept in an encrypted file");
        EXPECT_TRUE(named->text(QAccessible::Description).contains(home.path()));

        // The keys: the page's control first, then (past the rails) the chip.
        QQuickItem *action = harness.find("pageAction");
        action->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(action->hasActiveFocus());
        QQuickItem *chipItem = harness.find("secureStoreNoticeChip");
        for (int i = 0; i < 40 && !chipItem->hasActiveFocus(); ++i)
            harness.pressKey(Qt::Key_Tab);
        ASSERT_TRUE(chipItem->hasActiveFocus());
        harness.pressKey(Qt::Key_Space);
        ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("secureStoreNoticeText"); }));
        ASSERT_TRUE(harness.waitForRendering());
        EXPECT_EQ(harness.text("secureStoreNoticeTitle"), "Your keys are kept in an encrypted file");
        EXPECT_FALSE(harness.find("secureStoreNoticeText")->property("truncated").toBool());
        const QRectF opened = box("secureStoreNoticeBanner");
        EXPECT_TRUE(QRectF(0, 0, shell->width(), shell->height()).contains(opened));
        EXPECT_GE(opened.top(), chip.bottom());
        QAccessibleInterface *alert = QAccessible::queryAccessibleInterface(harness.find("secureStoreNoticeBanner"));
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
        const auto buttons = qm::test::readerButtons(harness.window());
        EXPECT_TRUE(buttons.contains("OK")) << QStringList(buttons.keys()).join(", ").toStdString();
        harness.screenshot(shots() + QStringLiteral("/secure-store-notice-open-%1.png").arg(size.width()));
        ASSERT_TRUE(harness.find("secureStoreNoticeClose")->hasActiveFocus());
        harness.pressKey(Qt::Key_Space);
        ASSERT_TRUE(harness.waitUntil([&] {
            return !harness.isVisible("secureStoreNoticeChip") && !harness.isVisible("secureStoreNoticeText");
        }));
        EXPECT_TRUE(SecureStoreChoice::instance().fallbackInUse());
        EXPECT_FALSE(SecureStoreChoice::instance().untold());
        for (const QString &warning : harness.warnings())
            ADD_FAILURE() << warning.toStdString();
    }
}

// With a keyring there is nothing to tell: the title bar makes neither the chip nor
// the notice it opens. Once the fallback is noted the chip comes, and once the person
// says OK it goes with its notice.
TEST_F(SecureStoreNoticeTest, WithAKeyringTheTitleBarMakesNoChipAndTheChipGoesOnceOk) {
    SecureStoreChoice::instance().note(folder.path(), true);
    qm::DesktopShellController::ensureRegistered().setWorkspaceShown(true);
    qm::test::QmlHarness harness;
    harness.addImportPath(qm::kQmlImportPath);
    harness.setWindowSize(QSize(1440, 920));
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "DesktopShell { width: 1440; height: 920\n"
                       "  pageData: Rectangle { anchors.fill: parent; color: 'teal' } }");
    ASSERT_TRUE(harness.waitForRendering());
    const auto made = [&](const char *name) {
        return harness.exists(name) || harness.rootObject()->findChild<QObject *>(name) != nullptr ||
               harness.window()->contentItem()->findChild<QObject *>(name) != nullptr;
    };
    for (const char *name : {"secureStoreNoticeChip", "secureStoreNoticePopup", "secureStoreNoticeBanner"})
        EXPECT_FALSE(made(name)) << name;

    SecureStoreChoice::instance().resetForTests();
    SecureStoreChoice::instance().note(folder.path(), false);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("secureStoreNoticeChip"); }));
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(shots() + "/secure-store-notice-chip-made.png");
    harness.click("secureStoreNoticeChip");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("secureStoreNoticeClose"); }));
    harness.click("secureStoreNoticeClose");
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("secureStoreNoticeChip"); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const char *name : {"secureStoreNoticeChip", "secureStoreNoticePopup", "secureStoreNoticeBanner"})
        EXPECT_FALSE(made(name)) << name;
    EXPECT_FALSE(SecureStoreChoice::instance().untold());
    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();
    qm::DesktopShellController::resetForTests();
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

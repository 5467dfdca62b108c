// The banner that tells the person their keys are in the encrypted file, as they see
// it: shown when the store fell back for want of a keyring, gone at OK and not shown
// again for that folder; never shown while the keyring is used.
#include "core/qml_module.h"
#include "platform/kv/secure_store.h"
#include "services/theme/bundled_fonts.h"
#include "shell/secure_store_notice.h"
#include "support/qml_harness.h"

#include <QDir>
#include <QFile>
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
                           "  SecureStoreNoticeBanner { anchors.horizontalCenter: parent.horizontalCenter; y: 16 } }");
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

TEST_F(SecureStoreNoticeTest, TheKeyringIsNeverTold) {
    qm::test::QmlHarness harness;
    load(harness);
    SecureStoreChoice::instance().note(folder.path(), true);
    EXPECT_FALSE(SecureStoreChoice::instance().fallbackInUse());
    EXPECT_FALSE(qm::SecureStoreNotice::instance().shown());
    EXPECT_FALSE(harness.isVisible("secureStoreNoticeBanner"));
}

} // namespace secure_store_notice_test

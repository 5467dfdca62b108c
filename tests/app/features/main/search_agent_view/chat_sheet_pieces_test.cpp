// The small views of the chat's review sheets and the run brief row, offscreen: the
// header with and without its subtitle, a section without a note, the banner, the
// approval time (short, exact on hover, nothing without a time) and the brief that
// opens on a tap.

#include "features/main/view/search_agent/cards/approval_time_text.h"

#include "app/services/theme/fake_system_theme.h"
#include "core/qml_module.h"
#include "foundation/clock.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_theme.h"
#include "support/virtual_clock.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const char *kView = R"(
import QtQuick
import Quillmere

Rectangle {
    width: 520; height: 420
    color: AppTheme.scaffoldBackground
    Column {
        x: 12; y: 12; width: 496
        spacing: 10
        SheetHeader { objectName: "plain"; width: parent.width; glyph: "\uf001"; title: "Review Music" }
        SheetHeader { objectName: "full"; width: parent.width; glyph: "\uf001"; title: "Review Music"; subtitle: "Midnight Harbour"
                      control: Component { ApprovalTimestamp { time: askedAt } } }
        SheetSection { objectName: "bare"; width: parent.width; glyph: "\uf001"; title: "Your track" }
        SheetSection { objectName: "noted"; width: parent.width; glyph: "\uf001"; title: "Lyrics"; note: "The track sings exactly these." }
        SheetBanner { width: parent.width; text: "This plan is for next week's posts." }
        ApprovalTimestamp { objectName: "no_time"; time: null }
        RunBriefRow { width: parent.width; text: "  Collect the invoices of March.  " }
    }
}
)";

class ChatSheetPiecesTest : public test::StoreTest {
protected:
    ChatSheetPiecesTest() : StoreTest(QDateTime::fromString(QStringLiteral("2026-03-05T12:00:00Z"), Qt::ISODate)) {}
    void SetUp() override {
        run(test::startTheme(system));
        harness.addImportPath(kQmlImportPath);
        harness.setContextProperty("askedAt", QVariant(QDateTime::fromString("2026-03-05T11:55:00Z", Qt::ISODate)));
        harness.setWindowSize({520, 420});
        harness.loadInline(kView);
        ASSERT_TRUE(harness.waitForRendering());
    }
    void TearDown() override {
        test::stopTheme();
        StoreTest::TearDown();
    }
    // The item called name inside the item called owner.
    QQuickItem *part(const QString &owner, const QString &name) {
        for (QQuickItem *item : harness.findAll(name)) {
            for (QQuickItem *p = item; p; p = p->parentItem())
                if (p->objectName() == owner)
                    return item;
        }
        return nullptr;
    }

    test::FakeSystemTheme system{true};
    test::QmlHarness harness;
};

} // namespace

TEST_F(ChatSheetPiecesTest, HeadersSectionsBannerAndTimes) {
    EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(part("plain", "sheet_header_subtitle")));
    EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(part("plain", "sheet_header_control")));
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(part("full", "sheet_header_subtitle")));
    EXPECT_EQ(part("full", "approval_timestamp")->property("text").toString(), QStringLiteral("5m ago"));
    EXPECT_EQ(part("bare", "sheet_section_title")->property("text").toString(), QStringLiteral("YOUR TRACK"));
    EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(part("bare", "sheet_section_note")));
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(part("noted", "sheet_section_note")));
    EXPECT_EQ(harness.text("sheet_banner_text"), QStringLiteral("This plan is for next week's posts."));
    // No time: nothing drawn and no space taken.
    EXPECT_FALSE(harness.isVisible("no_time"));
    EXPECT_EQ(harness.find("no_time")->width(), 0);

    // The brief opens on a tap, trimmed.
    EXPECT_FALSE(harness.isVisible("run_brief_text"));
    harness.click("run_brief_row");
    EXPECT_TRUE(harness.waitUntil([&] { return harness.isVisible("run_brief_text"); }));
    EXPECT_EQ(harness.text("run_brief_text"), QStringLiteral("Collect the invoices of March."));
    harness.screenshot("/tmp/quillmere-shots/agent_chat/sheet_pieces_light.png");
}

TEST(ApprovalTimeTextTest, ExactTimeHasTwoDigitMinutesAndNoLeadingZeroHour) {
    const QDateTime local(QDate(2026, 3, 5), QTime(9, 5));
    EXPECT_EQ(ApprovalTimeText::exactOf(local), QStringLiteral("Mar 5, 2026 • 9:05 AM"));
    EXPECT_EQ(ApprovalTimeText::exact(QVariant()), QString());
    EXPECT_EQ(ApprovalTimeText::relative(QVariant()), QString());
}

TEST_F(ChatSheetPiecesTest, TheRenameDialogCutsLongTitlesAndClosesOnce) {
    test::QmlHarness dialogHarness;
    dialogHarness.addImportPath(kQmlImportPath);
    dialogHarness.setWindowSize({520, 420});
    dialogHarness.loadInline(R"(
import QtQuick
import Quillmere
Item {
    width: 520; height: 420
    property int saves: 0
    property int cancels: 0
    property string lastTitle
    RenameChatDialog {
        id: rename
        objectName: "rename"
        onSaved: (title) => { saves += 1; lastTitle = title }
        onCancelled: cancels += 1
    }
    function openWith(title) { rename.openFor(title) }
}
)");
    QObject *root = dialogHarness.rootObject();
    QMetaObject::invokeMethod(root, "openWith", Q_ARG(QVariant, QVariant(QString(250, QLatin1Char('x')))));
    ASSERT_TRUE(dialogHarness.waitUntil([&] { return dialogHarness.isVisible("rename_chat_field"); }));
    EXPECT_EQ(dialogHarness.text("rename_chat_field").size(), 200);
    // Enter twice in quick succession saves once.
    dialogHarness.pressKey("rename_chat_field", Qt::Key_Return);
    dialogHarness.pressKey(Qt::Key_Enter);
    EXPECT_TRUE(dialogHarness.waitUntil([&] { return root->property("saves").toInt() == 1; }));
    EXPECT_EQ(root->property("lastTitle").toString().size(), 200);
    EXPECT_EQ(root->property("cancels").toInt(), 0);
    // Escape closes it with no result.
    QMetaObject::invokeMethod(root, "openWith", Q_ARG(QVariant, QVariant(QStringLiteral("  Old title "))));
    ASSERT_TRUE(dialogHarness.waitUntil([&] { return dialogHarness.isVisible("rename_chat_field"); }));
    dialogHarness.pressKey("rename_chat_field", Qt::Key_Escape);
    EXPECT_TRUE(dialogHarness.waitUntil([&] { return root->property("cancels").toInt() == 1; }));
    EXPECT_EQ(root->property("saves").toInt(), 1);
}

// The dialog's keys hold wherever its focus is: with a button focused (Tab from the
// field), Escape still cancels and Enter or the keypad's Enter still saves the field's
// text as it stands.
TEST_F(ChatSheetPiecesTest, TheRenameDialogKeysWorkWithAButtonFocused) {
    test::QmlHarness dialogHarness;
    dialogHarness.addImportPath(kQmlImportPath);
    dialogHarness.setWindowSize({520, 420});
    dialogHarness.loadInline(R"(
import QtQuick
import Quillmere
Item {
    width: 520; height: 420
    property int saves: 0
    property int cancels: 0
    property string lastTitle
    RenameChatDialog {
        id: rename
        onSaved: (title) => { saves += 1; lastTitle = title }
        onCancelled: cancels += 1
    }
    function openWith(title) { rename.openFor(title) }
    function shown() { return rename.visible }
}
)");
    QObject *root = dialogHarness.rootObject();
    auto shown = [&] {
        QVariant visible;
        QMetaObject::invokeMethod(root, "shown", Q_RETURN_ARG(QVariant, visible));
        return visible.toBool();
    };
    QMetaObject::invokeMethod(root, "openWith", Q_ARG(QVariant, QVariant(QStringLiteral("Trip notes"))));
    ASSERT_TRUE(dialogHarness.waitUntil([&] { return dialogHarness.isVisible("rename_chat_field"); }));
    dialogHarness.pressKey("rename_chat_cancel", Qt::Key_Escape);
    EXPECT_TRUE(dialogHarness.waitUntil([&] { return root->property("cancels").toInt() == 1; }));
    EXPECT_TRUE(dialogHarness.waitUntil([&] { return !shown(); }));
    EXPECT_EQ(root->property("saves").toInt(), 0);

    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "keypad Enter");
        const int savesBefore = root->property("saves").toInt();
        QMetaObject::invokeMethod(root, "openWith", Q_ARG(QVariant, QVariant(QStringLiteral(" Trip notes 2 "))));
        ASSERT_TRUE(dialogHarness.waitUntil([&] { return dialogHarness.isVisible("rename_chat_field"); }));
        dialogHarness.pressKey("rename_chat_save", key);
        EXPECT_TRUE(dialogHarness.waitUntil([&] { return root->property("saves").toInt() == savesBefore + 1; }));
        EXPECT_EQ(root->property("lastTitle").toString(), QStringLiteral(" Trip notes 2 "));
        EXPECT_TRUE(dialogHarness.waitUntil([&] { return !shown(); }));
    }
    EXPECT_EQ(root->property("cancels").toInt(), 1);
}

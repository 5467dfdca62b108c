// Modal sheets over a control that counts its taps (a tap handler, as the agent page's
// chips are): a press on a sheet's own buttons, and on its empty parts, stays in the
// sheet. A tap handler's button in a modal popup takes its press for itself; one that
// only watched it (the handler's default) let the control under the sheet take the tap
// too.
#include "core/qml_module.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QQuickItem>
#include <QTest>

#include <ostream>

#include <gtest/gtest.h>

namespace {

struct ModalSheet {
    const char *name;
    // The sheet, with the id `sheet`, inside the window's root item.
    const char *qml;
    // Opens the sheet (a JavaScript statement in the root's scope).
    const char *open;
    // Holds while the sheet is open (a JavaScript expression).
    const char *isOpen;
    // The parts pressed, in turn, each an object name (a text of the sheet is a part with
    // no action), or "@x,y" for a point of the window. The sheet stays open through
    // every press but the last.
    std::vector<const char *> pressed;
    // Holds once the last press did what it is for (a JavaScript expression).
    const char *done;
};

void PrintTo(const ModalSheet &sheet, std::ostream *out) { *out << sheet.name; }

const ModalSheet kSheets[] = {
    {"conversation actions",
     "ChatActionsSheet { id: sheet; onChosen: (action) => root.chosen += action + ';' }",
     "sheet.openFor('c1', 'Plans')",
     "sheet.opened",
     {"chat_action_rename"},
     "root.chosen === 'rename;' && !sheet.opened"},
    {"conversation actions, delete",
     "ChatActionsSheet { id: sheet; onChosen: (action) => root.chosen += action + ';' }",
     "sheet.openFor('c1', 'Plans')",
     "sheet.opened",
     {"chat_action_delete"},
     "root.chosen === 'delete;' && !sheet.opened"},
    {"avatar detail",
     "AgentAvatarDetailSheet { id: sheet }",
     "sheet.openFor({ avatar_id: 'a1', name: 'Mara', description: 'Sails at dawn.', match_score: 82 })",
     "sheet.opened",
     {"avatar_detail_description", "avatar_detail_close"},
     "!sheet.opened"},
    {"journal video preview",
     "JournalVideoPreview { id: sheet }",
     "sheet.show('/nonexistent/Harbour at dusk.mov')",
     "sheet.opened",
     {"journalVideoPreviewPicture", "journalVideoPreviewClose"},
     "!sheet.opened"},
    // The agent chat's settings: a scrim of the program's own over the chat, pressed
    // above the sheet.
    {"agent chat settings",
     "AgentChatSettingsOverlay { id: sheet }",
     "sheet.show()",
     "sheet.visible",
     {"@300,40"},
     "!sheet.visible"},
    // The meditation's yes-or-no question: its buttons over the dim barrier.
    {"meditation question",
     "MeditationConfirmDialog { id: sheet; anchors.fill: parent; visible: false; prefix: 'end'; "
     "title: 'End Session?'; question: 'Are you sure?'; noText: 'Cancel'; yesText: 'End'; "
     "onAnswered: (yes) => { root.chosen = yes ? 'yes' : 'no'; visible = false } }",
     "sheet.visible = true",
     "sheet.visible",
     {"endQuestion", "endYes"},
     "root.chosen === 'yes' && !sheet.visible"},
};

// Sheets whose controls come from files of their own: a header, a form, a sheet loaded
// into an overlay. `root.part(name)` finds a part of the window by its object name,
// `root.shown(name)` and `root.opened(name)` whether it is there and visible or open.
const ModalSheet kSheetsOfParts[] = {
    {"chat history header",
     "ChatHistoryDialog { id: sheet }",
     "sheet.open()",
     "sheet.opened",
     {"sheet_header_title", "sheet_header_close"},
     "!sheet.opened"},
    {"music studio form",
     "MusicStudioPopup { id: sheet }",
     "sheet.open()",
     "sheet.opened",
     {"musicStudioInstrumental"},
     "sheet.opened && root.part('musicStudioInstrumental') && root.part('musicStudioInstrumental').checked"},
    // The settings sheet over the chat: its own words, then its Close.
    {"agent chat settings sheet",
     "AgentChatSettingsOverlay { id: sheet }",
     "sheet.show()",
     "sheet.visible",
     {"settingsSheetTitle", "settingsCloseButton"},
     "!sheet.visible"},
    // A picker over the settings sheet: its title, then the dim part above it, which
    // closes the picker and leaves the sheet open.
    {"agent chat settings picker",
     "AgentChatSettingsOverlay { id: sheet }",
     "sheet.show(); root.part('optionSheet').show('effort', '', 'Thinking effort')",
     "root.shown('optionSheet')",
     {"optionSheetTitle", "@300,150"},
     "sheet.visible && !root.shown('optionSheet')"},
    // The story's sheet opens the same settings in a modal popup of its own.
    {"story agent settings",
     "StorySettingsSheet { id: sheet }",
     "sheet.openWith({}); root.part('storyAgentSettings').open()",
     "root.opened('storyAgentSettings') && root.shown('agentChatSettingsOverlay')",
     {"settingsSheetTitle", "settingsCloseButton"},
     "!root.opened('storyAgentSettings')"},
    // The journal entry's inner space over its page: the dialog's words, then the
    // barrier above it.
    {"inner space",
     "InnerUniverseDialog { id: sheet; anchors.fill: parent; onClosed: visible = false }",
     "sheet.visible = true",
     "sheet.visible",
     {"innerUniverseSubtitle", "@300,20"},
     "!sheet.visible"},
};

class ModalSheetsViewTest : public ::testing::TestWithParam<ModalSheet> {};

TEST_P(ModalSheetsViewTest, APressOnTheSheetStaysInTheSheet) {
    const ModalSheet &c = GetParam();
    qm::loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
    qm::test::QmlHarness h;
    h.addImportPath(qm::kQmlImportPath);
    h.setWindowSize(QSize(600, 800));
    h.loadInline(QByteArray("import QtQuick\nimport QtQuick.Controls\nimport Quillmere\n"
                            "Item {\n id: root; width: 600; height: 800\n property int tapsBeneath: 0\n"
                            " property int pressesBeneath: 0\n property string chosen: \"\"\n"
                            " function openSheet() { ") +
                 c.open + " }\n function isOpen() { return " + QByteArray(c.isOpen) +
                 " }\n function didItsWork() { return " + c.done +
                 " }\n"
                 " Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground\n"
                 "  TapHandler { onTapped: root.tapsBeneath += 1 }\n"
                 "  MouseArea { anchors.fill: parent; onPressed: root.pressesBeneath += 1 } }\n"
                 " function part(name) { return findPart(Window.window.contentItem, name) }\n"
                 " function findPart(item, name) {\n"
                 "  if (item.objectName === name) return item\n"
                 "  const inside = item.data === undefined ? [] : item.data\n"
                 "  for (let i = 0; i < inside.length; ++i) {\n"
                 "   const found = findPart(inside[i], name)\n"
                 "   if (found) return found\n"
                 "  }\n"
                 "  return null\n"
                 " }\n"
                 " function shown(name) { const found = part(name); return found !== null && found.visible }\n"
                 " function opened(name) { const found = part(name); return found !== null && found.opened }\n " +
                 c.qml + "\n}");
    ASSERT_TRUE(h.waitForRendering());
    QObject *root = h.rootObject();
    QMetaObject::invokeMethod(root, "openSheet");
    const auto holds = [&](const char *method) {
        QVariant result;
        QMetaObject::invokeMethod(root, method, Q_RETURN_ARG(QVariant, result));
        return result.toBool();
    };
    ASSERT_TRUE(h.waitUntil([&] { return holds("isOpen"); }, 5000));
    h.waitForRendering(300);
    h.screenshot(QDir(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()))
                     .filePath(QString("modal-sheet-%1.png").arg(QString(c.name).replace(' ', '-').remove(','))));
    for (std::size_t i = 0; i < c.pressed.size(); ++i) {
        const char *part = c.pressed[i];
        SCOPED_TRACE(part);
        if (part[0] == '@') {
            const QStringList at = QString::fromLatin1(part + 1).split(',');
            QTest::mouseClick(h.window(), Qt::LeftButton, {}, QPoint(at.value(0).toInt(), at.value(1).toInt()));
        } else {
            h.click(part);
        }
        QTest::qWait(50);
        EXPECT_EQ(root->property("tapsBeneath").toInt(), 0) << "the press reached the control under the sheet";
        EXPECT_EQ(root->property("pressesBeneath").toInt(), 0);
        if (i + 1 < c.pressed.size()) {
            EXPECT_TRUE(holds("isOpen")) << "a press on the sheet closed it";
        }
    }
    EXPECT_TRUE(h.waitUntil([&] { return holds("didItsWork"); }, 3000)) << "the last press did what it is for";
    EXPECT_EQ(root->property("tapsBeneath").toInt(), 0);
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join("\n").toStdString();
}

std::string modalSheetTestName(const ::testing::TestParamInfo<ModalSheet> &info) {
    QString out;
    for (const QString &word : QString(info.param.name).remove(',').split(' '))
        out += word.left(1).toUpper() + word.mid(1);
    return out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sheets, ModalSheetsViewTest, ::testing::ValuesIn(kSheets), modalSheetTestName);
INSTANTIATE_TEST_SUITE_P(SheetsOfParts, ModalSheetsViewTest, ::testing::ValuesIn(kSheetsOfParts), modalSheetTestName);

} // namespace

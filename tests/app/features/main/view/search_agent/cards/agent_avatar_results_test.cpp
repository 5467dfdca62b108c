// The agent chat's avatar results by the keys: each card a button named by its avatar,
// met in order by Tab and in reverse by Shift+Tab, ringed and scrolled wholly into the
// row; Enter opens the avatar's sheet as a tap does.

#include "core/qml_module.h"
#include "support/key_walk.h"
#include "support/qml_harness.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const char *const kRow = R"(import QtQuick
import Quillmere
Rectangle {
    width: 420; height: 320; color: AppTheme.scaffoldBackground
    Column {
        anchors.fill: parent
        QmTapArea { objectName: "before"; width: 80; height: 30; name: "Before" }
        AgentAvatarResults {
            width: parent.width
            avatars: [ { name: "Ann", match_score: 91 }, { name: "Bo" }, { name: "Cy" }, { name: "Di" },
                       { name: "Ed", description: "Walks at night" }, { name: "Fay" } ]
        }
        QmTapArea { objectName: "after"; width: 80; height: 30; name: "After" }
    }
})";

} // namespace

TEST(AgentAvatarResultsTest, TabAndShiftTabMeetEachCardInOrderNamedRingedAndInSight) {
    qm::test::QmlHarness h;
    h.addImportPath(qm::kQmlImportPath);
    h.setWindowSize(QSize(420, 320));
    h.loadInline(kRow);
    ASSERT_TRUE(h.waitForRendering());
    QQuickItem *row = h.find(QStringLiteral("avatar_results_row"));
    ASSERT_NE(row, nullptr);
    const auto walk = [&](const char *from, Qt::KeyboardModifiers modifiers) {
        return qm::test::walkRowStops(
            h, row, h.find(QString::fromLatin1(from)), modifiers, 14,
            [](QQuickItem *at, const QString &) { EXPECT_EQ(qm::test::accessibleRoleOf(at), QAccessible::Button); });
    };
    const QStringList expected{"Ann", "Bo", "Cy", "Di", "Ed", "Fay"};
    EXPECT_EQ(walk("before", Qt::NoModifier), expected);
    QTest::keyClick(h.window(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(qm::test::accessibleNameOf(h.window()->activeFocusItem()), "Fay");
    ASSERT_TRUE(h.waitForRendering());
    h.screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/agent-avatar-results-keys.png");
    QStringList backward = walk("after", Qt::ShiftModifier);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);

    // Enter on a card opens that avatar's sheet.
    QQuickItem *ann = nullptr;
    for (QQuickItem *tap : h.findAll(QStringLiteral("avatar_card_tap")))
        if (qm::test::accessibleNameOf(tap) == "Ann")
            ann = tap;
    ASSERT_NE(ann, nullptr);
    ann->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(h.window(), Qt::Key_Return);
    ASSERT_TRUE(
        h.waitUntil([&] { return h.findObject(QStringLiteral("avatar_detail_popup"))->property("opened").toBool(); }));
    EXPECT_EQ(h.property(QStringLiteral("avatar_detail_name"), "text").toString(), "Ann");
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString();
}

#include "app/services/theme/themed_view_test.h"
#include "services/theme/app_theme_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QQmlProperty>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const char *kPills = R"(
import QtQuick
import Quillmere

Rectangle {
    width: 300; height: 80
    color: AppTheme.cardColor
    Row {
        x: 10; y: 10
        spacing: 10
        ActivityCountPill { objectName: "none"; n: 0; pillHeight: 20 }
        ActivityCountPill { objectName: "three"; n: 3; pillHeight: 20 }
        ActivityCountPill { objectName: "many"; n: 12; pillHeight: 20 }
        ActivityCountPill { objectName: "negative"; n: -2; pillHeight: 20 }
        ActivityCountPill { objectName: "one"; n: 1; pillHeight: 20 }
        ActivityCountPill { objectName: "eight"; n: 8; pillHeight: 20 }
    }
}
)";

class ActivityCountPillTest : public test::ThemedViewTest {
protected:
    QString labelOf(const QString &pill) {
        for (QQuickItem *text : harness.findAll("activityCountPillText")) {
            if (text->parentItem() && text->parentItem()->objectName() == pill)
                return text->property("text").toString();
        }
        return "<none>";
    }
};

} // namespace

TEST_F(ActivityCountPillTest, ShowsTheCountInTheAccentAndNothingBelowOne) {
    harness.loadInline(kPills);
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_FALSE(harness.isVisible("none"));
    EXPECT_FALSE(harness.isVisible("negative"));
    EXPECT_EQ(harness.find("none")->width(), 0);
    EXPECT_TRUE(harness.isVisible("three"));
    EXPECT_TRUE(harness.isVisible("many"));
    EXPECT_EQ(labelOf("three"), "3");
    EXPECT_EQ(labelOf("many"), "9+");

    QQuickItem *three = harness.find("three");
    EXPECT_EQ(three->height(), 20);
    EXPECT_GE(three->width(), 20); // never narrower than tall
    EXPECT_EQ(three->property("radius").toReal(), 10);
    // The digits stand at 0.58 of the height (11.6 px at 20), not rounded to whole pixels.
    const QFont digits = three->findChild<QQuickItem *>("activityCountPillText")->property("digitFont").value<QFont>();
    EXPECT_DOUBLE_EQ(digits.pointSizeF(), 0.58 * 20 * 72 / 96);
    EXPECT_EQ(digits.weight(), QFont::Bold);
    // Digits of equal width: a 1 takes the room of an 8.
    const qreal oneWidth = harness.find("one")->findChild<QQuickItem *>("activityCountPillText")->width();
    EXPECT_GT(oneWidth, 0);
    EXPECT_EQ(oneWidth, harness.find("eight")->findChild<QQuickItem *>("activityCountPillText")->width());
    EXPECT_EQ(three->property("color").value<QColor>(), AppThemeService::instance().accentColor());
    EXPECT_GT(harness.find("many")->width(), three->width());
    EXPECT_EQ(QQmlProperty::read(three, "Accessible.name", qmlContext(three)).toString(), "3 waiting on you");
    EXPECT_EQ(QQmlProperty::read(harness.find("many"), "Accessible.name", qmlContext(three)).toString(),
              "12 waiting on you");

    // What the person sees: the pill is filled with the accent.
    const QImage shot = harness.grab();
    const QPointF centre = three->mapToScene(QPointF(three->width() / 2, 2));
    const QColor seen = shot.pixelColor(centre.toPoint());
    const QColor accent = AppThemeService::instance().accentColor();
    EXPECT_LE(std::abs(seen.red() - accent.red()) + std::abs(seen.green() - accent.green()) +
                  std::abs(seen.blue() - accent.blue()),
              12)
        << seen.name().toStdString() << " " << accent.name().toStdString();
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// The card's meta line: which parts fit a width (the step text first, then trailing
// parts), the width test of a font, and the line as the person sees it at several
// widths.
#include "features/loops/view/parts/meta_line.h"

#include "parts_view_test.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <limits>

using namespace qm;

namespace {

// Fits when the text has at most `max` characters; counts the tests.
struct CountingFit {
    qsizetype max = 0;
    int *calls = nullptr;
    bool operator()(const QString &text) const {
        ++*calls;
        return text.size() <= max;
    }
};

struct FitCase {
    const char *name;
    QStringList parts;
    QString droppable;
    qsizetype max;
    QStringList expected;
    int tests; // width tests made
};

class MetaLineFitting : public ::testing::TestWithParam<FitCase> {};

TEST_P(MetaLineFitting, GivesThePartsThatFit) {
    const FitCase &c = GetParam();
    int calls = 0;
    EXPECT_EQ(ActivityMetaLine::fitting(c.parts, c.droppable, CountingFit{c.max, &calls}), c.expected);
    EXPECT_EQ(calls, c.tests);
}

// "Working" (7), "step 2 of 5" (11), "3m" (2), "Studio" (6); " · " is 3 characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetaLineFitting,
    ::testing::Values(
        FitCase{"NothingGivesNothing", {}, {}, 100, {}, 0},
        FitCase{"BlankPartsLeaveNoSlot", {"  ", "Working", "", "\t", "3m"}, {}, 100, {"Working", "3m"}, 1},
        FitCase{"OnlyBlankPartsAreNothingAndNothingIsMeasured", {" ", ""}, "x", 0, {}, 0},
        FitCase{"KeptPartsAreNotTrimmed", {" Working ", "3m"}, {}, 100, {" Working ", "3m"}, 1},
        FitCase{"AWholeLineKeepsTheStep",
                {"Working", "step 2 of 5", "3m"},
                "step 2 of 5",
                28,
                {"Working", "step 2 of 5", "3m"},
                1},
        FitCase{"TheStepGoesFirst",
                {"Working", "step 2 of 5", "3m", "Studio"},
                "step 2 of 5",
                21,
                {"Working", "3m", "Studio"},
                2},
        FitCase{"ThenTrailingPartsOneByOne",
                {"Working", "step 2 of 5", "3m", "Studio"},
                "step 2 of 5",
                12,
                {"Working", "3m"},
                3},
        FitCase{
            "DownToOnePartThatMayStillBeTooLong", {"Working", "step 2 of 5", "3m"}, "step 2 of 5", 3, {"Working"}, 2},
        FitCase{"EveryCopyOfTheStepGoes", {"step 1", "Working", "step 1", "3m"}, "step 1", 12, {"Working", "3m"}, 2},
        FitCase{"OnlyTheStepLeftIsEmpty", {"step 1", "step 1"}, "step 1", 3, {}, 1},
        FitCase{"NoDroppableDropsTrailingParts", {"Working", "step 2 of 5", "3m"}, {}, 12, {"Working"}, 2},
        FitCase{
            "ADroppableNotAmongThePartsDropsNothing", {"Working", "3m", "Studio"}, "step 9", 12, {"Working", "3m"}, 2}),
    [](const ::testing::TestParamInfo<FitCase> &info) { return std::string(info.param.name); });

TEST(MetaLineWidthTest, MeasuresWithTheFontAndNeverForAnUnboundedWidth) {
    QFont font(QStringLiteral("Urbanist"));
    font.setPixelSize(12);
    const QFontMetricsF metrics(font);
    const QString line = QStringLiteral("Working \u00b7 3m");
    const qreal width = metrics.horizontalAdvance(line);
    EXPECT_TRUE(ActivityMetaLine::widthTest(font, width)(line));
    EXPECT_FALSE(ActivityMetaLine::widthTest(font, width - 1)(line));
    EXPECT_TRUE(ActivityMetaLine::widthTest(font, -1)(QString(5000, QLatin1Char('W'))));
    EXPECT_TRUE(ActivityMetaLine::widthTest(font, std::numeric_limits<qreal>::infinity())(QString(5000, 'W')));
    EXPECT_EQ(ActivityMetaLine::joined({"a", "b"}), QStringLiteral("a \u00b7 b"));
}

TEST(MetaLineModelTest, RefitsWhenTheWidthOrThePartsChange) {
    ActivityMetaLineModel model;
    QFont font(QStringLiteral("Urbanist"));
    font.setPixelSize(12);
    model.setFont(font);
    model.setParts({"Working", "step 2 of 5", "3m ago"});
    model.setDroppable("step 2 of 5");
    EXPECT_EQ(model.text(), QStringLiteral("Working \u00b7 step 2 of 5 \u00b7 3m ago")); // unbounded
    const QFontMetricsF metrics(font);
    model.setAvailableWidth(metrics.horizontalAdvance(QStringLiteral("Working \u00b7 3m ago")));
    EXPECT_EQ(model.shown(), QStringList({"Working", "3m ago"}));
    model.setAvailableWidth(metrics.horizontalAdvance(QStringLiteral("Working")) + 1);
    EXPECT_EQ(model.shown(), QStringList({"Working"}));
    model.setParts({"Done", "  "});
    EXPECT_EQ(model.text(), QStringLiteral("Done"));
}

class ActivityMetaLineViewTest : public test::PartsViewTest {};

TEST_F(ActivityMetaLineViewTest, TheLineShowsWhatFitsItsWidth) {
    show(R"(
    Column {
        x: 16; y: 16; spacing: 12
        ActivityMetaLine { objectName: "wide"; width: 380; parts: ["Working", "step 2 of 5", "3m ago", "on Studio"]; droppable: "step 2 of 5" }
        ActivityMetaLine { objectName: "narrow"; width: 150; parts: ["Working", "step 2 of 5", "3m ago", "on Studio"]; droppable: "step 2 of 5" }
        ActivityMetaLine { objectName: "tiny"; width: 40; parts: ["Waiting for your answer", "2h"] }
        ActivityMetaLine { objectName: "free"; unbounded: true; parts: ["  ", "Done", "yesterday"]; color: AppTheme.accentInk }
    }
)",
         QSize(420, 140));
    EXPECT_EQ(harness.property("wide", "shownText").toString(),
              QStringLiteral("Working \u00b7 step 2 of 5 \u00b7 3m ago \u00b7 on Studio"));
    const QString narrow = harness.property("narrow", "shownText").toString();
    EXPECT_FALSE(narrow.contains("step 2 of 5")) << narrow.toStdString();
    EXPECT_TRUE(narrow.startsWith("Working")) << narrow.toStdString();
    EXPECT_EQ(harness.property("tiny", "shownText").toString(), QStringLiteral("Waiting for your answer"));
    EXPECT_EQ(harness.property("free", "shownText").toString(), QStringLiteral("Done \u00b7 yesterday"));

    // What is drawn: the fitted text within the line's width, one line, ellipsis at the end.
    QList<QQuickItem *> texts = harness.findAll("activityMetaLineText");
    ASSERT_EQ(texts.size(), 4);
    for (QQuickItem *text : texts) {
        EXPECT_LE(text->width(), 380);
        EXPECT_EQ(text->property("lineCount").toInt(), 1);
    }
    QQuickItem *narrowText = texts.at(1);
    EXPECT_EQ(narrowText->property("text").toString(), narrow);
    EXPECT_FALSE(narrowText->property("truncated").toBool());
    EXPECT_TRUE(texts.at(2)->property("truncated").toBool());
    EXPECT_EQ(texts.at(0)->property("color").value<QColor>().rgba(),
              AppThemeService::instance().textSecondary().rgba());
    EXPECT_EQ(QFontInfo(texts.at(0)->property("font").value<QFont>()).family(), AppThemeService::fontFamily());
    test::shootLightAndDark(harness, "activity-meta-line", &clock);
    expectNoWarnings();
}

} // namespace

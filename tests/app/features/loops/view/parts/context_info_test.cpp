// The short pieces of a card's context on its meta line, and the notice that queued
// work needs a computer running the desktop application, as the person sees it.
#include "features/loops/view/parts/context_info.h"

#include "parts_view_test.h"
#include "services/device/presence/device_presence.h"
#include "services/editor/editor_launcher.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace qm;

namespace {

struct MetaPartsCase {
    const char *name;
    QString text;
    QVariantMap context;
    QStringList expected;
};

class ContextMetaParts : public ::testing::TestWithParam<MetaPartsCase> {};

TEST_P(ContextMetaParts, GivesTheShortPiecesOfTheContext) {
    QVariantMap data{{"text", GetParam().text}};
    if (!GetParam().context.isEmpty())
        data.insert("context", GetParam().context);
    const Loop card = Loop::fromFirestore(QStringLiteral("lp_%1").arg(QString(32, QLatin1Char('b'))), data);
    EXPECT_EQ(ActivityContextInfo::metaParts(card), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContextMetaParts,
    ::testing::Values(
        MetaPartsCase{"NoContextNoParts", "Write", {}, {}},
        MetaPartsCase{"SeriesSeasonAndEpisode",
                      "Cut episode five",
                      {{"series_title", "Road"}, {"season_number", 2}, {"episode_number", 5}},
                      {"Road", "S2", "Ep 5"}},
        MetaPartsCase{"ThePlanLineComesFirst",
                      "Cut it",
                      {{"series_title", "Road"}, {"plan_row_id", "r1"}, {"plan_episode", "3"}},
                      {"From your season plan: Ep 3", "Road"}},
        MetaPartsCase{
            "AContentTitleWithoutSeries", "Cut it", {{"content_title", "Harbour lights"}}, {"Harbour lights"}},
        MetaPartsCase{"APlaceholderContentTitleIsNoPart", "Cut it", {{"content_title", "Untitled video"}}, {}},
        MetaPartsCase{"AContentTitleInTheTextIsLeftOut",
                      "Edit HARBOUR LIGHTS tonight",
                      {{"content_title", "Harbour lights"}, {"episode_number", 1}},
                      {"Ep 1"}}),
    [](const ::testing::TestParamInfo<MetaPartsCase> &info) { return std::string(info.param.name); });

class ExecutorNoticeViewTest : public test::PartsViewTest {
protected:
    void SetUp() override {
        PartsViewTest::SetUp();
        DevicePresence::resetForTests();
        EditorLauncher::setBrowserOpener([this](const QUrl &url) {
            opened << url.toString();
            return true;
        });
    }
    void TearDown() override {
        EditorLauncher::setBrowserOpener(nullptr);
        DevicePresence::resetForTests();
        PartsViewTest::TearDown();
    }
    QStringList opened;
};

TEST_F(ExecutorNoticeViewTest, ShowsOnlyWithQueuedWorkAndNoComputerToRunIt) {
    harness.setContextProperty("queued", false);
    show(R"(
    ActivityExecutorNotice { objectName: "notice"; width: 400; margin: 10; show: queued }
)",
         QSize(420, 240));
    EXPECT_FALSE(harness.isVisible("notice"));
    EXPECT_EQ(harness.find("notice")->height(), 0);

    harness.setContextProperty("queued", true);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("notice"); }));
    EXPECT_EQ(harness.text("activityExecutorNoticeTitle"),
              "Background tasks run while Quillmere is open on a computer.");
    EXPECT_FALSE(harness.isVisible("activityExecutorNoticeBody"));
    EXPECT_EQ(harness.find("activityExecutorNoticeTile")->x(), 10);

    // Opened: what runs where, and the download page through the launcher.
    harness.click("activityExecutorNoticeHead");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("activityExecutorNoticeBody"); }));
    EXPECT_TRUE(harness.text("activityExecutorNoticeBody").startsWith("Use web to plan, create in an open editor"));
    EXPECT_TRUE(harness.text("activityExecutorNoticeBody").contains("\n\nA VPS that offers generation tools"));
    ASSERT_TRUE(harness.waitForRendering());
    test::shootLightAndDark(harness, "activity-executor-notice", &clock);
    harness.click("activityExecutorNoticeDownload");
    ASSERT_TRUE(harness.waitUntil([&] { return opened.size() == 1; }));
    EXPECT_TRUE(opened.at(0).endsWith("/download")) << opened.at(0).toStdString();

    // A computer of the roster that can run the work: nothing.
    DevicePresence::instance().applyRoster({QVariantMap{{"id", "qmd_box"},
                                                        {"name", "Box"},
                                                        {"platform", "linux"},
                                                        {"services", QVariantList{"activity_coordinator"}}}});
    EXPECT_EQ(ActivityExecutorNoticeModel::computers(), QStringList({"Box"}));
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("notice"); }));
    EXPECT_EQ(harness.find("notice")->height(), 0);
    // It goes again: the notice comes back closed.
    DevicePresence::instance().applyRoster({QVariantMap{{"id", "phone"}, {"name", "Phone"}, {"platform", "android"}}});
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("notice"); }));
    EXPECT_FALSE(harness.isVisible("activityExecutorNoticeBody"));
    expectNoWarnings();
}

} // namespace

// What the report views make of a stored night, the feedback's optimistic change,
// and which links leave the program.
#include "features/companion/night_report_client.h"
#include "features/companion/night_report_view.h"
#include "features/companion/night_shift_panel_model.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace qm;

TEST(NightRecords, TheViewsMapOfANightCarriesWhatTheScreensDraw) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const QList<NightRecord> nights = NightHistory::parse(QVariantMap{
        {"nights",
         QVariantList{QVariantMap{
             {"date", "2026-03-17"},
             {"searches", 1},
             {"reads", 2},
             {"skipped", "weather"},
             {"items",
              QVariantList{QVariantMap{{"title", "Gym opens early"},
                                       {"feedback", "useful"},
                                       {"links", QVariantList{QVariantMap{{"url", "https://www.gym.example/hours"}}}},
                                       {"draft", QVariantMap{{"text", "See you at 6?"}, {"to", "Sam"}}}},
                           QVariantMap{{"line", "Only a line"}}}}}}}});
    ASSERT_EQ(nights.size(), 1);
    const QVariantMap view = NightReportView::toView(nights.first());
    QLocale::setDefault(QLocale::system());
    EXPECT_EQ(view.value("date"), "2026-03-17");
    EXPECT_EQ(view.value("dayLabel"), "Tuesday, 17 Mar");
    EXPECT_EQ(view.value("failed"), false);
    EXPECT_EQ(view.value("skippedLine"), "Also looked at: weather");
    EXPECT_EQ(view.value("footer"), QString::fromUtf8("1 search · 2 pages read"));
    EXPECT_EQ(view.value("count").toInt(), 2);
    const QVariantList items = view.value("items").toList();
    ASSERT_EQ(items.size(), 2);
    const QVariantMap first = items.at(0).toMap();
    EXPECT_EQ(first.value("index").toInt(), 0);
    EXPECT_EQ(first.value("title"), "Gym opens early");
    EXPECT_EQ(first.value("feedback"), "useful");
    EXPECT_EQ(first.value("hasDraft"), true);
    EXPECT_EQ(first.value("draftTo"), "Sam");
    EXPECT_EQ(first.value("draftText"), "See you at 6?");
    EXPECT_EQ(first.value("links").toList(),
              (QVariantList{QVariantMap{{"url", "https://www.gym.example/hours"}, {"label", "gym.example"}}}));
    const QVariantMap second = items.at(1).toMap();
    EXPECT_EQ(second.value("index").toInt(), 1);
    EXPECT_EQ(second.value("line"), "Only a line");
    EXPECT_EQ(second.value("hasDraft"), false);
    EXPECT_EQ(second.value("draftText"), "");

    const NightRecord failed{"2026-03-16", {}, {}, 0, 0, 0, "timed out"};
    EXPECT_EQ(NightReportView::toView(failed).value("failed"), true);
    EXPECT_EQ(NightReportView::toView(failed).value("items").toList(), QVariantList());
}

TEST(NightRecords, FeedbackChangesOnlyTheFindingAtItsIndex) {
    const NightRecord night{"d", {NightItem{{}, "a"}, NightItem{{}, "b", {}, {}, {}, "useful"}}};
    const NightRecord changed = NightReportView::withFeedback(night, 0, "not_useful");
    EXPECT_EQ(changed.items[0].feedback, "not_useful");
    EXPECT_EQ(changed.items[1].feedback, "useful");
    EXPECT_EQ(night.items[0].feedback, "") << "the original stays";
    for (const int index : {-1, 2})
        EXPECT_EQ(NightReportView::withFeedback(night, index, "useful"), night) << index;
}

TEST(NightRecords, TheEarlierNightsCountTheirFindings) {
    EXPECT_EQ(NightShiftPanelModel::countText(NightRecord{"d", {}, {}, 0, 0, 0, "err"}), "Did not finish");
    EXPECT_EQ(NightShiftPanelModel::countText(NightRecord{"d"}), "Nothing found");
    EXPECT_EQ(NightShiftPanelModel::countText(NightRecord{"d", {NightItem{{}, "a"}}}), "1 thing");
    EXPECT_EQ(NightShiftPanelModel::countText(NightRecord{"d", {NightItem{{}, "a"}, NightItem{{}, "b"}}}), "2 things");
}

TEST(NightRecords, OnlyWebAddressesLeaveTheProgram) {
    // The model writes these links from pages it read: only web addresses open.
    struct Case {
        const char *url;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.org/page", true}, {"http://example.org", true},         {" HTTPS://Example.org/x ", true},
        {"file:///etc/passwd", false},      {"javascript:alert(1)", false},       {"mailto:a@b.c", false},
        {"ftp://example.org/x", false},     {"https:///nohost", false},           {"https://user@example.org/", false},
        {"example.org/page", false},        {"quillmere://open/settings", false}, {"", false},
    };
    QStringList opened;
    NightReportClient::opener() = [&](const QUrl &url) {
        opened << url.toString();
        return true;
    };
    for (const Case &c : cases) {
        EXPECT_EQ(NightReportClient::openLink(c.url), c.opens) << c.url;
    }
    NightReportClient::opener() = nullptr;
    EXPECT_EQ(opened.size(), 3);
}

TEST(NightRecords, PanelBelongsToTheCompanionThread) {
    struct Case {
        const char *id;
        bool shows;
    };
    const Case cases[] = {
        {"chat_companion", true},
        {"c_legacy_chat_companion", true},
        {"  c_legacy_chat_companion ", true},
        {" chat_companion\n", true},
        {"", false},
        {"chat_companion_2", false},
        {"c_legacy_other", false},
        {"legacy_chat_companion", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(NightShiftPanelModel::show(c.id), c.shows) << c.id;
        EXPECT_EQ(NightShiftState::showPanelFor(c.id), c.shows) << c.id;
    }
    EXPECT_FALSE(NightShiftPanelModel::show(QString()));
    EXPECT_EQ(NightShiftPanelModel::bodyMaxHeight(200), 160);
    EXPECT_EQ(NightShiftPanelModel::bodyMaxHeight(800), 320);
    EXPECT_EQ(NightShiftPanelModel::bodyMaxHeight(2000), 420);
}

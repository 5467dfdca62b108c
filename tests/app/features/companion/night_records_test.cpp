// The night reports as the backend lists them and the words the report views make
// of them; which links may open.
#include "features/companion/night_report_client.h"
#include "features/companion/night_report_records.h"
#include "features/companion/night_shift_panel_model.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(NightRecords, ParseKeepsReadableNightsInOrder) {
    const QVariantMap reply{
        {"nights",
         QVariantList{
             QVariantMap{
                 {"date", " 2026-03-19 "},
                 {"items",
                  QVariantList{
                      QVariantMap{{"title", " Gym opens early "},
                                  {"line", ""},
                                  {"feedback", "useful"},
                                  {"links", QVariantList{QVariantMap{{"url", "https://www.gym.example/hours"}},
                                                         QVariantMap{{"url", ""}, {"label", "nothing"}}, "x"}},
                                  {"draft", QVariantMap{{"text", "See you at 6?"}, {"to", "Sam"}}}},
                      QVariantMap{{"title", ""}, {"line", "  "}},
                      QVariantMap{{"line", "Only a line"}, {"feedback", "meh"}, {"draft", QVariantMap{{"text", ""}}}},
                      "not a map"}},
                 {"skipped", "weather"},
                 {"searches", "3"},
                 {"reads", 2.7}},
             QVariantMap{{"items", QVariantList{}}},
             QVariantMap{{"date", "2026-03-18"}, {"items", "nope"}, {"error", "timed out"}, {"searches", "many"}},
         }}};
    const QList<NightReportRecord> nights = NightReportHistory::parse(reply);
    ASSERT_EQ(nights.size(), 2);
    const NightReportRecord &first = nights.at(0);
    EXPECT_EQ(first.date, "2026-03-19");
    ASSERT_EQ(first.items.size(), 2);
    EXPECT_EQ(first.items[0].title, "Gym opens early");
    ASSERT_EQ(first.items[0].links.size(), 1);
    EXPECT_EQ(first.items[0].links[0].label, "gym.example");
    EXPECT_EQ(first.items[0].draft->to, "Sam");
    EXPECT_EQ(first.items[0].feedback, "useful");
    EXPECT_EQ(first.items[1].feedback, "");
    EXPECT_FALSE(first.items[1].draft);
    EXPECT_EQ(first.searches, 3);
    EXPECT_EQ(first.reads, 2);
    EXPECT_FALSE(first.failed());
    EXPECT_TRUE(nights.at(1).failed());
    EXPECT_EQ(nights.at(1).searches, 0);

    EXPECT_TRUE(NightReportHistory::parse(QVariantList{}).isEmpty());
    EXPECT_TRUE(NightReportHistory::parse(QVariantMap{{"nights", "x"}}).isEmpty());
}

TEST(NightRecords, PickTheAskedNightElseTheLatest) {
    const QList<NightReportRecord> nights = NightReportHistory::parse(QVariantMap{
        {"nights", QVariantList{QVariantMap{{"date", "2026-03-19"}}, QVariantMap{{"date", "2026-03-18"}}}}});
    EXPECT_EQ(NightReportHistory::pick(nights, " 2026-03-18 ")->date, "2026-03-18");
    EXPECT_EQ(NightReportHistory::pick(nights, "2026-01-01")->date, "2026-03-19");
    EXPECT_EQ(NightReportHistory::pick(nights)->date, "2026-03-19");
    EXPECT_FALSE(NightReportHistory::pick({}, "2026-03-18"));
}

TEST(NightRecords, Words) {
    NightReportRecord night;
    struct Case {
        qint64 searches, reads;
        const char *footer;
    };
    for (const Case &c : {Case{1, 1, "1 search · 1 page read"}, Case{0, 2, "0 searches · 2 pages read"}}) {
        night.searches = c.searches;
        night.reads = c.reads;
        EXPECT_EQ(NightReportHistory::footer(night), QString::fromUtf8(c.footer));
    }
    EXPECT_EQ(NightReportHistory::skippedLine(night), "");
    night.skipped = "weather, trains";
    EXPECT_EQ(NightReportHistory::skippedLine(night), "Also looked at: weather, trains");
    EXPECT_EQ(NightReportHistory::dayLabel("2026-03-17"), "Tuesday, 17 Mar");
    EXPECT_EQ(NightReportHistory::dayLabel("last night"), "last night");
    EXPECT_EQ(NightReportHistory::nextFeedback("useful", "useful"), "");
    EXPECT_EQ(NightReportHistory::nextFeedback("useful", "not_useful"), "not_useful");
    EXPECT_EQ(NightReportHistory::nextFeedback("", "useful"), "useful");
    EXPECT_EQ(NightReportHistory::whatsAppUrl("Hi & bye?"), "https://wa.me/?text=Hi%20%26%20bye%3F");
    EXPECT_EQ(NightShiftPanelModel::countText(NightReportRecord{"d", {}, {}, 0, 0, "err"}), "Did not finish");
    EXPECT_EQ(NightShiftPanelModel::countText(NightReportRecord{"d", {}, {}, 0, 0, {}}), "Nothing found");
    EXPECT_EQ(NightShiftPanelModel::countText(NightReportRecord{"d", {NightReportItem{"a"}}, {}, 0, 0, {}}), "1 thing");
    EXPECT_EQ(NightShiftPanelModel::countText(
                  NightReportRecord{"d", {NightReportItem{"a"}, NightReportItem{"b"}}, {}, 0, 0, {}}),
              "2 things");
}

TEST(NightRecords, LinkLabelsAndWhichLinksOpen) {
    EXPECT_EQ(NightReportLink::hostOf("https://www.example.org/a"), "example.org");
    EXPECT_EQ(NightReportLink::hostOf("https://news.example.org/a"), "news.example.org");
    EXPECT_EQ(NightReportLink::hostOf("not a url"), "not a url");
    EXPECT_EQ(NightReportLink::fromJson(QVariantMap{{"url", " https://x.test/p "}, {"label", " Read "}})->label,
              "Read");
    EXPECT_FALSE(NightReportLink::fromJson(QVariantMap{{"label", "no url"}}));
    EXPECT_FALSE(NightReportLink::fromJson(QVariant("https://x.test")));

    // The model writes these links from pages it read: only web addresses open.
    struct Case {
        const char *url;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.org/page", true},
        {"http://example.org", true},
        {" HTTPS://Example.org/x ", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:a@b.c", false},
        {"ftp://example.org/x", false},
        {"https:///nohost", false},
        {"example.org/page", false},
        {"quillmere://open/settings", false},
        {"", false},
    };
    QStringList opened;
    NightReportClient::opener() = [&](const QUrl &url) {
        opened << url.toString();
        return true;
    };
    for (const Case &c : cases) {
        EXPECT_EQ(NightReportLink::isOpenable(c.url), c.opens) << c.url;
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

// The night shift's helpers and the readers of the stored nights: the window, the
// step limit, the live lines, the answer reader, the findings' bound, and the lenient
// readers with the report's text helpers.

#include "services/companion/night_records.h"
#include "services/companion/night_shift.h"

#include "foundation/values.h"
#include "support/scoped_time_zone.h"
#include "support/store_test.h"

#include <QLocale>

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class NightHelpersTest : public test::StoreTest {
protected:
    void SetUp() override { NightShift::resetForTests(); }
    void TearDown() override {
        qunsetenv("QM_NIGHT_MAX_ROUNDS");
        NightShift::resetForTests();
        StoreTest::TearDown();
    }
    test::ScopedTimeZone zone{"UTC"};
};

QDateTime nightAt(int day, int hour, int minute) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::UTC);
}

TEST_F(NightHelpersTest, TheNightIsDueFromFourToBeforeSevenOncePerDate) {
    NightShift::markDone("2026-03-09");
    EXPECT_FALSE(run(NightShift::due(nightAt(10, 3, 59))));
    EXPECT_TRUE(run(NightShift::due(nightAt(10, 4, 0))));
    EXPECT_TRUE(run(NightShift::due(nightAt(10, 6, 59))));
    EXPECT_FALSE(run(NightShift::due(nightAt(10, 7, 0))));
    NightShift::markDone("2026-03-10");
    EXPECT_FALSE(run(NightShift::due(nightAt(10, 5, 0)))) << "today's night is done";
    NightShift::resetForTests();
    EXPECT_FALSE(run(NightShift::due(nightAt(10, 5, 0)))) << "the stored date is read back";
    EXPECT_TRUE(run(NightShift::due(nightAt(11, 5, 0))));
}

TEST_F(NightHelpersTest, TheStepLimitComesFromTheEnvironmentWithinOneToThirteen) {
    const QList<std::pair<const char *, int>> rows{{"5", 5},   {"1", 1},  {"13", 13}, {"14", 14},
                                                   {"40", 14}, {"0", 14}, {"-3", 14}, {"many", 14}};
    for (const auto &[value, rounds] : rows) {
        qputenv("QM_NIGHT_MAX_ROUNDS", value);
        EXPECT_EQ(NightShift::rounds(), rounds) << value;
    }
    qunsetenv("QM_NIGHT_MAX_ROUNDS");
    EXPECT_EQ(NightShift::rounds(), 14);
}

TEST_F(NightHelpersTest, LiveLinesSayWhatTheShiftIsDoing) {
    const QString longQuery = QString(81, QLatin1Char('q'));
    const QList<std::tuple<QString, std::optional<QVariantMap>, QString>> rows{
        {"web_search", QVariantMap{{"query", "  cello bowing  "}}, "Searching: cello bowing"},
        {"web_search", QVariantMap{{"query", longQuery}}, "Searching: " + longQuery.left(80) + "..."},
        {"web_search", QVariantMap{{"query", " "}}, "Searching the web"},
        {"web_search", std::nullopt, "Searching the web"},
        {"fetch_page", QVariantMap{{"url", "https://www.example.org/a"}}, "Reading: example.org"},
        {"fetch_page", QVariantMap{{"url", "not an address"}}, "Reading a page"},
        {"journal", std::nullopt, "Working"},
    };
    for (const auto &[tool, args, line] : rows)
        EXPECT_EQ(NightShift::liveLine(tool, args), line) << tool.toStdString();
}

TEST_F(NightHelpersTest, TheAnswerIsAnObjectWithItems) {
    EXPECT_EQ(NightShift::parseAnswer("Done.\n```json\n{\"items\": [], \"skipped\": \"news\"}\n```"),
              (QVariantMap{{"items", QVariantList()}, {"skipped", "news"}}));
    EXPECT_EQ(NightShift::parseAnswer("{\"should_send\": true, \"message\": \"a long message here\"}"), std::nullopt)
        << "no recovery";
    EXPECT_EQ(NightShift::parseAnswer("{items: []}"), std::nullopt);
    EXPECT_EQ(NightShift::parseAnswer(""), std::nullopt);
}

TEST_F(NightHelpersTest, FindingsKeepTheNewestResultsWithinTwentyFourThousandCharacters) {
    QStringList nine;
    for (int i = 0; i < 9; ++i)
        nine.append(QString::number(i) + QString(3011, QLatin1Char('x')));
    const QString findings = NightShift::findingsText(nine);
    const QStringList lines = findings.split('\n');
    ASSERT_EQ(lines.size(), 7) << "seven make 21,084 characters; an eighth would pass 24,000";
    EXPECT_TRUE(lines.first().startsWith("- 2"));
    EXPECT_TRUE(lines.last().startsWith("- 8"));
    EXPECT_EQ(NightShift::findingsText({}), "");
    EXPECT_EQ(NightShift::findingsText({QString(24'001, 'x')}), "") << "one result too long leaves nothing";
}

TEST_F(NightHelpersTest, AResultIsCutButItsAddressesAreAllCollected) {
    NightResult result;
    const QString json = "{\"a\": \"" + QString(4000, 'x') + " https://example.org/late?x=1\"}";
    result.collectSources(json);
    result.collectSources("see (https://a.example/one) and \"http://b.example/two\" and https://a.example/one");
    EXPECT_EQ(result.sources,
              (QStringList{"https://example.org/late?x=1", "https://a.example/one", "http://b.example/two"}));
    result.fold("tool_start", "web_search");
    result.fold("tool_start", "fetch_page");
    result.fold("tool_result", "fetch_page");
    EXPECT_EQ(result.searches, 1);
    EXPECT_EQ(result.reads, 1);

    const QVariantMap record = NightShift::record("2026-03-10", result, 42);
    EXPECT_EQ(record.value("host"), "linux");
    EXPECT_EQ(record.value("items").toList(), QVariantList());
    EXPECT_EQ(record.value("skipped"), "");
    EXPECT_EQ(record.value("seconds"), QVariant(qint64(42)));
}

TEST(NightRecordsTest, TheRepliesThatHoldNoNightsGiveNone) {
    EXPECT_TRUE(NightHistory::parse(QVariantMap{{"nights", 5}}).isEmpty());
    EXPECT_TRUE(NightHistory::parse(QVariantList{QVariantMap{{"date", "2026-03-10"}}}).isEmpty());
    EXPECT_TRUE(NightHistory::parse(QVariant()).isEmpty());
}

TEST(NightRecordsTest, NightsItemsAndDraftsAreReadLeniently) {
    const QVariant reply = json::decode(R"({"nights": [
        {"date": "  ", "items": []},
        {"date": "2026-03-10", "searches": "3", "reads": 2.9, "seconds": "a while", "skipped": " news ",
         "error": null, "items": [
            {"line": "Only a line"},
            {"title": "", "line": ""},
            {"title": "Cello", "feedback": "Useful", "links": [{"url": " https://www.cello.example/x "}, {"url": ""}, 3],
             "draft": {"to": "Sam", "text": " "}},
            {"title": "Concert", "feedback": "not_useful", "draft": {"to": "Sam", "text": "Coming Friday?"}}
         ]},
        {"date": "2026-03-09", "searches": null, "reads": [1], "items": 7, "error": "timed out"},
        "not a night"
    ]})")
                               .value();
    const QList<NightRecord> nights = NightHistory::parse(reply);
    ASSERT_EQ(nights.size(), 2) << "the blank date and the text are dropped";
    const NightRecord &night = nights.first();
    EXPECT_EQ(night.date, "2026-03-10");
    EXPECT_EQ(night.searches, 3);
    EXPECT_EQ(night.reads, 2);
    EXPECT_EQ(night.seconds, 0);
    EXPECT_EQ(night.skipped, "news");
    EXPECT_EQ(night.error, "");
    ASSERT_EQ(night.items.size(), 3);
    EXPECT_EQ(night.items[0].line, "Only a line");
    EXPECT_EQ(night.items[1].feedback, "") << "feedback differing in case reads as empty";
    ASSERT_EQ(night.items[1].links.size(), 1);
    EXPECT_EQ(night.items[1].links[0], (NightLink{"cello.example", "https://www.cello.example/x"}));
    EXPECT_EQ(night.items[1].draft, std::nullopt) << "a draft without text";
    EXPECT_EQ(night.items[2].feedback, "not_useful");
    EXPECT_EQ(night.items[2].draft, (NightDraft{"Sam", "Coming Friday?"}));
    EXPECT_FALSE(night.failed());

    const NightRecord &failed = nights[1];
    EXPECT_TRUE(failed.items.isEmpty());
    EXPECT_EQ(failed.searches, 0);
    EXPECT_EQ(failed.reads, 0);
    EXPECT_TRUE(failed.failed());
    EXPECT_FALSE(failed.withItems(night.items).failed()) << "items and an error is no failure";
    EXPECT_FALSE(NightRecord{"2026-03-08"}.failed());
    EXPECT_EQ(NightRecord::num(std::numeric_limits<double>::infinity()), 0);
}

TEST(NightRecordsTest, OnlyWebAddressesOfNightsOpen) {
    const QList<std::pair<QString, bool>> rows{{"https://example.org/a", true},
                                               {"http://example.org", true},
                                               {"javascript:alert(1)", false},
                                               {"file:///etc/passwd", false},
                                               {"mailto:a@example.org", false},
                                               {"https://user@example.org/", false},
                                               {"https://", false}};
    for (const auto &[url, openable] : rows)
        EXPECT_EQ((NightLink{"x", url}.isOpenable()), openable) << url.toStdString();
}

TEST(NightRecordsTest, PickingLabelsFootersAndFeedback) {
    const QList<NightRecord> nights{NightRecord{"2026-03-10"}, NightRecord{"2026-03-09"}};
    EXPECT_EQ(NightHistory::pick(nights, QString("2026-03-09"))->date, "2026-03-09");
    EXPECT_EQ(NightHistory::pick(nights, QString("2026-01-01"))->date, "2026-03-10");
    EXPECT_EQ(NightHistory::pick(nights, std::nullopt)->date, "2026-03-10");
    EXPECT_EQ(NightHistory::pick({}, QString("2026-03-09")), std::nullopt);

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(NightHistory::dayLabel("2026-03-07"), "Saturday, 7 Mar");
    EXPECT_EQ(NightHistory::dayLabel("last night"), "last night");
    QLocale::setDefault(QLocale::system());

    NightRecord n{"2026-03-10"};
    n.searches = 1;
    n.reads = 2;
    EXPECT_EQ(NightHistory::footer(n), "1 search \u00B7 2 pages read");
    n.searches = 0;
    n.reads = 1;
    EXPECT_EQ(NightHistory::footer(n), "0 searches \u00B7 1 page read");
    EXPECT_EQ(NightHistory::skippedLine(n), "");
    n.skipped = "the news";
    EXPECT_EQ(NightHistory::skippedLine(n), "Also looked at: the news");

    EXPECT_EQ(NightHistory::nextFeedback("useful", "useful"), "");
    EXPECT_EQ(NightHistory::nextFeedback("useful", "not_useful"), "not_useful");
    EXPECT_EQ(NightHistory::nextFeedback("", "useful"), "useful");

    EXPECT_EQ(NightHistory::whatsAppUrl("Hi Sam! Café (8pm)?"), "https://wa.me/?text=Hi%20Sam!%20Caf%C3%A9%20(8pm)%3F");
}

} // namespace

// The home statistics as tables: engaged energy centres, keyword rows, the top three,
// the heat map's days and the chart rows; the usual energy read once per person and
// avatar from a fake backend.

#include "features/main/controller/home_controller.h"

#include "app/features/main/chat_controller_fixture.h"
#include "support/fake_http_server.h"

#include "foundation/values.h"

#include <QSignalSpy>

using namespace qm;

namespace home_statistics_test {

Chakra reading(const char *name, std::optional<double> score, std::optional<bool> engaged = std::nullopt) {
    Chakra c;
    if (name)
        c.name = QString::fromLatin1(name);
    c.score = score;
    c.engaged = engaged;
    return c;
}

Analysis withChakras(QList<Chakra> chakras) {
    Analysis a;
    a.chakras = std::move(chakras);
    return a;
}

Analysis withKeywords(QStringList keywords) {
    Analysis a;
    a.keywords = std::move(keywords);
    return a;
}

Analysis at(const QDateTime &date) {
    Analysis a;
    a.date = date;
    return a;
}

} // namespace home_statistics_test

using namespace home_statistics_test;

TEST(HomeStatistics, WhenAReadingCountsAsEngaged) {
    const struct {
        Chakra c;
        bool engaged;
    } cases[] = {{reading("Heart", -0.2), true},      {reading("Heart", 0.15), false},
                 {reading("Heart", 0.16), true},      {reading("Heart", 0.9, false), false},
                 {reading("Heart", 0.0, true), true}, {reading("Heart", std::nullopt), false}};
    for (const auto &k : cases)
        EXPECT_EQ(HomeController::isEngaged(k.c), k.engaged) << k.c.score.value_or(-9);
}

TEST(HomeStatistics, CentresEngagedMostFirst) {
    const QList<Analysis> entries = {
        withChakras({reading("Root", 0.5), reading("Heart", 0.5), reading("Loading", 0.9), reading(nullptr, 0.9)}),
        withChakras({reading("Heart", -0.5), reading("Crown", std::nullopt, true), reading("Root", 0.1)}),
        Analysis(),
    };
    EXPECT_EQ(HomeController::getChakraOccurrences(entries),
              (QVariantList{QVariantMap{{"title", "Heart"}, {"occurrence", 2}},
                            QVariantMap{{"title", "Root"}, {"occurrence", 1}}}));
}

TEST(HomeStatistics, KeywordRowsAndTheTopThree) {
    const QList<Analysis> entries = {withKeywords({"Calm", "river"}), withKeywords({"calm", "CALM", "work"})};
    // Calm, river, calm, CALM and work: rows as written.
    EXPECT_EQ(HomeController::getKeywordOccurrences(entries).size(), 5);
    QHash<QString, int> counts;
    const QVariantList top =
        HomeController::topThreeKeywords({"Calm", "river", "calm", "CALM", "work", "river", "sky"}, counts);
    EXPECT_EQ(top,
              (QVariantList{QVariantMap{{"name", "calm"}, {"value", 3}}, QVariantMap{{"name", "river"}, {"value", 2}},
                            QVariantMap{{"name", "work"}, {"value", 1}}}));
    QHash<QString, int> fresh;
    EXPECT_EQ(HomeController::topThreeKeywords({"a", "b"}, fresh).size(), 2);
}

TEST(HomeStatistics, HeatMapDaysInTwentyFourHourSteps) {
    auto local = [](int day, int hour) { return QDateTime(QDate(2026, 5, day), QTime(hour, 0)); };
    auto midnight = [](int day) { return QDateTime(QDate(2026, 5, day), QTime(0, 0)); };
    const struct {
        QList<Analysis> entries;
        QMap<QDateTime, int> heat;
    } cases[] = {
        {{at(local(5, 9)), at(local(3, 10))}, {{midnight(3), 1}, {midnight(4), 0}, {midnight(5), 1}}},
        {{at(local(5, 11)), at(local(3, 10))},
         {{midnight(3), 1}, {midnight(4), 0}, {midnight(5), 1}, {midnight(6), 0}}},
        {{at(local(7, 12))}, {{midnight(7), 1}, {midnight(8), 0}}},
    };
    for (const auto &k : cases)
        EXPECT_EQ(HomeController::heatMapOf(k.entries), k.heat);
    EXPECT_FALSE(HomeController::heatMapOf({}));
    EXPECT_FALSE(HomeController::heatMapOf({Analysis()}));
}

TEST(HomeStatistics, ChartRows) {
    EXPECT_TRUE(HomeController::formatDataForEcharts({}).isEmpty());
    EXPECT_EQ(HomeController::formatDataForEcharts({{"Mon", QVariantMap{{"Heart", 2}}}}),
              (QVariantList{QVariant(QVariantList{"Mon", 2, "Heart"})}));
}

class HomeUsualEnergyTest : public test::ChatStoreHelpers {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 100;
        qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
        uid = signIn("energy@example.com");
        put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Ada"}}}});
    }
    void TearDown() override {
        qunsetenv("QUILLMERE_API_BASE_URL");
        ChatStoreHelpers::TearDown();
    }
    QString uid;
    test::FakeHttpServer backend;
};

TEST_F(HomeUsualEnergyTest, ReadOncePerPersonAndAvatar) {
    backend.routePrefix("GET", "/api/consciousness/soul/")
        .json(404, QVariantMap{})
        .json(200, QVariantMap{{"emaBipolar", "not a map"}, {"sampleCount", QVariantMap{{"root", 3}}}})
        .json(200, QVariantMap{{"emaBipolar", QVariantMap{{"root", 0.4}, {"heart", QVariant()}}},
                               {"sampleCount", QVariantMap{{"root", 7.9}, {"heart", 2}}}});
    HomeController home;
    until([&] { return home.hasCurrentAvatar(); });
    run(home.loadUsualEnergy());
    EXPECT_TRUE(home.usualEnergy().isEmpty()); // no state yet: asked again next time
    // A state of the wrong shape changes nothing either, and is asked again.
    run(home.loadUsualEnergy());
    EXPECT_TRUE(home.usualEnergy().isEmpty());
    EXPECT_TRUE(home.usualEnergySamples().isEmpty());
    run(home.loadUsualEnergy());
    EXPECT_EQ(home.usualEnergy(), (QVariantMap{{"root", 0.4}, {"heart", 0.0}}));
    EXPECT_EQ(home.usualEnergySamples(), (QVariantMap{{"root", 7}, {"heart", 2}}));
    run(home.loadUsualEnergy());
    EXPECT_EQ(backend.requests().size(), 3);
    EXPECT_EQ(backend.requests().last().path, "/api/consciousness/soul/" + uid + "/av1");
}

TEST_F(HomeUsualEnergyTest, AValueOfAnotherKindInsideLeavesBothMapsAsTheyWere) {
    // The first avatar's state is read; then each malformed state of the second is dropped
    // whole (text is not read as a number, nor as 0), the first avatar's maps stay, and
    // the state is asked again next time, until a well-formed one is taken.
    const QList<QVariantMap> malformed{
        {{"emaBipolar", QVariantMap{{"root", 0.4}, {"heart", "0.5"}}}, {"sampleCount", QVariantMap{{"root", 3}}}},
        {{"emaBipolar", QVariantMap{{"root", true}}}, {"sampleCount", QVariantMap{{"root", 3}}}},
        {{"emaBipolar", QVariantMap{{"root", 0.4}}}, {"sampleCount", QVariantMap{{"root", "3"}}}},
        {{"emaBipolar", QVariantMap{{"root", 0.4}}}, {"sampleCount", QVariantMap{{"root", QVariantList{3}}}}},
    };
    backend.route("GET", "/api/consciousness/soul/" + uid + "/av1")
        .json(200,
              QVariantMap{{"emaBipolar", QVariantMap{{"heart", 0.1}}}, {"sampleCount", QVariantMap{{"heart", 9}}}});
    auto second = backend.route("GET", "/api/consciousness/soul/" + uid + "/av2");
    for (const QVariantMap &state : malformed)
        second.json(200, state);
    second.json(200,
                QVariantMap{{"emaBipolar", QVariantMap{{"root", -0.25}}}, {"sampleCount", QVariantMap{{"root", 4}}}});
    HomeController home;
    until([&] { return home.hasCurrentAvatar(); });
    run(home.loadUsualEnergy());
    const QVariantMap first{{"heart", 0.1}};
    const QVariantMap firstSamples{{"heart", 9}};
    ASSERT_EQ(home.usualEnergy(), first);
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av2"}, {"name", "Bo"}}}});
    ASSERT_TRUE(until([&] { return home.currentAvatarIdSync() == QString("av2"); }));
    QSignalSpy changed(&home, &HomeController::usualEnergyChanged);
    for (const QVariantMap &state : malformed) {
        SCOPED_TRACE(json::encode(state).toStdString());
        run(home.loadUsualEnergy());
        EXPECT_EQ(home.usualEnergy(), first);
        EXPECT_EQ(home.usualEnergySamples(), firstSamples);
    }
    EXPECT_EQ(changed.count(), 0);
    run(home.loadUsualEnergy());
    EXPECT_EQ(home.usualEnergy(), (QVariantMap{{"root", -0.25}}));
    EXPECT_EQ(home.usualEnergySamples(), (QVariantMap{{"root", 4}}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(second.hits(), malformed.size() + 1);
}

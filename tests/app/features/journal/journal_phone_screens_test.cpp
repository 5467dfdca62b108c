// The journal's phone-layout screens as the navigator shows them: the journal screen
// (composer, cards by kind, the lock, a tap that opens an entry) and an entry's own
// page (thought card, analysis with its wave, moves, a device entry's recording).
#include "features/journal/entry_detail_controller.h"
#include "features/journal/inner_universe_controller.h"
#include "features/journal/journal_page_controller.h"

#include "app/features/journal/journal_screen_fixture.h"
#include "app/services/music/audio_fixtures.h"
#include "platform/storage/object_storage.h"
#include "routes/app_navigator.h"

#include <QMouseEvent>
#include <QQuickWindow>

using namespace qm;

namespace {

class JournalPhoneScreensTest : public test::JournalScreenTest {
protected:
    void SetUp() override {
        JournalScreenTest::SetUp();
        AppNavigator::instance().setRoot("/journal", "JournalView");
        // The restart sweep sends pending entries again; the backend takes its time.
        server.route("POST", "/journal").silent();
    }
    // A screen as the root navigator's page shows it, at a phone's size.
    void showScreen(const QString &screen, const QVariantMap &arguments = {}) {
        harness = std::make_unique<test::QmlHarness>();
        harness->addImportPath(kQmlImportPath);
        harness->setWindowSize(QSize(430, 900));
        const QByteArray page = json::encode(QVariantMap{{"name", "/x"}, {"screen", screen}, {"arguments", arguments}});
        harness->loadInline("import QtQuick\nimport Quillmere\n"
                            "Item { id: frame; width: 430; height: 900\n"
                            "  DialogLayer { anchors.fill: parent\n"
                            "    ToastHost { anchors.fill: parent\n"
                            "      RoutePage { anchors.fill: parent; page: (" +
                            page + ") } } } }");
        ASSERT_TRUE(harness->waitForRendering());
        clock.runDue();
    }
    QVariantList journal() {
        const QDateTime now = clock.now().toLocalTime();
        QVariantMap failed = entry("F0000001", now.addSecs(-120), "Unable to analyze entry", "The bus was late.");
        failed.insert("analysis", "Analysis failed. Tap retry to try again.");
        failed.insert("isError", true);
        QVariantMap river = entry("E0000001", now.addSecs(-3600), "Walked by the river",
                                  "Walked by the river, calm but worried about Monday. The water was high after "
                                  "the rain and the path was muddy, so I went round by the old mill and sat there "
                                  "for a while before going home.",
                                  readings({0.42, 0.2, -0.35, 0.55, 0.1, -0.18, 0.3}));
        river.insert("next_moves", QVariantList{QVariantMap{{"id", "m1"},
                                                            {"text", "Plan Monday in ten minutes"},
                                                            {"kind", "reflect"},
                                                            {"effort_min", 10}},
                                                QVariantMap{{"id", "m2"}, {"text", "Call Sam"}, {"kind", "connect"}}});
        return {entry("P0000001", now.addSecs(-60), "Analyzing your thoughts....", "Still thinking"), failed, river,
                entry("E0000002", now.addDays(-1), "A long day at work", "Too many meetings.",
                      readings({0.1, -0.3, 0.2, 0.1, 0.6, 0.2, -0.4}))};
    }
    // A click at a place of the window, whatever is there.
    void clickWindowAt(QPointF at) {
        QQuickWindow *window = harness->window();
        const QPointF global = window->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &release);
    }
    QString currentScreen() const { return AppNavigator::instance().currentPage().value("screen").toString(); }
};

} // namespace

TEST_F(JournalPhoneScreensTest, TheJournalScreenShowsEachKindOfEntryAndOpensAnAnalysedOne) {
    EXPECT_EQ(AppNavigator::screenView("JournalView"), "features/journal/JournalView.qml");
    makeHome(journal());
    unlockJournal();
    showScreen("JournalView");
    ASSERT_TRUE(until([&] { return visible("journalCard_E0000002"); })) << harness->warnings().join('\n').toStdString();
    QStringList titles;
    for (QQuickItem *t : shown("journalCardTitle"))
        titles << textOf(t);
    EXPECT_EQ(titles, (QStringList{"Analysing your thoughts…", "Unable to analyze entry", "Walked by the river",
                                   "A long day at work"}));
    EXPECT_EQ(shown("journalCardRetry").size(), 1);
    EXPECT_EQ(textOf(shown("journalCardMessage").first()), "Analysis failed. Tap retry to try again.");
    EXPECT_FALSE(visible("journalLockChip"));
    test::shootLightAndDark(*harness, "phone-journal", &clock);

    // The pending placeholder does not open; an analysed entry opens on its own page.
    tap("journalCard_P0000001");
    harness->waitForRendering(100);
    EXPECT_EQ(currentScreen(), "JournalView");
    tap("journalCard_E0000001");
    ASSERT_TRUE(until([&] { return currentScreen() == "DetailAnalysis"; }));
    EXPECT_EQ(AppNavigator::instance().currentArguments().value("entryId").toString(), "E0000001");

    // A tab past the last opens the feed.
    showScreen("JournalView", {{"initialTab", 5}});
    EXPECT_TRUE(visible("journalFeedTab"));
    showScreen("JournalView");
    ASSERT_TRUE(until([&] { return visible("journalCard_E0000002"); }));
    // The feed tab keeps its own screen's place.
    tap("journalTab_Feed");
    ASSERT_TRUE(until([&] { return visible("journalFeedTab"); }));
    EXPECT_FALSE(visible("journalTabPage"));
    expectNoWarnings();
}

TEST_F(JournalPhoneScreensTest, ALockedJournalBlursTheCardsAndAsksBeforeOpening) {
    makeHome(journal());
    showScreen("JournalView", {{"initialTab", -1}});
    ASSERT_TRUE(until([&] { return visible("journalCard_E0000002"); }));
    EXPECT_TRUE(visible("journalLockChip"));
    EXPECT_EQ(text("journalLockLabel"), "Unlock");
    // Two analysed cards veiled; the pending row and the error card are not.
    EXPECT_EQ(shown("journalCardVeil").size(), 2);
    test::shootLightAndDark(*harness, "phone-journal-locked", &clock);

    check->next = LocalSignInCheck::Outcome::Refused;
    tap("journalCard_E0000002");
    ASSERT_TRUE(until([&] { return check->reasons.size() == 1; }));
    harness->waitForRendering(100);
    EXPECT_EQ(currentScreen(), "JournalView");
    check->next = LocalSignInCheck::Outcome::Confirmed;
    tap("journalCard_E0000002");
    ASSERT_TRUE(until([&] { return currentScreen() == "DetailAnalysis"; }));
    expectNoWarnings();
}

TEST_F(JournalPhoneScreensTest, RetryOnAFailedCardSendsTheEntryAgainUnderItsId) {
    makeHome(journal());
    unlockJournal();
    showScreen("JournalView");
    ASSERT_TRUE(until([&] { return !shown("journalCardRetry").isEmpty(); }));
    tap(shown("journalCardRetry").first());
    ASSERT_TRUE(until([&] {
        for (const Analysis &e : home->entries())
            if (e.id == "F0000001")
                return e.isAnalysisPending();
        return false;
    }));
    EXPECT_TRUE(until([&] { return shown("journalCardRetry").isEmpty(); }));
}

TEST_F(JournalPhoneScreensTest, AnEntrysPageShowsTheThoughtTheAnalysisWithItsWaveAndTheMoves) {
    EXPECT_EQ(AppNavigator::screenView("DetailAnalysis"), "features/journal/DetailAnalysis.qml");
    makeHome(journal());
    unlockJournal();
    showScreen("DetailAnalysis", {{"entryId", "E0000001"}});
    ASSERT_TRUE(until([&] { return visible("detailAnalysisCard"); })) << harness->warnings().join('\n').toStdString();
    EXPECT_EQ(text("detailHeading"), "Entry");
    EXPECT_FALSE(visible("detailEditedPill"));
    EXPECT_EQ(text("detailDay"), QLocale().toString(clock.now().toLocalTime().addSecs(-3600).date(), "dd MMM yyyy"));
    EXPECT_TRUE(text("detailThought").startsWith("\"Walked by the river"));
    // More than 150 characters: three lines and the toggle.
    ASSERT_TRUE(visible("detailReadMore"));
    const qreal collapsed = harness->find("detailThought")->height();
    tap("detailReadMore");
    ASSERT_TRUE(until([&] { return harness->find("detailThought")->height() > collapsed; }));
    EXPECT_TRUE(visible("detailInnerSpace"));
    EXPECT_EQ(harness->property("wavePlot", "rowCount").toInt(), 7);
    EXPECT_TRUE(visible("detailPhoneMoves"));
    EXPECT_TRUE(visible("moveCard_m1"));
    EXPECT_TRUE(visible("moveCard_m2"));
    EXPECT_FALSE(visible("detailPhoneAudio"));
    test::shootLightAndDark(*harness, "phone-entry-detail", &clock);

    // Alone on the stack, back goes to the journal screen.
    tap("detailBack");
    ASSERT_TRUE(until([&] { return currentScreen() == "JournalView"; }));
    EXPECT_EQ(AppNavigator::instance().currentArguments().value("initialTab").toInt(), 0);
    expectNoWarnings();
}

TEST_F(JournalPhoneScreensTest, ADeviceEntrysPageIsATranscriptWithItsRecording) {
    qputenv("QUILLMERE_AUDIO_OUTPUT", "null");
    const QString path = "journal/" + uid + "/walk.wav";
    auto upload = platform::Platform::instance().storage().putData(path, test::silentWav(1500), "audio/wav");
    run(upload->result());
    QVariantMap recorded =
        entry("D0000001", clock.now().toLocalTime().addSecs(-300), "Morning walk", "Spoken on the way to the station.");
    recorded.insert("source", "VR");
    recorded.insert("audio", "gs://quillmere/" + path);
    recorded.insert("isEdited", true);
    makeHome({recorded});
    unlockJournal();
    showScreen("DetailAnalysis", {{"entryId", "D0000001"}});
    ASSERT_TRUE(until([&] { return visible("audioPlayerPanel"); })) << harness->warnings().join('\n').toStdString();
    EXPECT_EQ(text("detailHeading"), "Transcript");
    EXPECT_TRUE(visible("detailEditedPill"));
    EXPECT_FALSE(visible("detailReadMore"));
    // Without readings there is no inner space to open.
    EXPECT_FALSE(visible("detailInnerSpace"));
    ASSERT_TRUE(until([&] { return text("audioPlayerDuration") == "0:01"; }));
    test::shootLightAndDark(*harness, "phone-entry-recording", &clock);
    expectNoWarnings();
    qunsetenv("QUILLMERE_AUDIO_OUTPUT");
}

TEST(InnerUniverseRulesTest, TextsFollowTheirThresholds) {
    using C = InnerUniverseController;
    EXPECT_TRUE(C::iBarText(0.0).startsWith("You're in a centered place"));
    EXPECT_TRUE(C::iBarText(0.1).startsWith("Close to center."));
    EXPECT_TRUE(C::iBarText(0.3).startsWith("You're being pulled"));
    EXPECT_TRUE(C::iBarText(0.5).startsWith("A lot of you"));
    EXPECT_TRUE(C::phiText(std::nullopt).startsWith("Coherence builds"));
    EXPECT_EQ(C::phiText(0.3), "Near the corpus baseline (0.30). Your patterns are still finding each other — "
                               "entirely normal early on.");
    EXPECT_TRUE(C::phiText(0.46).startsWith("Well above"));
    EXPECT_TRUE(C::phiText(0.31).startsWith("Slightly above"));
    EXPECT_TRUE(C::phiText(0.15).startsWith("Below"));
    EXPECT_TRUE(C::cText(0.5).startsWith("Noticeable peace."));
    EXPECT_TRUE(C::cText(0.6).startsWith("Approaching mastery."));
    EXPECT_TRUE(C::cText(0.19).startsWith("Early but real."));
    EXPECT_TRUE(C::cText(0.2).startsWith("Climbing."));
    EXPECT_TRUE(C::mText(0).startsWith("Mastery is centeredness"));
    EXPECT_TRUE(C::mText(0.5).startsWith("Close to the Avatar state"));
    EXPECT_TRUE(C::mText(0.3).startsWith("You're translating"));

    EXPECT_EQ(C::scoreText(0.42), "+0.42");
    EXPECT_EQ(C::scoreText(-0.2), "-0.20");
    EXPECT_EQ(C::scoreText(0), "+0.00");
    EXPECT_EQ(C::rigidityCaptionFor(0), "RIGIDITY (rᵢ)  ·  no active loops");
    EXPECT_EQ(C::rigidityCaptionFor(1), "RIGIDITY (rᵢ)  ·  1 active loop");
    EXPECT_EQ(C::rigidityCaptionFor(2), "RIGIDITY (rᵢ)  ·  2 active loops");

    struct Loop {
        double rigidity;
        std::optional<double> mu;
        bool active;
    };
    for (const Loop &l : QList<Loop>{
             {0.75, 0.5, false}, {0.75, 0.7, true}, {0.7, 0.9, false}, {0.9, std::nullopt, false}, {1.3, 0.2, true}}) {
        QVariantMap mu;
        if (l.mu)
            mu.insert("heart", *l.mu);
        EXPECT_EQ(C::isActiveLoop({{"heart", l.rigidity}}, mu, "heart"), l.active) << l.rigidity;
    }
    EXPECT_EQ(C::prettifyDimKey("mind"), "Vision");
    EXPECT_EQ(C::prettifyDimKey("Root Chakra"), "Survival");
    EXPECT_EQ(C::prettifyDimKey("inner_child"), "Inner child");
    EXPECT_EQ(C::prettifyDimKey(""), "—");
    // Numbers of the wrong type read as their defaults.
    const QVariantMap state{{"phi", "high"}, {"cycleCount", 12.8}, {"mu", QVariantMap{{"heart", "x"}}}};
    EXPECT_EQ(C::number(state, "phi"), 0);
    EXPECT_EQ(int(C::number(state, "cycleCount")), 12);
    EXPECT_EQ(C::numberMap(state, "mu", 0.5).value("heart").toDouble(), 0.5);
    EXPECT_TRUE(C::numberMap(state, "phi", 0).isEmpty());
    // Ī counts every reading, also one of another name.
    EXPECT_DOUBLE_EQ(C::iBar({Chakra{.name = "Heart Chakra", .score = 0.4}, Chakra{.name = "Other", .score = -0.2}}),
                     0.3);
    EXPECT_EQ(C::iBar({}), 0);
}

namespace {

QVariantList fullReadings(const QList<double> &scores) {
    static const QStringList names = {"Crown Chakra",        "Third Eye Chakra", "Throat Chakra", "Heart Chakra",
                                      "Solar Plexus Chakra", "Sacral Chakra",    "Root Chakra"};
    QVariantList out;
    for (int i = 0; i < scores.size(); ++i)
        out << QVariantMap{{"name", names.at(i)}, {"score", scores.at(i)}, {"explanation", "Why"}};
    return out;
}

} // namespace

TEST_F(JournalPhoneScreensTest, TheInnerSpaceSetsTheEntryBesideTheKeptStateAndClosesOnTheBarrier) {
    server.route("GET", "/api/consciousness/soul/" + uid + "/av1")
        .json(200, QVariantMap{{"consciousness", 0.5},
                               {"phi", 0.46},
                               {"cycleCount", 12},
                               {"pTotal", 1},
                               {"rigidity", QVariantMap{{"heart", 0.82},
                                                        {"mind", 0.75},
                                                        {"root", 0.5},
                                                        {"crown", 0.2},
                                                        {"solar", 0.1},
                                                        {"throat", 1.3},
                                                        {"sacral", 0.05}}},
                               {"mu", QVariantMap{{"heart", 0.8}, {"mind", 0.5}}}});
    makeHome({entry("E0000009", clock.now().addSecs(-60), "Sunday", "A quiet day.",
                    fullReadings({0.42, -0.2, 0.0, 0.16, 0.15, -0.5, 0.3}))});
    unlockJournal();
    showScreen("DetailAnalysis", {{"entryId", "E0000009"}});
    ASSERT_TRUE(until([&] { return visible("detailInnerSpace"); }));
    tap("detailInnerSpace");
    ASSERT_TRUE(until([&] { return harness->exists("innerUniverseDialog") && !visible("innerUniverseLoading"); }))
        << harness->warnings().join('\n').toStdString();
    EXPECT_EQ(text("innerUniverseSubtitle"), "Live · cycle 12");
    auto *universe =
        harness->findObject("innerUniverseDialog")->property("controller").value<InnerUniverseController *>();
    ASSERT_TRUE(universe);
    const QVariantList rows = universe->stateRows();
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows.first().toMap().value("label").toString(), "Crown");
    EXPECT_EQ(rows.last().toMap().value("label").toString(), "Root");
    EXPECT_EQ(rows.at(3).toMap().value("scoreText").toString(), "+0.16");
    EXPECT_TRUE(rows.at(3).toMap().value("strong").toBool());
    EXPECT_FALSE(rows.at(4).toMap().value("strong").toBool()); // 0.15
    QStringList values;
    for (QQuickItem *v : shown("innerUniverseValue"))
        values << textOf(v);
    EXPECT_EQ(values, (QStringList{"0.25", "0.46", "0.50", "0.35"}));
    EXPECT_EQ(text("innerUniverseRigidityCaption"), "RIGIDITY (rᵢ)  ·  1 active loop");
    QStringList rigidity;
    for (const QVariant &r : universe->rigidityRows())
        rigidity << r.toMap().value("label").toString() + " " + r.toMap().value("valueText").toString() + " " +
                        r.toMap().value("color").toString();
    EXPECT_EQ(rigidity, (QStringList{"Voice 1.00 #FFCA28", "Heart 0.82 #EF5350", "Vision 0.75 #FFCA28",
                                     "Survival 0.50 #FFCA28", "Purpose 0.20 #81C784"}));
    test::shootLightAndDark(*harness, "phone-inner-space", &clock);

    clickWindowAt(QPointF(8, 8));
    ASSERT_TRUE(until([&] { return !harness->exists("innerUniverseDialog"); }));
    expectNoWarnings();
}

TEST_F(JournalPhoneScreensTest, WithoutAKeptStateTheInnerSpaceSaysItIsStillLearning) {
    makeHome(
        {entry("E0000009", clock.now().addSecs(-60), "Sunday", "A quiet day.", fullReadings({0, 0, 0, 0, 0, 0, 0}))});
    unlockJournal();
    showScreen("DetailAnalysis", {{"entryId", "E0000009"}});
    ASSERT_TRUE(until([&] { return visible("detailInnerSpace"); }));
    tap("detailInnerSpace");
    ASSERT_TRUE(until([&] { return harness->exists("innerUniverseDialog") && !visible("innerUniverseLoading"); }));
    EXPECT_EQ(text("innerUniverseSubtitle"), "Pulled live from your entries");
    EXPECT_TRUE(text("innerUniverseIntro").startsWith("We're still learning your patterns."));
    QStringList values;
    for (QQuickItem *v : shown("innerUniverseValue"))
        values << textOf(v);
    EXPECT_EQ(values, (QStringList{"0.00", "—", "—", "—"}));
    EXPECT_FALSE(visible("innerUniverseRigidity"));
    test::shootLightAndDark(*harness, "phone-inner-space-learning", &clock);
    tap("innerUniverseClose");
    ASSERT_TRUE(until([&] { return !harness->exists("innerUniverseDialog"); }));
    expectNoWarnings();
}

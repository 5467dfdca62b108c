// The journal's phone-layout screens as the navigator shows them: the journal screen
// (composer, cards by kind, the lock, a tap that opens an entry) and an entry's own
// page (thought card, analysis with its wave, moves, a device entry's recording).
#include "features/journal/chakra_wave_plot.h"
#include "features/journal/entry_detail_controller.h"
#include "features/journal/inner_universe_controller.h"
#include "features/journal/journal_composer_controller.h"
#include "features/journal/journal_page_controller.h"
#include "features/journal/journal_screen_controller.h"
#include "features/journal/life_model_controller.h"

#include "app/features/journal/journal_screen_fixture.h"
#include "app/services/music/audio_fixtures.h"
#include "core/screen_requests.h"
#include "features/main/controller/journal_feed_controller.h"
#include "features/main/controller/question_suggestion_chat_controller.h"
#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "models/journal/journal_dates.h"
#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "routes/app_navigator.h"
#include "services/app_links/main_tab_shell.h"
#include "services/avatar/avatar_gate.h"
#include "services/session/app_state_service.h"
#include "services/storage/disk_space_watch.h"
#include "support/forwarding_document_store.h"
#include "support/full_disk_document_store.h"
#include "support/key_walk.h"
#include "widgets/menu/common_top_menu.h"
#include "widgets/menu/navigation_requests.h"
#include "widgets/toast/qm_toast.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QTest>
#include <QWheelEvent>
#include <atomic>

using namespace qm;

namespace {

class JournalPhoneScreensTest : public test::JournalScreenTest {
protected:
    void SetUp() override {
        JournalScreenTest::SetUp();
        // The journal opens on the tab it was left on: each test starts on the first.
        AppStateService::resetForTests();
        AppNavigator::instance().setRoot("/journal", "JournalView");
        // A person with a pictured current avatar: the avatar gate lets them through.
        AvatarGate::invalidate();
        QImage face(64, 64, QImage::Format_RGB32);
        face.fill(QColor("#5C6BC0"));
        const QString facePath = pictures.filePath("face.png");
        face.save(facePath);
        run(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc("users/" + uid),
            QVariantMap{{"currentAvatar", QVariantMap{{"id", "av1"},
                                                      {"name", "Ada"},
                                                      {"imageUrl", QUrl::fromLocalFile(facePath).toString()}}}}));
        // The restart sweep sends pending entries again; the backend takes its time.
        server.route("POST", "/journal").silent();
    }
    // The feed tab registers the feed controller, which keeps the avatar's picture
    // address it last read: each case starts without one.
    void TearDown() override {
        harness.reset();
        Services::instance().remove<JournalFeedController>({}, true);
        JournalScreenTest::TearDown();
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
    // An entry of the second avatar, Bo, ten minutes old.
    QVariantMap bosMorning() {
        return {{"id", "B0000001"},
                {"date", StoragePrefs::isoDateText(clock.now().addSecs(-600).toUTC())},
                {"title", "Bo's first morning"},
                {"entry", "Bo woke up early."},
                {"analysis", "An analysis of Bo's morning."},
                {"avatar_id", "av2"},
                {"avatar_name", "Bo"}};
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
    // Scrolls the entry's page to its end, where Edit and Delete are.
    void scrollToEnd() {
        QQuickItem *scroll = harness->find("detailScroll");
        const qreal end = scroll->property("contentHeight").toReal() - scroll->height();
        scroll->setProperty("contentY", std::max<qreal>(0, end));
        harness->waitForRendering(200);
    }
    bool loaded(const QString &id) const {
        return std::any_of(home->entries().begin(), home->entries().end(),
                           [&](const Analysis &e) { return e.id == id; });
    }
    // The features recorded as discovered in the person's usage documents.
    QStringList discovered() {
        QStringList out;
        const auto days = run(platform::Platform::instance().documents().query(
            platform::DocumentStore::collection("users/" + uid + "/usage")));
        for (const auto &day : days.documents)
            for (const QVariant &item : day.data.value("activities").toList())
                if (item.toMap().value("action") == "feature_discovered")
                    out << item.toMap().value("feature").toString();
        return out;
    }
    QTemporaryDir pictures;
};

} // namespace

TEST_F(JournalPhoneScreensTest, TheJournalScreenShowsEachKindOfEntryAndOpensAnAnalysedOne) {
    EXPECT_EQ(AppNavigator::screenView("JournalView"), "features/journal/JournalView.qml");
    // Beside the usual kinds: a record without any title, and one with an empty title.
    QVariantList stored = journal();
    const QDateTime now = clock.now().toLocalTime();
    QVariantMap untitled = entry("U0000001", now.addSecs(-1800), "", "A record that lost its title.");
    untitled.remove("title");
    stored << untitled << entry("Q0000001", now.addSecs(-2400), "", "Still waiting for its title.");
    makeHome(stored);
    unlockJournal();
    showScreen("JournalView");
    ASSERT_TRUE(until([&] { return visible("journalCard_E0000002"); })) << harness->warnings().join('\n').toStdString();
    // The stored order shows first; the read merged with the synced copies puts it in date order.
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return !home->syncingEntries();
    }));
    harness->waitForRendering(200);
    QStringList titles;
    for (QQuickItem *t : shown("journalCardTitle"))
        titles << textOf(t);
    EXPECT_EQ(titles, (QStringList{"Analysing your thoughts…", "Unable to analyze entry", "Analysing your thoughts…",
                                   "Walked by the river", "A long day at work"}));
    EXPECT_FALSE(visible("journalCard_U0000001"));
    // The cards follow one another without day labels; a divider stands under the composer.
    EXPECT_FALSE(harness->exists("journalCardDay"));
    EXPECT_TRUE(visible("journalDivider"));
    // The app-wide player has its place, and the music library is there for it.
    EXPECT_TRUE(harness->exists("journalPlayerOverlay"));
    EXPECT_TRUE(Services::instance().tryFind<MusicLibraryController>());
    EXPECT_EQ(shown("journalCardRetry").size(), 1);
    EXPECT_EQ(textOf(shown("journalCardMessage").first()), "Analysis failed. Tap retry to try again.");
    EXPECT_EQ(textOf(shown("journalCardRetryText").first()), "Retry Analysis");
    EXPECT_FALSE(visible("journalLockChip"));
    // An entry's picture is decoded 720 wide.
    const QList<QQuickItem *> pictures = harness->findAll("journalCardPicture");
    ASSERT_FALSE(pictures.isEmpty());
    for (QQuickItem *picture : pictures)
        EXPECT_EQ(picture->property("sourceWidth").toInt(), 720);
    test::shootLightAndDark(*harness, "phone-journal", &clock);

    // Each analysed card has its hide button; a click hides the entry and opens nothing.
    auto within = [&](const QString &card, const QString &child) {
        for (QQuickItem *item : shown(child))
            if (harness->find(card)->isAncestorOf(item))
                return item;
        return static_cast<QQuickItem *>(nullptr);
    };
    QQuickItem *hide = within("journalCard_E0000002", "journalCardHide");
    ASSERT_TRUE(hide);
    EXPECT_EQ(hide->property("tip").toString(), "Hide entry");
    // A card being analysed keeps its hide button and shows a spinner where the dots go.
    EXPECT_TRUE(within("journalCard_P0000001", "journalCardHide"));
    EXPECT_TRUE(within("journalCard_P0000001", "journalCardSpinner"));
    EXPECT_FALSE(within("journalCard_E0000002", "journalCardSpinner"));
    // Under each title the entry's age.
    QQuickItem *age = within("journalCard_E0000001", "journalCardAge");
    ASSERT_TRUE(age);
    EXPECT_EQ(textOf(age), "1 hour ago");
    // The last card, scrolled into view.
    QQuickItem *list = harness->find("journalEntryList");
    list->setProperty("contentY",
                      list->property("originY").toReal() + list->property("contentHeight").toReal() - list->height());
    tap(hide);
    const auto privacy = JournalPrivacyService::registered();
    ASSERT_TRUE(privacy);
    ASSERT_TRUE(until([&] { return privacy->isEntryHidden("E0000002"); }));
    harness->waitForRendering(100);
    EXPECT_EQ(currentScreen(), "JournalView");
    run(privacy->setEntryHidden("E0000002", false));

    // The pending placeholder does not open; an analysed entry opens on its own page.
    tap("journalCard_P0000001");
    harness->waitForRendering(100);
    EXPECT_EQ(currentScreen(), "JournalView");
    // An entry still waiting for its title opens like an analysed one.
    tap("journalCard_Q0000001");
    ASSERT_TRUE(until([&] { return currentScreen() == "DetailAnalysis"; }));
    EXPECT_EQ(AppNavigator::instance().currentArguments().value("entryId").toString(), "Q0000001");
    AppNavigator::instance().back();
    ASSERT_TRUE(until([&] { return currentScreen() == "JournalView"; }));
    tap("journalCard_E0000001");
    ASSERT_TRUE(until([&] { return currentScreen() == "DetailAnalysis"; }));
    EXPECT_EQ(AppNavigator::instance().currentArguments().value("entryId").toString(), "E0000001");
    // The entry's page shows at once, without the fade.
    EXPECT_EQ(AppNavigator::instance().currentPage().value("transition").toString(), "none");

    // A tab past the last opens the feed, which is the public feed's own view.
    showScreen("JournalView", {{"initialTab", 5}});
    EXPECT_TRUE(visible("journalFeedTab"));
    ASSERT_TRUE(until([&] { return visible("journalFeedView"); }));
    showScreen("JournalView");
    ASSERT_TRUE(until([&] { return visible("journalCard_E0000002"); }));
    // The feed tab keeps its own screen's place.
    tap("journalTab_Feed");
    ASSERT_TRUE(until([&] { return visible("journalFeedTab"); }));
    EXPECT_FALSE(visible("journalTabPage"));
    expectNoWarnings();
}

// A send from the journal screen shows the phone's placeholder card at once, and the
// composer takes the next entry while the first one's picture still uploads.
TEST_F(JournalPhoneScreensTest, ASendShowsItsPlaceholderAndTheNextEntryGoesWhileTheFirstStillUploads) {
    makeHome({});
    unlockJournal();
    showScreen("JournalView");
    auto *page = harness->findObject("journalView")->property("controller").value<JournalPageController *>();
    ASSERT_TRUE(page);
    JournalComposerController *composer = page->composer();
    ASSERT_TRUE(composer);
    QStringList uploads;
    composer->setUploader([&](QString path) -> QCoro::Task<std::optional<QString>> {
        uploads << QFileInfo(path).fileName();
        co_await delay(5'000);
        co_return QUrl::fromLocalFile(path).toString();
    });
    auto picture = [&](const QString &name, const char *colour) {
        QImage image(48, 32, QImage::Format_RGB32);
        image.fill(QColor(colour));
        const QString path = pictures.filePath(name);
        image.save(path);
        return path;
    };
    const QString river = picture("river.png", "#3a6ea5");
    const QString sea = picture("sea.png", "#2e8b57");

    composer->setSelectedImagePath(river);
    harness->typeText("composerField", "Rain\\on the roof");
    ASSERT_TRUE(until([&] { return composer->action() == "send"; }));
    tap("composerDictate");
    ASSERT_TRUE(until([&] { return composer->hasTempEntry(); }));
    const Analysis first = *composer->tempEntry();
    EXPECT_TRUE(QRegularExpression("^temp_\\d+_\\d{4}$").match(first.id.value_or("")).hasMatch())
        << first.id.value_or("").toStdString();
    EXPECT_EQ(first.entry, "Rainon the roof");
    ASSERT_TRUE(first.chakras && first.chakras->size() == 1);
    EXPECT_EQ(first.chakras->first().name, "Loading");
    EXPECT_EQ(first.chakras->first().attributes, QStringList{"Loading"});
    EXPECT_EQ(first.source, "MOBILE");
    ASSERT_TRUE(until([&] { return visible("journalCard_" + *first.id); }));
    EXPECT_EQ(text("composerField"), QString());

    // Nothing waits for the first upload: the box is free for the next entry.
    EXPECT_FALSE(composer->submitting());
    EXPECT_TRUE(harness->property("composerAttach", "enabled").toBool());
    composer->setSelectedImagePath(sea);
    harness->typeText("composerField", "Sea day");
    ASSERT_TRUE(until([&] { return composer->action() == "send"; }));
    EXPECT_TRUE(harness->property("composerDictate", "enabled").toBool());
    tap("composerDictate");
    ASSERT_TRUE(until([&] { return composer->tempEntries().size() == 2; }));
    EXPECT_EQ(uploads, (QStringList{"river.png", "sea.png"})) << "both pictures upload at the same time";
    EXPECT_EQ(composer->tempEntry()->entry, "Sea day") << "the newest first";
    EXPECT_TRUE(visible("journalCard_" + *composer->tempEntry()->id));
    EXPECT_TRUE(visible("journalCard_" + *first.id));

    // Both uploads end and both entries reach the home controller, each with its picture.
    ASSERT_TRUE(until([&] {
        clock.advance(100);
        return !composer->hasTempEntry();
    }));
    QStringList handed;
    for (const Analysis &e : home->entries())
        handed << e.entry.value_or("") + "|" + QUrl(e.picture.value_or("")).fileName();
    handed.sort();
    EXPECT_EQ(handed, (QStringList{"Rainon the roof|river.png", "Sea day|sea.png"}));
    expectNoWarnings();
}

// A video the feed tab opens plays on at once where its card was: the card's running
// player and its place go with it, and the page shows without a fade.
TEST_F(JournalPhoneScreensTest, AFeedVideoOpensWithTheCardsPlayerAndPlaceAtOnce) {
    makeHome(journal());
    showScreen("JournalView", {{"initialTab", 5}});
    ASSERT_TRUE(until([&] { return visible("journalFeedView"); }));
    QObject cardPlayer;
    const QVariantMap post{{"id", "p1"}, {"videoUrl", "https://example.invalid/clip.mp4"}};
    ASSERT_TRUE(
        QMetaObject::invokeMethod(harness->findObject("journalFeedView"), "openVideo", Q_ARG(QVariant, QVariant(post)),
                                  Q_ARG(QVariant, QVariant::fromValue<QObject *>(&cardPlayer)), Q_ARG(double, 4321)));
    ASSERT_TRUE(until([&] { return currentScreen() == "FeedVideoPlayerScreen"; }));
    const QVariantMap page = AppNavigator::instance().currentPage();
    EXPECT_EQ(page.value("transition").toString(), "none");
    const QVariantMap arguments = page.value("arguments").toMap();
    EXPECT_EQ(arguments.value("post").toMap().value("id").toString(), "p1");
    EXPECT_EQ(arguments.value("player").value<QObject *>(), &cardPlayer);
    EXPECT_DOUBLE_EQ(arguments.value("position").toDouble(), 4321);
    AppNavigator::instance().back();

    // The pushed page starts from the place it was given.
    showScreen("FeedVideoPlayerScreen", {{"post", post}, {"position", 4321}});
    ASSERT_TRUE(until([&] { return harness->exists("feedVideoPlayerScreen"); }));
    EXPECT_DOUBLE_EQ(harness->find("feedVideoPlayerScreen")->property("seekPosition").toDouble(), 4321);
    expectNoWarnings();
}

TEST_F(JournalPhoneScreensTest, HidingWhileHiddenEntriesAreShownSaysSoWithoutUndoAndTheCardStays) {
    makeHome(journal());
    unlockJournal();
    ASSERT_TRUE(run(privacy->setRevealHidden(true)));
    showScreen("JournalView");
    ASSERT_TRUE(until([&] { return visible("journalCard_E0000002"); })) << harness->warnings().join('\n').toStdString();
    QQuickItem *hide = nullptr;
    for (QQuickItem *item : shown("journalCardHide"))
        if (harness->find("journalCard_E0000002")->isAncestorOf(item))
            hide = item;
    ASSERT_TRUE(hide);
    tap(hide);
    ASSERT_TRUE(until([&] { return privacy->isEntryHidden("E0000002"); }));
    ASSERT_TRUE(until([&] { return visible("toastMessage") && text("toastMessage") == "Entry hidden"; }));
    EXPECT_FALSE(visible("toastAction"));
    harness->waitForRendering(100);
    EXPECT_TRUE(visible("journalCard_E0000002"));
    EXPECT_EQ(hide->property("tip").toString(), "Reveal entry");
    expectNoWarnings();
}

TEST_F(JournalPhoneScreensTest, WithoutAHomeControllerTheScreenMakesOneAndShowsItsEntries) {
    // The entries an earlier run left, and no home controller registered yet.
    platform::Platform::instance().preferences().setString(StoragePrefs::kEntriesKey,
                                                           QString::fromUtf8(json::encode(journal())));
    unlockJournal();
    // None registered: the process-wide registry may hold one another case made.
    Services::instance().remove<HomeController>({}, true);
    ASSERT_FALSE(Services::instance().tryFind<HomeController>());
    showScreen("JournalView");
    auto made = Services::instance().tryFind<HomeController>();
    ASSERT_TRUE(made);
    EXPECT_TRUE(Services::instance().tryFind<QuestionSuggestionChatController>());
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return visible("journalCard_E0000002");
    })) << harness->warnings().join('\n').toStdString();
    EXPECT_FALSE(visible("journalEntriesLoading"));
    expectNoWarnings();
    // The suggestions go with the screen; the home controller it made is kept for the
    // process (as the program keeps it) and let go here, forced.
    harness.reset();
    EXPECT_FALSE(Services::instance().tryFind<QuestionSuggestionChatController>());
    made.reset();
    EXPECT_TRUE(Services::instance().remove<HomeController>({}, true));
}

TEST_F(JournalPhoneScreensTest, TheAvatarListClosedWithAnotherAvatarBringsItsAvatarEntriesAndFeed) {
    QVariantList stored = journal();
    stored << bosMorning();
    makeHome(stored);
    unlockJournal();
    const auto feed = JournalFeedController::ensureRegistered();
    showScreen("JournalView");
    ASSERT_TRUE(until([&] { return visible("journalCard_E0000002"); })) << harness->warnings().join('\n').toStdString();
    auto *frame = harness->findObject("journalView")->property("frameController").value<JournalScreenController *>();
    ASSERT_TRUE(until([&] { return frame->avatarName() == "Ada"; }));
    QSignalSpy changed(frame, &JournalScreenController::avatarListChanged);
    auto feedAsksFor = [&](const QString &avatar) {
        for (const auto &request : server.requests())
            if (request.path == "/api/v1/feed/timeline/home" && request.query.contains("avatarId=" + avatar))
                return true;
        return false;
    };

    // Closed without a change: nothing is loaded again.
    tap("journalAvatar");
    ASSERT_TRUE(until([&] { return currentScreen() == "AvatarsView"; }));
    AppNavigator::instance().back();
    ASSERT_TRUE(until([&] { return currentScreen() == "JournalView"; }));
    harness->waitForRendering(300);
    EXPECT_EQ(changed.count(), 0);

    // Another avatar made current in the list: the avatar, its entries and its feed.
    tap("journalAvatar");
    ASSERT_TRUE(until([&] { return currentScreen() == "AvatarsView"; }));
    server.clearRequests();
    run(platform::Platform::instance().documents().set(
        platform::DocumentStore::doc("users/" + uid),
        QVariantMap{{"currentAvatar", QVariantMap{{"id", "av2"}, {"name", "Bo"}}}}));
    AppNavigator::instance().back();
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return changed.count() == 1;
    })) << harness->warnings().join('\n').toStdString();
    EXPECT_EQ(frame->avatarName(), "Bo");
    EXPECT_TRUE(until([&] { return visible("journalCard_B0000001"); }));
    EXPECT_TRUE(feedAsksFor("av2"));
    expectNoWarnings();
}

TEST_F(JournalPhoneScreensTest, ALockedJournalBlursTheCardsAndAsksBeforeOpening) {
    makeHome(journal());
    showScreen("JournalView", {{"initialTab", -1}});
    ASSERT_TRUE(until([&] { return visible("journalCard_E0000002"); }));
    EXPECT_TRUE(visible("journalLockChip"));
    EXPECT_EQ(text("journalLockLabel"), "Unlock");
    // Every card's text is veiled, the pending entry's too; the error card shows none.
    EXPECT_EQ(shown("journalCardVeil").size(), 3);
    QQuickItem *pending = harness->find("journalCard_P0000001");
    ASSERT_TRUE(pending);
    EXPECT_TRUE(std::ranges::any_of(shown("journalCardVeil"), [&](QQuickItem *v) { return pending->isAncestorOf(v); }));
    EXPECT_FALSE(
        std::ranges::any_of(shown("journalCardPreview"), [&](QQuickItem *p) { return pending->isAncestorOf(p); }));
    EXPECT_EQ(shown("journalCardVeil").first()->property("deviation").toReal(), 7.0);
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
    const auto retrying = [&] {
        for (const Analysis &e : home->entries())
            if (e.id == "F0000001")
                return e.isAnalysisPending();
        return false;
    };
    // On a busy machine the list may still be laying out under the first tap: a tap
    // that found nothing under it is made again on the button where it now is.
    for (int attempt = 0; attempt < 5 && !retrying(); ++attempt) {
        const QList<QQuickItem *> buttons = shown("journalCardRetry");
        if (buttons.isEmpty())
            break;
        tap(buttons.first());
        until(retrying, 2000);
    }
    ASSERT_TRUE(retrying());
    // The store keeps the failed copy while the analysis is under way: a read of it
    // meanwhile (the sync after the first read, a pull down) leaves the entry pending.
    run(home->getAllEntries());
    EXPECT_TRUE(until([&] {
        clock.runDue();
        return !home->syncingEntries();
    }));
    EXPECT_TRUE(retrying());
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
    // The analysis flows around the compact wave: 47 % of the width within 128 to 190,
    // nine lines high, its rows unlabelled, and the text below it cut at five lines.
    EXPECT_EQ(harness->property("inlineWavePlot", "rowCount").toInt(), 7);
    EXPECT_TRUE(harness->property("inlineWavePlot", "compact").toBool());
    ASSERT_TRUE(visible("wrapAroundRow"));
    const qreal figure = harness->find("wrapAroundFigure")->width();
    const qreal column = harness->find("detailWrappedAnalysis")->width();
    EXPECT_NEAR(figure, std::clamp(column * 0.47, 128.0, 190.0), 1.0);
    EXPECT_FALSE(visible("detailPhoneAnalysis")) << "with two centres or more the text is not the plain one";
    EXPECT_FALSE(text("inlineWaveCharge").isEmpty());
    EXPECT_TRUE(visible("detailPhoneMoves"));
    EXPECT_TRUE(visible("moveCard_m1"));
    EXPECT_TRUE(visible("moveCard_m2"));
    EXPECT_FALSE(visible("detailPhoneAudio"));
    test::shootLightAndDark(*harness, "phone-entry-detail", &clock);

    // Alone on the stack, back goes to the journal screen.
    tap("detailBack");
    ASSERT_TRUE(until([&] { return currentScreen() == "JournalView"; }));
    EXPECT_EQ(AppNavigator::instance().currentArguments().value("initialTab").toInt(), 0);
    EXPECT_EQ(AppNavigator::instance().currentPage().value("transition").toString(), "none");
    // The switch's "Feed" leads to the journal screen's feed, also at once.
    showScreen("DetailAnalysis", {{"entryId", "E0000001"}});
    ASSERT_TRUE(until([&] { return visible("detailFeedTab"); }));
    tap("detailFeedTab");
    ASSERT_TRUE(until([&] { return currentScreen() == "JournalView"; }));
    EXPECT_EQ(AppNavigator::instance().currentArguments().value("initialTab").toInt(), 1);
    EXPECT_EQ(AppNavigator::instance().currentPage().value("transition").toString(), "none");
    expectNoWarnings();
}

// Four moves in the pager, by the keys: Tab from the first move's "I did it" meets every
// move's buttons in order (a made move's "Undo"), the pager turning at once to the page
// of each so that it is wholly in sight and ringed; Shift+Tab from the last meets the
// same in reverse, and the marks below tell a screen reader which move is shown.
TEST_F(JournalPhoneScreensTest, TheKeysWalkThePagedMovesBothWaysTurningToEachMovesPage) {
    const QDateTime now = clock.now().toLocalTime();
    QVariantMap four = entry("E0000005", now.addSecs(-600), "Four moves", "A full morning.",
                             readings({0.1, 0.2, 0.3, 0.1, 0.2, 0.1, 0.1}));
    four.insert("next_moves",
                QVariantList{QVariantMap{{"id", "b1"}, {"text", "Write one line"}, {"kind", "reflect"}},
                             QVariantMap{{"id", "b2"}, {"text", "Call Sam"}, {"kind", "connect"}, {"status", "done"}},
                             QVariantMap{{"id", "b3"}, {"text", "Stretch"}, {"kind", "body"}},
                             QVariantMap{{"id", "b4"}, {"text", "Walk at noon"}, {"kind", "body"}}});
    makeHome({four});
    unlockJournal();
    showScreen("DetailAnalysis", {{"entryId", "E0000005"}});
    ASSERT_TRUE(until([&] { return visible("detailMovePager"); })) << harness->warnings().join('\n').toStdString();
    scrollToEnd();
    QQuickItem *pager = harness->find("detailMovePager");
    // The page of the move whose button has the keys.
    const auto pageOf = [&](QQuickItem *at) {
        for (int i = 1; i <= 4; ++i) {
            QQuickItem *card = harness->tryFind(QStringLiteral("moveCard_b%1").arg(i));
            if (card && card->isAncestorOf(at))
                return i - 1;
        }
        return -1;
    };
    QList<int> pages;
    const auto atEach = [&](QQuickItem *at, const QString &) {
        pages << pageOf(at);
        EXPECT_EQ(pager->property("currentIndex").toInt(), pages.last()) << "the pager turned to the move";
        EXPECT_EQ(harness->window()->activeFocusItem(), at) << "the keys stay on the button";
        EXPECT_EQ(test::accessibleNameOf(harness->find("detailMovePageMarks")),
                  QStringLiteral("Move %1 of 4").arg(pages.last() + 1));
    };
    QQuickItem *first = harness->find("moveCard_b1")->findChild<QQuickItem *>("moveToggle");
    ASSERT_NE(first, nullptr);
    const QStringList stops{"I did it",    "Add to list", "Skip",     "Undo",        "I did it",
                            "Add to list", "Skip",        "I did it", "Add to list", "Skip"};
    QStringList forward{test::accessibleNameOf(first)};
    forward += test::walkRowStops(*harness, pager, first, Qt::NoModifier, 20, atEach);
    EXPECT_EQ(forward, stops);
    EXPECT_EQ(pages, (QList<int>{0, 0, 1, 2, 2, 2, 3, 3, 3}));
    QQuickItem *last = harness->find("moveCard_b4")->findChild<QQuickItem *>("moveSkip");
    ASSERT_NE(last, nullptr);
    last->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(harness->waitForRendering());
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/phone-moves-pager-keys.png");
    pages.clear();
    QStringList backward{test::accessibleNameOf(last)};
    backward += test::walkRowStops(*harness, pager, last, Qt::ShiftModifier, 20, atEach);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, stops);
    EXPECT_EQ(pages, (QList<int>{3, 3, 2, 2, 2, 1, 0, 0, 0}));
    expectNoWarnings();
}

// The entry page by the keys: Tab from "Back" goes through the top bar's "Feed" and "Your
// Inner Space", the thought's "Read More", the analysis's "Chat", the moves' buttons
// and "Edit" and "Delete", each named, ringed and scrolled wholly into the page's sight,
// and comes round to "Back"; Enter on "Read More" opens the thought as a tap does.
TEST_F(JournalPhoneScreensTest, TheKeysReachEveryControlOfTheEntryPageInSight) {
    const QDateTime now = clock.now().toLocalTime();
    QVariantMap two = entry("E0000006", now.addSecs(-600), "Two moves",
                            QString("A long walk by the river, thinking about the week. ").repeated(6),
                            readings({0.1, 0.2, 0.3, 0.1, 0.2, 0.1, 0.1}));
    two.insert("analysis", QString("The walk settled you; the week still weighs. ").repeated(8));
    two.insert("next_moves", QVariantList{QVariantMap{{"id", "c1"}, {"text", "Write one line"}, {"kind", "reflect"}},
                                          QVariantMap{{"id", "c2"}, {"text", "Call Sam"}, {"kind", "connect"}}});
    makeHome({two});
    unlockJournal();
    showScreen("DetailAnalysis", {{"entryId", "E0000006"}});
    ASSERT_TRUE(until([&] { return visible("detailMovePager"); })) << harness->warnings().join('\n').toStdString();
    QQuickItem *scroll = harness->find("detailScroll");
    QQuickItem *bar = harness->find("detailTopBar");
    QQuickItem *back = harness->find("detailBackTap");
    back->forceActiveFocus(Qt::TabFocusReason);
    QStringList names{test::accessibleNameOf(back)};
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(harness->window(), Qt::Key_Tab);
        QQuickItem *at = harness->window()->activeFocusItem();
        ASSERT_NE(at, nullptr);
        if (at == back)
            break;
        names << test::accessibleNameOf(at);
        SCOPED_TRACE(names.last().toStdString());
        QQuickItem *ring = at->findChild<QQuickItem *>("focusRing");
        EXPECT_TRUE(ring && test::QmlHarness::isEffectivelyVisible(ring)) << "ringed";
        const QRectF box = test::sceneRectOf(at);
        const QRectF room = bar->isAncestorOf(at) ? test::sceneRectOf(bar) : test::sceneRectOf(scroll);
        EXPECT_TRUE(room.adjusted(-9, -9, 9, 9).contains(box)) << "in sight, at " << box.y() << " to " << box.bottom();
    }
    // (The analysis flows round the wave whole: it has no "Read More" of its own here.)
    const QStringList expected{"Back", "Feed",     "Your Inner Space", "Read More", "Chat", "I did it", "Add to list",
                               "Skip", "I did it", "Add to list",      "Skip",      "Edit", "Delete"};
    EXPECT_EQ(names, expected);
    QQuickItem *edit = harness->find("detailEditTap");
    edit->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(harness->waitForRendering());
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/phone-entry-edit-keys.png");
    QQuickItem *more = harness->find("detailReadMoreTap");
    more->forceActiveFocus(Qt::TabFocusReason);
    const qreal collapsed = harness->find("detailThought")->height();
    QTest::keyClick(harness->window(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return harness->find("detailThought")->height() > collapsed; }));
    EXPECT_EQ(test::accessibleNameOf(more), "Read Less");
    expectNoWarnings();
}

TEST_F(JournalPhoneScreensTest, TwoOrMoreMovesArePagedWithAMarkEachAndOneMoveFillsTheWidth) {
    const QDateTime now = clock.now().toLocalTime();
    QVariantMap three = entry("E0000003", now.addSecs(-600), "Three moves", "A full morning.",
                              readings({0.1, 0.2, 0.3, 0.1, 0.2, 0.1, 0.1}));
    const QString longText = QString("Take the long way home and notice what you see. ").repeated(8);
    three.insert("next_moves",
                 QVariantList{QVariantMap{{"id", "a1"}, {"text", longText}, {"kind", "reflect"}, {"effort_min", 5}},
                              QVariantMap{{"id", "a2"}, {"text", "Call Sam"}, {"kind", "connect"}, {"status", "done"}},
                              QVariantMap{{"id", "a3"}, {"text", "\n  Stretch  \n"}, {"kind", "body"}}});
    QVariantMap single = entry("E0000004", now.addSecs(-900), "One move", "A quiet evening.",
                               readings({0.1, 0.2, 0.3, 0.1, 0.2, 0.1, 0.1}));
    single.insert("next_move", longText);
    makeHome({three, single});
    unlockJournal();
    showScreen("DetailAnalysis", {{"entryId", "E0000003"}});
    ASSERT_TRUE(until([&] { return visible("detailMovePager"); })) << harness->warnings().join('\n').toStdString();
    EXPECT_FALSE(visible("detailSingleMove"));
    QQuickItem *pager = harness->find("detailMovePager");
    EXPECT_EQ(pager->height(), 216);
    // Each card takes 88 % of the width, so the next one shows at the edge.
    QQuickItem *first = harness->find("moveCard_a1");
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(first->parentItem()->width(), pager->width() * 0.88, 0.5);
    EXPECT_LE(first->height(), 216);
    // A paged card cuts its text at five lines.
    EXPECT_EQ(harness->find("moveCard_a1")->findChild<QQuickItem *>("moveText")->property("lineCount").toInt(), 5);
    // A move's words are shown without the blank lines and spaces around them.
    const auto moveText = [&](const QString &card) {
        return harness->find(card)->findChild<QQuickItem *>("moveText")->property("text").toString();
    };
    EXPECT_EQ(moveText("moveCard_a3"), "Stretch");
    EXPECT_EQ(moveText("moveCard_a1"), longText.trimmed());
    EXPECT_TRUE(visible("detailMovesMade"));
    EXPECT_EQ(text("detailMovesMadeText"), "1 of 3 made");
    const auto markWidth = [&](int i) {
        return harness->property(QStringLiteral("detailMovePageMark_%1").arg(i), "width").toReal();
    };
    const auto markColor = [&](int i) {
        return harness->property(QStringLiteral("detailMovePageMark_%1").arg(i), "color").value<QColor>();
    };
    ASSERT_TRUE(until([&] { return markWidth(0) == 18 && markWidth(1) == 6 && markWidth(2) == 6; }));
    EXPECT_EQ(markColor(1), QColor("#34C759"));
    EXPECT_NEAR(markColor(0).alphaF(), 0.85, 0.01);
    EXPECT_NEAR(markColor(2).alphaF(), 0.22, 0.01);
    scrollToEnd();
    test::shootLightAndDark(*harness, "phone-moves-pager", &clock);
    // A swipe to the next page moves the long mark along.
    pager->setProperty("currentIndex", 2);
    ASSERT_TRUE(until([&] { return markWidth(2) == 18 && markWidth(0) == 6; }));
    EXPECT_NEAR(markColor(2).alphaF(), 0.85, 0.01);
    // Making the move on that page changes the entry: the pager stays on its page.
    QMetaObject::invokeMethod(harness->find("moveCard_a3"), "statusAsked", Q_ARG(QString, "done"));
    ASSERT_TRUE(until([&] {
        return harness->find("moveCard_a3")->property("move").toMap().value("inFlight") == true ||
               harness->find("moveCard_a3")->property("move").toMap().value("status") == "done";
    }));
    harness->waitForRendering(200);
    EXPECT_EQ(pager->property("currentIndex").toInt(), 2);
    EXPECT_EQ(markWidth(2), 18);

    // One move: a single card across the width, its text up to twenty lines, no marks.
    showScreen("DetailAnalysis", {{"entryId", "E0000004"}});
    ASSERT_TRUE(until([&] { return visible("detailSingleMove"); }));
    EXPECT_FALSE(visible("detailMovePager"));
    EXPECT_FALSE(visible("detailMovePageMarks"));
    EXPECT_FALSE(visible("detailMovesMade"));
    QQuickItem *card = harness->find("moveCard_m1");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->width(), harness->find("detailSingleMove")->width());
    const int lines = card->findChild<QQuickItem *>("moveText")->property("lineCount").toInt();
    EXPECT_GT(lines, 5);
    EXPECT_LE(lines, 20);
    expectNoWarnings();
}

TEST_F(JournalPhoneScreensTest, TappingACentreOfTheWaveExplainsItInACardThatClosesAgain) {
    makeHome(journal());
    unlockJournal();
    showScreen("DetailAnalysis", {{"entryId", "E0000001"}});
    ASSERT_TRUE(until([&] { return visible("detailAnalysisCard"); })) << harness->warnings().join('\n').toStdString();
    EXPECT_FALSE(visible("chakraDetailCard"));
    auto *plot = qobject_cast<ChakraWavePlot *>(harness->find("inlineWavePlot"));
    ASSERT_NE(plot, nullptr);
    // A tap on a row, where the window shows it.
    auto tapRow = [&](int row) {
        harness->waitForRendering(200);
        const QVariantMap info = plot->rowInfo(row);
        clickWindowAt(plot->mapToScene(QPointF(plot->width() / 2, info.value("y").toReal())));
        harness->waitForRendering(200);
        return info;
    };
    // Rows go from crown down: the heart is the fourth row.
    const QVariantMap heart = tapRow(3);
    ASSERT_EQ(heart.value("name").toString(), "Heart");
    ASSERT_TRUE(until([&] { return visible("chakraDetailCard"); }));
    EXPECT_EQ(text("chakraDetailName"), "Heart");
    EXPECT_EQ(text("chakraDetailScore"), "+0.55");
    EXPECT_EQ(text("chakraDetailExplanation"), "Why Heart reads 0.55");
    // The opened card stands clear of the assistant's floating button: its close button
    // is reached without scrolling.
    QQuickItem *assistant = harness->find("assistantButton");
    ASSERT_TRUE(assistant->isVisible());
    const auto sceneRect = [](QQuickItem *item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    const auto clearOfTheButton = [&] {
        return sceneRect(harness->find("chakraDetailCard")).bottom() <= sceneRect(assistant).top();
    };
    ASSERT_TRUE(until(clearOfTheButton));
    test::shootLightAndDark(*harness, "phone-entry-chakra-detail", &clock);
    // The wave's panel follows the theme: dark in dark mode, light in light mode.
    for (const bool light : {false, true}) {
        run(AppThemeService::instance().setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(harness->waitForRendering(200));
        QQuickItem *wave = harness->find("detailInlineWave");
        const QPointF inside = wave->mapToScene(QPointF(wave->width() - 8, 8));
        const QImage shot = harness->window()->grabWindow();
        const qreal dpr = shot.devicePixelRatio();
        const QColor panel = shot.pixelColor(int(inside.x() * dpr), int(inside.y() * dpr));
        EXPECT_EQ(panel.lightness() > 128, light)
            << (light ? "light" : "dark") << " panel " << panel.name().toStdString();
    }

    // Another row shows that one; the same row again clears the selection.
    tapRow(2);
    ASSERT_TRUE(until([&] { return text("chakraDetailName") == "Throat"; }));
    EXPECT_EQ(text("chakraDetailScore"), "-0.35");
    tapRow(2);
    ASSERT_TRUE(until([&] { return !visible("chakraDetailCard"); }));

    // The close button clears it too.
    tapRow(0);
    ASSERT_TRUE(until([&] { return visible("chakraDetailCard"); }));
    EXPECT_EQ(text("chakraDetailName"), "Crown");
    ASSERT_TRUE(until(clearOfTheButton));
    EXPECT_FALSE(sceneRect(harness->find("chakraDetailClose")).intersects(sceneRect(assistant)));
    harness->waitForRendering(200);
    tap("chakraDetailClose");
    ASSERT_TRUE(until([&] { return !visible("chakraDetailCard"); }));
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
    // The avatar id: trimmed text; an id of another type is a failed lookup.
    EXPECT_EQ(C::avatarIdOf(QVariantMap{{"id", " av1 "}}), "av1");
    EXPECT_EQ(C::avatarIdOf(QVariantMap{{"name", "Nova"}}), QString());
    EXPECT_EQ(C::avatarIdOf(std::nullopt), QString());
    EXPECT_THROW(C::avatarIdOf(QVariantMap{{"id", 42}}), std::invalid_argument);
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

TEST(LifeModelRulesTest, TheSubtitleCountsNightsAndSaysHowLongAgo) {
    const QDateTime now(QDate(2026, 3, 20), QTime(12, 0), Qt::UTC);
    auto at = [&](qint64 minutesAgo) { return StoragePrefs::isoDateText(now.addSecs(-60 * minutesAgo)); };
    struct Case {
        QVariantMap meta;
        QString subtitle;
    };
    const QList<Case> cases = {
        {{{"runs", 0}, {"last_consolidated_at", at(90)}}, "learning begins tonight"},
        {{}, "learning begins tonight"},
        {{{"runs", 3}, {"last_consolidated_at", at(90)}}, "3 nights of learning · last updated 1h ago"},
        {{{"runs", 3}, {"last_consolidated_at", at(23 * 60 + 59)}}, "3 nights of learning · last updated 23h ago"},
        {{{"runs", 3}, {"last_consolidated_at", at(24 * 60)}}, "3 nights of learning · last updated 1d ago"},
        {{{"runs", 3}, {"last_consolidated_at", at(47 * 60)}}, "3 nights of learning · last updated 1d ago"},
        {{{"runs", 3}, {"last_consolidated_at", at(-30)}}, "3 nights of learning · last updated just now"},
        {{{"runs", 3.7}}, "3 nights of learning · last updated "},
        {{{"runs", 3}, {"last_consolidated_at", "yesterday"}}, "3 nights of learning · last updated "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LifeModelController::subtitleFor(c.meta, now), c.subtitle) << c.subtitle.toStdString();
    EXPECT_EQ(LifeModelController::areaLabel("work_mission"), "Work & Mission");
    EXPECT_EQ(LifeModelController::areaLabel("garden_club"), "garden_club");
    EXPECT_EQ(LifeModelController::listOfMaps(QVariantList{QVariantMap{{"a", 1}}, "x", 3}).size(), 1);
    EXPECT_TRUE(LifeModelController::listOfMaps("not a list").isEmpty());
}

namespace {

class LifeModelScreenTest : public test::CompanionScreenTest {
protected:
    QString docPath() const { return "users/" + uid + "/avatar_memory/av1"; }
    void store(const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc("users/" + uid),
            QVariantMap{{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Ada"}}}}));
        if (!data.isEmpty())
            run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(docPath()), data));
    }
    void showScreen() {
        show("import QtQuick\nimport Quillmere\nItem { width: 430; height: 900\n"
             "  RoutePage { anchors.fill: parent; page: ({\"name\": \"/life\", \"screen\": \"LifeModelScreen\"}) } }",
             QSize(430, 900));
        clock.runDue();
        ASSERT_TRUE(until([&] { return harness->exists("lifeModelScreen") && !visible("lifeModelLoading"); }));
    }
    QVariantMap stored() {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(docPath()))).data;
    }
};

} // namespace

TEST_F(LifeModelScreenTest, TheScreenShowsWhatTheAvatarHoldsAndATruthIsCorrectedOrForgottenInPlace) {
    EXPECT_EQ(AppNavigator::screenView("LifeModelScreen"), "features/journal/LifeModelScreen.qml");
    QVariantList memories;
    for (int i = 0; i < 20; ++i)
        memories << QVariantMap{{"text", QString("Moment %1").arg(i)},
                                {"date", "2026-03-0" + QString::number(i % 9 + 1)},
                                {"feeling", i == 0 ? "glad" : ""}};
    store({{"life_model",
            QVariantMap{
                {"identity", "A careful walker who worries on Sundays."},
                {"areas", QVariantMap{{"work_mission", QVariantMap{{"trend", "strained"}, {"summary", "Busy."}}},
                                      {"garden_club", QVariantMap{{"trend", "rising"}}}}},
                {"people", QVariantList{QVariantMap{{"name", "sam"}, {"relation", "friend"}, {"dynamic", "Warm"}},
                                        QVariantMap{{"name", "Lee"}}, "not a map"}},
                {"threads", QVariantList{QVariantMap{{"title", "Moving house"},
                                                     {"status", "active"},
                                                     {"arc", "Boxes everywhere"},
                                                     {"feeling", "tired"}}}},
                {"truths", QVariantList{QVariantMap{{"text", "Likes rain"}, {"invalid_at", "2026-01-01T00:00:00Z"}},
                                        QVariantMap{{"text", "Likes rain"}, {"kind", "preference"}},
                                        QVariantMap{{"text", "Works from home"}}}},
                {"insights", QVariantList{QVariantMap{{"text", "Writes more on Mondays"}}}},
                {"memories", memories},
                {"curiosities", QVariantList{QVariantMap{{"question", "What did you dream?"}, {"asked", true}},
                                             QVariantMap{{"question", "Who taught you to swim?"}, {"asked", "yes"}}}},
                {"kept", "by the night run"}}},
           {"life_model_meta",
            QVariantMap{{"runs", 3},
                        {"last_consolidated_at", StoragePrefs::isoDateText(clock.now().addSecs(-90 * 60))}}}});
    showScreen();
    ASSERT_TRUE(visible("lifeModelBody")) << harness->warnings().join('\n').toStdString();
    EXPECT_EQ(text("lifeModelSubtitle"), "3 nights of learning · last updated 1h ago");
    auto *life = harness->findObject("lifeModelScreen")->property("controller").value<LifeModelController *>();
    ASSERT_TRUE(life);
    QStringList stats;
    for (const QVariant &s : life->stats())
        stats << s.toMap().value("value").toString() + " " + s.toMap().value("label").toString();
    EXPECT_EQ(stats, (QStringList{"1 threads", "20 moments", "2 truths", "2 people"}));
    EXPECT_EQ(life->memories().size(), 12);
    EXPECT_EQ(life->memories().first().toMap().value("line").toString(), "2026-03-01 · glad");
    EXPECT_EQ(life->curiosities(), (QStringList{"Who taught you to swim?"}));
    QStringList people;
    for (QQuickItem *p : shown("lifeModelPerson"))
        people << textOf(p);
    EXPECT_EQ(people, (QStringList{"sam · friend", "Lee · "}));
    EXPECT_EQ(life->people().first().toMap().value("initial").toString(), "S");
    QStringList areas;
    for (const QVariant &a : life->areas())
        areas << a.toMap().value("label").toString();
    EXPECT_TRUE(areas.contains("garden_club") && areas.contains("Work & Mission")) << areas.join(", ").toStdString();
    // Trend marks: a falling one for "strained", a rising one for "rising"; a sparkle for a pattern.
    QStringList trendMarks;
    for (QQuickItem *mark : shown("lifeModelTrendIcon"))
        trendMarks << textOf(mark);
    trendMarks.sort();
    EXPECT_EQ(trendMarks, (QStringList{QString(QChar(0xe097)), QString(QChar(0xe098))}));
    ASSERT_EQ(shown("lifeModelInsightIcon").size(), 1);
    EXPECT_EQ(textOf(shown("lifeModelInsightIcon").first()), QString(QChar(0xe2ca)));
    test::shootLightAndDark(*harness, "phone-life-model", &clock);

    // The second "Likes rain" is the one tapped: it changes, the retracted one before it
    // does not, and only the truths are written.
    // Scrolled to the truths first.
    QQuickItem *body = harness->find("lifeModelBody");
    QQuickItem *truthCard = harness->find("lifeModelTruth_1");
    const auto *content = body->property("contentItem").value<QQuickItem *>();
    body->setProperty("contentY", truthCard->mapToItem(content, QPointF(0, 0)).y() - 200);
    tap("lifeModelTruth_1");
    ASSERT_TRUE(until([&] { return harness->findObject("lifeModelEditor")->property("opened").toBool(); }));
    EXPECT_EQ(harness->findObject("lifeModelEditorField")->property("text").toString(), "Likes rain");
    harness->findObject("lifeModelEditorField")->setProperty("text", "  Loves rain  ");
    tap("lifeModelSave");
    ASSERT_TRUE(until([&] {
        const QVariantList t = stored().value("life_model").toMap().value("truths").toList();
        return t.size() == 3 && t.at(1).toMap().value("text") == "Loves rain";
    }));
    QVariantMap model = stored().value("life_model").toMap();
    EXPECT_EQ(model.value("truths").toList().at(0).toMap().value("text").toString(), "Likes rain");
    EXPECT_TRUE(model.value("truths").toList().at(1).toMap().value("edited_by_user").toBool());
    EXPECT_EQ(model.value("kept").toString(), "by the night run");
    EXPECT_EQ(model.value("identity").toString(), "A careful walker who worries on Sundays.");

    // A blank text changes nothing; forgetting retracts the truth now.
    life->saveTruth(2, "   ");
    life->forgetTruth(2);
    ASSERT_TRUE(until([&] { return life->truths().size() == 1; }));
    ASSERT_TRUE(until([&] {
        return stored().value("life_model").toMap().value("truths").toList().at(2).toMap().contains("invalid_at");
    }));
    const QVariantMap forgotten = stored().value("life_model").toMap().value("truths").toList().at(2).toMap();
    EXPECT_EQ(forgotten.value("text").toString(), "Works from home");
    EXPECT_EQ(forgotten.value("invalid_at").toString(), StoragePrefs::isoDateText(clock.now().toUTC()));
    EXPECT_EQ(life->stats().at(2).toMap().value("value").toInt(), 1);
    expectNoWarnings();
}

TEST_F(LifeModelScreenTest, WithoutALifeModelTheScreenSaysItHasNotLearntYet) {
    store({{"life_model", QVariantMap{}}});
    showScreen();
    EXPECT_TRUE(visible("lifeModelEmpty"));
    EXPECT_FALSE(visible("lifeModelBody"));
    EXPECT_FALSE(visible("lifeModelError"));
    test::shootLightAndDark(*harness, "phone-life-model-empty", &clock);
    expectNoWarnings();
}

TEST_F(LifeModelScreenTest, SignedOutTheScreenAsksToSignIn) {
    signOutIfSignedIn();
    showScreen();
    EXPECT_EQ(text("lifeModelError"), "Sign in to see your life model.");
    EXPECT_FALSE(visible("lifeModelEmpty"));
}

// Edits change the entry's own text everywhere it is kept (the stored journal, the
// published copies, the loaded entries) and leave its analysis as it was.
TEST_F(JournalPhoneScreensTest, EditingAnEntryWritesItsTextAndItsPublishedCopies) {
    QVariantList stored = journal();
    QVariantMap river = stored.at(2).toMap();
    river.insert("character_suggestions", QVariantList{QVariantMap{{"name", "Sam"}}, QVariantMap{{"name", "Mo"}}});
    river.insert("scenario_suggestions", QVariantList{QVariantMap{{"title", "Monday"}}});
    river.insert("selected", QVariantList{2, 7});
    river.insert("publicId", "PUB0001");
    river.insert("isPublished", true);
    stored[2] = river;
    makeHome(stored);
    unlockJournal();
    showScreen("DetailAnalysis", {{"entryId", "E0000001"}});
    ASSERT_TRUE(until([&] { return visible("detailEdit"); })) << harness->warnings().join('\n').toStdString();
    auto *detail = qobject_cast<EntryDetailController *>(harness->findObject("detailController"));
    ASSERT_NE(detail, nullptr);
    QSignalSpy notices(detail, &EntryDetailController::notice);
    // The page set one checkbox per suggestion, the selected one inside the range ticked.
    EXPECT_EQ(home->checkboxes(), (QVariantList{false, false, true}));

    struct Case {
        QString typed;
        QString notice; // empty: none
        bool closes;
    };
    const QString original = river.value("entry").toString();
    const QList<Case> refused = {{"   ", "Entry cannot be empty.", false}, {"  " + original + "\n", "", true}};
    for (const Case &c : refused) {
        notices.clear();
        scrollToEnd();
        tap("detailEdit");
        ASSERT_TRUE(until([&] { return visible("editSheet"); }));
        harness->find("editField")->setProperty("text", c.typed);
        tap("editSheetSave");
        clock.runDue();
        EXPECT_EQ(visible("editSheet"), !c.closes) << c.typed.toStdString();
        if (c.notice.isEmpty())
            EXPECT_TRUE(notices.isEmpty()) << c.typed.toStdString();
        else
            ASSERT_TRUE(until([&] { return !notices.isEmpty(); }) && notices.first().first() == c.notice);
        if (!c.closes) {
            // While the message shows, the sheet stands above it and its buttons take a click.
            QQuickItem *sheet = harness->find("editSheet");
            ASSERT_TRUE(until([&] {
                QQuickItem *bar = harness->tryFind("toastHostBar");
                return bar && bar->isVisible() && bar->opacity() > 0.99 &&
                       sheet->mapToScene(QPointF(0, sheet->height())).y() <= bar->mapToScene(QPointF(0, 0)).y();
            }));
            test::shootLightAndDark(*harness, "phone-entry-edit-sheet-message", &clock);
            tap("editSheetCancel");
        }
        ASSERT_TRUE(until([&] { return !visible("editSheet"); }));
        // Once the message has gone the sheet stands on the bottom edge again.
        clock.advance(4000);
        EXPECT_TRUE(until([&] { return !harness->property("detailAnalysis", "messageShowing").toBool(); }));
    }
    // Nothing was written for them.
    EXPECT_FALSE(
        run(platform::Platform::instance().documents().get(platform::DocumentStore::doc("quill_feed_posts/PUB0001")))
            .exists);

    notices.clear();
    scrollToEnd();
    tap("detailEdit");
    ASSERT_TRUE(until([&] { return visible("editSheet"); }));
    EXPECT_EQ(harness->find("editField")->property("text").toString(), original);
    harness->find("editField")->setProperty("text", "  Walked by the river, calm now.  ");
    test::shootLightAndDark(*harness, "phone-entry-edit-sheet", &clock);
    tap("editSheetSave");
    ASSERT_TRUE(until([&] { return !notices.isEmpty(); })) << harness->warnings().join('\n').toStdString();
    EXPECT_EQ(notices.first().first().toString(), "Entry updated.");
    EXPECT_TRUE(notices.first().at(1).toBool());
    EXPECT_FALSE(visible("editSheet"));
    EXPECT_EQ(text("detailThought"), "\"Walked by the river, calm now.\"");
    EXPECT_TRUE(visible("detailEditedPill"));
    EXPECT_TRUE(visible("detailAnalysisCard"));

    const QString editedAt = clock.now().toUTC().toString(Qt::ISODateWithMs);
    const auto feed =
        run(platform::Platform::instance().documents().get(platform::DocumentStore::doc("quill_feed_posts/PUB0001")));
    ASSERT_TRUE(feed.exists);
    EXPECT_EQ(feed.data.value("content").toString(), "Walked by the river, calm now.");
    EXPECT_TRUE(feed.data.value("isEdited").toBool());
    EXPECT_EQ(feed.data.value("editedAt").toString(), editedAt);
    EXPECT_TRUE(feed.data.contains("updatedAt"));
    const auto published =
        run(platform::Platform::instance().documents().get(platform::DocumentStore::doc("journals/PUB0001")));
    ASSERT_TRUE(published.exists);
    EXPECT_EQ(published.data.value("entry").toString(), "Walked by the river, calm now.");
    EXPECT_EQ(published.data.value("edited_at").toString(), editedAt);

    // The loaded entry and the stored journal hold the new text; the analysis stays.
    const Analysis *loaded = nullptr;
    for (const Analysis &e : home->entries())
        if (e.id == "E0000001")
            loaded = &e;
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->entry.value_or(""), "Walked by the river, calm now.");
    EXPECT_TRUE(loaded->isEdited);
    EXPECT_EQ(loaded->analysis.value_or(""), "An analysis of walked by the river.");
    bool storedEdited = false;
    for (const QVariant &v : run(StoragePrefs::readJournalCacheOnly())) {
        const QVariantMap m = v.toMap();
        if (m.value("id") == "E0000001")
            storedEdited = m.value("entry") == "Walked by the river, calm now." && m.value("isEdited").toBool();
    }
    EXPECT_TRUE(storedEdited);
    test::shootLightAndDark(*harness, "phone-entry-edited", &clock);
    expectNoWarnings();
}

namespace {
// A document store whose transactions fail while refuse is set (the day document an
// edit writes first).
class RefusingTransactions final : public test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    bool refuse = false;
    QCoro::Task<void> runTransaction(platform::TransactionFunction fn, platform::TransactionOptions o) override {
        if (refuse)
            throw std::runtime_error("the store is unavailable");
        co_await ForwardingDocumentStore::runTransaction(std::move(fn), o);
    }
};
} // namespace

// A save that could not be stored leaves the loaded entries as stored and keeps the
// typed text in the open sheet; saving it again stores it.
TEST_F(JournalPhoneScreensTest, AnEditThatCouldNotBeStoredLeavesTheEntryAsStored) {
    auto store = std::make_shared<RefusingTransactions>(
        std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("refusing_docs"))));
    platform::Platform::instance().setDocuments(store);
    run(store->set(
        platform::DocumentStore::doc("users/" + uid),
        QVariantMap{{"currentAvatar",
                     QVariantMap{{"id", "av1"},
                                 {"name", "Ada"},
                                 {"imageUrl", QUrl::fromLocalFile(pictures.filePath("face.png")).toString()}}}}));
    makeHome(journal());
    unlockJournal();
    const auto loadedText = [&] {
        for (const Analysis &e : home->entries())
            if (e.id == "E0000001")
                return std::make_pair(e.entry.value_or(""), e.isEdited);
        return std::make_pair(QString(), false);
    };
    const auto storedText = [&] {
        for (const QVariant &v : run(StoragePrefs::readJournalCacheOnly()))
            if (v.toMap().value("id") == "E0000001")
                return v.toMap().value("entry").toString();
        return QString();
    };
    const QString original = loadedText().first;
    ASSERT_FALSE(original.isEmpty());
    showScreen("DetailAnalysis", {{"entryId", "E0000001"}});
    ASSERT_TRUE(until([&] { return visible("detailEdit"); })) << harness->warnings().join('\n').toStdString();
    auto *detail = qobject_cast<EntryDetailController *>(harness->findObject("detailController"));
    ASSERT_NE(detail, nullptr);
    QSignalSpy notices(detail, &EntryDetailController::notice);
    QSignalSpy redraws(home.get(), &HomeController::entriesChanged);

    scrollToEnd();
    tap("detailEdit");
    ASSERT_TRUE(until([&] { return visible("editSheet"); }));
    harness->find("editField")->setProperty("text", "Walked by the river, calm now.");
    store->refuse = true;
    redraws.clear();
    tap("editSheetSave");
    ASSERT_TRUE(until([&] { return !notices.isEmpty(); })) << harness->warnings().join('\n').toStdString();
    EXPECT_TRUE(notices.first().first().toString().startsWith("Failed to update entry: "))
        << notices.first().first().toString().toStdString();
    EXPECT_FALSE(notices.first().at(1).toBool());
    EXPECT_TRUE(visible("editSheet"));
    EXPECT_EQ(harness->find("editField")->property("text").toString(), "Walked by the river, calm now.");
    EXPECT_EQ(loadedText(), std::make_pair(original, false));
    EXPECT_EQ(storedText(), original);
    EXPECT_EQ(redraws.size(), 0);
    EXPECT_EQ(text("detailThought"), "\"" + original + "\"");
    EXPECT_FALSE(visible("detailEditedPill"));

    // Once the store takes writes again, the same text is saved.
    store->refuse = false;
    clock.advance(3000);
    notices.clear();
    tap("editSheetSave");
    ASSERT_TRUE(until([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.first().first().toString(), "Entry updated.");
    EXPECT_TRUE(until([&] { return !visible("editSheet"); }));
    EXPECT_EQ(loadedText(), std::make_pair(QString("Walked by the river, calm now."), true));
    EXPECT_EQ(storedText(), "Walked by the river, calm now.");
    EXPECT_TRUE(visible("detailEditedPill"));
    expectNoWarnings();
}

TEST_F(JournalPhoneScreensTest, DeletingAnEntryAsksFirstThenRemovesItAndClosesThePage) {
    makeHome(journal());
    unlockJournal();
    showScreen("DetailAnalysis", {{"entryId", "E0000001"}});
    ASSERT_TRUE(until([&] { return visible("detailDelete"); })) << harness->warnings().join('\n').toStdString();
    auto *detail = qobject_cast<EntryDetailController *>(harness->findObject("detailController"));
    ASSERT_NE(detail, nullptr);
    QSignalSpy notices(detail, &EntryDetailController::notice);

    // Cancel keeps everything.
    scrollToEnd();
    tap("detailDelete");
    ASSERT_TRUE(until([&] { return visible("deleteDialog"); }));
    test::shootLightAndDark(*harness, "phone-entry-delete", &clock);
    tap("deleteCancel");
    ASSERT_TRUE(until([&] { return !visible("deleteScrim"); }));
    EXPECT_TRUE(loaded("E0000001"));

    tap("detailDelete");
    ASSERT_TRUE(until([&] { return visible("deleteDialog"); }));
    tap("deleteConfirm");
    ASSERT_TRUE(until([&] { return !notices.isEmpty(); })) << harness->warnings().join('\n').toStdString();
    EXPECT_EQ(notices.first().first().toString(), "Story entry deleted successfully");
    EXPECT_FALSE(loaded("E0000001"));
    // Half a second later the page closes; alone on the stack, the journal takes its place.
    QSignalSpy closes(detail, &EntryDetailController::closeRequested);
    AppNavigator::instance().setRoot("/somewhere", "TodayScreen");
    clock.advance(499);
    EXPECT_TRUE(closes.isEmpty());
    clock.advance(1);
    EXPECT_EQ(closes.size(), 1);
    ASSERT_TRUE(until([&] { return currentScreen() == "JournalView"; }));
    for (const QVariant &v : run(StoragePrefs::readJournalCacheOnly()))
        EXPECT_NE(v.toMap().value("id").toString(), "E0000001");
    expectNoWarnings();
}

// The edit sheet and the delete question by the keys. Enter on "Edit" opens the sheet
// with the keys in its field; Tab goes round the field, "Cancel", "Save" and the close
// mark (Shift+Tab the other way) without leaving the sheet, each named and ringed; Escape
// closes it unsaved and the keys are back on "Edit"; Space on "Save" saves. Space on
// "Delete" asks with the keys on the question's "Cancel"; Tab goes round its two answers;
// Escape keeps the entry with the keys back on "Delete"; Enter on its "Delete" deletes.
TEST_F(JournalPhoneScreensTest, TheEditSheetAndTheDeleteQuestionGoByTheKeys) {
    makeHome(journal());
    unlockJournal();
    showScreen("DetailAnalysis", {{"entryId", "E0000001"}});
    ASSERT_TRUE(until([&] { return visible("detailEdit"); })) << harness->warnings().join('\n').toStdString();
    auto *detail = qobject_cast<EntryDetailController *>(harness->findObject("detailController"));
    ASSERT_NE(detail, nullptr);
    QSignalSpy notices(detail, &EntryDetailController::notice);
    scrollToEnd();
    QWindow *window = harness->window();
    const auto keysOn = [&] { return harness->window()->activeFocusItem(); };
    const auto names = [](const QList<test::WalkedStop> &stops) {
        QStringList out;
        for (const test::WalkedStop &stop : stops) {
            SCOPED_TRACE(stop.describe().toStdString());
            test::expectStaysNamedAndRinged(stop);
            out << stop.name;
        }
        return out;
    };
    auto sink = test::keySink(*harness);
    const QString original = text("detailThought");
    const QString screenBefore = currentScreen();

    QQuickItem *edit = harness->find("detailEditTap");
    edit->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(until([&] { return visible("editSheet"); }));
    QQuickItem *field = harness->find("editField");
    EXPECT_EQ(keysOn(), field) << "the keys go into the sheet";
    QQuickItem *sheet = harness->find("editSheet");
    const QString typed = field->property("text").toString();
    EXPECT_EQ(names(test::walkStops(*harness, sheet, sink.get())),
              (QStringList{"Cancel", "Save", "Close without saving", "Your entry"}));
    EXPECT_EQ(keysOn(), harness->find("editSheetCancelTap")) << "round to Cancel again, still in the sheet";
    EXPECT_EQ(names(test::walkStops(*harness, sheet, sink.get(), Qt::ShiftModifier)),
              (QStringList{"Your entry", "Close without saving", "Save", "Cancel"}));
    EXPECT_EQ(field->property("text").toString(), typed) << "Tab typed nothing into the field";
    harness->find("editSheetSaveTap")->forceActiveFocus(Qt::TabFocusReason);
    test::shootLightAndDark(*harness, "phone-entry-edit-sheet-keys", &clock);

    field->forceActiveFocus(Qt::TabFocusReason);
    field->setProperty("text", "Not to be kept.");
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return !visible("editSheet"); }));
    EXPECT_EQ(keysOn(), edit) << "the keys are back on the button that opened the sheet";
    EXPECT_EQ(text("detailThought"), original);
    EXPECT_EQ(currentScreen(), screenBefore) << "Escape went no further than the sheet";

    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(until([&] { return visible("editSheet"); }));
    EXPECT_EQ(field->property("text").toString(), original.mid(1, original.size() - 2)) << "the stored text again";
    field->setProperty("text", "Walked by the river, calm now.");
    QTest::keyClick(window, Qt::Key_Tab);
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_EQ(keysOn(), harness->find("editSheetSaveTap"));
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(until([&] { return !notices.isEmpty(); })) << harness->warnings().join('\n').toStdString();
    EXPECT_EQ(notices.first().first().toString(), "Entry updated.");
    ASSERT_TRUE(until([&] { return !visible("editSheet"); }));
    EXPECT_EQ(text("detailThought"), "\"Walked by the river, calm now.\"");
    EXPECT_EQ(keysOn(), edit);

    QQuickItem *remove = harness->find("detailDeleteTap");
    remove->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(until([&] { return visible("deleteDialog"); }));
    EXPECT_EQ(keysOn(), harness->find("deleteCancelTap")) << "the keys go to the question's Cancel";
    QQuickItem *question = harness->find("deleteDialog");
    EXPECT_EQ(names(test::walkStops(*harness, question, sink.get())), (QStringList{"Delete", "Cancel"}));
    EXPECT_EQ(names(test::walkStops(*harness, question, sink.get(), Qt::ShiftModifier)),
              (QStringList{"Cancel", "Delete"}));
    harness->find("deleteConfirmTap")->forceActiveFocus(Qt::TabFocusReason);
    test::shootLightAndDark(*harness, "phone-entry-delete-keys", &clock);
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return !visible("deleteScrim"); }));
    EXPECT_EQ(keysOn(), remove) << "the keys are back on the button that asked";
    EXPECT_TRUE(loaded("E0000001"));
    EXPECT_EQ(currentScreen(), screenBefore);

    notices.clear();
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(until([&] { return visible("deleteDialog"); }));
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_EQ(keysOn(), harness->find("deleteConfirmTap"));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(until([&] { return !notices.isEmpty(); })) << harness->warnings().join('\n').toStdString();
    EXPECT_EQ(notices.first().first().toString(), "Story entry deleted successfully");
    EXPECT_FALSE(loaded("E0000001"));
    expectNoWarnings();
}

namespace {

// A picture file the viewer can load, and its address.
QString writePicture(const QTemporaryDir &dir, const QString &name, QColor colour) {
    QImage image(640, 400, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(QRect(80, 80, 200, 120), Qt::white);
    painter.end();
    const QString path = dir.filePath(name);
    image.save(path);
    return QUrl::fromLocalFile(path).toString();
}

void wheelAt(QQuickWindow *window, QPointF at, int delta) {
    QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &wheel);
}

} // namespace

TEST_F(JournalPhoneScreensTest, AnEntrysPictureOpensWholeZoomsWithinItsLimitsAndClosesWithEscape) {
    QTemporaryDir dir;
    QVariantList stored = journal();
    QVariantMap river = stored.at(2).toMap();
    river.insert("picture", writePicture(dir, "river.png", QColor("#3A7BD5")));
    stored[2] = river;
    makeHome(stored);
    unlockJournal();
    showScreen("DetailAnalysis", {{"entryId", "E0000001"}});
    ASSERT_TRUE(until([&] { return visible("detailPicture"); })) << harness->warnings().join('\n').toStdString();
    EXPECT_FALSE(visible("pictureViewer"));
    // The band is 150 high and rounded at its top corners only.
    EXPECT_EQ(harness->find("detailPictureBand")->height(), 150);
    EXPECT_TRUE(harness->property("detailPicture", "squareBottom").toBool());
    EXPECT_EQ(harness->property("detailPicture", "radius").toReal(), 18.0);

    tap("detailPictureBand");
    ASSERT_TRUE(until([&] { return visible("pictureViewer"); }));
    ASSERT_TRUE(until([&] { return harness->property("pictureViewerImage", "status").toInt() == 1; }));
    EXPECT_FALSE(visible("pictureViewerError"));
    // One picture: no count, and the arrows stay on it.
    EXPECT_FALSE(visible("pictureViewerCount"));
    harness->pressKey(Qt::Key_Right);
    EXPECT_EQ(harness->property("pictureViewer", "index").toInt(), 0);
    test::shootLightAndDark(*harness, "phone-entry-picture", &clock);

    // The wheel zooms up to three times and down to half.
    const QPointF centre(215, 450);
    for (int i = 0; i < 10; ++i)
        wheelAt(harness->window(), centre, 120);
    EXPECT_DOUBLE_EQ(harness->property("pictureViewer", "zoom").toReal(), 3.0);
    for (int i = 0; i < 20; ++i)
        wheelAt(harness->window(), centre, -120);
    EXPECT_DOUBLE_EQ(harness->property("pictureViewer", "zoom").toReal(), 0.5);

    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return !visible("pictureViewer"); }));
    EXPECT_EQ(currentScreen(), "JournalView") << "Escape closes the picture, not the page";

    // The band's corner button opens it too, at its whole size again; the close button shuts it.
    tap("detailPictureFullScreen");
    ASSERT_TRUE(until([&] { return visible("pictureViewer"); }));
    EXPECT_DOUBLE_EQ(harness->property("pictureViewer", "zoom").toReal(), 1.0);
    tap("pictureViewerClose");
    ASSERT_TRUE(until([&] { return !visible("pictureViewer"); }));
    expectNoWarnings();
}

TEST_F(JournalPhoneScreensTest, ThePictureViewerStepsWithTheArrowsAndASwipeAndMarksAPictureThatDoesNotLoad) {
    QTemporaryDir dir;
    const QString first = writePicture(dir, "a.png", QColor("#D5813A"));
    const QString second = writePicture(dir, "b.png", QColor("#3AD58A"));
    const QString missing = QUrl::fromLocalFile(dir.filePath("gone.png")).toString();
    show(QStringLiteral("import QtQuick\nimport Quillmere\nItem { width: 430; height: 700\n"
                        "  PictureViewer { objectName: \"viewer\"; anchors.fill: parent; sources: [\"%1\", \"%2\", "
                        "\"%3\"] } }")
             .arg(first, second, missing)
             .toUtf8(),
         QSize(430, 700));
    QObject *viewer = harness->findObject("viewer");
    ASSERT_TRUE(QMetaObject::invokeMethod(viewer, "open", Q_ARG(QVariant, 0)));
    ASSERT_TRUE(until([&] { return visible("viewer"); })) << harness->warnings().join('\n').toStdString();
    ASSERT_TRUE(until([&] { return harness->property("pictureViewerImage", "status").toInt() == 1; }))
        << harness->property("pictureViewerImage", "status").toInt() << " "
        << harness->property("pictureViewerImage", "source").toString().toStdString();
    EXPECT_EQ(text("pictureViewerCount"), "1 / 3");
    harness->pressKey(Qt::Key_Left);
    EXPECT_EQ(viewer->property("index").toInt(), 0);
    harness->pressKey(Qt::Key_Right);
    EXPECT_EQ(viewer->property("index").toInt(), 1);
    EXPECT_EQ(text("pictureViewerCount"), "2 / 3");

    // A swipe to the left shows the next one, which does not load.
    QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier, QPoint(320, 350));
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(harness->window(), QPoint(320 - step * 20, 350), 10);
    QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier, QPoint(120, 350));
    ASSERT_TRUE(until([&] { return viewer->property("index").toInt() == 2; }));
    ASSERT_TRUE(until([&] { return visible("pictureViewerError"); }));
    test::shootLightAndDark(*harness, "picture-viewer-missing", &clock);
    // A swipe the other way goes back; a short drag does nothing.
    QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 350));
    for (int step = 1; step <= 3; ++step)
        QTest::mouseMove(harness->window(), QPoint(200 + step * 10, 350), 10);
    QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier, QPoint(230, 350));
    harness->waitForRendering(100);
    EXPECT_EQ(viewer->property("index").toInt(), 2);
    QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 350));
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(harness->window(), QPoint(100 + step * 20, 350), 10);
    QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 350));
    ASSERT_TRUE(until([&] { return viewer->property("index").toInt() == 1; }));
    QSignalSpy closed(viewer, SIGNAL(closed()));
    harness->pressKey(Qt::Key_Escape);
    EXPECT_FALSE(visible("viewer"));
    EXPECT_EQ(closed.size(), 1);
    expectNoWarnings("gone.png");
}

TEST(EntryChatOpeningTest, TheChatOpensWithTheEntryAndItsAnalysis) {
    struct Case {
        QVariantMap entry;
        QString user;
        QString agent;
        QString contextTitle;
    };
    const QVariantMap base{{"id", "E1"},
                           {"date", "2026-03-19T10:00:00.000Z"},
                           {"entry", "  Walked by the river.  "},
                           {"analysis", " You sound calm. "}};
    auto with = [&](QVariantMap more) {
        QVariantMap m = base;
        m.insert(more);
        return m;
    };
    const QList<Case> cases = {
        {with({{"title", " River walk "}, {"next_move", " Plan Monday "}}), "Walked by the river.",
         "You sound calm.\n\nNext move: Plan Monday", "Questions about \"River walk\""},
        {with({{"title", ""}, {"next_move", "   "}}), "Walked by the river.", "You sound calm.",
         "Questions about \"Journal Analysis\""},
        {with({}), "Walked by the river.", "You sound calm.", "Questions about \"Journal Analysis\""},
    };
    for (const Case &c : cases) {
        const QVariantMap opening = EntryDetailController::analysisChatOf(Analysis::fromJson(c.entry));
        EXPECT_EQ(opening.value("initialUserMessage").toString(), c.user);
        EXPECT_EQ(opening.value("initialAssistantMessage").toString(), c.agent);
        EXPECT_EQ(opening.value("contextTitle").toString(), c.contextTitle);
    }
    // The context keeps the texts as shown (untrimmed), and the entry's lists when it has them.
    QVariantMap full =
        with({{"title", "River walk"},
              {"emotions", QStringList{"calm"}},
              {"tags", QStringList{"walk"}},
              {"chakras", QVariantList{QVariantMap{{"name", "Heart"}, {"score", 0.5}, {"explanation", "Open"}}}}});
    const QVariantMap context =
        EntryDetailController::analysisChatOf(Analysis::fromJson(full)).value("analysisContext").toMap();
    EXPECT_EQ(context.value("entry").toString(), "  Walked by the river.  ");
    EXPECT_EQ(context.value("title").toString(), "River walk");
    EXPECT_EQ(context.value("emotions").toStringList(), QStringList{"calm"});
    EXPECT_EQ(context.value("tags").toStringList(), QStringList{"walk"});
    EXPECT_EQ(context.value("energy_centers").toList(),
              (QVariantList{QVariantMap{{"name", "Heart"}, {"score", 0.5}, {"explanation", "Open"}}}));
    const QVariantMap bare =
        EntryDetailController::analysisChatOf(Analysis::fromJson(base)).value("analysisContext").toMap();
    EXPECT_FALSE(bare.contains("emotions") || bare.contains("tags") || bare.contains("energy_centers"));
}

TEST_F(JournalPhoneScreensTest, TheChatPillOpensTheAgentChatOnANewConversationHoldingTheEntry) {
    auto chat = std::make_shared<SearchAgentController>();
    ScopedService<SearchAgentController> useChat(chat);
    QVariantList stored = journal();
    QVariantMap river = stored.at(2).toMap();
    river.insert("next_move", "Plan Monday in ten minutes");
    stored[2] = river;
    makeHome(stored);
    unlockJournal();
    showScreen("DetailAnalysis", {{"entryId", "E0000001"}});
    ASSERT_TRUE(until([&] { return visible("detailChatPill"); })) << harness->warnings().join('\n').toStdString();
    tap("detailChatPill");
    ASSERT_TRUE(until([&] { return currentScreen() == "AgentChatPage"; }));
    const QVariantMap arguments = AppNavigator::instance().currentArguments();
    EXPECT_EQ(arguments.value("contextTitle").toString(), "Questions about \"Walked by the river\"");
    EXPECT_EQ(arguments.value("initialAssistantMessage").toString(),
              "An analysis of walked by the river.\n\nNext move: Plan Monday in ten minutes");
    EXPECT_EQ(arguments.value("analysisContext").toMap().value("energy_centers").toList().size(), 7);

    EXPECT_EQ(AppNavigator::screenView("AgentChatPage"), "features/main/view/search_agent/AgentChatPage.qml");
    showScreen("AgentChatPage", arguments);
    ASSERT_TRUE(until([&] { return chat->currentConversation() && chat->currentConversation()->messages.size() == 2; }))
        << harness->warnings().join('\n').toStdString();
    const auto &messages = chat->currentConversation()->messages;
    EXPECT_EQ(messages.at(0).role, "user");
    EXPECT_TRUE(messages.at(0).content.startsWith("Walked by the river, calm but worried about Monday."));
    EXPECT_EQ(messages.at(1).role, "assistant");
    EXPECT_EQ(messages.at(1).content, arguments.value("initialAssistantMessage").toString());
    ASSERT_TRUE(until([&] { return visible("user_bubble_text"); }));
    EXPECT_EQ(text("agentChatPageTitle"), "Questions about \"Walked by the river\"");
    test::shootLightAndDark(*harness, "phone-agent-chat-entry", &clock);
    // Escape goes back to the page below.
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return currentScreen() != "AgentChatPage"; }));
    expectNoWarnings();
}

TEST_F(LifeModelScreenTest, DiscussAndAnswerOpenTheAgentChatWithTheAgentsFirstMessage) {
    auto chat = std::make_shared<SearchAgentController>();
    ScopedService<SearchAgentController> useChat(chat);
    AppNavigator::instance().setRoot("/life", "LifeModelScreen");
    store({{"life_model",
            QVariantMap{{"truths", QVariantList{QVariantMap{{"text", "Works from home"}}}},
                        {"curiosities", QVariantList{QVariantMap{{"question", "Who taught you to swim?"}}}}}}});
    showScreen();
    ASSERT_TRUE(visible("lifeModelBody")) << harness->warnings().join('\n').toStdString();
    const QString belief = "Something I currently believe about you:\n\n\"Works from home\"\n\nTell me what's actually "
                           "true — I'll carry the correction forward from tonight on.";
    EXPECT_EQ(LifeModelController::correctionChat("Works from home").value("initialAssistantMessage").toString(),
              belief);

    // Discuss talks about the truth as it was loaded, whatever was typed, and changes nothing.
    tap("lifeModelTruth_0");
    ASSERT_TRUE(until([&] { return harness->findObject("lifeModelEditor")->property("opened").toBool(); }));
    harness->findObject("lifeModelEditorField")->setProperty("text", "Works from a café");
    test::shootLightAndDark(*harness, "phone-life-model-editor", &clock);
    tap("lifeModelDiscuss");
    ASSERT_TRUE(until([&] { return AppNavigator::instance().currentPage().value("screen") == "AgentChatPage"; }));
    const QVariantMap discuss = AppNavigator::instance().currentArguments();
    EXPECT_EQ(discuss, (QVariantMap{{"initialAssistantMessage", belief}}));
    EXPECT_EQ(stored().value("life_model").toMap().value("truths").toList().first().toMap().value("text").toString(),
              "Works from home");
    EXPECT_FALSE(harness->findObject("lifeModelEditor")->property("opened").toBool());

    // Answer hands the question itself over.
    AppNavigator::instance().back();
    tap("lifeModelCuriosity");
    ASSERT_TRUE(until([&] { return AppNavigator::instance().currentPage().value("screen") == "AgentChatPage"; }));
    const QVariantMap answer = AppNavigator::instance().currentArguments();
    EXPECT_EQ(answer, (QVariantMap{{"initialAssistantMessage", "Who taught you to swim?"}}));
    EXPECT_EQ(text("lifeModelAnswer"), "Answer");

    // The chat opens on a new conversation whose one message is the agent's.
    show("import QtQuick\nimport Quillmere\nItem { width: 430; height: 900\n"
         "  RoutePage { anchors.fill: parent; page: ({\"name\": \"/agent-chat\", \"screen\": \"AgentChatPage\", "
         "\"arguments\": {\"initialAssistantMessage\": \"Who taught you to swim?\"}}) } }",
         QSize(430, 900));
    ASSERT_TRUE(until([&] { return chat->currentConversation() && chat->currentConversation()->messages.size() == 1; }))
        << harness->warnings().join('\n').toStdString();
    EXPECT_EQ(chat->currentConversation()->messages.first().role, "assistant");
    EXPECT_EQ(chat->currentConversation()->messages.first().content, "Who taught you to swim?");
    test::shootLightAndDark(*harness, "phone-agent-chat-question", &clock);
    expectNoWarnings();
}

TEST(JournalScreenRulesTest, EachMenuItemLeadsToItsPageAndTheFeedToTheTab) {
    using C = JournalScreenController;
    struct Case {
        int item;
        QVariantMap destination;
    };
    auto page = [](const QString &screen, const QString &name = {}, const QVariantMap &arguments = {}) {
        return QVariantMap{{"screen", screen}, {"name", name.isEmpty() ? screen : name}, {"arguments", arguments}};
    };
    const QList<Case> cases = {
        {CommonTopMenu::Feed, {{"tab", 1}}},
        {CommonTopMenu::Messages, page("LogView")},
        {CommonTopMenu::VideoReviews, page("VideoReviewsScreen")},
        {CommonTopMenu::Meditations, page("MeditationScreen", "/meditation")},
        {CommonTopMenu::Recordings, page("RecordingsScreen", "/recordings")},
        {CommonTopMenu::Places, page("MapScreen", "/map")},
        {CommonTopMenu::Reminders, page("TodayScreen")},
        {CommonTopMenu::NotificationHistory, page("NotificationHistoryScreen")},
        {CommonTopMenu::Connections, page("ConnectionsScreen")},
        {CommonTopMenu::PostCreator, page("JournalPostCreatorScreen")},
        {CommonTopMenu::MusicStudio, page("MusicStudioScreen", "/music-studio", {{"popup", false}})},
        {CommonTopMenu::CharacterScenarioLibrary, page("CharactersScenariosLibraryView", {}, {{"initialTab", 0}})},
        {CommonTopMenu::Scheduler, page("ScheduledPostsScreen")},
        {CommonTopMenu::PostAnalytics, page("AnalyticsDashboardScreen")},
        {CommonTopMenu::LifeModel, page("LifeModelScreen")},
        {CommonTopMenu::Settings, page("SettingsView")},
        {CommonTopMenu::kNoItem, {}},
        {99, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(C::menuDestination(c.item), c.destination) << c.item;

    AppStateService::resetForTests();
    AppStateService::journalTab = 1;
    EXPECT_EQ(C::openingTab(QVariant()), 1);
    EXPECT_EQ(C::openingTab(0), 0);
    EXPECT_EQ(C::openingTab(5), 1);
    EXPECT_EQ(C::openingTab(-1), 0);
    EXPECT_EQ(C::openingTab(0.7), 0);
    EXPECT_EQ(C::openingTab("feed"), 1);
    AppStateService::resetForTests();
}

TEST_F(JournalPhoneScreensTest, TheTopBarShowsTheAvatarAndItsMenuLeadsToThePages) {
    QTemporaryDir dir;
    run(platform::Platform::instance().documents().set(
        platform::DocumentStore::doc("users/" + uid),
        QVariantMap{{"currentAvatar", QVariantMap{{"id", "av1"},
                                                  {"name", "Ada"},
                                                  {"imageUrl", writePicture(dir, "ada.png", QColor("#C2185B"))}}}}));
    makeHome(journal());
    unlockJournal();
    showScreen("JournalView");
    ASSERT_TRUE(until([&] { return visible("journalCard_E0000002"); })) << harness->warnings().join('\n').toStdString();
    ASSERT_TRUE(until([&] { return harness->property("journalAvatarImage", "status").toInt() == 1; }));
    EXPECT_FALSE(visible("journalAvatarLoading"));
    EXPECT_FALSE(visible("journalAvatarPerson"));
    // The screen was remembered as the last one.
    EXPECT_EQ(AppStateService::getLastScreen(), "journal");

    tap("journalMenuButton");
    QObject *drawer = harness->findObject("commonTopMenuDrawer");
    ASSERT_TRUE(until([&] { return drawer->property("position").toReal() > 0.99; }))
        << drawer->property("opened").toBool() << drawer->property("visible").toBool()
        << harness->warnings().join('\n').toStdString();
    EXPECT_EQ(drawer->property("currentItem").toInt(), int(CommonTopMenu::Feed));
    test::shootLightAndDark(*harness, "phone-journal-menu", &clock);
    tap("menuEntry_Activity");
    ASSERT_TRUE(until([&] { return currentScreen() == "TodayScreen"; }));
    EXPECT_TRUE(until([&] { return !drawer->property("opened").toBool(); }));

    // Settings is a page of its own.
    showScreen("JournalView");
    drawer = harness->findObject("commonTopMenuDrawer");
    tap("journalMenuButton");
    ASSERT_TRUE(until([&] { return drawer->property("position").toReal() > 0.99; }));
    tap("menuEntry_Settings");
    ASSERT_TRUE(until([&] { return currentScreen() == "SettingsView"; }));
    // The drawer's modal shade would take a tap given while it still closes.
    ASSERT_TRUE(until([&] { return !drawer->property("visible").toBool(); }));

    // The avatar opens the list of avatars.
    tap("journalAvatar");
    ASSERT_TRUE(until([&] { return currentScreen() == "AvatarsView"; }));
    expectNoWarnings();
}

TEST_F(JournalPhoneScreensTest, NothingHasTheFocusAtOpenTabReachesTheEntriesAndEscapeDropsIt) {
    makeHome(journal());
    unlockJournal();
    showScreen("JournalView");
    ASSERT_TRUE(until([&] { return visible("journalCard_E0000002"); }));
    QQuickItem *field = harness->find("composerField");
    QQuickItem *list = harness->find("journalEntryList");
    harness->waitForRendering(100);
    EXPECT_FALSE(field->hasActiveFocus());

    // A tap in the field gives it the keyboard; Tab goes on to the entries.
    tap("composerField");
    ASSERT_TRUE(until([&] { return field->hasActiveFocus(); }));
    harness->pressKey(Qt::Key_Tab);
    ASSERT_TRUE(until([&] { return list->hasActiveFocus(); }));
    EXPECT_EQ(field->property("text").toString(), "") << "Tab moves on instead of typing";
    EXPECT_EQ(shown("journalCardFocus").size(), 1);
    // Down to the analysed entry (the pending one and the failed one come first), Enter opens it.
    harness->pressKey(Qt::Key_Down);
    harness->pressKey(Qt::Key_Down);
    test::shootLightAndDark(*harness, "phone-journal-keyboard", &clock);
    harness->pressKey(Qt::Key_Return);
    ASSERT_TRUE(until([&] { return currentScreen() == "DetailAnalysis"; }));
    EXPECT_EQ(AppNavigator::instance().currentArguments().value("entryId").toString(), "E0000001");

    // Shift+Tab goes back to the field; Escape drops the focus.
    harness->pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(until([&] { return field->hasActiveFocus(); }));
    harness->pressKey(Qt::Key_Escape);
    EXPECT_TRUE(until([&] { return !field->hasActiveFocus() && !list->hasActiveFocus(); }));

    // Asked to, the screen turns to the journal tab once it has shown, and the composer takes
    // the keyboard 300 ms later.
    showScreen("JournalView", {{"initialTab", 1}, {"focusComposer", true}});
    ASSERT_TRUE(until([&] { return harness->tryFind("composerField") != nullptr; }));
    ASSERT_TRUE(until([&] { return visible("journalTabPage"); }));
    EXPECT_FALSE(visible("journalFeedTab"));
    clock.advance(299);
    harness->waitForRendering(100);
    EXPECT_FALSE(harness->find("composerField")->hasActiveFocus());
    clock.advance(1);
    ASSERT_TRUE(until([&] { return harness->find("composerField")->hasActiveFocus(); }));
    EXPECT_TRUE(visible("journalTabPage"));

    // The tab shell's requests: the feed, then the journal with the composer 300 ms later.
    MainTabShell::journalTabRequest().request(7);
    ASSERT_TRUE(until([&] { return visible("journalFeedTab"); }));
    EXPECT_FALSE(harness->find("composerField")->hasActiveFocus());
    MainTabShell::journalTabRequest().request(0, true);
    ASSERT_TRUE(until([&] { return visible("journalTabPage"); }));
    harness->waitForRendering(100);
    EXPECT_FALSE(harness->find("composerField")->hasActiveFocus());
    clock.advance(300);
    ASSERT_TRUE(until([&] { return harness->find("composerField")->hasActiveFocus(); }));
    // Coming back to the program drops it again.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(harness->find("composerField")->hasActiveFocus()) << "leaving keeps it";
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(until([&] { return !harness->find("composerField")->hasActiveFocus(); }));
    expectNoWarnings();
}

TEST_F(JournalPhoneScreensTest, APersonWithoutEntriesIsToldAboutTheFieldTheSendButtonAndTheFirstEntry) {
    makeHome({});
    unlockJournal();
    // The screen reads the stored tour flag into the home controller as it builds.
    platform::SettingsBox &box = platform::Platform::instance().settings();
    ASSERT_TRUE(box.isOpen());
    box.put(QString::fromLatin1(HomeController::kShowcaseKey), true);
    ASSERT_FALSE(home->journalShowcaseSeen());
    showScreen("JournalView");
    ASSERT_TRUE(until([&] { return visible("journalEmpty"); })) << harness->warnings().join('\n').toStdString();
    EXPECT_TRUE(home->journalShowcaseSeen());
    EXPECT_EQ(text("journalEmpty"), "Start sharing your thoughts above");
    EXPECT_TRUE(visible("journalEmptyIcon"));
    EXPECT_EQ(text("journalEmptyIcon"), QString(QChar(0xf02d))) << "a book";
    auto *frame = harness->findObject("journalView")->property("frameController").value<JournalScreenController *>();
    ASSERT_NE(frame, nullptr);
    // The first step comes 600 ms after the avatar gate let the person through.
    ASSERT_TRUE(until([&] { return frame->avatarReady(); }));
    clock.advance(599);
    harness->waitForRendering(100);
    EXPECT_EQ(frame->tourStep(), "");
    clock.advance(1);
    ASSERT_TRUE(until([&] { return frame->tourStep() == "input" && visible("featureTour"); }));
    EXPECT_EQ(text("featureTourText"), "Enter your thoughts here to get insights.");
    test::shootLightAndDark(*harness, "phone-journal-tour-input", &clock);

    // A tap on the field writes the sample entry; the send step follows 300 ms later.
    tap("featureTourRing");
    EXPECT_EQ(harness->find("composerField")->property("text").toString(),
              "Just arrived in Quillmere and this is my first journal entry.");
    clock.advance(300);
    ASSERT_TRUE(until([&] { return frame->tourStep() == "send"; }));
    EXPECT_EQ(text("featureTourText"), "Tap the send button to analyze your sample story entry.");
    test::shootLightAndDark(*harness, "phone-journal-tour-send", &clock);

    // Sending writes the entry (still being analysed); the entry step follows 500 ms later.
    tap("featureTourRing");
    ASSERT_TRUE(until([&] { return !home->entries().isEmpty(); }));
    EXPECT_EQ(home->entries().first().entry.value_or(""),
              "Just arrived in Quillmere and this is my first journal entry.");
    clock.advance(500);
    ASSERT_TRUE(until([&] { return frame->tourStep() == "entryCard" && visible("featureTour"); }));
    EXPECT_EQ(text("featureTourText"), "Tap on the entry to see energy analysis.");
    test::shootLightAndDark(*harness, "phone-journal-tour-entry", &clock);
    // While it is analysed a tap keeps the step.
    tap("featureTourRing");
    harness->waitForRendering(100);
    EXPECT_EQ(frame->tourStep(), "entryCard");
    EXPECT_EQ(currentScreen(), "JournalView");
    // Once the analysis has ended (here it gives up), the tap opens the entry on its page in the tour;
    // a locked journal asks first, and the step counts as done only once it is open to read.
    clock.advance(90'000);
    ASSERT_TRUE(until([&] { return !home->entries().first().isAnalysisPending(); }));
    ASSERT_TRUE(run(privacy->setLockEnabled(true)));
    privacy->lockNow();
    ASSERT_TRUE(privacy->contentLocked());
    const qsizetype asked = check->reasons.size();
    tap("featureTourRing");
    ASSERT_TRUE(until([&] { return check->reasons.size() == asked + 1; }));
    EXPECT_EQ(check->reasons.last(), "Unlock your journal");
    ASSERT_TRUE(until([&] { return currentScreen() == "DetailAnalysis"; }));
    EXPECT_TRUE(discovered().contains("journal_entry_card_completed"));
    EXPECT_TRUE(AppNavigator::instance().currentArguments().value("showcase").toBool());
    EXPECT_EQ(frame->tourStep(), "");
    expectNoWarnings();
}

TEST_F(JournalPhoneScreensTest, TheTourWaitsForAPersonWithEntriesAnywhereOrAJournalUnderAnotherPage) {
    struct Case {
        const char *name;
        std::function<void()> before; // before the screen opens
        std::function<void()> after;  // once it is open
    };
    const QString uidNow = uid;
    auto nothing = [] {};
    const QList<Case> cases = {
        {"another page over the journal", nothing,
         [] { AppNavigator::instance().pushScreen("/x", "TodayScreen", {}); }},
        {"entries in the cloud journal",
         [&] {
             run(platform::Platform::instance().documents().set(
                 platform::DocumentStore::doc("users/" + uidNow + "/journal_entries/2026-03-19"),
                 QVariantMap{{"entries", QVariantList{QVariantMap{{"id", "C1"}}}}}));
         },
         nothing},
        {"a count on the user document",
         [&] {
             run(platform::Platform::instance().documents().remove(
                 platform::DocumentStore::doc("users/" + uidNow + "/journal_entries/2026-03-19")));
             run(platform::Platform::instance().documents().set(platform::DocumentStore::doc("users/" + uidNow),
                                                                QVariantMap{{"journal_entry_total_count", 3}},
                                                                platform::SetOptions::mergeAll()));
         },
         nothing},
    };
    for (const Case &c : cases) {
        AppNavigator::instance().setRoot("/journal", "JournalView");
        c.before();
        makeHome({});
        showScreen("JournalView");
        c.after();
        auto *frame =
            harness->findObject("journalView")->property("frameController").value<JournalScreenController *>();
        ASSERT_NE(frame, nullptr);
        clock.advance(2000);
        harness->waitForRendering(100);
        EXPECT_EQ(frame->tourStep(), "") << c.name;
        EXPECT_FALSE(visible("featureTour")) << c.name;
    }
}

TEST_F(JournalPhoneScreensTest,
       OpenedFromTheTourTheEntrysPageShowsTheAnalysisTheMovesAndTheAgentThenOpensTheAssistant) {
    auto chat = std::make_shared<SearchAgentController>();
    ScopedService<SearchAgentController> useChat(chat);
    makeHome(journal());
    unlockJournal();
    platform::Platform::instance().preferences().setBool("firstLoginAfterOnboarding", true);
    showScreen("DetailAnalysis", {{"entryId", "E0000001"}, {"showcase", true}});
    auto *detail = qobject_cast<EntryDetailController *>(harness->findObject("detailController"));
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(until([&] { return detail->tourStep() == "analysis" && visible("featureTour"); }))
        << harness->warnings().join('\n').toStdString();
    EXPECT_EQ(text("featureTourText"),
              "Our AI interprets emotional & energetic signature from your thoughts and provides feedback.");
    test::shootLightAndDark(*harness, "phone-entry-tour-analysis", &clock);
    tap("featureTourRing");
    ASSERT_TRUE(until([&] { return detail->tourStep() == "moves"; }));
    EXPECT_TRUE(text("featureTourText").startsWith("Every entry also comes back with small moves you can take."));
    test::shootLightAndDark(*harness, "phone-entry-tour-moves", &clock);
    tap("featureTourRing");
    ASSERT_TRUE(until([&] { return detail->tourStep() == "agent"; }));
    EXPECT_TRUE(text("featureTourText").startsWith("This is your AI Companion."));
    test::shootLightAndDark(*harness, "phone-entry-tour-agent", &clock);
    tap("featureTourRing");
    ASSERT_TRUE(until([&] { return currentScreen() == "AgentChatPage"; }));
    EXPECT_EQ(detail->tourStep(), "");
    EXPECT_FALSE(visible("featureTour"));
    const QVariantMap arguments = AppNavigator::instance().currentArguments();
    EXPECT_EQ(arguments.value("contextTitle").toString(),
              "Ask anything, draft or manage posts, and keep growing from what you learn.");
    EXPECT_FALSE(arguments.contains("initialUserMessage") || arguments.contains("initialAssistantMessage"));
    EXPECT_EQ(arguments.value("analysisContext").toMap().value("title").toString(), "Walked by the river");
    EXPECT_FALSE(platform::Platform::instance().preferences().getBool("firstLoginAfterOnboarding").value_or(true));

    // An entry without moves goes from its analysis straight to the agent button.
    EXPECT_EQ(EntryDetailController::assistantOnboardingOf(Analysis::fromJson(QVariantMap{{"id", "X"}, {"title", ""}}))
                  .value("analysisContext")
                  .toMap()
                  .value("title")
                  .toString(),
              "Journal Analysis");
    showScreen("DetailAnalysis", {{"entryId", "E0000002"}, {"showcase", true}});
    detail = qobject_cast<EntryDetailController *>(harness->findObject("detailController"));
    ASSERT_TRUE(until([&] { return detail->tourStep() == "analysis"; }));
    detail->tourTapped();
    EXPECT_EQ(detail->tourStep(), "agent");
    expectNoWarnings();
}

TEST_F(JournalPhoneScreensTest, ScrollingTheEntriesDownHidesTheTopBarAndUpOrAnotherTabShowsIt) {
    QVariantList many;
    const QDateTime now = clock.now().toLocalTime();
    for (int i = 0; i < 12; ++i)
        many << entry(QString("S%1").arg(i, 7, 10, QChar('0')), now.addSecs(-3600 * (i + 1)),
                      QString("Entry number %1").arg(i), "A line of text for the list.");
    makeHome(many);
    unlockJournal();
    // A public feed long enough to scroll.
    QVariantList posts;
    for (int i = 0; i < 12; ++i)
        posts << QVariantMap{{"postId", QString("F%1").arg(i, 7, 10, QChar('0'))},
                             {"userId", "someone"},
                             {"avatarName", "Kai"},
                             {"content", QString("Feed post number %1, a line or two of text.").arg(i)},
                             {"contentType", "text"},
                             {"createdAt", clock.now().addSecs(-600 * (i + 1)).toUTC().toString(Qt::ISODateWithMs)}};
    server.route("GET", "/api/v1/feed/timeline/home").json(200, QVariantMap{{"posts", posts}});
    const auto feed = JournalFeedController::ensureRegistered();
    showScreen("JournalView");
    ASSERT_TRUE(until([&] { return visible("journalCard_S0000000"); })) << harness->warnings().join('\n').toStdString();
    auto *frame = harness->findObject("journalView")->property("frameController").value<JournalScreenController *>();
    QQuickItem *bar = harness->find("journalTopBar");
    auto drag = [&](int fromY, int toY) {
        QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier, QPoint(215, fromY));
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(harness->window(), QPoint(215, fromY + (toY - fromY) * step / 10), 16);
        QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier, QPoint(215, toY));
    };
    // A busy machine can deliver a synthesized drag too late for the list to take it
    // as a flick: the drag is made again, a few times at most.
    auto dragUntil = [&](int fromY, int toY, const std::function<bool()> &done) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            drag(fromY, toY);
            if (until(done, 4000))
                return true;
        }
        return false;
    };
    // The person's scroll drops the keyboard focus from the composer.
    QQuickItem *field = harness->find("composerField");
    tap("composerField");
    ASSERT_TRUE(until([&] { return field->hasActiveFocus(); }));
    ASSERT_TRUE(dragUntil(800, 400, [&] { return !frame->barsShown() && bar->height() == 0; }));
    EXPECT_FALSE(field->hasActiveFocus());
    test::shootLightAndDark(*harness, "phone-journal-scrolled", &clock);
    ASSERT_TRUE(dragUntil(400, 700, [&] { return frame->barsShown() && bar->height() == 56; }));
    // Hidden again, a change of tab brings them back.
    ASSERT_TRUE(dragUntil(800, 400, [&] { return !frame->barsShown(); }));
    MainTabShell::journalTabRequest().request(1);
    ASSERT_TRUE(until([&] { return frame->barsShown() && visible("journalFeedTab"); }));
    // The feed's own list: toward its end the bars go, toward its start they come back.
    // (The feed is read again: an earlier case's controller may hold that case's posts.)
    run(feed->fetchFeed(true));
    ASSERT_TRUE(until([&] { return feed->feedEntries()->rowCount(QModelIndex()) >= 12 && visible("feedList"); }))
        << harness->warnings().join('\n').toStdString();
    harness->waitForRendering(200);
    ASSERT_TRUE(dragUntil(800, 400, [&] { return !frame->barsShown() && bar->height() == 0; }));
    test::shootLightAndDark(*harness, "phone-journal-feed-scrolled", &clock);
    ASSERT_TRUE(dragUntil(400, 700, [&] { return frame->barsShown() && bar->height() == 56; }));
    expectNoWarnings();
}

// Only the part of a list's move between its top and its end moves the bars: a bounce
// past an end and its way back, or an end that moved because the bars gave the list
// their height, leave them as they are.
TEST_F(JournalPhoneScreensTest, OnlyAMoveWithinTheListsRangeHidesOrShowsTheBars) {
    JournalScreenController frame;
    struct Case {
        const char *what;
        bool shownBefore;
        qreal from, to, top, end;
        bool shownAfter;
    };
    const Case cases[] = {
        {"toward the end", true, 100, 140, 0, 700, false},
        {"toward the top", false, 300, 250, 0, 700, true},
        {"into the end's overshoot", true, 690, 760, 0, 700, false},
        {"back from the end's overshoot", false, 848, 720, 0, 700, false},
        {"the end came nearer as the list grew", false, 755, 699, 0, 699, false},
        {"back from the top's overshoot", true, -80, -20, 0, 700, true},
        {"a pull past the top from inside", false, 30, -80, 0, 700, true},
        {"a list shorter than its view", false, 0, -40, 0, -50, false},
    };
    for (const Case &c : cases) {
        frame.listScrolledBy(c.shownBefore ? -1 : 1);
        ASSERT_EQ(frame.barsShown(), c.shownBefore) << c.what;
        frame.listMoved(c.from, c.to, c.top, c.end);
        EXPECT_EQ(frame.barsShown(), c.shownAfter) << c.what;
    }
}

TEST_F(JournalPhoneScreensTest, MoreEntriesLoadWhereAScrollComesToRestWithin500PixelsOfTheEnd) {
    QVariantList many;
    const QDateTime now = clock.now().toLocalTime();
    for (int i = 0; i < 25; ++i)
        many << entry(QString("S%1").arg(i, 7, 10, QChar('0')), now.addSecs(-3600 * (i + 1)),
                      QString("Entry number %1").arg(i), "A line of text for the list.");
    makeHome(many);
    unlockJournal();
    showScreen("JournalView");
    ASSERT_TRUE(until([&] { return visible("journalCard_S0000000"); })) << harness->warnings().join('\n').toStdString();
    ASSERT_TRUE(home->hasMoreEntries());
    auto *page = harness->findObject("journalView")->property("controller").value<JournalPageController *>();
    ASSERT_TRUE(page);
    // The list moved without the person (a jump near its end): nothing loads.
    QQuickItem *list = harness->find("journalEntryList");
    const qreal end = list->property("contentHeight").toReal() - list->height();
    ASSERT_GT(end, 600);
    list->setProperty("contentY", list->property("originY").toReal() + end - 300);
    harness->waitForRendering(100);
    EXPECT_FALSE(home->isLoadingMore());
    // Where a scroll comes to rest: 500 px or more still below, nothing; less, the next page.
    struct Case {
        qreal below;
        bool loads;
    };
    for (const Case &c : {Case{900, false}, Case{500, false}, Case{499, true}}) {
        page->listSettled(2000 - 600 - c.below, 2000, 600);
        EXPECT_EQ(home->isLoadingMore(), c.loads) << c.below;
    }
    expectNoWarnings();
}

TEST_F(JournalPhoneScreensTest, PullingTheListDownReadsTheEntriesAgain) {
    QVariantList stored = journal();
    makeHome(stored);
    unlockJournal();
    showScreen("JournalView");
    ASSERT_TRUE(until([&] { return visible("journalCard_E0000002"); })) << harness->warnings().join('\n').toStdString();
    // The first read is done with its sync: only the pull reads the store again.
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return !home->syncingEntries();
    }));
    // An entry written meanwhile (kept on this computer, not yet read).
    stored.prepend(entry("N0000001", clock.now().toLocalTime().addSecs(-30), "Written elsewhere", "A new thought."));
    platform::Platform::instance().preferences().setString(StoragePrefs::kEntriesKey,
                                                           QString::fromUtf8(json::encode(stored)));
    harness->waitForRendering(100);
    EXPECT_FALSE(harness->exists("journalCard_N0000001"));

    QQuickItem *list = harness->find("journalEntryList");
    list->setProperty("contentY", list->property("originY").toReal() - 100);
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return harness->exists("journalCard_N0000001") && visible("journalCard_N0000001");
    })) << "the pull reads the entries again";
    list->setProperty("contentY", list->property("originY").toReal());
    expectNoWarnings();
}

TEST_F(JournalPhoneScreensTest, ATourEndingOnAnEntrysPageOpenedAnotherWayIsRecordedAsNormalNavigation) {
    auto chat = std::make_shared<SearchAgentController>();
    ScopedService<SearchAgentController> useChat(chat);
    makeHome(journal());
    unlockJournal();
    struct Case {
        bool fromTour;
        bool recorded;
        QString afterAnalysis; // the moves are shown only on a page opened for the tour
    };
    // Opened from the tour first: what the second case records is its own.
    for (const Case &c : {Case{true, false, "moves"}, Case{false, true, "agent"}}) {
        showScreen("DetailAnalysis", {{"entryId", "E0000001"}, {"showcase", c.fromTour}});
        auto *detail = qobject_cast<EntryDetailController *>(harness->findObject("detailController"));
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(detail->property("openedFromTour").toBool(), c.fromTour);
        EXPECT_EQ(detail->movesStepEnabled(), c.fromTour) << "the entry has moves";
        if (!c.fromTour)
            detail->startTour();
        ASSERT_TRUE(until([&] { return detail->tourStep() == "analysis"; }));
        detail->tourTapped();
        EXPECT_EQ(detail->tourStep(), c.afterAnalysis);
        if (c.afterAnalysis == "moves")
            detail->tourTapped();
        EXPECT_EQ(detail->tourStep(), "agent");
        EXPECT_FALSE(discovered().contains("detail_analysis_normal_navigation")) << "not before the tour ends";
        detail->tourTapped();
        EXPECT_EQ(detail->tourStep(), "");
        if (c.recorded)
            EXPECT_TRUE(until([&] { return discovered().contains("detail_analysis_normal_navigation"); }));
        else {
            harness->waitForRendering(200);
            EXPECT_FALSE(discovered().contains("detail_analysis_normal_navigation")) << "opened from the tour";
        }
    }
    expectNoWarnings();
}

TEST_F(JournalPhoneScreensTest, APersonWithoutAnAvatarIsSentToTheAvatarFlowAndGetsNoTour) {
    makeHome({});
    unlockJournal();
    // The avatar went away (and the person owns no other).
    AvatarGate::invalidate();
    run(platform::Platform::instance().documents().set(platform::DocumentStore::doc("users/" + uid),
                                                       QVariantMap{{"displayName", "Ada's person"}}));
    showScreen("JournalView");
    auto *frame = harness->findObject("journalView")->property("frameController").value<JournalScreenController *>();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(until([&] { return currentScreen() == "FirstTimeUserFlow"; })) << currentScreen().toStdString();
    clock.advance(3000);
    harness->waitForRendering(100);
    EXPECT_FALSE(frame->avatarReady());
    EXPECT_EQ(frame->tourStep(), "");
    EXPECT_FALSE(visible("featureTour"));
}

TEST_F(JournalPhoneScreensTest, TheMenusCompanionAndTheAssistantButtonOpenTheAgentChat) {
    makeHome(journal());
    unlockJournal();
    showScreen("JournalView");
    ASSERT_TRUE(until([&] { return visible("journalCard_E0000002"); })) << harness->warnings().join('\n').toStdString();
    const int depth = AppNavigator::instance().depth();

    // The assistant button's tap.
    tap("assistantButtonTouch");
    ASSERT_TRUE(until([&] { return currentScreen() == "AgentChatPage"; }));
    EXPECT_EQ(AppNavigator::instance().depth(), depth + 1);
    // Asked again while the chat shows, no second chat is stacked on it.
    NavigationRequests::instance().request("agent_dock");
    EXPECT_EQ(AppNavigator::instance().depth(), depth + 1);
    ASSERT_TRUE(AppNavigator::instance().back());

    // The menu's Companion entry.
    tap("journalMenuButton");
    QObject *drawer = harness->findObject("commonTopMenuDrawer");
    ASSERT_TRUE(until([&] { return drawer->property("position").toReal() > 0.99; }));
    tap("menuEntryAgent");
    ASSERT_TRUE(until([&] { return currentScreen() == "AgentChatPage"; }));
    EXPECT_EQ(AppNavigator::instance().depth(), depth + 1);
    EXPECT_TRUE(until([&] { return !drawer->property("opened").toBool(); }));
    // Other requests are not the chat's.
    AppNavigator::instance().back();
    NavigationRequests::instance().request("avatars");
    EXPECT_NE(currentScreen(), "AgentChatPage");
    expectNoWarnings();
}

TEST_F(JournalPhoneScreensTest, AnotherAvatarBringsItsPictureAndItsOwnEntriesToTheScreen) {
    QVariantList stored = journal();
    stored << bosMorning();
    makeHome(stored);
    unlockJournal();
    showScreen("JournalView");
    ASSERT_TRUE(until([&] { return visible("journalCard_E0000002"); })) << harness->warnings().join('\n').toStdString();
    EXPECT_FALSE(harness->exists("journalCard_B0000001"));
    auto *frame = harness->findObject("journalView")->property("frameController").value<JournalScreenController *>();
    ASSERT_TRUE(until([&] { return frame->avatarName() == "Ada"; }));

    QImage face(64, 64, QImage::Format_RGB32);
    face.fill(QColor("#EF6C00"));
    const QString boPath = pictures.filePath("bo.png");
    face.save(boPath);
    run(platform::Platform::instance().documents().set(
        platform::DocumentStore::doc("users/" + uid),
        QVariantMap{
            {"currentAvatar",
             QVariantMap{{"id", "av2"}, {"name", "Bo"}, {"imageUrl", QUrl::fromLocalFile(boPath).toString()}}}}));
    ASSERT_TRUE(until([&] { return frame->avatarName() == "Bo" && visible("journalCard_B0000001"); }))
        << frame->avatarName().toStdString();
    EXPECT_TRUE(frame->avatarImage().endsWith("bo.png"));
    EXPECT_FALSE(visible("journalCard_E0000001"));
    ASSERT_TRUE(until([&] { return harness->property("journalAvatarImage", "status").toInt() == 1; }));
    test::shootLightAndDark(*harness, "phone-journal-other-avatar", &clock);
    expectNoWarnings();
}

// An entry written while the disk is full stays on screen, says it was not saved, and
// is saved by Retry or when the disk has room again; the window says once that the disk
// is full.
TEST_F(JournalPhoneScreensTest, AnEntryTheFullDiskRefusedSaysSoAndIsSavedByRetryOrWhenRoomReturns) {
    // The store over the case's own folder, with the person's avatar in it.
    QTemporaryDir storeDir;
    auto inner = std::make_shared<platform::SqliteDocumentStore>(storeDir.filePath("docs"));
    auto store = std::make_shared<test::FullDiskDocumentStore>(inner);
    platform::Platform::instance().setDocuments(store);
    run(store->set(
        platform::DocumentStore::doc("users/" + uid),
        QVariantMap{{"currentAvatar",
                     QVariantMap{{"id", "av1"},
                                 {"name", "Ada"},
                                 {"imageUrl", QUrl::fromLocalFile(pictures.filePath("face.png")).toString()}}}}));
    // What the window says, and the disk's free bytes as the watch reads them.
    QStringList told;
    screens::installNotices({.error = [&](const QString &m) { told << m; }});
    // Read on the watch's worker.
    std::atomic<qint64> freeBytes{512 * 1024};
    DiskSpaceWatch::instance().useForTests(storeDir.path(),
                                           [&](const QString &) { return std::optional<qint64>(freeBytes.load()); });
    // The watch and the toasts as they were, however the case ends.
    struct PutBack {
        ~PutBack() {
            DiskSpaceWatch::instance().resetForTests();
            QmToast::installAsNotices();
        }
    } putBack;
    const auto entryStored = [&](const QString &text) {
        const auto days = run(store->query(platform::DocumentStore::collection("users/" + uid + "/journal_entries")));
        for (const auto &day : days.documents)
            for (const QVariant &e : day.data.value("entries").toList())
                if (e.toMap().value("entry").toString() == text)
                    return true;
        return false;
    };

    makeHome({});
    unlockJournal();
    showScreen("JournalView");
    store->full = true;
    ASSERT_TRUE(home->submitEntry("Rain all day"));
    ASSERT_TRUE(until([&] { return !shown("journalCardNotSaved").isEmpty(); }));
    EXPECT_EQ(textOf(shown("journalCardNotSavedText").first()), "Not saved: the disk is full");
    ASSERT_TRUE(until([&] { return told.contains(QString::fromUtf8(DiskSpaceWatch::kFullText)); }));
    EXPECT_EQ(told.count(QString::fromUtf8(DiskSpaceWatch::kFullText)), 1);
    EXPECT_FALSE(entryStored("Rain all day"));
    // A read of the store meanwhile keeps the entry as shown, still not saved.
    run(home->getAllEntries());
    ASSERT_TRUE(until([&] { return !shown("journalCardNotSaved").isEmpty(); }));
    harness->screenshot("/tmp/quillmere-shots/journal_not_saved.png");

    // Retry while the disk is still full says so again and keeps it.
    tap(shown("journalCardSaveRetry").first());
    ASSERT_TRUE(until([&] { return told.contains("Not saved: the disk is full."); }));
    EXPECT_FALSE(shown("journalCardNotSaved").isEmpty());
    EXPECT_FALSE(entryStored("Rain all day"));

    // Room comes back: the next check of the disk saves it without a tap.
    store->full = false;
    freeBytes = 500LL * 1024 * 1024;
    DiskSpaceWatch::instance().start();
    ASSERT_TRUE(until([&] { return shown("journalCardNotSaved").isEmpty(); }));
    EXPECT_TRUE(entryStored("Rain all day"));
    EXPECT_EQ(told.count(QString::fromUtf8(DiskSpaceWatch::kFullText)), 1) << "told once";

    // Refused once more, then Retry with room: saved by the tap.
    store->full = true;
    ASSERT_TRUE(home->submitEntry("Sun at last"));
    ASSERT_TRUE(until([&] { return !shown("journalCardNotSaved").isEmpty(); }));
    store->full = false;
    tap(shown("journalCardSaveRetry").first());
    ASSERT_TRUE(until([&] { return shown("journalCardNotSaved").isEmpty(); }));
    EXPECT_TRUE(entryStored("Sun at last"));

    expectNoWarnings();
}

// The whole program in one walk, as a person meets it on a fresh home (the fixture and
// its helpers: main_road_fixture.h). After sign-up the person sets a reminder, hands a
// task over as a card, has a post drafted and posts it, writes a journal entry, unlocks
// and reads it, makes a character and a scene and begins their stories, watches the
// card run to its end and the reminder fire as the window's own toast (no notification
// server answers), visits every destination of the rail and the palette and switches
// the brightness in Settings; the Media Library imports a folder of a sound, a picture
// and a video through the local helper service this build made, and plays the sound; a
// second avatar is made from a picked picture; a meditation is written by the model,
// spoken by eSpeak NG in the embedded backend, played and ended. Every page's words, and the screen's after each main
// action, are written to the steps' log and read here: no placeholder, no raw address,
// no status code. The program ends its run with a failure on any QML warning it
// printed. In a second home on a session bus with dunst, the reminder goes to dunst.
//
// The journal opens with the computer's sign-in check (pkcheck): a scripted one early on
// the program's PATH confirms every time.
#include "main_road_fixture.h"
#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>

// Its own namespace: the scenario files build as one unit.
namespace whole_walk_scenario {

using qm::test::RecordedRequest;
using qm::test::Response;
using qm::test::Script;
using qm::test::signUpAndFirstRun;
using qm::test::provider::lastUserText;
using qm::test::scenario::lastToolReply;
using qm::test::scenario::runCardOf;
using qm::test::scenario::streamedAnswer;
using qm::test::scenario::toolCallAnswer;
using qm::test::scenario::unscripted;

const QString kEntry = QStringLiteral("Walked by the river, calm but worried about Monday");
const QString kEntryTitle = QStringLiteral("A calm walk before Monday");
const QString kCaption = QStringLiteral("The studio opens its doors for spring with new prints on every wall.");
const QString kMeditationScript = QStringLiteral("Settle in and let your breath slow down.\n\n"
                                                 "Picture the river beside you. Monday can wait.");

// The words the person sees on a page that is not finished, or that leaks how it works.
struct Finding {
    const char *what;
    QRegularExpression pattern;
};
const QList<Finding> &findings() {
    static const QList<Finding> all{
        {"a placeholder", QRegularExpression(QStringLiteral("not available in this version|\\bTODO\\b|lorem ipsum|"
                                                            "\\blorem\\b|placeholder text"),
                                             QRegularExpression::CaseInsensitiveOption)},
        {"a raw address", QRegularExpression(QStringLiteral("https?://|127\\.0\\.0\\.1|localhost:\\d+|\\[::1\\]"),
                                             QRegularExpression::CaseInsensitiveOption)},
        {"a status code",
         QRegularExpression(QStringLiteral("\\b(HTTP|status|error|code|answered)\\s*[:(]?\\s*[1-5]\\d\\d\\b|"
                                           "\\([1-5]\\d\\d\\)|\\b[45]\\d\\d (Bad|Not|Internal|Forbidden|Unauthori|"
                                           "Service|Gateway|Request)"),
                            QRegularExpression::CaseInsensitiveOption)},
    };
    return all;
}

// The words the steps' log holds for each "dump" step: the lines after its
// "---- on the screen ----" up to the step's own "ok" line.
QStringList dumpedPages(const QString &steps) {
    QStringList pages;
    QString current;
    bool inside = false;
    for (const QString &line : steps.split(QLatin1Char('\n'))) {
        if (line == QLatin1String("---- on the screen ----")) {
            inside = true;
            current.clear();
        } else if (inside && (line.startsWith(QLatin1String("ok ")) || line.startsWith(QLatin1String("FAIL ")))) {
            inside = false;
            pages << current;
        } else if (inside) {
            current += line + QLatin1Char('\n');
        }
    }
    return pages;
}

// The words a text shows: a rich text's markup (its document type names the HTML
// standard's address) left out.
QString shownWords(QString text) {
    static const QRegularExpression markup(QStringLiteral("<!DOCTYPE[^>]*>|<[^>]+>"));
    return text.remove(markup);
}

// A whole (not streamed) chat completion carrying the text.
Response completion(const QString &content) {
    return Response::json(
        200,
        QVariantMap{
            {"choices", QVariantList{QVariantMap{{"index", 0},
                                                 {"message", QVariantMap{{"role", "assistant"}, {"content", content}}},
                                                 {"finish_reason", "stop"}}}}});
}

// The journal's analysis of the entry: four of seven centres engaged, one next move.
QString analysisText() {
    const QStringList names{"Root", "Sacral", "Solar Plexus", "Heart", "Throat", "Third Eye", "Crown"};
    QVariantList chakras;
    for (int i = 0; i < 7; ++i)
        chakras.append(QVariantMap{{"name", names.at(i)},
                                   {"score", i % 2 ? 0.1 : 0.4},
                                   {"engaged", i % 2 == 0},
                                   {"explanation", QStringLiteral("How the %1 centre reads today.").arg(names.at(i))}});
    return QString::fromUtf8(qm::json::encode(QVariantMap{
        {"title", kEntryTitle},
        {"analysis", "The river gave you calm. Naming what worries you may make it smaller."},
        {"chakras", chakras},
        {"next_moves", QVariantList{QVariantMap{
                           {"id", "m1"}, {"text", "Walk by the river again"}, {"kind", "body"}, {"effort_min", 30}}}},
        {"keywords", QVariantList{"river"}},
        {"emotions", QVariantList{"calm"}}}));
}

// A time for the loops tool, local with its offset.
QString toolTime(const QDateTime &at) { return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate); }

// The rail's destinations and the item each page shows.
const std::pair<const char *, const char *> kRail[] = {{"reminders", "#todayScreen"},
                                                       {"journal", "#desktopJournalView"},
                                                       {"agent", "#desktopAgentView"},
                                                       {"dashboard", "#desktopExploreView"},
                                                       {"music", "#desktopMusicView"},
                                                       {"mediaLibrary", "#mediaLibraryScreen"},
                                                       {"videos", "#videosHomeScreen"},
                                                       {"feed", "#desktopFeedView"},
                                                       {"meditation", "#meditationScreen"},
                                                       {"places", "#mapScreen"},
                                                       {"analytics", "#analyticsDashboardScreen"},
                                                       {"messages", "#logView"},
                                                       {"notifications", "#notificationHistoryScreen"},
                                                       {"settings", "#settingsView"}};

// The destinations only the palette opens, by the words typed, and the item each shows.
const std::pair<const char *, const char *> kPaletteOnly[] = {
    {"Video Studio", "#desktopStudioLauncher"}, {"Scheduler", "#scheduledPostsScreen"}, {"Approvals", "#todayScreen"}};

class WholeWalkScenario : public qm::test::scenario::ScenarioTest {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        // The scripted sign-in check, found before any pkcheck of this computer: it confirms.
        const QString bin = QDir(m_home.path()).filePath("bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        QFile check(QDir(bin).filePath("pkcheck"));
        ASSERT_TRUE(check.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check.write("#!/bin/sh\nexit 0\n");
        check.close();
        check.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env.insert("PATH", bin + ':' + qEnvironmentVariable("PATH"));
        // The companion's first look would be one more model call at a time of its own.
        m_env.insert(QStringLiteral("QM_COMPANION"), QStringLiteral("0"));
        m_answer = [this](const RecordedRequest &request) { return answer(request); };
    }

    Response answer(const RecordedRequest &request) {
        const QVariantList messages = request.jsonMap().value("messages").toList();
        const QString system = messages.isEmpty() ? QString() : messages.first().toMap().value("content").toString();
        if (system.startsWith("You read one journal entry")) {
            m_analysed = true;
            return completion(analysisText());
        }
        // The meditation's script, from the journal entry.
        if (system.startsWith("You write one guided meditation")) {
            m_meditationAsked = lastUserText(request);
            return completion(QString::fromUtf8(qm::json::encode(QVariantMap{{"title", "Calm by the River"},
                                                                             {"goal", "To let Monday wait."},
                                                                             {"chakras", QVariantList{"Heart"}},
                                                                             {"script", kMeditationScript}})));
        }
        // A character and a scene made from the person's words, and their stories.
        if (system.startsWith("Make a role-play character from the description"))
            return completion(QString::fromUtf8(qm::json::encode(QVariantMap{{"name", "Keeper Wren"},
                                                                             {"tagline", "Keeper of the island light"},
                                                                             {"category", "Mentor"},
                                                                             {"about", "He keeps the light."},
                                                                             {"greeting", "Mind the rocks, swimmer."},
                                                                             {"traits", QVariantList{"patient"}},
                                                                             {"tags", QVariantList{"sea"}}})));
        if (system.startsWith("Make a role-play scene from the description"))
            return completion(
                QString::fromUtf8(qm::json::encode(QVariantMap{{"title", "The Night Market"},
                                                               {"summary", "Lanterns, spice and a stolen map."},
                                                               {"setting", "A market that opens at midnight"},
                                                               {"genre", "Adventure"},
                                                               {"tone", "Playful"},
                                                               {"ai_message", "The lanterns come on one by one."},
                                                               {"tags", QVariantList{"market"}}})));
        if (system.contains("Write the next beat"))
            return streamedAnswer(
                system.contains("Night Market")
                    ? QStringList{"Lanterns sway ", "over the spice stalls ", "as the map changes hands."}
                    : QStringList{"The lamp room hums ", "as Wren wipes salt ", "from the great lens."});
        if (system.startsWith("You offer the next moves")) {
            QVariantList choices;
            for (const char *move : {"Ask what the light is for", "Follow the map seller"})
                choices << QVariantMap{{"energy", choices.isEmpty() ? "heart" : "throat"}, {"text", move}};
            return completion(QString::fromUtf8(qm::json::encode(QVariantMap{{"score", 0.6}, {"choices", choices}})));
        }
        const std::optional<qm::test::scenario::ToolReply> reply = lastToolReply(request);
        // The card's run on this computer.
        if (const QString card = runCardOf(request); !card.isEmpty()) {
            if (!reply)
                return toolCallAnswer(
                    "call_step", "activity_run",
                    {{"action", "update"}, {"activity_id", card}, {"detail", "Writing the lunch list now"}});
            if (reply->callId == "call_step") {
                Response writing = toolCallAnswer("call_write", "bash",
                                                  {{"command", "printf 'Salad, bread, lemonade\\n' > lunch-list.txt"}});
                writing.delayMs = 3000;
                return writing;
            }
            if (reply->callId == "call_write")
                return toolCallAnswer(
                    "call_complete", "activity_run",
                    {{"action", "complete"}, {"activity_id", card}, {"detail", "The lunch list is written."}});
            return streamedAnswer({"The lunch list ", "is in your Quillmere folder."});
        }
        if (reply) {
            if (reply->callId == "call_remind")
                return streamedAnswer({"I will remind you ", "to stand up."});
            if (reply->callId == "call_water")
                return streamedAnswer({"I will remind you ", "to drink water."});
            if (reply->callId == "call_card")
                return streamedAnswer({"It is on your Activity board: ", "I will write it there."});
            if (reply->callId.startsWith("call_draft")) {
                // The social tools load on their first call, which then waits for the next round.
                if (!reply->content.contains("post_draft") && reply->callId == "call_draft_1")
                    return toolCallAnswer("call_draft_2", "draft_post", draftArguments());
                return streamedAnswer({"Here is the draft ", "for Instagram."});
            }
        }
        const QString said = lastUserText(request);
        const QDateTime soon = QDateTime::currentDateTime().addSecs(40);
        if (!reply && said.contains("Remind me in a minute to stand up"))
            return toolCallAnswer("call_remind", "loops",
                                  {{"action", "create"}, {"text", "Stand up"}, {"when", toolTime(soon)}});
        if (!reply && said.contains("Remind me in a minute to drink water"))
            return toolCallAnswer("call_water", "loops",
                                  {{"action", "create"}, {"text", "Drink water"}, {"when", toolTime(soon)}});
        if (!reply && said.contains("lunch list"))
            return toolCallAnswer("call_card", "loops",
                                  {{"action", "create"}, {"text", "Write the lunch list"}, {"for_agent", true}});
        if (!reply && said.contains("Instagram post"))
            return toolCallAnswer("call_draft_1", "draft_post", draftArguments());
        m_unexpected << system.left(60) + " | " + said.left(160);
        return unscripted();
    }

    static QVariantMap draftArguments() {
        return {{"caption", kCaption}, {"platforms", QVariantList{"instagram"}}, {"title", "Spring opening"}};
    }

    // The findings on the pages dumped in a phase's log, as "<what>: <line>".
    static QStringList findingsIn(const QString &steps) {
        QStringList found;
        for (const QString &page : dumpedPages(steps))
            for (const QString &line : page.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                for (const Finding &finding : findings())
                    if (finding.pattern.match(shownWords(line)).hasMatch())
                        found << QString::fromLatin1(finding.what) + QStringLiteral(": ") + line;
        return found;
    }

    // A folder of a few media files, made small here by ffmpeg, as a person keeps them in
    // Downloads; and a picture for an avatar in the home.
    void writeMedia() {
        const QString folder = QDir(m_home.path()).filePath("Downloads");
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const QStringList &recipe :
             {QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=8", "-metadata", "title=Morning Bell",
                          "bell.mp3"},
              QStringList{"-f", "lavfi", "-i", "color=c=blue:s=32x24", "-frames:v", "1", "sky.png"},
              QStringList{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4", "clip.avi"}}) {
            QProcess ffmpeg;
            ffmpeg.setWorkingDirectory(folder);
            ffmpeg.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + recipe);
            ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0)
                << ffmpeg.readAllStandardError().toStdString();
        }
        QImage picture(96, 96, QImage::Format_RGB32);
        picture.fill(QColor("#2f855a"));
        QPainter painter(&picture);
        painter.setBrush(QColor("#faf089"));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPoint(48, 44), 24, 24);
        painter.end();
        ASSERT_TRUE(picture.save(QDir(m_home.path()).filePath("wren.png"), "PNG"));
    }

    bool m_analysed = false;
    QString m_meditationAsked;
    QStringList m_unexpected;
};

// Each page: it shows, settles, has its words written to the log and its picture taken.
Script &visitPage(Script &s, const QString &page, const QString &shotName) {
    s.see(page, 30000).idle(700).gone("is not available in this version", 0);
    return s.dump().shot(shotName);
}

TEST_F(WholeWalkScenario, EveryPageAndItsMainActionOnAFreshHomeWithNothingUnfinishedShown) {
    const QString lunchList = QDir(m_home.path()).filePath("Quillmere/lunch-list.txt");
    writeMedia();
    // The local helper service is found beside the program, as a person's program finds it
    // (the test programs name it "off" for their children otherwise).
    m_env.insert(QStringLiteral("QUILLMERE_LOCAL_SERVICE"), QString());
    // The meditation and the sound play on no sound card.
    m_env.insert(QStringLiteral("QUILLMERE_AUDIO_OUTPUT"), QStringLiteral("null"));
    // No notification server answers: a session bus address where there is none.
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + QDir(m_home.path()).filePath("no-bus"));

    Script s = signUpAndFirstRun();
    s.see("#composer_field").shot("05-companion");
    // A reminder in a minute, a task for the agent as a card, a post drafted.
    s.click("Message").type("Remind me in a minute to stand up").key("Return").see("I will remind you to stand up.");
    s.watch("Stand up", "#toastCard");
    // Notifications is opened before the reminder comes: the workspace keeps the page, and
    // the reminder shown later is in its history all the same (checked below).
    s.click("#railItem_notifications").see("#notificationHistoryScreen").see("Notification History");
    s.click("#railItem_agent").see("#composer_field");
    s.click("Message").type("Please write the lunch list for me").key("Return").see("It is on your Activity board");
    s.click("Message").type("Please draft an Instagram post about the spring opening").key("Return");
    s.see("Here is the draft for Instagram.", 30000).see("#draft_card", 30000).shot("06-draft").dump();
    // The post: a word added on its card, then posted now with two taps.
    s.click("#draft_card_text").key("Ctrl+End").type(" See you Saturday").within("#draft_card", "Edited");
    s.click("#draft_card_post").see("#socialPostSheet").within("#review_primary", "Post now");
    s.click("#review_primary").within("#review_primary", "Tap again to post now").click("#review_primary");
    s.gone("#socialPostSheet").see("Post approved").shot("07-post-approved").dump();

    // The journal: an entry written, analysed, unlocked and read.
    s.click("#railItem_journal").see("#journalComposer").see("Journal locked");
    s.click("#composerField").type(kEntry).key("Ctrl+Return");
    s.within("#journalList", kEntryTitle, 30000).click("#journalLockButton").gone("Journal locked");
    s.within("#entryDetailPane", kEntryTitle).within("#energyWave", "4 of 7 engaged", 30000);
    // The analysis stands under the wave in a pane too narrow for both: the pane is pulled up to it.
    s.drag("#energyWave", "#detailDate").within("#entryDetailPane", "Naming what worries you");
    s.idle(1200).shot("08-journal-read").dump();

    // A character and a scene, each made from the person's words, each story begun.
    s.open("CharactersScenariosLibraryView").see("#libraryAdd", 30000).click("#libraryAdd").see("Create Character");
    s.click("Create Character").see("#storyCreateDescription").click("#storyCreateDescription");
    s.type("An old keeper of the island light who answers letters from swimmers").click("#storyCreateButton");
    s.see("#storyScreen", 30000).see("Keeper Wren").see("The lamp room hums", 30000);
    s.see("Ask what the light is for", 30000).idle(1000).shot("09-character").dump();
    s.open("CharactersScenariosLibraryView").see("#libraryAdd", 30000).click("#libraryAdd").see("Create Scene");
    s.click("Create Scene").see("#storyCreateDescription").click("#storyCreateDescription");
    s.type("A market that opens at midnight where a map is stolen").click("#storyCreateButton");
    s.see("#storyScreen", 30000).see("The Night Market").see("Lanterns sway", 30000);
    s.see("Follow the map seller", 30000).idle(1000).shot("10-scene").dump();

    // The Media Library: the Downloads folder imported through the local helper service,
    // its sound played.
    s.click("#railItem_mediaLibrary")
        .see("No media library on this computer yet", 30000)
        .see("Put it on your largest drive: a real library gets big.")
        .idle(300)
        .shot("10-media-none")
        .click("#mediaLibraryAddFirst");
    s.see("#mediaImportDialog", 30000).click("Downloads").see("#mediaImportStart", 60000);
    s.see("3 usable files").shot("10a-media-import").dump();
    s.click("#mediaImportStart").see("Import finished", 60000).click("Done").gone("#mediaImportDialog");
    s.see("Morning Bell", 30000).see("sky", 30000).see("clip", 30000).click("Morning Bell");
    s.see("#mediaDetailOpen").click("#mediaDetailOpen").see("#mediaPreviewPlayAudio", 20000);
    // The sound plays as its preview opens.
    s.see("0:02 / 0:08", 30000);
    s.shot("10b-media-playing").dump().click("#mediaPreviewClose").gone("#mediaPreviewOverlay");

    // A meditation: four minutes, written from the journal, spoken, played and ended (before the
    // second avatar, which becomes the current one with a journal of its own).
    s.click("#railItem_meditation").see("#startMeditationCard", 30000).click("#startMeditationCard");
    s.see("#durationDialog");
    for (int i = 0; i < 6; ++i)
        s.click("#durationMinus");
    s.within("#durationDialog", "Quick Reset").click("#durationGenerate").see("#meditationPlayer", 60000);
    // The words show as they are spoken, the time runs.
    s.see("#meditationWordText", 30000).within("#meditationWords", "river", 30000).see("00:02", 30000);
    s.idle(500).shot("10c-meditation-playing").dump();
    s.click("#meditationBackArrow").see("#endSessionYes").click("#endSessionYes").gone("#meditationPlayer");
    s.see("#startMeditationCard").shot("10d-meditation-ended").dump();

    // A second avatar, its picture picked in the file picker.
    s.open("AvatarsView").see("My Avatars").click("#avatarsAdd").see("Create New Avatar");
    s.pick("~/wren.png").click("#createAvatarPicture").see("#createAvatarClearPicture");
    s.click("#createAvatarName").type("Wren").see("#createAvatarNameOk").shot("10e-create-avatar");
    // The new avatar becomes the current one; the current marks move over 200 ms.
    s.click("#createAvatarCreate").gone("Create New Avatar", 30000).see("Wren").see("created successfully");
    s.idle(600).shot("10f-second-avatar").dump();

    // The card runs on the scheduler's next sweep and ends done, its file written.
    s.click("#railItem_reminders").see("#todayScreen", 30000);
    s.exists(lunchList, 90000).see("Done today · 1", 30000).shot("11-card-done").dump();
    // The reminder came as the window's own toast, and is in the notification history.
    s.watched("Stand up", 90000, "#toastCard");
    s.click("#railItem_notifications")
        .see("#notificationHistoryScreen")
        .within("#notificationHistoryScreen", "Stand up", 20000);

    // Every destination of the rail, then those of the palette.
    int shot = 12;
    for (const auto &[key, page] : kRail) {
        s.click(QStringLiteral("#railItem_%1").arg(key));
        visitPage(s, QString::fromLatin1(page), QStringLiteral("%1-%2").arg(shot++).arg(key));
    }
    s.click("#accountChip");
    visitPage(s, "#profileScreen", QStringLiteral("%1-profile").arg(shot++));
    for (const auto &[words, page] : kPaletteOnly) {
        s.click("#railItem_agent").see("#composer_field").key("Ctrl+K").see("#paletteQuery").type(words);
        s.see("#paletteRow_0").key("Return").gone("#paletteQuery").within("#titleDragArea", words);
        visitPage(s, QString::fromLatin1(page), QStringLiteral("%1-palette-%2").arg(shot++).arg(words));
    }

    // The keyring notice has stood in the title bar on every page so far: the person opens it
    // and says OK.
    s.click("#secureStoreNoticeChip")
        .see("Start your desktop's keyring")
        .shot(QStringLiteral("%1-keyring-notice").arg(shot++));
    s.click("#secureStoreNoticeClose").gone("#secureStoreNoticeChip").gone("Start your desktop's keyring");
    // The brightness: light, then dark again, the whole window redrawn.
    // Preferences stands below the App Settings rows: the page is pulled up to it, then past it.
    s.click("#railItem_settings")
        .see("#settingsView")
        .see("Phone calls")
        .drag("Phone calls", "#titleDragArea")
        .see("Preferences")
        .drag("Preferences", "#titleDragArea")
        .see("Lock Journal");
    s.see("Post Reviews");
    s.see("Appearance").idle(600).click("#settingsBrightness_Light").opaque("Appearance").idle(800);
    s.shot(QStringLiteral("%1-light").arg(shot++));
    s.click("#railItem_reminders").see("#todayScreen").idle(600).shot(QStringLiteral("%1-activity-light").arg(shot++));
    s.click("#railItem_settings").see("Appearance").click("#settingsBrightness_Dark").opaque("Appearance").idle(800);
    s.shot(QStringLiteral("%1-dark").arg(shot++));

    QElapsedTimer walking;
    walking.start();
    const Outcome walk = play(QStringLiteral("walk"), s);
    std::fprintf(stderr, "[walk] the walk took %lld ms\n", static_cast<long long>(walking.elapsed()));
    EXPECT_PLAYED(walk);
    EXPECT_TRUE(m_unexpected.isEmpty()) << qPrintable(m_unexpected.join('\n'));
    EXPECT_TRUE(m_analysed);
    EXPECT_TRUE(m_meditationAsked.contains(kEntry)) << m_meditationAsked.toStdString();
    EXPECT_EQ(readText(lunchList), "Salad, bread, lemonade\n");
    // Every page's words were read, and none shows what it should not.
    // (each main action's screen, every destination, the profile)
    EXPECT_GE(dumpedPages(walk.steps).size(), qsizetype(11 + std::size(kRail) + std::size(kPaletteOnly) + 1));
    EXPECT_EQ(findingsIn(walk.steps), QStringList());
}

TEST_F(WholeWalkScenario, WithANotificationServerTheReminderGoesToItInstead) {
    if (QStandardPaths::findExecutable(QStringLiteral("dunst")).isEmpty() || !qm::test::PrivateBus::available())
        GTEST_SKIP() << "dunst or dbus-daemon is not installed (scripts/install-deps installs both)";
    qm::test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    // dunst draws on the program's X server, or one of its own without one.
    std::unique_ptr<qm::test::PrivateXServer> ownX;
    if (!m_xServer) {
        ownX = std::make_unique<qm::test::PrivateXServer>();
        ASSERT_TRUE(ownX->ok());
    }
    const QString display = m_xServer ? m_xServer->display() : ownX->display();
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    QFile rc(config.path() + QStringLiteral("/dunstrc"));
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    rc.write("[global]\n    follow = none\n");
    rc.close();
    QProcess dunst;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    dunst.setProcessEnvironment(env);
    dunst.setProcessChannelMode(QProcess::MergedChannels);
    dunst.start(QStringLiteral("dunst"), {QStringLiteral("-config"), rc.fileName()});
    ASSERT_TRUE(dunst.waitForStarted(20000));
    QDBusConnection control = bus.connect(QStringLiteral("control"));
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    ASSERT_TRUE(qm::test::waitUntil([&] { return control.interface()->isServiceRegistered(service); }, 20000));
    const auto displayed = [&] {
        QDBusMessage get =
            QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.dunstproject.cmd0") << QStringLiteral("displayedLength");
        const QDBusMessage reply = control.call(get, QDBus::Block, 10000);
        return reply.arguments().value(0).value<QDBusVariant>().variant().toUInt();
    };
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());

    Script s = signUpAndFirstRun();
    s.see("#composer_field").click("Message").type("Remind me in a minute to drink water").key("Return");
    s.see("I will remind you to drink water.");
    // The test sees dunst show it (below), then the person looks at the notification history.
    s.exists("~/dunst-showed", 150000).click("#railItem_notifications").see("#notificationHistoryScreen");
    s.see("Drink water", 20000).shot("05-history");
    const qsizetype callsBefore = m_modelCalls.size();
    std::unique_ptr<QProcess> program = launch(QStringLiteral("with-dunst"), s);
    const bool shown =
        qm::test::waitUntil([&] { return displayed() >= 1 || program->state() == QProcess::NotRunning; }, 200000);
    EXPECT_TRUE(shown && displayed() >= 1) << "dunst showed nothing";
    QFile(QDir(m_home.path()).filePath("dunst-showed")).open(QIODevice::WriteOnly);
    const Outcome outcome = finish(QStringLiteral("with-dunst"), *program, callsBefore, 120000);
    EXPECT_PLAYED(outcome);
    EXPECT_TRUE(m_unexpected.isEmpty()) << qPrintable(m_unexpected.join('\n'));
    dunst.kill();
    dunst.waitForFinished(5000);
}

} // namespace whole_walk_scenario

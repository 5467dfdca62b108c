// Music and Settings in the real program (the fixture and its helpers:
// main_road_fixture.h).
//
// Music: a song of the person's own, made here by ffmpeg, has no way into the music
// library on this computer: the library holds the songs the website generates, and the
// media library's import is the local helper service's, which is not delivered with
// Quillmere. So the person meets the Music page empty, tries the import and is told the
// local service is not running, then asks the music studio for a song and is told
// generation is not available here, with what they wrote kept for the next try.
//
// Settings: switching the brightness redraws the whole window, the rail, the page and a
// page kept from before; deleting the account, with its confirmation, opens the welcome
// screen and leaves nothing of the account in the data folders once the program ends.
#include "main_road_fixture.h"
#include "support/plain_text_scan.h"

#include <QDirIterator>
#include <QImage>
#include <QStandardPaths>

// Its own namespace: the scenario files build as one unit.
namespace music_settings_scenario {

using qm::test::RecordedRequest;
using qm::test::Script;
using qm::test::signUpAndFirstRun;
using qm::test::scenario::streamedAnswer;
using qm::test::scenario::unscripted;

const QString kSongTitle = QStringLiteral("River Tone");
const QString kSongWish = QStringLiteral("A quiet tone for reading by the window");
const QString kAvatarLook = QStringLiteral("A calm reader with round glasses");
const QString kChatWords = QStringLiteral("Remember that quiet mornings suit me best");

// The mean brightness (0 to 255) of a part of a screenshot, the part given in fractions
// of the picture's width and height.
double meanLightness(const QImage &shot, const QRectF &part) {
    const QRect area(int(part.x() * shot.width()), int(part.y() * shot.height()), int(part.width() * shot.width()),
                     int(part.height() * shot.height()));
    double sum = 0;
    qint64 n = 0;
    for (int y = area.top(); y <= area.bottom(); y += 3)
        for (int x = area.left(); x <= area.right(); x += 3) {
            sum += qGray(shot.pixel(x, y));
            ++n;
        }
    return n ? sum / double(n) : 0;
}

class MusicSettingsScenario : public qm::test::scenario::ScenarioTest {
protected:
    QImage shotOf(const QString &phase, const QString &name) const {
        return QImage(QDir(m_artefacts).filePath(phase + '/' + name + ".png"));
    }

    // The folders the program keeps the person's data in under the home: its product
    // folder, the data, configuration and cache folders, and the home's own files.
    QStringList dataFolders() const {
        const QDir home(m_home.path());
        return {home.filePath(".local/share"), home.filePath(".config"), home.filePath(".cache"),
                home.filePath("Quillmere")};
    }

    // The files under the data folders that hold the words, as "<file>: <forms>".
    QStringList holding(const QString &words) const {
        QStringList found;
        for (const QString &folder : dataFolders()) {
            if (!QFileInfo(folder).isDir())
                continue;
            for (const QString &line : qm::test::plainTextFound(folder, words))
                found << QDir(m_home.path()).relativeFilePath(folder) + '/' + line;
        }
        return found;
    }

    // The signed-in account's id, from the sign-in session the program keeps.
    QString signedInUid() const {
        QDirIterator files(m_home.path(), {"session-*.json"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString uid =
                qm::json::decodeMap(readText(files.next()).toUtf8()).value_or(QVariantMap()).value("uid").toString();
            if (!uid.isEmpty())
                return uid;
        }
        return {};
    }
};

TEST_F(MusicSettingsScenario, AnOwnSongHasNoWayInHereAndTheStudioSaysWhyKeepingTheWish) {
    // The person's own song: five seconds of a tone with its title in the tags.
    const QString music = QDir(m_home.path()).filePath("Music");
    ASSERT_TRUE(QDir().mkpath(music));
    const QString song = QDir(music).filePath("river-tone.m4a");
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    ASSERT_FALSE(ffmpeg.isEmpty()) << "ffmpeg is needed to make the song";
    QProcess making;
    making.start(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=5", "-c:a", "aac",
                          "-metadata", "title=" + kSongTitle, "-metadata", "artist=Ana", song});
    ASSERT_TRUE(making.waitForFinished(60000));
    ASSERT_EQ(making.exitCode(), 0) << making.readAllStandardError().toStdString();
    ASSERT_TRUE(QFileInfo(song).size() > 0);

    Script s = signUpAndFirstRun();
    s.see("#composer_field").click("#railItem_music").see("#desktopMusicView", 30000);
    // A fresh library: nothing on the shelves, nothing in the player.
    s.see("Your library is empty").see("Make a track and it will show up here.").gone("#barTitle", 0);
    s.click("All tracks").see("Nothing here yet").see("0 tracks").shot("05-music-empty");

    // The media library's import is the local service's: the person is told it does not run.
    s.click("#railItem_mediaLibrary").see("#mediaLibraryScreen", 30000).idle(600).shot("06-media-library");
    s.see("Local library service is not running", 30000);

    // The music studio: a song asked for, refused here, what the person wrote kept.
    s.click("#railItem_music").see("#desktopMusicView").click("Create music").see("Create Music from Story");
    s.click("Enter song title").type(kSongTitle);
    s.click("#musicStudioDescription").type(kSongWish).shot("07-studio-filled");
    s.click("Create Music").see("Couldn't start generation", 30000);
    s.see("Music generation is not available on this computer.").idle(800).shot("08-not-available");
    s.gone("#musicStudioPopup").see("Nothing here yet").see("0 tracks").gone("#barTitle", 0);
    s.click("Create music").see("Create Music from Story").within("#musicStudioTitle", kSongTitle);
    s.see(kSongWish).shot("09-wish-kept").key("Escape").gone("#musicStudioPopup");
    const Outcome outcome = play(QStringLiteral("music"), s);
    EXPECT_PLAYED(outcome);
}

TEST_F(MusicSettingsScenario, BrightnessRedrawsTheWholeWindowAndDeletingTheAccountLeavesNothingOfIt) {
    m_answer = [](const RecordedRequest &request) {
        const QVariantList messages = request.jsonMap().value("messages").toList();
        if (messages.isEmpty() || !messages.last().toMap().value("content").toString().contains(kChatWords))
            return unscripted();
        return streamedAnswer({"I will ", "keep that ", "in mind: ", "quiet mornings."});
    };
    Script s = signUpAndFirstRun();
    // Something the person wrote besides the avatar: a word to the agent.
    s.see("#composer_field").click("#composer_field").type(kChatWords).key("Return");
    s.see("quiet mornings.", 30000).idle(1500);
    // A page kept from before, then Settings: dark, light and dark again.
    s.click("#railItem_music").see("#desktopMusicView", 30000).idle(600);
    // The brightness control is down the page: the person scrolls to it.
    s.click("#railItem_settings")
        .see("#settingsView", 30000)
        .see("Preferences")
        .drag("Preferences", "My Account")
        .see("Lock Journal");
    s.see("Post Reviews");
    s.see("Appearance").idle(600).click("#settingsBrightness_Dark");
    s.opaque("Appearance").idle(800).shot("05-settings-dark");
    s.click("#settingsBrightness_Light").opaque("Appearance").idle(800).shot("06-settings-light");
    s.click("#railItem_music").see("#desktopMusicView").opaque("Your library is empty").idle(600);
    s.shot("07-music-light");
    s.click("#railItem_settings").see("Appearance").click("#settingsBrightness_Dark").opaque("Appearance");
    s.idle(800).shot("08-settings-dark-again");
    // The account page's last control, its sheet, then the welcome screen.
    s.drag("AI Notifications", "Theme").see("My Account").idle(600);
    s.click("My Account").see("#accountSettings", 20000).see("Login Details").idle(600);
    for (int i = 0; i < 4; ++i)
        s.drag("#accountBody", "#accountTitle");
    s.see("Delete Account").idle(600).shot("09-account");
    s.exists("~/uid-noted", 120000);
    s.click("#accountDeleteButton").see("Delete Account?").see("Private journals and drafts");
    s.see("Your public posts and comments are deleted too.").shot("10-sheet");
    s.click("Delete My Account").see("More sign in options", 60000).see("Your account has been permanently deleted.");
    // The account chip under the rail no longer names the avatar.
    s.gone("Nova", 10000).idle(800).shot("11-welcome");
    // The sign-in account went with it.
    s.click("More sign in options").see("Don't have an account?").click("#phoneEmailButton").see("Forgot password?");
    s.click("Enter your email").type("ana@example.org");
    s.click("Enter your password").type("correct-horse-42").click("#signInButton");
    s.see("No user found for that email.", 20000).shot("12-sign-in-again");

    const qsizetype callsBefore = m_modelCalls.size();
    std::unique_ptr<QProcess> program = launch(QStringLiteral("settings"), s);
    const QString steps = QDir(m_artefacts).filePath("settings/steps.log");
    const bool onTheAccountPage = qm::test::waitUntil(
        [&] { return readText(steps).contains("shot\t09-account\t(") || program->state() == QProcess::NotRunning; },
        220000);
    EXPECT_TRUE(onTheAccountPage);
    // Before the deletion the account is on disk with what the person wrote: the scans
    // below can find what they look for.
    const QString uid = signedInUid();
    EXPECT_FALSE(uid.isEmpty());
    EXPECT_NE(holding(uid), QStringList());
    EXPECT_NE(holding(kAvatarLook), QStringList());
    // The chat's words are sealed wherever they are kept: no file holds them in the clear.
    EXPECT_EQ(holding(kChatWords), QStringList());
    {
        QFile noted(QDir(m_home.path()).filePath("uid-noted"));
        EXPECT_TRUE(noted.open(QIODevice::WriteOnly));
    }
    const Outcome outcome = finish(QStringLiteral("settings"), *program, callsBefore, 200000);
    EXPECT_PLAYED(outcome);

    // Light is lighter than dark everywhere in the window: the rail on the left, the
    // title strip on top, the page and a page kept from before.
    const QImage dark = shotOf("settings", "05-settings-dark");
    const QImage light = shotOf("settings", "06-settings-light");
    const QImage musicLight = shotOf("settings", "07-music-light");
    const QImage darkAgain = shotOf("settings", "08-settings-dark-again");
    ASSERT_FALSE(dark.isNull() || light.isNull() || musicLight.isNull() || darkAgain.isNull());
    const std::pair<const char *, QRectF> parts[] = {{"the rail", QRectF(0.0, 0.2, 0.04, 0.6)},
                                                     {"the title strip", QRectF(0.3, 0.0, 0.4, 0.03)},
                                                     {"the page", QRectF(0.3, 0.75, 0.6, 0.2)}};
    for (const auto &[where, part] : parts) {
        EXPECT_LT(meanLightness(dark, part) + 60, meanLightness(light, part)) << where;
        EXPECT_LT(meanLightness(dark, part) + 60, meanLightness(musicLight, part)) << where << " (music)";
        EXPECT_NEAR(meanLightness(darkAgain, part), meanLightness(dark, part), 12) << where << " (dark again)";
    }

    // Once the program ended, nothing of the account is left in the data folders.
    EXPECT_EQ(holding(uid), QStringList());
    EXPECT_EQ(holding(kAvatarLook), QStringList());
    EXPECT_EQ(holding(kChatWords), QStringList());
    // Not the address either: the mails the embedded sign-in sent to it went with the account.
    EXPECT_EQ(holding(QStringLiteral("ana@example.org")), QStringList());

    // Started again, the program meets a newcomer: nothing of the account is remembered.
    Script again;
    again.see("Ready to meet your AI companion?", 30000).gone("Nova", 0).shot("01-started-again");
    const Outcome restarted = play(QStringLiteral("again"), again);
    EXPECT_PLAYED(restarted);
}

} // namespace music_settings_scenario

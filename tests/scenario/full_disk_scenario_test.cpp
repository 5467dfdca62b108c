// A full disk in the real program: the data folder lies on a small file system of the
// test's own (a tmpfs of a few MB, so the window says at start that it is nearly
// full). A person signs up and asks a first question; then the disk fills to its last
// byte. A change of settings is told not saved with Retry, the next question's answer
// and a journal entry stay on screen marked "Not saved: the disk is full" with Retry,
// a new card's editor stays open saying so, the window says once that the disk is full,
// and the settings, preferences, account and secret files stay byte for byte as they
// were. Once room is back the card's save goes through, the window looks at the disk
// again and writes the rest of what it kept, and a restart shows it all. Then the
// board's drops, done and "+" on the full disk, kept and marked, saved with the next
// change; then a sign-out, a sign-up, a new password and a sign-in, each on the full
// disk: refused whole and told, the files byte for byte, and done by Retry once there is
// room. A start on the full disk is told as a full disk, never as damage (the fixture and
// its helpers: main_road_fixture.h). Needs root for the mount, else skips.
#include "main_road_fixture.h"
#include "support/small_filesystem.h"

#include <QRegularExpression>

#include <algorithm>

namespace full_disk_scenario {

using qm::test::RecordedRequest;
using qm::test::Response;
using qm::test::Script;
using qm::test::signUpAndFirstRun;
using qm::test::scenario::streamedAnswer;
using qm::test::scenario::unscripted;

const QString kNearlyFull = QStringLiteral("The disk of your Quillmere data is nearly full");
const QString kFull = QStringLiteral("The disk of your Quillmere data is full");
const QString kNotSaved = QStringLiteral("Not saved: the disk is full");
const QString kCardNotSaved = QStringLiteral("Not saved: the disk is full. Make room and save again.");
const QString kSettingsNotSaved = QStringLiteral("Not saved: the disk is full. Your settings are kept here");
const QString kEntry = QStringLiteral("Cleared the attic and found the old letters");
const QString kTitle = QStringLiteral("Letters in the attic");

QString lastUserWords(const RecordedRequest &request) {
    const QVariantList messages = request.jsonMap().value("messages").toList();
    for (qsizetype i = messages.size() - 1; i >= 0; --i)
        if (messages.at(i).toMap().value("role") == "user")
            return messages.at(i).toMap().value("content").toString();
    return {};
}

bool asksForAnalysis(const RecordedRequest &request) {
    const QVariantList messages = request.jsonMap().value("messages").toList();
    return !messages.isEmpty() &&
           messages.first().toMap().value("content").toString().startsWith("You read one journal entry");
}

// The journal's analysis of the entry: one JSON object, whole.
Response analysis() {
    const QStringList names{"Root", "Sacral", "Solar Plexus", "Heart", "Throat", "Third Eye", "Crown"};
    QVariantList chakras;
    for (const QString &name : names)
        chakras.append(QVariantMap{
            {"name", name}, {"score", 0.2}, {"engaged", name == "Heart"}, {"explanation", "How it reads today."}});
    const QVariantMap content{
        {"title", kTitle},
        {"analysis", "Old letters bring old voices back."},
        {"chakras", chakras},
        {"next_moves", QVariantList{QVariantMap{
                           {"id", "m1"}, {"text", "Read one letter aloud"}, {"kind", "reflect"}, {"effort_min", 10}}}},
        {"keywords", QVariantList{"attic"}},
        {"emotions", QVariantList{"nostalgia"}}};
    return Response::json(
        200,
        QVariantMap{{"choices", QVariantList{QVariantMap{
                                    {"index", 0},
                                    {"message", QVariantMap{{"role", "assistant"},
                                                            {"content", QString::fromUtf8(qm::json::encode(content))}}},
                                    {"finish_reason", "stop"}}}}});
}

QByteArray bytesOf(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program's log lines that tell the disk's room ("... has N bytes free").
QList<qint64> roomsLogged(const QString &log) {
    QList<qint64> out;
    static const QRegularExpression line(QStringLiteral("the data folder's disk has (-?\\d+) bytes free"));
    for (auto it = line.globalMatch(log); it.hasNext();)
        out.append(it.next().captured(1).toLongLong());
    return out;
}

class FullDiskScenario : public qm::test::scenario::ScenarioTest {
protected:
    // Waits until the phase's steps log holds the words (the script reached a step).
    bool reached(const QString &phase, const QString &words, QProcess &program, int ms) {
        const QString steps = QDir(QDir(m_artefacts).filePath(phase)).filePath(QStringLiteral("steps.log"));
        return qm::test::waitUntil(
                   [&] { return program.state() == QProcess::NotRunning || readText(steps).contains(words); }, ms) &&
               readText(steps).contains(words);
    }
    void touch(const QString &name) {
        QFile f(QDir(m_home.path()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
};

TEST_F(FullDiskScenario, EachWriteOnAFullDiskIsKeptToldAndSavedOnceThereIsRoom) {
    qm::test::SmallFilesystem disk(QStringLiteral("24m"));
    if (!disk.usable())
        GTEST_SKIP() << disk.reason().toStdString();
    m_env.insert(QStringLiteral("XDG_DATA_HOME"), disk.path());
    const QString data = disk.path(QStringLiteral("Quillmere"));
    m_answer = [](const RecordedRequest &request) {
        if (asksForAnalysis(request))
            return analysis();
        const QString words = lastUserWords(request);
        if (words.contains("tea"))
            return streamedAnswer({"Green ", "tea ", "wants ", "water ", "at ", "eighty ", "degrees."});
        if (words.contains("bread"))
            return streamedAnswer({"Rye ", "bread ", "keeps ", "a ", "week ", "in ", "cloth."});
        return unscripted();
    };

    Script s;
    // Told as the first page shows; the person reads it before going on.
    s.watch(kNearlyFull).see("Ready to meet your AI companion?", 60000).watched(kNearlyFull, 30000);
    s.gone(kNearlyFull, 15000);
    s.then(signUpAndFirstRun());
    s.see("#composer_field");
    s.click("Message").type("How hot should the water be for green tea?").key("Return");
    s.see("at eighty degrees.").idle(500).shot("05-saved-answer");
    // The test fills the disk here. A setting first: the window shows it changed, tells
    // the full disk, then that the setting is not saved, with Retry (its chip is reached
    // from the keyboard: the page is longer than the window).
    s.exists("~/filled", 60000).watch(kFull);
    s.click("#railItem_settings").see("#settingsView").idle(600).focus("#settingsBrightness_Light").key("Return");
    s.watched(kFull, 20000).see(kSettingsNotSaved, 20000).see("Retry").idle(300).shot("06-setting-not-saved");
    // Retry while the disk is still full says so again.
    s.click("Retry").see(kSettingsNotSaved).gone(kSettingsNotSaved, 30000);
    s.click("#railItem_agent").see("#composer_field");
    s.click("Message").type("How long does rye bread keep?").key("Return");
    s.see("a week in cloth.").see(kNotSaved).see("Retry").shot("07-answer-not-saved");
    s.click("#railItem_journal").see("#journalComposer").click("#composerField").type(kEntry);
    s.key("Ctrl+Return").within("#journalList", kNotSaved, 30000).within("#journalList", kTitle, 30000);
    s.see("#journalRowSaveRetry").idle(500).shot("08-entry-not-saved");
    // A card: the editor stays open with what was typed and says why it was not saved.
    s.click("#railItem_reminders").see("Add the first card", 30000).click("Add the first card");
    s.see("#loopEditorTitle").click("#loopEditorTitle").type("Water the plants").click("#loopEditorPrimary");
    s.within("#loopEditorBody", kCardNotSaved).see("#loopEditorTitle").idle(300).shot("09-card-not-saved");
    // The test gives the room back here: the card's save again goes through.
    s.exists("~/released", 60000);
    s.click("#loopEditorPrimary").gone("#loopEditorTitle").see("Water the plants").shot("10-card-saved");
    // The entry and the answer kept in memory: the card's save went through, so the window
    // looked at the disk again, found room and wrote the rest of what it kept.
    s.click("#railItem_journal").see("#journalList").gone(kNotSaved, 20000).within("#journalList", kTitle);
    s.gone("#journalRowSaveRetry", 0).shot("11-entry-saved");
    s.click("#railItem_agent").see("a week in cloth.").gone(kNotSaved, 20000);
    s.see("a week in cloth.").idle(500).shot("12-answer-saved");

    const QString phase = QStringLiteral("full");
    std::unique_ptr<QProcess> program = launch(phase, s);
    ASSERT_TRUE(reached(phase, QStringLiteral("shot\t05-saved-answer"), *program, 240000))
        << qPrintable(finish(phase, *program, 0, 1000).report());
    // What the stores hold as the disk fills.
    const QStringList kept{QStringLiteral("settings/settings.json"), QStringLiteral("prefs/preferences.json"),
                           QStringLiteral("auth/accounts.json"),     QStringLiteral("auth/session-default.json"),
                           QStringLiteral("auth/signing.key"),       QStringLiteral("secure/secrets.bin"),
                           QStringLiteral("secure/secrets.key")};
    QHash<QString, QByteArray> before;
    for (const QString &file : kept)
        before.insert(file, bytesOf(QDir(data).filePath(file)));
    disk.fill();
    touch(QStringLiteral("filled"));
    ASSERT_TRUE(reached(phase, QStringLiteral("shot\t09-card-not-saved"), *program, 120000))
        << qPrintable(finish(phase, *program, 0, 1000).report());
    for (const QString &file : kept) {
        const QByteArray now = bytesOf(QDir(data).filePath(file));
        EXPECT_FALSE(now.isEmpty()) << qPrintable(file);
        EXPECT_EQ(now, before.value(file)) << qPrintable(file) << " changed on the full disk";
    }
    disk.release();
    touch(QStringLiteral("released"));
    const Outcome full = finish(phase, *program, 0, 120000);
    EXPECT_PLAYED(full);
    // The setting kept in memory was written once it could be.
    const QString settings = QString::fromUtf8(bytesOf(QDir(data).filePath("settings/settings.json")));
    EXPECT_TRUE(settings.contains(QStringLiteral("\"app_brightness_mode\":1"))) << qPrintable(settings);
    // The window told each state of the disk once: nearly full at start, then full.
    const QList<qint64> rooms = roomsLogged(readText(QDir(QDir(m_artefacts).filePath(phase)).filePath("program.log")));
    ASSERT_GE(rooms.size(), 2) << qPrintable(full.programLog);
    EXPECT_GE(rooms.at(0), 1024 * 1024) << "nearly full, not full, at start";
    EXPECT_LT(rooms.at(0), 100LL * 1024 * 1024);
    EXPECT_EQ(std::count_if(rooms.begin(), rooms.end(), [](qint64 free) { return free < 1024 * 1024; }), 1)
        << qPrintable(full.programLog);

    // Started again: the answer, the entry and the card were saved.
    Script again;
    again.see("#railItem_agent", 60000).click("#railItem_agent").see("#composer_field");
    again.click("How hot should the water be for green tea?");
    again.see("at eighty degrees.").see("a week in cloth.").gone(kNotSaved, 0).shot("01-answer-kept");
    again.click("#railItem_journal").within("#journalList", kTitle).gone(kNotSaved, 0).shot("02-entry-kept");
    again.click("#railItem_reminders").see("Water the plants", 30000).shot("03-card-kept");
    const Outcome restarted = play(QStringLiteral("restart"), again);
    EXPECT_PLAYED(restarted);

    // The board's card writes on the full disk: a card dragged to "Later", one dropped on
    // "Done today" and a new one from a section's "+" stay as the person left them, each
    // marked not saved, told once; once there is room the next change writes them too.
    Script b;
    const auto addToday = [&b](const QString &title) {
        b.click("#add_Today").see("#card_composer_field").type(title).click("#card_composer_add").idle(500);
        b.click("#card_composer_close").gone("#card_composer");
    };
    b.see("#railItem_reminders", 60000).click("#railItem_reminders").see("Water the plants", 30000);
    addToday(QStringLiteral("Call the plumber"));
    b.see("Call the plumber", 20000).idle(500).shot("01-board");
    b.exists("~/filled-cards", 60000);
    b.drag("Water the plants", "#section_later").see(kNotSaved, 20000).see("Retry");
    b.order({"#section_later_title", "Water the plants", kNotSaved, "#section_anytime_title"});
    // Done: it leaves the list for the done rail.
    b.drag("Call the plumber", "#done_rail").gone("Call the plumber", 10000);
    addToday(QStringLiteral("Buy seeds"));
    b.see("Buy seeds", 20000).count(kNotSaved, 2, 500).idle(300).shot("02-cards-not-saved");
    b.exists("~/released-cards", 60000);
    // Room again: the next change goes through and writes what was kept with it.
    b.drag("Water the plants", "#section_anytime").gone(kNotSaved, 20000);
    b.order({"#section_anytime_title", "Water the plants"}).idle(500).shot("03-cards-saved");
    const QString cardsPhase = QStringLiteral("cards");
    std::unique_ptr<QProcess> cards = launch(cardsPhase, b);
    ASSERT_TRUE(reached(cardsPhase, QStringLiteral("shot\t01-board"), *cards, 120000))
        << qPrintable(finish(cardsPhase, *cards, 0, 1000).report());
    disk.fill();
    touch(QStringLiteral("filled-cards"));
    ASSERT_TRUE(reached(cardsPhase, QStringLiteral("shot\t02-cards-not-saved"), *cards, 60000))
        << qPrintable(finish(cardsPhase, *cards, 0, 1000).report());
    disk.release();
    touch(QStringLiteral("released-cards"));
    const Outcome cardsSaved = finish(cardsPhase, *cards, 0, 60000);
    EXPECT_PLAYED(cardsSaved);

    // Started again: the moves and the new cards were saved.
    Script cardsAgain;
    cardsAgain.see("#railItem_reminders", 60000).click("#railItem_reminders").see("Buy seeds", 30000);
    cardsAgain.order({"#section_today_title", "Buy seeds", "#section_later_title"});
    cardsAgain.order({"#section_anytime_title", "Water the plants"});
    cardsAgain.gone(kNotSaved, 0).gone("Call the plumber", 0).click("#done_rail").see("Call the plumber", 10000);
    cardsAgain.shot("01-cards-kept");
    const Outcome cardsKept = play(QStringLiteral("cards-restart"), cardsAgain);
    EXPECT_PLAYED(cardsKept);

    // The account's steps on the full disk, each refused whole and told, the files as they
    // were, and done by Retry once there is room: a sign-out, a sign-up, a new password and
    // a sign-in with it.
    const QString stillSignedIn = QStringLiteral("Not saved: the disk is full. You are still signed in.");
    const QString notCreated = QStringLiteral("Not saved: the disk is full. Your account is not created yet.");
    const QString notSignedIn = QStringLiteral("Not saved: the disk is full. You are not signed in.");
    const QString notChanged = QStringLiteral("Not saved: the disk is full. Your password is not changed.");
    Script a;
    a.see("#railItem_settings", 60000).click("#railItem_settings").see("#settingsView").idle(600);
    a.focus("#settingsLogout").key("Return").see("#settingsSaveAndLogout").idle(400).shot("01-before-sign-out");
    a.exists("~/filled-sign-out", 60000).tabTo("#settingsSaveAndLogoutArea").key("Return");
    a.see(stillSignedIn, 20000).see("Retry").idle(300).shot("02-sign-out-not-saved");
    a.gone("More sign in options", 0).exists("~/released-sign-out", 60000);
    a.click("Retry").see("More sign in options", 30000).click("More sign in options");
    a.see("Don't have an account?").click("Create account").see("Getting started");
    a.click("Enter your email").type("bo@example.org").click("Enter your password").type("correct-horse-43");
    a.shot("03-before-sign-up").exists("~/filled-sign-up", 60000).click("Create account");
    a.see(notCreated, 30000).see("Retry").gone("the verification link for bo@example.org", 0).idle(300);
    a.shot("04-sign-up-not-saved").exists("~/released-sign-up", 60000);
    a.click("Retry").see("the verification link for bo@example.org is kept here", 30000);
    a.click("Open the verification mail").see("Your email address is verified").click("#phoneEmailButton");
    // A new password through the reset mail kept on this computer.
    a.see("Forgot password?").click("Forgot password?").see("#forgotPasswordView").click("#sendResetLink");
    a.see("Open the reset mail", 30000).click("Open the reset mail").see("Choose a new password", 30000);
    a.click("Enter a new password").type("a-new-horse-44").shot("05-before-new-password");
    a.exists("~/filled-new-password", 60000).click("#setNewPassword");
    a.see(notChanged, 30000).see("Retry").gone("Your password is changed", 0).idle(300);
    a.shot("06-new-password-not-saved").exists("~/released-new-password", 60000).click("Retry");
    a.see("Your password is changed", 30000).click("#backToSignIn").see("Forgot password?");
    a.click("Enter your password").type("a-new-horse-44");
    a.shot("07-before-sign-in").exists("~/filled-sign-in", 60000).click("#signInButton");
    a.see(notSignedIn, 30000).see("Retry").gone("Create Your Avatar", 0).idle(300).shot("08-sign-in-not-saved");
    a.exists("~/released-sign-in", 60000).click("Retry").see("Create Your Avatar", 30000).shot("09-signed-in");
    const QString accountsPhase = QStringLiteral("accounts");
    std::unique_ptr<QProcess> accounts = launch(accountsPhase, a);
    const QStringList accountFiles{
        QStringLiteral("auth/accounts.json"),     QStringLiteral("auth/session-default.json"),
        QStringLiteral("secure/secrets.bin"),     QStringLiteral("secure/secrets.key"),
        QStringLiteral("settings/settings.json"), QStringLiteral("prefs/preferences.json")};
    struct Row {
        const char *step, *before, *notSaved;
    };
    for (const Row &row : {Row{"sign-out", "01-before-sign-out", "02-sign-out-not-saved"},
                           Row{"sign-up", "03-before-sign-up", "04-sign-up-not-saved"},
                           Row{"new-password", "05-before-new-password", "06-new-password-not-saved"},
                           Row{"sign-in", "07-before-sign-in", "08-sign-in-not-saved"}}) {
        ASSERT_TRUE(reached(accountsPhase, QStringLiteral("shot\t") + QLatin1String(row.before), *accounts, 120000))
            << row.step << qPrintable(finish(accountsPhase, *accounts, 0, 1000).report());
        QHash<QString, QByteArray> held;
        for (const QString &file : accountFiles)
            held.insert(file, bytesOf(QDir(data).filePath(file)));
        disk.fill();
        touch(QStringLiteral("filled-") + QLatin1String(row.step));
        ASSERT_TRUE(reached(accountsPhase, QStringLiteral("shot\t") + QLatin1String(row.notSaved), *accounts, 60000))
            << row.step << qPrintable(finish(accountsPhase, *accounts, 0, 1000).report());
        for (const QString &file : accountFiles)
            EXPECT_EQ(bytesOf(QDir(data).filePath(file)), held.value(file))
                << qPrintable(file) << " changed by the refused " << row.step;
        disk.release();
        touch(QStringLiteral("released-") + QLatin1String(row.step));
    }
    const Outcome signedIn = finish(accountsPhase, *accounts, 0, 120000);
    EXPECT_PLAYED(signedIn);

    // Started on the full disk: told as a full disk, never as damage, with nothing to start over.
    disk.fill();
    Script onFull;
    onFull.see("Your disk is full", 60000).see("documents.sqlite cannot be read: the disk is full");
    onFull.see("Free some space on the disk").gone("Some of your data cannot be read", 0).names("damagedData");
    onFull.idle(300);
    onFull.shot("01-full-at-start");
    const Outcome atStart = play(QStringLiteral("full-at-start"), onFull);
    EXPECT_PLAYED(atStart);
    const QString names = atStart.steps.section(QStringLiteral("names damagedData:"), 1).section(u'\n', 0, 0);
    EXPECT_FALSE(names.contains(QLatin1String("damagedDataStartOver"))) << qPrintable(names);
}

} // namespace full_disk_scenario

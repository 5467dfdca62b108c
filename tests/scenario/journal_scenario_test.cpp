// The Journal page in the real program: an entry written and sent with Ctrl+Enter
// waits as "Analysing your thoughts…" while the embedded backend asks the model for
// its analysis, which then takes its place with the seven-row energy wave; a next move
// marked done stays done after a restart and one put on the list for tomorrow at nine
// waits on the Activity board, due today when the program starts the next morning
// (its clock put ahead). Without a model the entry fails, and once the person
// names one in the model file, Retry analyses it under the same id (the fixture and
// its helpers: main_road_fixture.h).
//
// The journal opens with the computer's sign-in check (pkcheck, which asks the
// desktop's password prompt). Here a scripted pkcheck early on the program's PATH
// plays the person at that prompt: it notes each call, cancels the first and confirms
// the ones after.
#include "main_road_fixture.h"
#include "support/plain_text_scan.h"

#include <QRegularExpression>

namespace journal_scenario {

using qm::test::RecordedRequest;
using qm::test::Response;
using qm::test::Script;
using qm::test::signUpAndFirstRun;
using qm::test::scenario::unscripted;

const QString kEntry = QStringLiteral("Walked by the river, calm but worried about Monday");
const QString kTitle = QStringLiteral("A calm walk before Monday");
const QString kWalkAgain = QStringLiteral("Walk by the river again after work");
const QString kWorries = QStringLiteral("Write down the three Monday worries");
const QString kPending = QStringLiteral("Analysing your thoughts…");

// What the model answers for the entry: the analysis as one JSON object, four of the
// seven centres engaged, two next moves.
QString analysisText() {
    const QStringList names{"Root", "Sacral", "Solar Plexus", "Heart", "Throat", "Third Eye", "Crown"};
    const QList<double> scores{-0.42, 0.1, -0.3, 0.55, 0.05, 0.35, 0.08};
    const QList<bool> engaged{true, false, true, true, false, true, false};
    QVariantList chakras;
    for (int i = 0; i < 7; ++i)
        chakras.append(QVariantMap{{"name", names.at(i)},
                                   {"score", scores.at(i)},
                                   {"engaged", engaged.at(i)},
                                   {"explanation", QStringLiteral("How the %1 centre reads today.").arg(names.at(i))}});
    const QVariantMap analysis{
        {"title", kTitle},
        {"analysis", "The river gave you calm, and Monday still sits at the back of your mind. Naming what "
                     "worries you may make it smaller."},
        {"chakras", chakras},
        {"next_moves",
         QVariantList{QVariantMap{{"id", "m1"}, {"text", kWalkAgain}, {"kind", "body"}, {"effort_min", 30}},
                      QVariantMap{{"id", "m2"}, {"text", kWorries}, {"kind", "reflect"}, {"effort_min", 10}}}},
        {"keywords", QVariantList{"river", "Monday"}},
        {"emotions", QVariantList{"calm", "worry"}}};
    return QString::fromUtf8(qm::json::encode(analysis));
}

// Whether a model call is the embedded backend's request for a journal analysis.
bool asksForAnalysis(const RecordedRequest &request) {
    const QVariantList messages = request.jsonMap().value("messages").toList();
    return !messages.isEmpty() &&
           messages.first().toMap().value("content").toString().startsWith("You read one journal entry");
}

// The entry a journal analysis call is about (its user message).
QString analysedEntry(const RecordedRequest &request) {
    const QVariantList messages = request.jsonMap().value("messages").toList();
    return messages.size() < 2 ? QString() : messages.at(1).toMap().value("content").toString();
}

// A whole chat completion, given after delayMs, so the page shows its waiting state for a while.
Response completion(const QString &content, int delayMs) {
    Response answer = Response::json(
        200,
        QVariantMap{
            {"choices", QVariantList{QVariantMap{{"index", 0},
                                                 {"message", QVariantMap{{"role", "assistant"}, {"content", content}}},
                                                 {"finish_reason", "stop"}}}}});
    answer.delayMs = delayMs;
    return answer;
}

// The lines "names <prefix>: ..." of a phase's steps, each as the names it lists.
QList<QStringList> namesLogged(const QString &steps, const QString &prefix) {
    QList<QStringList> out;
    const QString head = QStringLiteral("names %1: ").arg(prefix);
    for (const QString &line : steps.split('\n'))
        if (line.startsWith(head))
            out.append(line.mid(head.size()).split(' ', Qt::SkipEmptyParts));
    return out;
}

class JournalScenario : public qm::test::scenario::ScenarioTest {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        // The scripted sign-in check, found before any pkcheck of this computer.
        const QString bin = QDir(m_home.path()).filePath("bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        m_checks = QDir(m_home.path()).filePath("sign-in-checks.txt");
        QFile check(QDir(bin).filePath("pkcheck"));
        ASSERT_TRUE(check.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check.write(QStringLiteral("#!/bin/sh\n"
                                   "log='%1'\n"
                                   "asked=$(cat \"$log\" 2>/dev/null | wc -l)\n"
                                   "printf '%s\\n' \"$*\" >> \"$log\"\n"
                                   "# The first prompt is cancelled, the others pass.\n"
                                   "[ \"$asked\" -eq 0 ] && exit 1\n"
                                   "exit 0\n")
                        .arg(m_checks)
                        .toUtf8());
        check.close();
        check.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env.insert("PATH", bin + ':' + qEnvironmentVariable("PATH"));
        m_answer = [this](const RecordedRequest &request) {
            if (!asksForAnalysis(request))
                return unscripted();
            m_analysisCalls.append(analysedEntry(request));
            return completion(analysisText(), 2500);
        };
    }

    // The arguments of each sign-in check so far, one line per check.
    QStringList signInChecks() const { return readText(m_checks).split('\n', Qt::SkipEmptyParts); }

    // The person names the test's provider in the model file the program reads.
    void nameTheModelInItsFile() {
        const QString folder = QDir(m_home.path()).filePath(".config/quillmere");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(QDir(folder).filePath("model.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(qm::json::encode(QVariantMap{{"base_url", m_provider.baseUrl() + "/v1"}, {"model", "fake-model"}}));
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

    QString m_checks;
    QStringList m_analysisCalls; // the entries the model was asked to analyse
};

// From the workspace the program opens on, to the Journal page.
Script &toJournal(Script &s) { return s.see("#railItem_journal", 30000).click("#railItem_journal"); }

// Writes the entry and sends it with Ctrl+Enter: it waits under the pending title at once.
Script &writeEntry(Script &s) {
    s.see("#journalComposer").click("#composerField").type(kEntry).shot("06-typed");
    s.watch(kPending, "#journalList").key("Ctrl+Return");
    return s.watched(kPending, 1000, "#journalList");
}

// The listed move's card on the Activity board: under Later, due tomorrow at nine.
Script &onTheBoard(Script &s) {
    s.order({"#section_later_title", kWalkAgain, "#section_anytime_title"});
    s.order({"#section_later_title", "Tomorrow", "#section_anytime_title"});
    return s.order({"#section_later_title", "9:00 AM", "#section_anytime_title"});
}

TEST_F(JournalScenario, AnEntryIsAnalysedItsMoveStaysDoneAfterARestartAndAnotherWaitsOnTheBoard) {
    Script s = signUpAndFirstRun();
    toJournal(s.see("#composer_field")).see("Journal locked").see("Nothing yet").shot("05-journal");
    writeEntry(s).within("#journalList", kPending).shot("07-analysing");
    // The analysis takes the pending row's place; the entry's words stay veiled while locked.
    s.within("#journalList", kTitle, 30000).gone(kPending).see("Journal locked").shot("08-analysed-locked");
    // The first sign-in check is cancelled: the journal stays locked. The second passes.
    s.click("#journalLockButton").idle(1500).see("Journal locked").gone("#entryDetailPane", 0);
    s.click("#journalLockButton").gone("Journal locked").within("#entryDetailPane", kTitle);
    s.within("#entryDetailPane", "Naming what worries you").within("#energyWave", "4 of 7 engaged");
    // The wave draws in over 900 ms.
    s.within("#moveCard_m1", kWalkAgain).within("#moveCard_m2", kWorries).idle(1500).shot("09-detail-wave");
    // The worries move marked done; the walk goes on the list for tomorrow at nine.
    s.within("#moveCard_m1", "I did it").within("#moveCard_m2", "I did it").within("#moveCard_m2", "Skip");
    s.click("I did it");
    s.within("#moveCard_m2", "Undo").within("#moveCard_m1", "I did it").gone("#moveBusy").shot("10-move-done");
    s.click("Add to list").see("By when?").click("#moveWhenChip_Tomorrow");
    s.see("Reminder: Tomorrow, 9:00 am").shot("11-by-when").click("#move_when_add");
    s.gone("By when?").within("#moveCard_m1", "On your list").gone("#moveBusy").shot("12-on-the-list");
    onTheBoard(s.click("#railItem_reminders")).shot("13-board");
    const Outcome written = play(QStringLiteral("write"), s);
    EXPECT_PLAYED(written);
    ASSERT_EQ(m_analysisCalls.size(), 1) << qPrintable(m_analysisCalls.join('\n'));
    EXPECT_TRUE(m_analysisCalls.first().contains(kEntry)) << qPrintable(m_analysisCalls.first());
    // What the person wrote is nowhere on disk in the clear: not in the stores' files, not
    // in a cache or a log.
    EXPECT_EQ(qm::test::plainTextFound(m_home.path(), kEntry), QStringList());

    // Started again in the same home: locked again, then the same analysis with the
    // move still done and the other still on the list; the card is still on the board.
    Script again;
    toJournal(again).see("Journal locked").within("#journalList", kTitle).shot("01-locked-again");
    again.click("#journalLockButton").gone("Journal locked").within("#entryDetailPane", kTitle);
    again.within("#energyWave", "4 of 7 engaged").within("#moveCard_m2", "Undo");
    again.within("#moveCard_m1", "I did it").within("#moveCard_m1", "On your list").idle(1500);
    again.shot("02-after-restart");
    onTheBoard(again.click("#railItem_reminders")).shot("03-board-after-restart");
    const Outcome restarted = play(QStringLiteral("restart"), again);
    EXPECT_PLAYED(restarted);
    // The analysed entry is not sent again.
    EXPECT_EQ(m_analysisCalls.size(), 1) << qPrintable(m_analysisCalls.join('\n'));

    // The next morning at five past nine (the program's clock ahead): the card is due
    // today, and the entry was written yesterday.
    const QDateTime morning(QDate::currentDate().addDays(1), QTime(9, 5));
    m_env.insert("QM_SCENARIO_AHEAD_MS", QString::number(QDateTime::currentDateTime().msecsTo(morning)));
    Script next;
    next.see("#railItem_reminders", 30000).click("#railItem_reminders");
    next.order({"#section_today_title", kWalkAgain, "#section_later_title"});
    next.order({"#section_today_title", "9:00 AM", "#section_later_title"}).gone("Tomorrow", 0);
    next.shot("01-board-next-morning");
    toJournal(next).within("#journalList", "YESTERDAY").within("#journalList", kTitle).shot("02-journal-next-morning");
    const Outcome nextMorning = play(QStringLiteral("next-morning"), next);
    m_env.remove("QM_SCENARIO_AHEAD_MS");
    EXPECT_PLAYED(nextMorning);

    // Each unlock asked the sign-in check for this program, with the reason.
    const QStringList checks = signInChecks();
    ASSERT_EQ(checks.size(), 3) << qPrintable(checks.join('\n'));
    for (const QString &check : checks) {
        EXPECT_TRUE(check.contains("--process ")) << qPrintable(check);
        EXPECT_TRUE(check.contains("Unlock your journal")) << qPrintable(check);
    }
}

TEST_F(JournalScenario, WithoutAModelTheEntryFailsAndRetryAnalysesItUnderTheSameId) {
    Script s = signUpAndFirstRun();
    toJournal(s.see("#composer_field")).see("Journal locked").shot("05-journal");
    // Without a model the backend refuses at once: the pending row may not last a frame.
    s.see("#journalComposer").click("#composerField").type(kEntry).shot("06-typed").key("Ctrl+Return");
    s.see("Unable to analyze entry", 30000).within("#journalList", "Analysis failed. Tap retry to try again.");
    s.gone(kPending, 0).names("journalRow_").shot("08-unable");
    // The test names the model in the file now; then Retry.
    s.exists("~/.config/quillmere/model.json", 120000);
    s.watch(kPending, "#journalList").click("#journalRowRetry").watched(kPending, 1000, "#journalList");
    s.within("#journalList", kTitle, 30000).gone("Unable to analyze entry").gone(kPending);
    s.names("journalRow_").shot("09-retried");
    s.click("#journalLockButton").idle(1500).click("#journalLockButton").gone("Journal locked");
    // The retried entry names the avatar it was written to.
    s.within("#entryDetailPane", kTitle).within("#entryDetailPane", "Nova").within("#energyWave", "4 of 7 engaged");
    s.idle(1500).shot("10-detail");

    const qsizetype callsBefore = m_modelCalls.size();
    std::unique_ptr<QProcess> program = launch(QStringLiteral("no-model"), s, true);
    const QString steps = QDir(m_artefacts).filePath("no-model/steps.log");
    const bool failedFirst = qm::test::waitUntil(
        [&] { return readText(steps).contains("shot\t08-unable\t(") || program->state() == QProcess::NotRunning; },
        200000);
    EXPECT_TRUE(failedFirst);
    EXPECT_TRUE(m_analysisCalls.isEmpty()) << qPrintable(m_analysisCalls.join('\n'));
    nameTheModelInItsFile();
    const Outcome outcome = finish(QStringLiteral("no-model"), *program, callsBefore, 200000);
    EXPECT_PLAYED(outcome);
    ASSERT_EQ(m_analysisCalls.size(), 1) << qPrintable(m_analysisCalls.join('\n'));
    EXPECT_TRUE(m_analysisCalls.first().contains(kEntry)) << qPrintable(m_analysisCalls.first());
    // What the person wrote is nowhere on disk in the clear: not in the stores' files, not
    // in a cache or a log.
    EXPECT_EQ(qm::test::plainTextFound(m_home.path(), kEntry), QStringList());

    // One row before and after, the same entry id of eight letters and digits.
    const QList<QStringList> rows = namesLogged(outcome.steps, "journalRow_");
    ASSERT_EQ(rows.size(), 2) << qPrintable(outcome.steps);
    ASSERT_EQ(rows.at(0).size(), 1) << qPrintable(rows.at(0).join(' '));
    EXPECT_TRUE(QRegularExpression("^journalRow_[A-Z0-9]{8}$").match(rows.at(0).first()).hasMatch())
        << qPrintable(rows.at(0).first());
    EXPECT_EQ(rows.at(1), rows.at(0));
}

} // namespace journal_scenario

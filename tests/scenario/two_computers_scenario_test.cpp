// Two computers, one person: two copies of the program, each with a home of its own and
// both on the same Cloud Firestore and Firebase Authentication emulators (their
// cloud.json beside model.json, the emulator hosts in their environment), signed in to
// the same account. What the person writes on one shows on the other within 2 s, told
// by the engine's listeners; the time each change took from one window to the other
// is printed ("carried ... ms").
//
// The copies meet through marker files: a copy's script waits ("exists") for a file
// this test writes into its home once the other copy has reached its step.

#include "main_road_fixture.h"
#include "support/cloud_emulators.h"
#include "support/tcp_relay.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace qm::test::scenario {
namespace {

// The project the Authentication emulator of scripts/cloud-emulators runs.
const QString kCloudProject = QStringLiteral("demo-quillmere");
const QString kEmail = QStringLiteral("ana@example.org");
const QString kPassword = QStringLiteral("correct-horse-42");
const QString kCard = QStringLiteral("Water the plants");
const QString kEntry = QStringLiteral("Read by the window while the rain came and went");
const QString kTitle = QStringLiteral("Rain at the window");
// The entry written while the first computer cannot reach the engine.
const QString kOfflineEntry = QStringLiteral("Wrote this on the train with no signal at all");
const QString kOfflineTitle = QStringLiteral("No signal on the train");
const QString kUnsent = QStringLiteral("Not sent yet");
const QString kQuestion = QStringLiteral("What would make a quiet Sunday?");
const QString kAnswerEnd = QStringLiteral("then soup by the window.");

// The model's analysis of the entry (the embedded backend asks it when the entry is saved).
QString analysisText(const QString &title) {
    QVariantList chakras;
    for (const char *name : {"Root", "Sacral", "Solar Plexus", "Heart", "Throat", "Third Eye", "Crown"})
        chakras.append(QVariantMap{{"name", name}, {"score", 0.1}, {"engaged", false}, {"explanation", "Quiet."}});
    return QString::fromUtf8(json::encode(QVariantMap{{"title", title},
                                                      {"analysis", "A quiet hour with a book."},
                                                      {"chakras", chakras},
                                                      {"next_moves", QVariantList()},
                                                      {"keywords", QVariantList{"rain"}},
                                                      {"emotions", QVariantList{"calm"}}}));
}

class TwoComputersScenario : public ScenarioTest {
protected:
    static std::unique_ptr<CloudEmulators> &emulators() {
        static std::unique_ptr<CloudEmulators> shared;
        return shared;
    }
    static void TearDownTestSuite() { emulators().reset(); }

    void SetUp() override {
        ScenarioTest::SetUp();
        if (!emulators()) {
            CloudEmulators::Options options;
            options.rulesFile = QStringLiteral(QM_TEST_SUPPORT_DIR "/../../firestore.rules");
            emulators() = std::make_unique<CloudEmulators>(options);
        }
        if (!emulators()->running()) {
            if (CloudEmulators::required())
                FAIL() << emulators()->skipReason().toStdString();
            GTEST_SKIP() << emulators()->skipReason().toStdString();
        }
        ASSERT_TRUE(m_second.isValid());
        for (const QString &home : {m_home.path(), m_second.path()})
            writeCloudConfig(home);
        m_env.insert(QStringLiteral("FIRESTORE_EMULATOR_HOST"), emulators()->firestoreHost());
        m_env.insert(QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST"), emulators()->authHost());
        // The person's account, made and verified elsewhere (as on the website).
        const QJsonObject account = emulators()->signUp(kCloudProject, kEmail, kPassword);
        const QString uid = account.value(QStringLiteral("localId")).toString();
        ASSERT_FALSE(uid.isEmpty()) << QJsonDocument(account).toJson().toStdString();
        ASSERT_TRUE(markVerified(uid));
        m_answer = [](const RecordedRequest &request) {
            const QVariantList messages = request.jsonMap().value("messages").toList();
            if (messages.isEmpty())
                return unscripted();
            if (!messages.first().toMap().value("content").toString().startsWith("You read one journal entry"))
                return allMessageText(request).contains(kQuestion)
                           ? streamedAnswer({"A slow walk, ", "a book, ", "then soup ", "by the window."})
                           : unscripted();
            return Response::json(
                200,
                QVariantMap{{"choices",
                             QVariantList{QVariantMap{
                                 {"index", 0},
                                 {"message",
                                  QVariantMap{{"role", "assistant"},
                                              {"content", analysisText(allMessageText(request).contains(kOfflineEntry)
                                                                           ? kOfflineTitle
                                                                           : kTitle)}}},
                                 {"finish_reason", "stop"}}}}});
        };
    }

    static void writeCloudConfig(const QString &home) {
        const QString folder = QDir(home).filePath(".config/quillmere");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(QDir(folder).filePath("cloud.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json::encode(QVariantMap{{"projectId", kCloudProject}, {"apiKey", "emulator-web-key"}}));
    }

    // The emulator's administrator ("Bearer owner") marks the address verified.
    static bool markVerified(const QString &uid) {
        QNetworkAccessManager network;
        QNetworkRequest request(
            QUrl(QStringLiteral("http://%1/identitytoolkit.googleapis.com/v1/projects/%2/accounts:update")
                     .arg(emulators()->authHost(), kCloudProject)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        request.setRawHeader("Authorization", "Bearer owner");
        QNetworkReply *reply =
            network.post(request, json::encode(QVariantMap{{"localId", uid}, {"emailVerified", true}}));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const bool ok = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        reply->deleteLater();
        return ok;
    }

    QString stepsOf(const QString &phase) const {
        return readText(QDir(m_artefacts).filePath(phase + QStringLiteral("/steps.log")));
    }
    // Waits until the phase logged a passed step holding words (false: it failed or
    // ended first, or the time ran out).
    bool reached(const QString &phase, const QString &words, QProcess &program, int waitMs) {
        return waitUntil(
                   [&] {
                       return loggedOk(phase, words) || program.state() == QProcess::NotRunning ||
                              stepsOf(phase).contains(QLatin1String("FAIL"));
                   },
                   waitMs) &&
               !stepsOf(phase).contains(QLatin1String("FAIL")) && program.state() == QProcess::Running;
    }
    static void touch(const QString &home, const QString &name) {
        QFile file(QDir(home).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The phase logged a passed step holding words.
    bool loggedOk(const QString &phase, const QString &words) const {
        for (const QString &line : stepsOf(phase).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("ok")) && line.contains(words))
                return true;
        return false;
    }

    QTemporaryDir m_second; // the second computer's home
};

// How long a change took from one window to the other: from the first copy's click that
// made it (its step is logged kClickRestMs after the press) to the second copy's step
// that saw it, both logs read every 5 ms.
constexpr qint64 kClickRestMs = 100;
struct Carry {
    qint64 madeMs = -1;
    qint64 seenMs = -1;
    qint64 ms() const { return madeMs < 0 || seenMs < 0 ? -1 : seenMs - madeMs; }
};

TEST_F(TwoComputersScenario, WhatOneCopyWritesShowsOnTheOtherWithinTwoSeconds) {
    // The first computer signs in and makes the avatar; then it waits on its Activity board.
    Script first = signIn(kEmail, kPassword);
    first.see("Create Your Avatar", 60000).shot("01-first-run");
    firstRun(first, QStringLiteral("Nova"));
    first.see("#railItem_reminders", 30000).click("#railItem_reminders").see("Add the first card").shot("02-board");
    first.exists("~/go-card", 600000);
    first.click("Add the first card").see("#loopEditorTitle").click("#loopEditorTitle").type(kCard);
    first.click("#loopEditorPrimary").gone("#loopEditorTitle").see(kCard).shot("03-card-written");
    // Then a journal entry, analysed by the model as it is saved.
    first.click("#railItem_journal").see("#journalComposer").exists("~/go-entry", 600000);
    first.click("#composerField").type(kEntry).key("Ctrl+Return").within("#journalList", kTitle, 30000);
    first.shot("04-entry-written");
    // And a conversation with the agent.
    first.click("#railItem_agent").see("#composer_field").exists("~/go-ask", 600000);
    first.click("Message").type(kQuestion).key("Return").see(kAnswerEnd, 60000);
    first.gone("#composer_stop_button", 30000).shot("05-answered");
    // Then, its connection to the engine cut, an entry shows at once as not sent yet,
    // and the mark goes once the connection is back and the entry is sent.
    first.click("#railItem_journal").see("#journalComposer").exists("~/go-offline", 600000);
    first.click("#composerField").type(kOfflineEntry).key("Ctrl+Return");
    first.within("#journalList", kOfflineTitle, 30000).within("#journalList", kUnsent, 5000).shot("06-not-sent-yet");
    first.exists("~/go-online", 600000).gone(kUnsent, 90000).shot("07-sent");
    first.exists("~/done", 600000);

    // The second signs in to the same account once it has its avatar: it goes home,
    // then looks at its own Activity board while the first writes.
    Script second;
    second.exists("~/go-sign-in", 600000).then(signIn(kEmail, kPassword));
    second.see("#railItem_reminders", 60000).shot("01-signed-in").click("#railItem_reminders");
    second.see("Add the first card").exists("~/go-see", 600000);
    second.see(kCard, 60000).shot("02-card-seen");
    // Then its journal while the first writes an entry, and its agent page while the
    // first asks a question: both come to it from the engine's listeners.
    second.click("#railItem_journal").see("#journalComposer").exists("~/go-see-entry", 600000);
    second.within("#journalList", kTitle, 30000).shot("03-entry-seen");
    second.click("#railItem_agent").see("#composer_field").exists("~/go-see-ask", 600000);
    second.see(kQuestion, 30000).shot("04-conversation-seen");
    // And the entry the first wrote offline, once the first is connected again.
    second.click("#railItem_journal").see("#journalComposer").within("#journalList", kOfflineTitle, 180000);
    second.gone(kUnsent, 0).shot("05-offline-entry-seen");

    const qsizetype callsBefore = m_modelCalls.size();
    // The first computer reaches the Firestore emulator through a relay the test can cut.
    const QString firestore = emulators()->firestoreHost();
    TcpRelay relay(firestore.section(QLatin1Char(':'), 0, 0), firestore.section(QLatin1Char(':'), 1).toUShort());
    QProcessEnvironment throughRelay;
    throughRelay.insert(QStringLiteral("FIRESTORE_EMULATOR_HOST"), relay.hostPort());
    std::unique_ptr<QProcess> one = launch(QStringLiteral("first"), first, false, Elsewhere{{}, throughRelay, false});
    std::unique_ptr<QProcess> two =
        launch(QStringLiteral("second"), second, true, Elsewhere{m_second.path(), {}, false});
    const bool firstReady = reached(QStringLiteral("first"), QStringLiteral("see\tAdd the first card"), *one, 300000);
    if (firstReady)
        touch(m_second.path(), QStringLiteral("go-sign-in"));
    const bool secondReady =
        firstReady && reached(QStringLiteral("second"), QStringLiteral("see\tAdd the first card"), *two, 300000);
    if (secondReady)
        touch(m_second.path(), QStringLiteral("go-see"));
    const bool looking =
        secondReady && reached(QStringLiteral("second"), QStringLiteral("exists\t~/go-see"), *two, 60000);
    Carry card;
    if (looking) {
        touch(m_home.path(), QStringLiteral("go-card"));
        QElapsedTimer clock;
        clock.start();
        waitUntil(
            [&] {
                if (card.madeMs < 0 && loggedOk(QStringLiteral("first"), QStringLiteral("click\t#loopEditorPrimary")))
                    card.madeMs = clock.elapsed() - kClickRestMs;
                if (card.seenMs < 0 && loggedOk(QStringLiteral("second"), QStringLiteral("see\t") + kCard))
                    card.seenMs = clock.elapsed();
                return (card.madeMs >= 0 && card.seenMs >= 0) || one->state() == QProcess::NotRunning ||
                       two->state() == QProcess::NotRunning;
            },
            120000);
    }
    // One change carried from the first window to the second: the first's step that
    // made it (logged kClickRestMs after its press) to the second's that saw it.
    auto carried = [&](const QString &made, const QString &seen, Carry &carry) {
        QElapsedTimer clock;
        clock.start();
        waitUntil(
            [&] {
                if (carry.madeMs < 0 && loggedOk(QStringLiteral("first"), made))
                    carry.madeMs = clock.elapsed() - kClickRestMs;
                if (carry.seenMs < 0 && loggedOk(QStringLiteral("second"), seen))
                    carry.seenMs = clock.elapsed();
                return (carry.madeMs >= 0 && carry.seenMs >= 0) || one->state() == QProcess::NotRunning ||
                       two->state() == QProcess::NotRunning || stepsOf(QStringLiteral("second")).contains("FAIL");
            },
            120000);
    };
    // The second looks at its journal; the first writes the entry.
    Carry entry;
    if (card.ms() >= 0 && reached(QStringLiteral("second"), QStringLiteral("see\t#journalComposer"), *two, 60000)) {
        touch(m_second.path(), QStringLiteral("go-see-entry"));
        if (reached(QStringLiteral("second"), QStringLiteral("exists\t~/go-see-entry"), *two, 60000)) {
            touch(m_home.path(), QStringLiteral("go-entry"));
            carried(QStringLiteral("key\tCtrl+Return"), QStringLiteral("within\t#journalList\t") + kTitle, entry);
        }
    }
    const bool entrySaved = entry.ms() >= 0 && reached(QStringLiteral("first"),
                                                       QStringLiteral("within\t#journalList\t") + kTitle, *one, 60000);
    // The second looks at its agent page; the first asks.
    Carry conversation;
    if (entry.ms() >= 0 && reached(QStringLiteral("second"), QStringLiteral("see\t#composer_field"), *two, 60000)) {
        touch(m_second.path(), QStringLiteral("go-see-ask"));
        if (reached(QStringLiteral("second"), QStringLiteral("exists\t~/go-see-ask"), *two, 60000)) {
            touch(m_home.path(), QStringLiteral("go-ask"));
            carried(QStringLiteral("key\tReturn"), QStringLiteral("see\t") + kQuestion, conversation);
        }
    }
    const bool answered = conversation.ms() >= 0 &&
                          reached(QStringLiteral("first"), QStringLiteral("gone\t#composer_stop_button"), *one, 120000);
    // Offline: the first's connection to the engine is cut (and new ones refused); its
    // entry shows as not sent yet; then the connection is back.
    bool shownUnsent = false;
    Carry offline;
    if (answered) {
        relay.refuse(true);
        relay.cutAll();
        touch(m_home.path(), QStringLiteral("go-offline"));
        shownUnsent = reached(QStringLiteral("first"), QStringLiteral("within\t#journalList\t") + kUnsent, *one, 60000);
        EXPECT_FALSE(loggedOk(QStringLiteral("second"), QStringLiteral("within\t#journalList\t") + kOfflineTitle));
        relay.refuse(false);
        touch(m_home.path(), QStringLiteral("go-online"));
        offline.madeMs = 0;
        QElapsedTimer clock;
        clock.start();
        waitUntil(
            [&] {
                if (offline.seenMs < 0 &&
                    loggedOk(QStringLiteral("second"), QStringLiteral("within\t#journalList\t") + kOfflineTitle))
                    offline.seenMs = clock.elapsed();
                return (offline.seenMs >= 0 && loggedOk(QStringLiteral("first"), QStringLiteral("gone\t") + kUnsent)) ||
                       one->state() == QProcess::NotRunning || two->state() == QProcess::NotRunning ||
                       stepsOf(QStringLiteral("first")).contains("FAIL") ||
                       stepsOf(QStringLiteral("second")).contains("FAIL");
            },
            180000);
    }
    const Outcome seen = finish(QStringLiteral("second"), *two, callsBefore, 60000);
    touch(m_home.path(), QStringLiteral("done"));
    const Outcome wrote = finish(QStringLiteral("first"), *one, callsBefore, 60000);
    EXPECT_PLAYED(wrote);
    EXPECT_PLAYED(seen);
    ASSERT_TRUE(looking);
    ASSERT_GE(card.ms(), 0);
    std::printf("carried: the card %lld ms from the first window's save to the second window\n",
                static_cast<long long>(card.ms()));
    EXPECT_LE(card.ms(), 2000);
    ASSERT_TRUE(entrySaved);
    ASSERT_GE(entry.ms(), 0);
    std::printf("carried: the journal entry %lld ms from the first window's save to the second window\n",
                static_cast<long long>(entry.ms()));
    EXPECT_LE(entry.ms(), 2000);
    ASSERT_GE(conversation.ms(), 0);
    std::printf("carried: the conversation %lld ms from the first window's question to the second window\n",
                static_cast<long long>(conversation.ms()));
    EXPECT_LE(conversation.ms(), 2000);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(shownUnsent);
    ASSERT_GE(offline.ms(), 0);
    std::printf("carried: the entry written offline %lld ms after the connection came back\n",
                static_cast<long long>(offline.ms()));
    EXPECT_TRUE(loggedOk(QStringLiteral("first"), QStringLiteral("gone\t") + kUnsent));

    // At its next start the second computer has both whole: the entry in its journal,
    // the conversation in its list, opening with its answer.
    Script again;
    again.see("#railItem_journal", 60000).click("#railItem_journal").within("#journalList", kTitle, 30000);
    again.shot("01-entry-seen");
    // So do the agent's conversations: the first is in its list, and opens there.
    again.click("#railItem_agent").see("#composer_field").click(kQuestion).see(kAnswerEnd);
    again.gone("Interrupted before it finished.", 0).shot("02-conversation-seen");
    EXPECT_PLAYED(play(QStringLiteral("second-again"), again, true, m_second.path()));
}

} // namespace
} // namespace qm::test::scenario

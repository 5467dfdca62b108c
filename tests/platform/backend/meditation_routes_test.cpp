// Meditations made on this computer: a script spoken by eSpeak NG into MP3 audio with
// every word timed (checked with ffprobe, a real reader of the audio), each voice
// choice speaking, eSpeak NG's failures told in words; and the embedded backend's
// meditation routes with a scripted model: generation, the word times, the history,
// the details, the replay and the refusals.

#include "backend_test_support.h"

#include "platform/backend/life/meditation_routes.h"
#include "platform/backend/life/meditation_voice.h"
#include "support/fake_http_server.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

using namespace qm::platform;
using qm::test::EmbeddedBackendFixture;
using qm::test::FakeHttpServer;
using qm::test::HttpAnswer;

namespace meditation_routes_test {

const QString kScript = QStringLiteral("Breathe in slowly. Let your shoulders fall \u2014 and rest.\n\n"
                                       "You are here, twenty-one breaths from now. Stay.");

// The audio's length and codec as ffprobe reads the file; nullopt without ffprobe.
struct Probe {
    double seconds = 0;
    QString codec;
    int sampleRate = 0;
};
std::optional<Probe> probe(const QByteArray &mp3) {
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty())
        return std::nullopt;
    QTemporaryDir dir;
    QFile file(dir.filePath("audio.mp3"));
    if (!file.open(QIODevice::WriteOnly) || file.write(mp3) != mp3.size())
        return std::nullopt;
    file.close();
    QProcess p;
    p.start(ffprobe, {"-v", "error", "-show_entries", "format=duration:stream=codec_name,sample_rate", "-of",
                      "default=nw=1", file.fileName()});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return Probe{};
    Probe out;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("duration="))
            out.seconds = line.mid(9).toDouble();
        else if (line.startsWith("codec_name="))
            out.codec = line.mid(11);
        else if (line.startsWith("sample_rate="))
            out.sampleRate = line.mid(12).toInt();
    }
    return out;
}

QStringList writtenWords(const QString &script) { return script.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts); }

// The words are the script's, in order, each in time and none before the one before it.
void expectTimedInOrder(const QList<SpokenWord> &words, const QString &script, double duration) {
    QStringList said;
    for (const SpokenWord &w : words)
        said << w.word;
    EXPECT_EQ(said, writtenWords(script));
    double previous = 0;
    for (const SpokenWord &w : words) {
        EXPECT_GE(w.start, previous) << w.word.toStdString();
        EXPECT_GE(w.end, w.start) << w.word.toStdString();
        previous = w.end;
    }
    ASSERT_FALSE(words.isEmpty());
    EXPECT_LE(words.last().end, duration);
}

} // namespace meditation_routes_test

using namespace meditation_routes_test;

TEST(MeditationVoiceTest, AShortScriptBecomesMp3AudioOfTheLengthAskedForWithEveryWordTimedInOrder) {
    const SpokenMeditation spoken = MeditationVoice::speak(kScript, "nathaniel", 0.8, 14);
    ASSERT_TRUE(spoken.ok()) << spoken.problem.toStdString();
    // The pauses fill the speech out to the length asked for.
    EXPECT_NEAR(spoken.durationSeconds, 14, 0.01);
    expectTimedInOrder(spoken.words, kScript, spoken.durationSeconds);
    // The speech takes time: the third word ends well after the first began.
    EXPECT_GT(spoken.words[2].end - spoken.words[0].start, 0.5);
    // The paragraph's pause is longer than the sentence's: "rest." ... "You", "slowly." ... "Let".
    const auto gapBefore = [&](const QString &word) {
        for (qsizetype i = 1; i < spoken.words.size(); ++i)
            if (spoken.words[i].word == word)
                return spoken.words[i].start - spoken.words[i - 1].end;
        return -1.0;
    };
    EXPECT_GT(gapBefore("Let"), 0.5);
    EXPECT_GT(gapBefore("You"), gapBefore("Let") * 1.5);

    const std::optional<Probe> read = probe(spoken.mp3);
    if (!read)
        GTEST_SKIP() << "ffprobe is not installed (scripts/install-deps installs ffmpeg)";
    EXPECT_EQ(read->codec, "mp3");
    EXPECT_EQ(read->sampleRate, MeditationVoice::kSampleRate);
    EXPECT_NEAR(read->seconds, spoken.durationSeconds, 0.15);
}

TEST(MeditationVoiceTest, AScriptLongerThanAskedForIsSpokenWholeWithoutPauses) {
    const QString script = QStringLiteral("One breath. Two breaths. Three breaths.");
    const SpokenMeditation spoken = MeditationVoice::speak(script, "allison", 1.0, 1);
    ASSERT_TRUE(spoken.ok()) << spoken.problem.toStdString();
    EXPECT_GT(spoken.durationSeconds, 1.5);
    expectTimedInOrder(spoken.words, script, spoken.durationSeconds);
    // Nothing but eSpeak NG's own pause follows the last word.
    EXPECT_LT(spoken.durationSeconds - spoken.words.last().end, 1.0);
}

TEST(MeditationVoiceTest, EachVoiceChoiceMapsToAnESpeakVoiceThatSpeaks) {
    const struct {
        const char *id;
        const char *espeak;
    } cases[] = {{"nathaniel", "en+m3"},
                 {"allison", "en-us+f2"},
                 {"clara", "en-GB-x-rp+f4"},
                 {"emily", "en-us+f5"},
                 {"theodore", "en-us+m2"}};
    ASSERT_EQ(MeditationVoice::choices().size(), qsizetype(std::size(cases)));
    QSet<QByteArray> sounds;
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const auto &c = cases[i];
        EXPECT_STREQ(MeditationVoice::choices()[i].id, c.id);
        const MeditationVoiceChoice *choice = MeditationVoice::choice(QString::fromLatin1(c.id));
        ASSERT_NE(choice, nullptr) << c.id;
        EXPECT_STREQ(choice->espeakVoice, c.espeak);
        const SpokenMeditation spoken = MeditationVoice::speak("Rest now.", c.id, 0.8, 0);
        EXPECT_TRUE(spoken.ok()) << c.id << ": " << spoken.problem.toStdString();
        EXPECT_EQ(spoken.words.size(), 2) << c.id;
        sounds.insert(spoken.mp3);
    }
    // Five voices, five different sounds.
    EXPECT_EQ(sounds.size(), qsizetype(std::size(cases)));
    EXPECT_EQ(MeditationVoice::choice("Nathaniel"), nullptr);
}

TEST(MeditationVoiceTest, AFailureOfESpeakIsToldInWordsAndTheNextMeditationSpeaksAgain) {
    QTemporaryDir noVoices;
    const SpokenMeditation broken = MeditationVoice::speak("Rest now.", "nathaniel", 0.8, 0, noVoices.path());
    EXPECT_EQ(broken.problem, "Meditation audio could not be made: the speech voices of eSpeak NG could not be read "
                              "(No such file or directory). The espeak-ng-data package holds them.");
    EXPECT_TRUE(broken.mp3.isEmpty());
    EXPECT_TRUE(broken.words.isEmpty());
    EXPECT_EQ(MeditationVoice::speak("Rest now.", "zed", 0.8, 0).problem,
              "Meditation audio could not be made: there is no voice \"zed\".");
    EXPECT_EQ(MeditationVoice::speak(" \n\n ", "nathaniel", 0.8, 0).problem,
              "Meditation audio could not be made: the script has no words to speak.");
    // The system's voices are taken up again.
    const SpokenMeditation again = MeditationVoice::speak("Rest now.", "nathaniel", 0.8, 0);
    EXPECT_TRUE(again.ok()) << again.problem.toStdString();
    EXPECT_FALSE(again.mp3.isEmpty());
}

TEST(MeditationVoiceTest, TheScriptIsCutIntoSentencesAndParagraphs) {
    QList<bool> paragraphEnds;
    const QStringList s = MeditationVoice::sentences(
        "Breathe in... and out.  \"Rest,\" she said. Stay!\n\nA new line\nends one too\u2026 Done", &paragraphEnds);
    EXPECT_EQ(s, QStringList({"Breathe in...", "and out.", "\"Rest,\" she said.", "Stay!", "A new line",
                              "ends one too\u2026", "Done"}));
    EXPECT_EQ(paragraphEnds, QList<bool>({false, false, false, true, false, false, false}));
}

namespace meditation_routes_test {

const QString kMeditationModelPath = QStringLiteral("/v1/chat/completions");

QVariantMap completion(const QString &content) {
    return {
        {"choices", QVariantList{QVariantMap{{"message", QVariantMap{{"role", "assistant"}, {"content", content}}}}}}};
}

QString modelScript(const QString &script = kScript) {
    return "```json\n" +
           QString::fromUtf8(qm::json::encode(QVariantMap{{"title", "Calm by the River"},
                                                          {"goal", "To let Monday wait."},
                                                          {"chakras", QVariantList{"Heart", "Root"}},
                                                          {"script", script}})) +
           "\n```";
}

class MeditationRoutesTest : public EmbeddedBackendFixture {
protected:
    void SetUp() override {
        EmbeddedBackendFixture::SetUp();
        uid = auth->currentUser()->uid;
    }
    void setProvider() {
        writeFile(modelFile(), qm::json::encode(QVariantMap{{"base_url", server.baseUrl() + "/v1"}, {"model", "m"}}),
                  kOwnerOnly);
    }
    QVariantMap generateBody(int minutes = 1) const {
        return {{"uid", uid},
                {"journal_data",
                 QVariantMap{{"entries", QVariantList{QVariantMap{{"text", "Walked by the river, worried about Monday"},
                                                                  {"date", "2026-12-30T09:00:00Z"}}}}}},
                {"voice", "nathaniel"},
                {"speed", 0.8},
                {"duration", minutes},
                {"custom_prompt", "letting go"}};
    }

    FakeHttpServer server;
    QString uid;
};

} // namespace meditation_routes_test

TEST_F(MeditationRoutesTest, AMeditationIsWrittenByTheModelSpokenAndKept) {
    setProvider();
    server.route("POST", kMeditationModelPath).json(200, completion(modelScript()));
    const HttpAnswer answer = post("/meditation/generate_stream", generateBody());
    ASSERT_EQ(answer.status, 200) << answer.body.left(300).toStdString();
    EXPECT_EQ(answer.contentType, "audio/mpeg");
    const QString id = QString::fromUtf8(answer.header("x-meditation-id"));
    EXPECT_TRUE(QRegularExpression("^med_[0-9a-f]{24}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(QUrl::fromPercentEncoding(answer.header("x-meditation-title")), "Calm by the River");
    EXPECT_EQ(QUrl::fromPercentEncoding(answer.header("x-meditation-script")), kScript);
    EXPECT_EQ(answer.header("x-meditation-chakras"), "Heart,Root");
    EXPECT_EQ(answer.header("x-meditation-timestamps-url"), "/meditation/timestamps/" + id.toUtf8());
    // One minute asked for: the pauses make it one minute.
    EXPECT_NEAR(answer.header("x-meditation-duration").toDouble(), 60, 0.01);
    const QVariantList stamps =
        qm::json::decode(answer.header("x-meditation-timestamps")).value_or(QVariant()).toList();
    ASSERT_EQ(stamps.size(), writtenWords(kScript).size());
    EXPECT_EQ(stamps.first().toMap().value("word"), "Breathe");
    EXPECT_EQ(stamps.last().toMap().value("word"), "Stay.");
    if (const std::optional<Probe> read = probe(answer.body)) {
        EXPECT_NEAR(read->seconds, 60, 0.15);
    }

    // The model was asked from the journal, for the focus, for about a minute of words.
    const auto asked = server.requestsTo(kMeditationModelPath);
    ASSERT_EQ(asked.size(), 1);
    const QString call = QString::fromUtf8(asked[0].body);
    EXPECT_TRUE(call.contains("worried about Monday"));
    EXPECT_TRUE(call.contains("letting go"));
    EXPECT_TRUE(call.contains("about 110 words for a 1-minute meditation"));

    // Final word times, the history, the details and the replay, from what was kept.
    const HttpAnswer times = send("GET", "/meditation/timestamps/" + id + "?uid=" + uid);
    ASSERT_EQ(times.status, 200);
    EXPECT_EQ(times.json().value("complete"), true);
    EXPECT_EQ(times.json().value("stt_source"), "espeak-ng");
    EXPECT_EQ(times.json().value("word_timestamps").toList(), stamps);
    const HttpAnswer history = send("GET", "/meditation/history?uid=" + uid + "&limit=20");
    ASSERT_EQ(history.status, 200);
    const QVariantList items = history.json().value("meditations").toList();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].toMap().value("doc_id"), id);
    EXPECT_EQ(items[0].toMap().value("voice"), "nathaniel");
    EXPECT_FALSE(items[0].toMap().value("created_at").toString().isEmpty());
    const HttpAnswer details = send("GET", "/meditation/session/" + id + "?uid=" + uid);
    ASSERT_EQ(details.status, 200);
    const QVariantMap m = details.json().value("meditation").toMap();
    EXPECT_EQ(m.value("title"), "Calm by the River");
    EXPECT_EQ(m.value("goal"), "To let Monday wait.");
    EXPECT_EQ(m.value("script"), kScript);
    EXPECT_EQ(m.value("word_timestamps").toList().size(), stamps.size());
    const HttpAnswer replay = send("GET", "/meditation/replay/" + id + "?uid=" + uid);
    ASSERT_EQ(replay.status, 200);
    EXPECT_EQ(replay.contentType, "audio/mpeg");
    EXPECT_NEAR(replay.header("x-meditation-duration").toDouble(), 60, 0.01);
    EXPECT_GT(replay.body.size(), 10000);
    EXPECT_EQ(server.requestsTo(kMeditationModelPath).size(), 1);
}

TEST_F(MeditationRoutesTest, EachRefusalIsToldInWords) {
    setProvider();
    server.route("POST", kMeditationModelPath).json(200, completion(modelScript("   ")));
    QVariantMap otherPerson = generateBody();
    otherPerson["uid"] = "someone-else";
    QVariantMap noVoice = generateBody();
    noVoice["voice"] = "zed";
    const struct {
        QVariantMap body;
        int status;
        QString detail;
    } cases[] = {
        {otherPerson, 403, "A meditation is asked for by the signed-in person only."},
        {noVoice, 400, "There is no meditation voice \"zed\"."},
        {generateBody(0), 400, "A meditation lasts 1 to 30 minutes."},
        {generateBody(31), 400, "A meditation lasts 1 to 30 minutes."},
        {generateBody(), 502, "The AI model wrote no words for the meditation. Try again."},
    };
    for (const auto &c : cases) {
        const HttpAnswer answer = post("/meditation/generate_stream", c.body);
        EXPECT_EQ(answer.status, c.status) << c.detail.toStdString();
        EXPECT_EQ(answer.json().value("detail"), c.detail);
    }
    server.clearRoutes();
    server.route("POST", kMeditationModelPath).json(200, completion("I would rather not."));
    EXPECT_EQ(post("/meditation/generate_stream", generateBody()).json().value("detail"),
              "The AI model's answer held no meditation. Try again.");

    const struct {
        QString path;
        int status;
        QString detail;
    } reads[] = {
        {"/meditation/replay/med_0?uid=" + uid, 404, "There is no such meditation."},
        {"/meditation/timestamps/med_0?uid=" + uid, 404, "There is no such meditation."},
        {"/meditation/session/a.b?uid=" + uid, 400, "That is not a meditation's id."},
        {"/meditation/history?uid=someone-else", 403, "A meditation is asked for by the signed-in person only."},
    };
    for (const auto &r : reads) {
        const HttpAnswer answer = send("GET", r.path);
        EXPECT_EQ(answer.status, r.status) << r.path.toStdString();
        EXPECT_EQ(answer.json().value("detail"), r.detail) << r.path.toStdString();
    }
    EXPECT_EQ(send("GET", "/meditation/generate_stream").status, 405);
}

TEST_F(MeditationRoutesTest, WithoutAModelTheSettingIsNamed) {
    const HttpAnswer answer = post("/meditation/generate_stream", generateBody());
    EXPECT_EQ(answer.status, 502);
    EXPECT_TRUE(answer.json().value("detail").toString().contains("Model server")) << answer.body.toStdString();
}

TEST_F(MeditationRoutesTest, TheFiveVoicesAreOfferedAndSpeechIsReady) {
    const QVariantList voices = send("GET", "/meditation/voices").json().value("voices").toList();
    QStringList ids;
    for (const QVariant &v : voices)
        ids << v.toMap().value("id").toString();
    EXPECT_EQ(ids, QStringList({"nathaniel", "allison", "clara", "emily", "theodore"}));
    EXPECT_EQ(voices[0].toMap().value("name"), "Nathaniel");
    EXPECT_EQ(send("GET", "/meditation/tts_status").json().value("ready"), true);
}

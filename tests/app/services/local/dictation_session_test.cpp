#include "services/local/dictation/dictation_session.h"

#include "app/services/local/scripted_stt_bridge.h"
#include "services/local/dictation/voice_stt.h"
#include "support/await.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

using test::ScriptedBridge;

class DictationTest : public ::testing::Test {
protected:
    void SetUp() override { SttBridge::install(&bridge); }
    void TearDown() override { SttBridge::install(nullptr); }

    void fieldAt(const QString &text, int cursor) { field.setValue({text, cursor, cursor}); }
    bool start() { return test::await(session.start(), &clock); }
    void stop() { test::await(session.stop(), &clock); }

    test::VirtualClock clock;
    ScopedClock useClock{&clock};
    ScriptedBridge bridge;
    VoiceStt stt;
    TextEditingController field;
    int changes = 0;
    QStringList fatal;
    DictationSession session{&stt, &field, [this] { ++changes; }, [this](QString m) { fatal << m; }};
};

TEST(DictationText, JoiningLettersAndSameSpeech) {
    EXPECT_EQ(DictationSession::join({"  a ", "", " b"}), "a b");
    EXPECT_EQ(DictationSession::join({"Hello\n", "there"}, true), "Hello\nthere");
    EXPECT_EQ(DictationSession::join({"Hello ", "there"}, true), "Hello there");
    EXPECT_EQ(DictationSession::letters("It's 9 o'clock, Zoë!"), QString::fromUtf8("its9oclockzoë"));
    EXPECT_TRUE(DictationSession::sameSpeech("lets go", "Lets go now"));
    EXPECT_FALSE(DictationSession::sameSpeech("lets go", "Lets not go anywhere"));
    EXPECT_FALSE(DictationSession::sameSpeech("", "x"));
}

// Speech and the person's edits, as the field shows them.
TEST_F(DictationTest, SpokenWordsMergeWithThePersonsEdits) {
    struct Step {
        std::optional<TextEditingValue> edit; // the person changes the field first
        QString partial;
        QString field;
        int cursor;
    };
    struct Case {
        QString name;
        QString text;
        int cursor;
        QList<Step> steps;
    };
    const QList<Case> cases{
        {"inside a word boundary", "Hello world", 5, {{std::nullopt, "there", "Hello there world", 11}}},
        {"between glued words", "Helloworld", 5, {{std::nullopt, "there", "Hello there world", 11}}},
        {"after a line break", "Dear Sam,\n", 10, {{std::nullopt, "thanks", "Dear Sam,\nthanks", 16}}},
        {"an empty partial keeps the live words",
         "",
         0,
         {{std::nullopt, "hello", "hello", 5}, {std::nullopt, "", "hello", 5}}},
        {"a deleted word is not brought back",
         "",
         0,
         {{std::nullopt, "hello world", "hello world", 11},
          {TextEditingValue{"hello ", 6, 6}, "hello world again", "hello again", 11}}},
        {"typing in the middle keeps the spoken tail after it",
         "",
         0,
         {{std::nullopt, "one two", "one two", 7},
          {TextEditingValue{"one big two", 7, 7}, "one two three", "one big three two", 13}}},
    };
    for (const Case &c : cases) {
        fieldAt(c.text, c.cursor);
        ASSERT_TRUE(start()) << c.name.toStdString();
        for (const Step &step : c.steps) {
            if (step.edit)
                field.setValue(*step.edit);
            bridge.hear(step.partial);
            EXPECT_EQ(field.text(), step.field) << c.name.toStdString();
            EXPECT_EQ(field.cursor(), step.cursor) << c.name.toStdString();
        }
        session.discard();
        test::await(session.stop(), &clock);
    }
}

TEST_F(DictationTest, StopWaitsForTheLastResultOrCommitsTheLastPartial) {
    fieldAt("", 0);
    ASSERT_TRUE(start());
    bridge.hear("good morning");
    bridge.transcriptOnStop = "Good morning everyone";
    stop();
    EXPECT_EQ(field.text(), "Good morning everyone");
    EXPECT_FALSE(session.isStopping());

    bridge.transcriptOnStop.reset();
    ASSERT_TRUE(start());
    bridge.hear("and more");
    const qint64 before = clock.elapsedMs();
    auto stopping = session.stop();
    auto second = session.stop();
    test::await(std::move(stopping), &clock);
    test::await(std::move(second), &clock);
    EXPECT_EQ(clock.elapsedMs() - before, DictationSession::kStopWaitMs);
    EXPECT_EQ(field.text(), "Good morning everyone and more");
    EXPECT_EQ(bridge.stops, 2);

    // Results after the stop and a discard after it change nothing.
    bridge.hear("ignored");
    session.discard();
    EXPECT_EQ(field.text(), "Good morning everyone and more");
    EXPECT_TRUE(fatal.isEmpty());
}

TEST_F(DictationTest, ARestartBanksTheUtteranceAndItsLateTranscriptReplacesIt) {
    fieldAt("", 0);
    ASSERT_TRUE(start());
    bridge.hear("lets go");
    // The recogniser ended on its own: the session restarts and banks what it heard.
    bridge.finish("lets go");
    EXPECT_EQ(field.text(), "lets go");
    bridge.setStatus("done");
    clock.advance(DictationSession::kRestartDelayMs);
    QCoreApplication::processEvents();
    EXPECT_EQ(bridge.starts, 2);
    bridge.finish("Lets go now");
    EXPECT_EQ(field.text(), "lets go Lets go now");
}

TEST_F(DictationTest, LateTranscriptOfABankedPartialIsNotRepeated) {
    fieldAt("", 0);
    ASSERT_TRUE(start());
    bridge.hear("lets go");
    test::await(stt.stop(), &clock); // the recogniser is no longer listening when it reports "stopped"
    bridge.setStatus("stopped");
    clock.advance(DictationSession::kRestartDelayMs);
    QCoreApplication::processEvents();
    EXPECT_EQ(field.text(), "lets go");
    bridge.finish("Lets go now");
    EXPECT_EQ(field.text(), "Lets go now");
}

TEST_F(DictationTest, FailuresEndDictationWithWordsAndKeepTheText) {
    fieldAt("", 0);
    ASSERT_TRUE(start());
    bridge.hear("so far");
    bridge.setStatus("error");
    EXPECT_EQ(fatal, (QStringList{QString::fromUtf8("Dictation stopped \u2014 the speech engine failed.")}));
    EXPECT_EQ(field.text(), "so far");
    EXPECT_FALSE(session.isListening());

    // A recogniser that cannot start ends dictation with its words, rather than showing
    // "Listening" with nothing to come.
    bridge.startable = false;
    start();
    EXPECT_FALSE(session.isListening());
    EXPECT_EQ(fatal.last(), "Speech recognition unavailable. Try the microphone again.");

    // A microphone problem while listening ends it with the microphone's words.
    bridge.startable = true;
    ASSERT_TRUE(start());
    session.onError(RecognitionError{"The audio device is busy", false});
    EXPECT_EQ(fatal.last(), "Microphone access issue: The audio device is busy");
    EXPECT_FALSE(session.isListening());

    // A passing error keeps the session listening; one that will not pass ends it, with
    // the recogniser's own words.
    ASSERT_TRUE(start());
    session.onError(RecognitionError{"no-speech", false});
    EXPECT_TRUE(session.isListening());
    session.onError(RecognitionError{"Speech recognition is not available on this device.", true});
    EXPECT_EQ(fatal.last(), "Speech recognition is not available on this device.");
    EXPECT_FALSE(session.isListening());
}

} // namespace

// Text to speech: the fake's utterances end when the test says, and Qt's engine without
// a reachable speech-dispatcher refuses to set up with a reason instead of failing later.
#include "platform/desktop/text_to_speech.h"

#include "foundation/async.h"
#include "support/await.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using qm::platform::FakeSpeechEngine;
using qm::platform::SpeechEngine;

TEST(TextToSpeechTest, TheFakesUtteranceEndsWhenFinishedOrStopped) {
    FakeSpeechEngine engine;
    qm::test::await(engine.setUp(1.0, 0.5, 1.0));
    EXPECT_EQ(engine.volume, 0.5);
    bool ended = false;
    auto speaking = [](FakeSpeechEngine *e, bool *done) -> QCoro::Task<void> {
        auto utterance = e->speak(QStringLiteral("Hello"));
        co_await std::move(utterance);
        *done = true;
    };
    qm::spawn(speaking(&engine, &ended));
    EXPECT_TRUE(engine.isSpeaking());
    EXPECT_FALSE(ended);
    EXPECT_TRUE(engine.finishUtterance());
    EXPECT_TRUE(ended);
    EXPECT_FALSE(engine.finishUtterance());

    ended = false;
    qm::spawn(speaking(&engine, &ended));
    engine.stop();
    EXPECT_TRUE(ended);
    EXPECT_EQ(engine.spoken, (QStringList{"Hello", "Hello"}));
    engine.refuseSetUp = QStringLiteral("no voice");
    EXPECT_THROW(qm::test::await(engine.setUp(1, 1, 1)), std::runtime_error);
}

TEST(TextToSpeechTest, WithoutASpeechServerTheEngineRefusesToSetUp) {
    // A speech-dispatcher address where nothing listens (and none is started for it).
    QTemporaryDir dir;
    const QByteArray before = qgetenv("SPEECHD_ADDRESS");
    qputenv("SPEECHD_ADDRESS", "unix_socket:" + dir.filePath("nobody.sock").toUtf8());
    auto engine = SpeechEngine::createForPlatform();
    // Setting up happens off the calling thread: the caller's loop keeps turning.
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
    ticker.start(10);
    try {
        qm::test::await(engine->setUp(1.0, 1.0, 1.0));
        ADD_FAILURE() << "set up without a speech server";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("the speech engine did not start")) << e.what();
    }
    EXPECT_GT(turns, 0);
    // Nothing to say to an engine that did not start: the utterance fails at once.
    EXPECT_THROW(qm::test::await(engine->speak("Hello")), std::runtime_error);
    engine.reset();
    if (before.isEmpty())
        qunsetenv("SPEECHD_ADDRESS");
    else
        qputenv("SPEECHD_ADDRESS", before);
}

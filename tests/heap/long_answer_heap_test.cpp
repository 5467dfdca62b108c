// What a long answer's save holds at once beside its words, and that the bytes it makes
// are the ones it always made.

#include "app/services/agent/agent_test_support.h"
#include "foundation/values.h"
#include "platform/documents/sqlite_document_store.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/conversations/live_turn_copy.h"
#include "services/agent/conversations/message_pieces.h"
#include "services/agent/loop/loop_guards.h"
#include "services/agent/model/inference_client.h"
#include "services/agent/profiles/agent_registry.h"
#include "support/heap_peak/heap_peak.h"
#include "support/store_test.h"

#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cstdio>

namespace qm {
namespace {

// About `chars` UTF-16 units of varied words: ASCII, accented letters, CJK and emoji.
QString longAnswer(qsizetype chars) {
    const QString line = QStringLiteral("The answer goes on: café, naïve, 東京の夜 🙂🚀 and `code` here.\n");
    QString text;
    text.reserve(chars + line.size());
    while (text.size() < chars)
        text += line;
    return text;
}

// The digest as it was always worked out: SHA-256 of the whole UTF-8.
QString wholeDigest(const QString &words) {
    return QString::fromLatin1(QCryptographicHash::hash(words.toUtf8(), QCryptographicHash::Sha256).toHex());
}

struct DigestCase {
    const char *name;
    QString words;
};

TEST(LongAnswerHeapTest, TheDigestIsTheWholeUtf8sForEveryKindOfText) {
    const QString high(QChar(0xD83D));
    const QString low(QChar(0xDE42));
    // A pair standing across where the text is hashed in stretches, and lone halves there.
    const QString a16k = QString(16 * 1024 - 1, QLatin1Char('a'));
    const QList<DigestCase> cases{
        {"empty", QString()},
        {"ascii", QStringLiteral("Plain words, and a line end.\n")},
        {"outside the basic plane", QStringLiteral("🙂😀𝄞🚀")},
        {"a lone high half", QStringLiteral("before") + high + QStringLiteral("after")},
        {"a lone low half", low + QStringLiteral("after")},
        {"ends on a high half", QStringLiteral("words") + high},
        {"a pair across the stretch", a16k + high + low + QStringLiteral("tail")},
        {"a lone high half at the stretch's end", a16k + high + QStringLiteral("x")},
        {"a lone low half after the stretch", a16k + QLatin1Char('b') + low},
        {"two highs across the stretch", a16k + high + high + low},
        {"very long", longAnswer(3 * 1024 * 1024 + 7)},
    };
    for (const DigestCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(message_pieces::digest(c.words), wholeDigest(c.words));
    }
}

TEST(LongAnswerHeapTest, TheDigestOfAThirteenMegabyteAnswerHoldsNoCopyOfIt) {
    const QString words = longAnswer(13 * 1000 * 1000);
    test::startHeapPeak();
    const QString digest = message_pieces::digest(words);
    const std::size_t peak = test::heapPeakSinceStart();
    EXPECT_EQ(digest.size(), 64);
    std::printf("digest of %lld characters held at once: %zu bytes\n", qlonglong(words.size()), peak);
    // A stretch's UTF-8 at a time: far under a tenth of the words' own 26 MB.
    EXPECT_LT(peak, std::size_t(1024 * 1024)) << "held at once: " << peak;
}

TEST(LongAnswerHeapTest, CuttingAThirteenMegabyteAnswerHoldsAboutOneCopyOfItsWords) {
    const QString words = longAnswer(13 * 1000 * 1000);
    const QVariantMap row{
        {QStringLiteral("role"), QStringLiteral("assistant")},
        {QStringLiteral("text"), words},
        {QStringLiteral("blocks"),
         QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), words}}}}};
    const std::size_t wordsBytes = std::size_t(words.size()) * sizeof(QChar);
    test::startHeapPeak();
    {
        const message_pieces::Cut cut = message_pieces::cut(row);
        ASSERT_GT(cut.pieces.size(), 1);
    }
    const std::size_t peak = test::heapPeakSinceStart();
    std::printf("cut of words of %zu bytes held at once: %zu bytes\n", wordsBytes, peak);
    // The pieces are one copy of the words; the rest of the cut holds little beside them.
    EXPECT_LT(peak, wordsBytes + wordsBytes / 4) << "held at once: " << peak << " for words of " << wordsBytes;
}

class LongAnswerSaveHeapTest : public test::StoreTest {
protected:
    LongAnswerSaveHeapTest() : StoreTest(QDateTime(QDate(2026, 3, 7), QTime(12, 0), Qt::UTC)) {}

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        platform::Platform::instance().reset();
        AgentRegistry::instance().reset();
        store = std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("docs")));
        platform::Platform::instance().setDocuments(store);
        site = std::make_shared<ConversationSite>();
        site->documents = store;
        ConversationBlocksAdapter::useSite(site);
    }
    void TearDown() override {
        ConversationBlocksAdapter::useSite(nullptr);
        site.reset();
        store.reset();
        StoreTest::TearDown();
    }

    AgentChatMessage message(const QString &id, const QString &role, const QString &text, int second) const {
        AgentChatMessage m;
        m.id = id;
        m.role = role;
        m.content = text;
        m.timestamp = created.addSecs(second);
        return m;
    }
    bool save(const QString &answer) {
        const QList<AgentChatMessage> messages{
            message(QStringLiteral("local-1"), QStringLiteral("user"), QStringLiteral("Tell me everything"), 0),
            message(QStringLiteral("local-2"), QStringLiteral("assistant"), answer, 1)};
        return runWhileRealWorkGoesOn(ConversationBlocksAdapter::saveConversation(
            QStringLiteral("c1"), std::nullopt, created, messages, std::nullopt, QString(), QStringLiteral("u1")));
    }

    QDateTime created{QDateTime(QDate(2026, 3, 7), QTime(11, 0), Qt::UTC)};
    QTemporaryDir dir;
    std::shared_ptr<platform::DocumentStore> store;
    std::shared_ptr<ConversationSite> site;
};

TEST_F(LongAnswerSaveHeapTest, SavingAThirteenMegabyteAnswerHoldsAboutOneCopyOfItsWordsAtOnce) {
    const QString words = longAnswer(13 * 1000 * 1000);
    const std::size_t wordsBytes = std::size_t(words.size()) * sizeof(QChar);
    // The first save holds the pieces (one copy of the words) and a commit's worth of
    // their stored forms; saved again unchanged, the stored copy is known current by its
    // digest and nothing long is made.
    const struct {
        const char *when;
        std::size_t most;
    } saves[]{{"first save", wordsBytes + wordsBytes / 2}, {"saved again unchanged", wordsBytes / 4}};
    for (const auto &s : saves) {
        SCOPED_TRACE(s.when);
        test::startHeapPeak();
        ASSERT_TRUE(save(words));
        const std::size_t peak = test::heapPeakSinceStart();
        std::printf("%s of words of %zu bytes held at once: %zu bytes\n", s.when, wordsBytes, peak);
        EXPECT_LT(peak, s.most);
    }
}

class LiveTurnCopyBytesTest : public test::StoreTest {
protected:
    void TearDown() override {
        QFile::remove(LiveTurnCopy::fileFor(QStringLiteral("u1"), QStringLiteral("c1")));
        StoreTest::TearDown();
    }
    // Writes the record with this transcript as the first write of a turn and gives the
    // file's bytes, with the most heap held at once while it was written.
    QByteArray written(const QString &transcript, std::size_t *peak = nullptr) {
        LiveTurnCopy copy;
        QVariantMap record{
            {QStringLiteral("events"), QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("chunk")}}}},
            {QStringLiteral("turnId"), QStringLiteral("t1")},
            {QStringLiteral("transcript"), transcript}};
        test::startHeapPeak();
        copy.changed(QStringLiteral("u1"), QStringLiteral("c1"), [&record] { return record; });
        clock.advance(0);
        EXPECT_TRUE(test::waitUntil([&] { return !copy.busy(); }, 60000));
        if (peak)
            *peak = test::heapPeakSinceStart();
        QFile file(LiveTurnCopy::fileFor(QStringLiteral("u1"), QStringLiteral("c1")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }
    // The file as it was always written: the record's JSON without the transcript, and the
    // transcript's JSON string as its last field.
    static QByteArray asAlwaysWritten(const QString &transcript) {
        const QVariantMap rest{
            {QStringLiteral("events"), QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("chunk")}}}},
            {QStringLiteral("turnId"), QStringLiteral("t1")}};
        const QByteArray head = json::encode(rest);
        return head.chopped(1) + ",\"transcript\":" + json::encode(QVariant(transcript)) + "}";
    }
};

TEST_F(LiveTurnCopyBytesTest, TheFileHoldsTheBytesItAlwaysHeldForEveryKindOfText) {
    const QString high(QChar(0xD83D));
    const QString low(QChar(0xDE42));
    const QString a16k = QString(16 * 1024 - 1, QLatin1Char('a'));
    const QList<DigestCase> cases{
        {"empty", QString()},
        {"ascii", QStringLiteral("Plain words.")},
        {"escapes",
         QStringLiteral("a \"quote\", a \\ back slash,\n\r\t\b\f and ") + QChar(0x01) + QChar(0x1f) + QChar(0x7f)},
        {"outside the basic plane", QStringLiteral("🙂😀𝄞🚀 café 東京")},
        {"a lone high half", QStringLiteral("before") + high + QStringLiteral("after")},
        {"a lone low half", low + QStringLiteral("after")},
        {"a pair across the stretch", a16k + high + low + QStringLiteral("tail")},
        {"a lone high half at the stretch's end", a16k + high + QStringLiteral("\"x")},
        {"an escape at the stretch's end", a16k + QStringLiteral("\n\"")},
        {"very long", longAnswer(3 * 1024 * 1024 + 7)},
    };
    for (const DigestCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = written(c.words);
        EXPECT_TRUE(bytes == asAlwaysWritten(c.words)) << bytes.left(200).toStdString();
        EXPECT_EQ(json::decodeMap(bytes).value_or(QVariantMap()).value(QStringLiteral("transcript")).toString().size(),
                  c.words.size());
    }
}

TEST_F(LiveTurnCopyBytesTest, AThirteenMegabyteTranscriptIsWrittenWithoutCopiesOfItsEscapedForm) {
    const QString words = longAnswer(13 * 1000 * 1000);
    const std::size_t wordsBytes = std::size_t(words.size()) * sizeof(QChar);
    std::size_t peak = 0;
    const QByteArray bytes = written(words, &peak);
    std::printf("live copy of words of %zu bytes held at once: %zu bytes (file %lld bytes)\n", wordsBytes, peak,
                qlonglong(bytes.size()));
    // The words copied for the write and their escaped form, kept for the next write.
    EXPECT_LT(peak, wordsBytes + std::size_t(bytes.size()) + wordsBytes / 4);
}

TEST_F(LiveTurnCopyBytesTest, ThirteenMegabytesTheAnswerGrewByAreWrittenWithoutACopyWhenHandedOver) {
    const QString words = longAnswer(13 * 1000 * 1000);
    const std::size_t wordsBytes = std::size_t(words.size()) * sizeof(QChar);
    const struct {
        const char *name;
        bool handedOver;
    } ways[]{{"handed over", true}, {"not handed over", false}};
    for (const auto &w : ways) {
        SCOPED_TRACE(w.name);
        LiveTurnCopy copy;
        QString text = QStringLiteral("The answer: ");
        const auto record = [&text] {
            return QVariantMap{{QStringLiteral("turnId"), QStringLiteral("t1")}, {QStringLiteral("transcript"), text}};
        };
        const auto version = []() -> std::optional<quint64> { return 1; };
        copy.changed(QStringLiteral("u1"), QStringLiteral("c1"), record, version);
        clock.advance(0);
        ASSERT_TRUE(test::waitUntil([&] { return !copy.busy(); }, 60000));
        text += words;
        if (w.handedOver)
            copy.grew(words);
        copy.changed(QStringLiteral("u1"), QStringLiteral("c1"), record, version);
        test::startHeapPeak();
        clock.advance(60000);
        ASSERT_TRUE(test::waitUntil([&] { return !copy.busy(); }, 60000));
        const std::size_t peak = test::heapPeakSinceStart();
        QFile file(LiveTurnCopy::fileFor(QStringLiteral("u1"), QStringLiteral("c1")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        std::printf("live copy grown by words of %zu bytes, %s, held at once: %zu bytes (file %lld bytes)\n",
                    wordsBytes, w.name, peak, qlonglong(bytes.size()));
        EXPECT_TRUE(json::decodeMap(bytes).value_or(QVariantMap()).value(QStringLiteral("transcript")).toString() ==
                    text);
        // The escaped words added to those kept, sized once, and no copy of the words.
        if (w.handedOver)
            EXPECT_LT(peak, std::size_t(bytes.size()) + wordsBytes / 8);
        else
            EXPECT_GT(peak, wordsBytes) << "the new end is copied out of the answer";
    }
}

TEST(LongAnswerSendHeapTest, TheNextRequestCarriesAThirteenMegabyteAnswerInOneBuffer) {
    const QString words = longAnswer(13 * 1000 * 1000);
    const std::size_t wordsBytes = std::size_t(words.size()) * sizeof(QChar);
    InferenceRequest request;
    request.messages = {
        QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                    {QStringLiteral("content"), QStringLiteral("Tell me everything")}},
        QVariantMap{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), words}},
        QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                    {QStringLiteral("content"), QStringLiteral("And then?")}}};
    request.model = QStringLiteral("m1");
    test::startHeapPeak();
    const QByteArray body = inferenceRequestBody(request);
    const std::size_t peak = test::heapPeakSinceStart();
    std::printf("request body of %lld bytes for words of %zu bytes held at once: %zu bytes\n", qlonglong(body.size()),
                wordsBytes, peak);
    // The body's buffer (grown as it is written) and a stretch, no copy of the words.
    EXPECT_LT(peak, 2 * std::size_t(body.size()) + 1024 * 1024);
    // The bytes are the ones the body always had.
    const QVariantMap back = json::decodeMap(body).value_or(QVariantMap());
    EXPECT_TRUE(
        back.value(QStringLiteral("messages")).toList().value(1).toMap().value(QStringLiteral("content")).toString() ==
        words);
}

TEST(LongAnswerSendHeapTest, ASixteenMegabyteBodyIsWrittenIntoABufferOfItsSize) {
    // Words of every kind (ASCII with escapes, accented letters, CJK, emoji), measured
    // before they are written; and a long answer of ASCII alone, measured exactly.
    const struct {
        const char *name;
        QString words;
    } answers[]{{"varied words", longAnswer(12'800'000)}, {"plain ASCII", QString(16'000'000, QLatin1Char('a'))}};
    for (const auto &a : answers) {
        SCOPED_TRACE(a.name);
        InferenceRequest request;
        request.messages = {
            QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                        {QStringLiteral("content"), QStringLiteral("Tell me everything")}},
            QVariantMap{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), a.words}}};
        request.tools = {QVariantMap{{QStringLiteral("type"), QStringLiteral("function")}}};
        request.model = QStringLiteral("m1");
        request.maxTokens = 4096;
        test::startHeapPeak();
        const QByteArray body = inferenceRequestBody(request);
        const std::size_t peak = test::heapPeakSinceStart();
        std::printf("%s: request body of %lld bytes held at once: %zu bytes, its buffer %lld bytes\n", a.name,
                    qlonglong(body.size()), peak, qlonglong(body.capacity()));
        ASSERT_GT(body.size(), 15'000'000);
        // The buffer is the body's size (a few bytes over for the numbers' longest forms),
        // and nothing else of its size is held on the way.
        EXPECT_LT(body.capacity() - body.size(), 256);
        EXPECT_LT(peak, std::size_t(body.size()) + 1024 * 1024);
        const QVariantMap back = json::decodeMap(body).value_or(QVariantMap());
        EXPECT_TRUE(back.value(QStringLiteral("messages"))
                        .toList()
                        .value(1)
                        .toMap()
                        .value(QStringLiteral("content"))
                        .toString() == a.words);
        EXPECT_EQ(back.value(QStringLiteral("max_tokens")).toInt(), 4096);
    }
}

// A model's answer streamed from the backend on loopback through the model client.
class StreamedAnswerHeapTest : public test::AgentBackendTest {
protected:
    // The answer in events of the given size, each written once the client has read the
    // one before (so that the stream's bytes never pile up in the server or the reply).
    test::ScriptedStream streamOf(const QString &words, qsizetype perEvent) {
        test::ScriptedStream stream;
        for (qsizetype from = 0; from < words.size(); from += perEvent) {
            const QVariantMap event{{QStringLiteral("type"), QStringLiteral("text")},
                                    {QStringLiteral("content"), words.mid(from, perEvent)}};
            stream.raw("data: " + json::encode(event) + "\n\n").pause(0);
        }
        stream.raw("data: {\"type\":\"done\"}\n\n");
        return stream;
    }
    InferenceRequest question() const {
        InferenceRequest request;
        request.messages = {QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                                        {QStringLiteral("content"), QStringLiteral("Tell me everything")}}};
        return request;
    }
};

TEST_F(StreamedAnswerHeapTest, AThirteenMegabyteStreamedAnswerIsHeldWithoutDoublingRoom) {
    const QString words = longAnswer(13 * 1000 * 1000);
    const std::size_t wordsBytes = std::size_t(words.size()) * sizeof(QChar);
    // In pieces of about a frame's worth of words, as a model streams them, and in events
    // of megabytes, as an answer shown at once comes (while one is read, its bytes, the
    // reader's form and its words are held beside the answer: 58 MB; 81.5 MB when the
    // bytes were made a text and UTF-8 again before they were read).
    const struct {
        const char *name;
        qsizetype perEvent;
        std::size_t most;
    } ways[]{{"streamed", 25'000, wordsBytes + wordsBytes / 5}, {"at once", 4 * 1024 * 1024, wordsBytes * 5 / 2}};
    for (const auto &w : ways) {
        SCOPED_TRACE(w.name);
        server.route("POST", QString::fromLatin1(InferenceClient::kPath)).sse(streamOf(words, w.perEvent));
        InferenceClient client(server.baseUrl());
        test::startHeapPeak();
        InferenceResult result = run(client.complete(question()));
        const std::size_t peak = test::heapPeakSinceStart();
        std::printf("%s answer of words of %zu bytes held at once: %zu bytes, kept in %lld bytes\n", w.name, wordsBytes,
                    peak, qlonglong(result.text.capacity()) * 2);
        ASSERT_FALSE(result.failed()) << result.message->toStdString();
        EXPECT_TRUE(result.text == words);
        // Kept at its size once it has ended, and never held with room for much more while
        // it came (Qt's doubling held 33.5 MB for these 26 MB).
        EXPECT_LT(result.text.capacity() - result.text.size(), 64);
        EXPECT_LT(peak, w.most) << "held at once: " << peak;
    }
}

TEST(LongAnswerNoticeHeapTest, TheModelsNoticeAfterAThirteenMegabyteAnswerCopiesItOnce) {
    const QString words = longAnswer(13 * 1000 * 1000) + QStringLiteral("  \n");
    const std::size_t wordsBytes = std::size_t(words.size()) * sizeof(QChar);
    const QString notice = QStringLiteral("_Answered by another model._");
    test::startHeapPeak();
    const QString answer = withModelNotice(words, notice);
    const std::size_t peak = test::heapPeakSinceStart();
    std::printf("answer with its notice for words of %zu bytes held at once: %zu bytes\n", wordsBytes, peak);
    // The answer with the notice is the one copy.
    EXPECT_LT(peak, wordsBytes + wordsBytes / 4);
    QString expected = words;
    while (expected.back().isSpace())
        expected.chop(1);
    EXPECT_TRUE(answer == expected + QStringLiteral("\n\n") + notice);
    // The notice already there: the answer itself, with no copy made.
    test::startHeapPeak();
    const QString again = withModelNotice(answer, notice);
    EXPECT_LT(test::heapPeakSinceStart(), std::size_t(1024 * 1024));
    EXPECT_TRUE(again == answer);
    // Nothing but spaces before the notice, or no notice.
    EXPECT_EQ(withModelNotice(QStringLiteral(" \n"), notice), notice);
    EXPECT_EQ(withModelNotice(QStringLiteral("Words."), QStringLiteral("  ")), QStringLiteral("Words."));
}

} // namespace
} // namespace qm

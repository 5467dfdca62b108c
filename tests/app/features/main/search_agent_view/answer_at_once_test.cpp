// An answer of megabytes that arrives in one piece: the thread takes its text in steps of
// the event loop, each step searching and cutting a bounded share of it, and ends with the
// rows of the whole answer.
#include "app/features/main/search_agent_view/search_agent_drawer_fixture.h"

#include "features/main/view/search_agent/thread/agent_chat_thread.h"

#include "features/main/view/search_agent/agent_chat_screen.h"

#include <QElapsedTimer>
#include <QSet>
#include <QThread>

#include <malloc.h>

namespace qm::test {

namespace {

// About a megabyte and a half of paragraphs, then the last words.
QString megabyteAnswer(const QString &lastWords) {
    QString text;
    for (int n = 0; text.size() < 6 * AgentChatThread::kStepChars; ++n)
        text += QStringLiteral("Paragraph %1 of the answer that came in one piece.\n\n").arg(n);
    return text + lastWords;
}

// The texts of a thread's answer rows, in order.
QStringList answerBlocksOf(const AgentChatThread &thread) {
    QStringList out;
    for (const AgentChatThread::Item &row : thread.items()) {
        if (row.kind == QLatin1String("text"))
            out.append(thread.dataOf(row).value(QStringLiteral("text")).toString());
    }
    return out;
}

// The bytes the process's allocator has handed out and not had back (small blocks and
// mapped ones, every arena).
qint64 heldBytes() {
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// An answer of 20,000 short paragraphs and its last words, which the loop gives in one
// piece and ends a moment later.
QString twentyThousandParagraphsInOnePiece(ScriptedLoop &loop) {
    QString longText;
    for (int n = 0; n < 20000; ++n)
        longText += QStringLiteral("Paragraph %1 of a long answer.\n\n").arg(n);
    longText += QStringLiteral("The last words.");
    loop.script = [longText](TurnLoopDriver::Run run,
                             std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        run.sinks.text->add(longText);
        co_await qm::delay(20);
        onEvent(AgentEvent::done(longText));
    };
    return longText;
}

} // namespace

TEST_F(SearchAgentDrawerTest, AMegabyteThatArrivesAtOnceIsTakenInBoundedStepsAndShowsWhole) {
    const QString lastWords = QStringLiteral("The last words of the answer.");
    const QString longText = megabyteAnswer(lastWords);
    auto release = std::make_shared<bool>(false);
    loop->script = [longText, release](TurnLoopDriver::Run run,
                                       std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        run.sinks.text->add(longText);
        while (!*release)
            co_await qm::delay(20);
        onEvent(AgentEvent::done(longText));
    };
    load();
    AgentChatThread thread;
    thread.setController(controller.get());
    // Every rebuild on the event loop, with whether the last words were among the rows,
    // and the rebuilds that showed only a beginning of the whole text the controller had.
    QList<AgentChatThread::Changes> rebuilds;
    QList<bool> lastShown;
    int partial = 0;
    QObject::connect(&thread, &AgentChatThread::updated, &thread, [&] {
        rebuilds.append(thread.lastChanges());
        const QStringList blocks = answerBlocksOf(thread);
        lastShown.append(!blocks.isEmpty() && blocks.last().endsWith(lastWords));
        partial += controller->responseText().endsWith(lastWords) && !lastShown.last() && !blocks.isEmpty() &&
                   longText.startsWith(blocks.first());
    });
    spawn(controller->submitQuery(QStringLiteral("Write it all at once")));
    until([&] { return controller->isStreaming() && controller->responseText().endsWith(lastWords); });
    // The whole text is in the controller at once; the rows follow it a step a turn.
    until([&] { return !lastShown.isEmpty() && lastShown.last(); });
    const int partialWhileStreaming = partial;
    EXPECT_TRUE(controller->isStreaming());
    // The answer ends, and is saved.
    const qsizetype beforeEnd = rebuilds.size();
    *release = true;
    until([&] { return !controller->isLoading() && !controller->isStreaming(); });
    until([&] { return !lastShown.isEmpty() && lastShown.last(); });
    settle();

    // No step searched or cut more than its share (and the start of the last block it
    // took up again), however much came at once.
    qsizetype cut = 0;
    for (qsizetype i = 0; i < rebuilds.size(); ++i) {
        EXPECT_LE(rebuilds.at(i).searched, AgentChatThread::kStepChars + 200) << i;
        EXPECT_LE(rebuilds.at(i).cut, AgentChatThread::kStepChars + 200) << i;
        cut += rebuilds.at(i).cut;
    }
    // The end sends only the rows around the answer's ends, not its thousands of blocks
    // again (its rows grew alone up to then).
    ASSERT_GT(rebuilds.size(), beforeEnd);
    for (qsizetype i = beforeEnd; i < rebuilds.size(); ++i)
        EXPECT_LT(rebuilds.at(i).inserted + rebuilds.at(i).changed + rebuilds.at(i).removed, 20) << i;
    // It took several steps, each showing more of the answer's beginning, and the
    // answer was cut about once in all.
    EXPECT_GE(partialWhileStreaming, 4);
    EXPECT_LT(cut, longText.size() + longText.size() / 4);

    // The rows are the ones a list built from nothing at once shows.
    ASSERT_EQ(controller->currentConversation()->messages.size(), 2);
    AgentChatThread fresh;
    fresh.setController(controller.get());
    ASSERT_EQ(fresh.items().size(), thread.items().size());
    for (qsizetype i = 0; i < fresh.items().size(); ++i)
        EXPECT_EQ(fresh.items().at(i), thread.items().at(i)) << fresh.items().at(i).key().toStdString();
    const QStringList blocks = answerBlocksOf(thread);
    ASSERT_FALSE(blocks.isEmpty());
    EXPECT_EQ(blocks.first(), QStringLiteral("Paragraph 0 of the answer that came in one piece."));
    EXPECT_EQ(blocks.last(), lastWords);

    // The window shows the answer, its last words at the end of the list.
    ASSERT_TRUE(harness->waitUntil([&] { return texts("answer_text_block").contains(lastWords); }))
        << texts("answer_text_block").join('|').left(300).toStdString();
    shoot("megabyte_answer_at_once");
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(SearchAgentDrawerTest, AnAnswerThatArrivesAtOnceHoldsTheViewWhileItIsLaidInThenShowsItsEnd) {
    const QString lastWords = QStringLiteral("The last words of the answer.");
    const QString longText = megabyteAnswer(lastWords);
    loop->script = [longText](TurnLoopDriver::Run run,
                              std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        run.sinks.text->add(longText);
        co_await qm::delay(20);
        onEvent(AgentEvent::done(longText));
    };
    load();
    AgentChatThread *thread = screen()->thread();
    ASSERT_NE(thread, nullptr);
    // At each step of laying the answer in, the blocks the view shows: a view that
    // followed the end made and let go of a screen of rows a step.
    int steps = 0;
    QSet<QString> shownWhileLaidIn;
    QObject::connect(thread, &AgentChatThread::updated, thread, [&] {
        if (!thread->catchingUp())
            return;
        ++steps;
        for (const QString &block : texts(QStringLiteral("answer_text_block")))
            shownWhileLaidIn.insert(block);
    });
    spawn(controller->submitQuery(QStringLiteral("Write it all at once")));
    until([&] { return !controller->isLoading() && !controller->isStreaming() && !thread->catchingUp(); });
    settle();
    EXPECT_GE(steps, 4);
    // The view held the answer's beginning while it was laid in.
    EXPECT_LT(shownWhileLaidIn.size(), 40) << shownWhileLaidIn.values().join('|').left(300).toStdString();
    EXPECT_TRUE(shownWhileLaidIn.contains(QStringLiteral("Paragraph 0 of the answer that came in one piece.")))
        << steps << " " << shownWhileLaidIn.values().join('|').left(600).toStdString();
    // Whole, it goes to its end.
    ASSERT_TRUE(harness->waitUntil([&] { return texts("answer_text_block").contains(lastWords); }))
        << texts("answer_text_block").join('|').left(300).toStdString();
    shoot("answer_at_once_laid_in_whole");
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(SearchAgentDrawerTest, ALongAnswersRowsHoldLittleBesideTheWordsOfTheirBlocks) {
    // An answer of 20,000 short paragraphs, ended and saved; a list built for it holds its
    // blocks' words and a row for each, and little more: a 50 MiB answer's rows held
    // several times its text.
    const QString longText = twentyThousandParagraphsInOnePiece(*loop);
    spawn(controller->submitQuery(QStringLiteral("Write it all")));
    until([&] { return !controller->isLoading() && !controller->isStreaming(); });
    settle();
    ASSERT_EQ(controller->currentConversation()->messages.size(), 2);

    const qint64 before = heldBytes();
    qint64 held = 0;
    {
        AgentChatThread thread;
        thread.setController(controller.get());
        const QStringList blocks = answerBlocksOf(thread);
        ASSERT_EQ(blocks.size(), 20001);
        qint64 words = 0;
        for (const QString &block : blocks)
            words += block.size() * qint64(sizeof(QChar));
        // Lists let go of on workers are given back there: the figure settles.
        QElapsedTimer waited;
        waited.start();
        held = heldBytes() - before - words;
        while (held / blocks.size() >= 360 && waited.elapsed() < 5000) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
            held = heldBytes() - before - words;
        }
        // Each row: its key, its place in the rows shown and in the rows kept, its
        // block's own string; no map of its own.
        EXPECT_LT(held / blocks.size(), 360) << held << " bytes beside " << words << " of words";
        EXPECT_EQ(blocks.first(), QStringLiteral("Paragraph 0 of a long answer."));
        EXPECT_EQ(blocks.last(), QStringLiteral("The last words."));
    }
}

// The allocator's figure once the frees handed to workers have been done: it stops moving.
qint64 settledHeldBytes() {
    QElapsedTimer waited;
    waited.start();
    qint64 last = heldBytes();
    while (waited.elapsed() < 5000) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
        const qint64 now = heldBytes();
        if (std::abs(now - last) < 4096)
            return now;
        last = now;
    }
    return last;
}

TEST_F(SearchAgentDrawerTest, ALongAnswersRowsPointIntoItsTextInsteadOfCopyingTheirWords) {
    // An answer of 20,000 short paragraphs, ended and saved, whose rows were made while it
    // streamed in pieces or from the saved reply at once. The controller and the reply hold
    // the words; what the list holds beside them is its rows alone (a 50 MiB answer's rows
    // held a copy of every block's words, more than the answer's own text).
    struct Case {
        const char *what;
        bool streamed;
    };
    for (const Case &c : {Case{"streamed into the list", true}, Case{"saved, then shown", false}}) {
        SCOPED_TRACE(c.what);
        run(controller->startNewConversation());
        settle();
        QStringList pieces;
        for (int n = 0; n < 20000; n += 500) {
            QString piece;
            for (int i = n; i < n + 500; ++i)
                piece += QStringLiteral("Paragraph %1 of a long answer.\n\n").arg(i);
            pieces.append(piece);
        }
        pieces.append(QStringLiteral("The last words."));
        const QString longText = pieces.join(QString());
        loop->script = [pieces, longText](TurnLoopDriver::Run run,
                                          std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
            for (const QString &piece : pieces) {
                run.sinks.text->add(piece);
                co_await qm::delay(20);
            }
            onEvent(AgentEvent::done(longText));
        };
        auto thread = std::make_unique<AgentChatThread>();
        if (c.streamed)
            thread->setController(controller.get());
        spawn(controller->submitQuery(QStringLiteral("Write it all")));
        until([&] { return !controller->isLoading() && !controller->isStreaming(); });
        settle();
        ASSERT_EQ(controller->currentConversation()->messages.size(), 2);
        if (!c.streamed)
            thread->setController(controller.get());
        settle();
        qsizetype rows = 0;
        for (const AgentChatThread::Item &row : thread->items())
            rows += row.kind == QLatin1String("text");
        ASSERT_EQ(rows, 20001);
        // Each row shows its own block's words.
        EXPECT_EQ(answerBlocksOf(*thread), AgentChatThread::textBlocks(longText));
        ASSERT_EQ(thread->dataOf(thread->items().at(thread->indexOfKey(QStringLiteral("turn_text_turn_1_0"))))
                      .value(QStringLiteral("text"))
                      .toString(),
                  QStringLiteral("Paragraph 0 of a long answer."));

        // What the list holds is what goes when it goes.
        const qint64 with = settledHeldBytes();
        thread.reset();
        const qint64 without = settledHeldBytes();
        // Each row: its key and its place in the rows shown and in the rows kept; the
        // words it shows are the answer's own.
        EXPECT_LT((with - without) / rows, 280) << (with - without) << " bytes for " << rows << " rows";
    }
}

TEST_F(SearchAgentDrawerTest, AnAnswerShownAtOnceHoldsLittleBesideItsTextForEachRow) {
    // An answer of 20,000 short paragraphs that arrives in one piece, taken in steps and
    // ended: the controller holds its words; what the list holds beside them is, for each
    // row, its place in the rows shown and in the rows kept and where its block begins (a
    // key's characters for each row and a string handle for its kind held 238 bytes a row).
    run(controller->startNewConversation());
    settle();
    const QString longText = twentyThousandParagraphsInOnePiece(*loop);
    auto thread = std::make_unique<AgentChatThread>();
    thread->setController(controller.get());
    spawn(controller->submitQuery(QStringLiteral("Write it all at once")));
    until([&] { return !controller->isLoading() && !controller->isStreaming(); });
    until([&] { return !thread->catchingUp(); });
    settle();
    ASSERT_EQ(controller->currentConversation()->messages.size(), 2);
    qsizetype rows = 0;
    for (const AgentChatThread::Item &row : thread->items())
        rows += row.kind == QLatin1String("text");
    ASSERT_EQ(rows, 20001);
    EXPECT_EQ(answerBlocksOf(*thread), AgentChatThread::textBlocks(longText));
    // The rows are the ones a list built from nothing shows.
    {
        AgentChatThread fresh;
        fresh.setController(controller.get());
        ASSERT_EQ(fresh.items().size(), thread->items().size());
        for (qsizetype i = 0; i < fresh.items().size(); ++i)
            ASSERT_EQ(fresh.items().at(i), thread->items().at(i)) << i;
    }

    const qint64 with = settledHeldBytes();
    thread.reset();
    const qint64 without = settledHeldBytes();
    EXPECT_LT((with - without) / rows, 160) << (with - without) << " bytes for " << rows << " rows";
}

TEST_F(SearchAgentDrawerTest, ALongAnswerThatNoLongerGrowsHasItsRowsHeldOnceThroughTheChangesAfterIt) {
    // An answer of 20,000 short paragraphs that arrives in one piece and ends: once it no
    // longer grows its rows are held once, in the rows shown (they were held twice, in the
    // rows shown and in the rows kept for the answer: 142 bytes a row), each a handle on its
    // answer's words, its block's number and a handle on the key the rows share. Then a question
    // after it, the list built again, another chat and the first one again: after each
    // change the rows are the ones a list built from nothing shows.
    run(controller->startNewConversation());
    settle();
    const QString longText = twentyThousandParagraphsInOnePiece(*loop);
    // Lists of the same rows: what the thread shows and what a list built from nothing shows.
    auto thread = std::make_unique<AgentChatThread>();
    const auto sameAsBuiltFromNothing = [&](const char *when) {
        AgentChatThread fresh;
        fresh.setController(controller.get());
        ASSERT_EQ(fresh.items().size(), thread->items().size()) << when;
        for (qsizetype i = 0; i < fresh.items().size(); ++i)
            ASSERT_EQ(fresh.items().at(i), thread->items().at(i)) << when << " " << i;
        EXPECT_EQ(answerBlocksOf(*thread).mid(0, 20001), AgentChatThread::textBlocks(longText)) << when;
    };
    const auto textRows = [&] {
        qsizetype rows = 0;
        for (const AgentChatThread::Item &row : thread->items())
            rows += row.kind == QLatin1String("text");
        return rows;
    };
    thread->setController(controller.get());
    spawn(controller->submitQuery(QStringLiteral("Write it all at once")));
    until([&] { return !controller->isLoading() && !controller->isStreaming(); });
    until([&] { return !thread->catchingUp(); });
    settle();
    ASSERT_EQ(controller->currentConversation()->messages.size(), 2);
    ASSERT_EQ(textRows(), 20001);
    sameAsBuiltFromNothing("once ended");
    {
        // What the list holds beside the answer's words goes with it.
        const qint64 with = settledHeldBytes();
        auto gone = std::exchange(thread, std::make_unique<AgentChatThread>());
        gone.reset();
        const qint64 without = settledHeldBytes();
        // Each row: its place in the rows shown (48 bytes) and where its block begins (78
        // bytes a row with keys of 24 bytes).
        EXPECT_LT((with - without) / 20001, 72) << (with - without) << " bytes for 20001 rows";
    }
    thread->setController(controller.get());
    settle();
    ASSERT_EQ(textRows(), 20001);
    const QString chat = controller->conversationId();

    // A question after it and its short answer.
    const QString shortAnswer = QStringLiteral("A short answer.");
    loop->script = [shortAnswer](TurnLoopDriver::Run run,
                                 std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        run.sinks.text->add(shortAnswer);
        co_await qm::delay(20);
        onEvent(AgentEvent::done(shortAnswer));
    };
    spawn(controller->submitQuery(QStringLiteral("And a short one")));
    until([&] { return !controller->isLoading() && !controller->isStreaming(); });
    settle();
    ASSERT_EQ(controller->currentConversation()->messages.size(), 4);
    ASSERT_EQ(textRows(), 20002);
    sameAsBuiltFromNothing("after the question after it");
    // The rows as built now, every one in the list built, are the rows shown.
    {
        const QList<AgentChatThread::Item> built = thread->buildItems();
        ASSERT_EQ(built.size(), thread->items().size());
        for (qsizetype i = 0; i < built.size(); ++i)
            ASSERT_EQ(built.at(i), thread->items().at(i)) << i;
    }
    thread->refresh();
    settle();
    sameAsBuiltFromNothing("built again");

    // Another chat, then the first one again.
    run(controller->startNewConversation());
    settle();
    EXPECT_EQ(textRows(), 0);
    ASSERT_TRUE(run(controller->loadConversation(chat)));
    settle();
    ASSERT_EQ(controller->currentConversation()->messages.size(), 4);
    ASSERT_EQ(textRows(), 20002);
    sameAsBuiltFromNothing("opened again");
}

TEST_F(SearchAgentDrawerTest, AShortAnswersRowsHoldKeysForTheirBlocksNotForAThousand) {
    // Fifty turns of three short paragraphs each: the rows' keys begin with one string the
    // turn's rows share and are made when read; a batch of keys made for a thousand blocks
    // held about 60 kB for each turn's three rows.
    run(controller->startNewConversation());
    settle();
    const QString answer = QStringLiteral("First words.\n\nSecond words.\n\nThe last words.");
    loop->script = [answer](TurnLoopDriver::Run run,
                            std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        run.sinks.text->add(answer);
        co_await qm::delay(20);
        onEvent(AgentEvent::done(answer));
    };
    auto thread = std::make_unique<AgentChatThread>();
    thread->setController(controller.get());
    for (int turn = 0; turn < 50; ++turn) {
        spawn(controller->submitQuery(QStringLiteral("Question %1").arg(turn)));
        until([&] { return !controller->isLoading() && !controller->isStreaming(); });
        settle();
    }
    qsizetype rows = 0;
    for (const AgentChatThread::Item &row : thread->items())
        rows += row.kind == QLatin1String("text");
    ASSERT_EQ(rows, 150);
    const qint64 with = settledHeldBytes();
    thread.reset();
    const qint64 without = settledHeldBytes();
    // Each turn: its question, its rows and their keys (about 10 kB; 55 kB with a batch of
    // a thousand keys a turn).
    EXPECT_LT((with - without) / 50, 20000) << (with - without) << " bytes for 50 turns";
}

TEST_F(SearchAgentDrawerTest, AnAnswerOfOneLongBlockIsCutOnFromWhereTheLastStepEnded) {
    // About a megabyte and a half of lines with no blank line between them: one block.
    const QString lastWords = QStringLiteral("The last line of the block.");
    QString longText;
    for (int n = 0; longText.size() < 6 * AgentChatThread::kStepChars; ++n)
        longText += QStringLiteral("Line %1 of one long block that came in one piece.\n").arg(n);
    longText += lastWords;
    auto release = std::make_shared<bool>(false);
    loop->script = [longText, release](TurnLoopDriver::Run run,
                                       std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        run.sinks.text->add(longText);
        while (!*release)
            co_await qm::delay(20);
        onEvent(AgentEvent::done(longText));
    };
    AgentChatThread thread;
    thread.setController(controller.get());
    QList<AgentChatThread::Changes> rebuilds;
    QObject::connect(&thread, &AgentChatThread::updated, &thread, [&] { rebuilds.append(thread.lastChanges()); });
    spawn(controller->submitQuery(QStringLiteral("Write it all at once")));
    until([&] { return controller->isStreaming() && controller->responseText().endsWith(lastWords); });
    until([&] {
        const QStringList blocks = answerBlocksOf(thread);
        return !blocks.isEmpty() && blocks.last().endsWith(lastWords);
    });
    *release = true;
    until([&] { return !controller->isLoading() && !controller->isStreaming(); });
    settle();

    // Each step cuts its share and the line it stopped in, never the block again from
    // its start: the block is cut about once in all.
    qsizetype cut = 0;
    for (qsizetype i = 0; i < rebuilds.size(); ++i) {
        EXPECT_LE(rebuilds.at(i).cut, AgentChatThread::kStepChars + 200) << i;
        cut += rebuilds.at(i).cut;
    }
    EXPECT_GE(rebuilds.size(), 6);
    EXPECT_LT(cut, longText.size() + longText.size() / 4);
    // One row, the whole block, as a list built at once shows it.
    EXPECT_EQ(answerBlocksOf(thread), QStringList{longText});
    AgentChatThread fresh;
    fresh.setController(controller.get());
    ASSERT_EQ(fresh.items().size(), thread.items().size());
    for (qsizetype i = 0; i < fresh.items().size(); ++i)
        EXPECT_EQ(fresh.items().at(i), thread.items().at(i)) << fresh.items().at(i).key().toStdString();
}

} // namespace qm::test

// Named boards: the word rules on their own, and finding a named board among the
// person's boards through the website's recall tool on a fake website.

#include "services/agent/loop/named_boards.h"

#include "app/services/agent/loop/website_tools_fake.h"
#include "support/store_test.h"

using namespace qm;

namespace {

QList<BoardRow> rows(std::initializer_list<std::pair<const char *, const char *>> list) {
    QList<BoardRow> out;
    for (const auto &[id, title] : list)
        out << BoardRow{id, title};
    return out;
}

std::optional<QString> picked(const QList<BoardRow> &boards, const QString &text, const QString &title = {}) {
    const auto row = NamedBoards::pickNamedBoard(boards, text, title);
    return row ? std::optional<QString>(row->id) : std::nullopt;
}

} // namespace

TEST(NamedBoards, WordsFoldAndMatchTitles) {
    EXPECT_EQ(NamedBoards::titleWords("Put this on Anna's board"), (QStringList{"put", "this", "on", "anna", "board"}));
    EXPECT_EQ(NamedBoards::titleWords("Caf\u00e9 Plans"), (QStringList{"cafe", "plans"}));
    EXPECT_EQ(NamedBoards::nameWords("the board"), (QStringList{"the", "board"}));
    EXPECT_EQ(NamedBoards::fold("boards"), "board");
    EXPECT_EQ(NamedBoards::fold("class"), "class");
    EXPECT_EQ(NamedBoards::fold("bus"), "bus");
    EXPECT_EQ(NamedBoards::titleMatch("Trip Ideas", "Summer Trip Ideas"), "near");
    EXPECT_FALSE(NamedBoards::titleMatch("Trip", "Summer Trip Ideas"));
    EXPECT_EQ(NamedBoards::titleMatch("summer trip ideas", "Summer Trip Ideas"), "exact");
    EXPECT_EQ(NamedBoards::boardNameQuery("put it on our big summer trip board"), "big summer trip");
    EXPECT_EQ(NamedBoards::boardNameQuery("board games"), "");
}

TEST(NamedBoards, AskingForANewBoardNamesNone) {
    EXPECT_TRUE(NamedBoards::asksForNewBoard("make me a new travel board"));
    EXPECT_TRUE(NamedBoards::asksForNewBoard("start another one"));
    EXPECT_FALSE(NamedBoards::mayNameABoard("make me a new travel board", ""));
    EXPECT_FALSE(NamedBoards::mayNameABoard("start a story board", ""));
    EXPECT_TRUE(NamedBoards::mayNameABoard("add it to the Travel board", ""));
    EXPECT_FALSE(NamedBoards::mayNameABoard("   ", "Travel"));
}

TEST(NamedBoards, PicksTheOneBoardThatFitsBest) {
    struct Case {
        const char *text;
        QList<BoardRow> boards;
        std::optional<QString> expected;
    };
    const QList<Case> cases{
        {"put it on my Summer Trip Ideas board", rows({{"b1", "Summer Trip Ideas"}, {"b2", "Trip"}}), "b1"},
        {"add it to the Travel board", rows({{"t", "Travel"}}), "t"},
        {"travel plans for the board", rows({{"t", "Travel"}}), std::nullopt},
        {"add it to the Travel board", rows({{"t1", "Travel"}, {"t2", "travel"}}), std::nullopt},
        {"put it on the untitled board", rows({{"u1", "Untitled board"}, {"u2", "UNTITLED"}, {"u3", " "}}),
         std::nullopt},
        {"put it on the Caf\u00e9 Plans board", rows({{"c", "Cafe Plans"}}), "c"},
        {"put this on Anna's board", rows({{"a", "Anna"}}), "a"},
        {"make me a new travel board", rows({{"t", "Travel"}}), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(picked(c.boards, c.text), c.expected) << c.text;
    // A given title keeps only boards it fits.
    EXPECT_EQ(picked(rows({{"s", "Summer Trip Ideas"}}), "summer trip ideas board", "Trip Ideas"), "s");
}

namespace {

class NamedBoardsLookupTest : public test::StoreTest {
protected:
    void SetUp() override { awaitOptions.idleRealMs = 200; }
    test::FakeWebsiteTools website;
};

} // namespace

TEST_F(NamedBoardsLookupTest, FoundThroughTheRecallToolAndReopenedForOpenEditor) {
    website.answer(
        "recall_recent_work",
        QVariantMap{
            {"success", true},
            {"items", QVariantList{QVariantMap{{"kind", "board"}, {"id", " b1 "}, {"title", "Summer Trip Ideas"}},
                                   QVariantMap{{"id", "b2"}, {"title", "Trip"}},
                                   QVariantMap{{"kind", "doc"}, {"id", "d1"}, {"title", "Summer"}},
                                   QVariantMap{{"kind", "board"}, {"id", ""}, {"title", "Summer"}}}}});
    const auto board = run(NamedBoards::resolveNamedBoard("chat_1", "put it on my Summer Trip Ideas board", ""));
    ASSERT_TRUE(board);
    EXPECT_EQ(board->id, "b1");
    const QVariantMap sent = website.calls("recall_recent_work").last();
    EXPECT_EQ(sent.value("arguments").toMap(),
              (QVariantMap{{"kind", "board"}, {"limit", 30}, {"query", "summer trip ideas"}}));
    EXPECT_EQ(sent.value("conversationId"), "chat_1");

    QVariantMap args{{"editor", "Board"}, {"title", "Summer Trip Ideas"}, {"new_document", true}};
    const auto note = run(NamedBoards::reopenNamedBoard(args, "chat_1", "put it on my Summer Trip Ideas board"));
    EXPECT_EQ(note, "You named \"Summer Trip Ideas\", so this opened that board instead of making a new one.");
    EXPECT_EQ(args, (QVariantMap{{"editor", "Board"}, {"doc_id", "b1"}}));

    // Words that ask for a new board never reach the website.
    const int before = website.calls("recall_recent_work").size();
    EXPECT_FALSE(run(NamedBoards::resolveNamedBoard("chat_1", "make me a new travel board", "")));
    EXPECT_EQ(website.calls("recall_recent_work").size(), before);
}

TEST_F(NamedBoardsLookupTest, ARefusedSearchNamesNoBoard) {
    website.answer("recall_recent_work", QVariantMap{{"success", false}, {"error", "nope"}});
    EXPECT_FALSE(run(NamedBoards::resolveNamedBoard("c", "add it to the Travel board", "")));
    QVariantMap args{{"editor", "board"}, {"title", "Travel"}};
    EXPECT_FALSE(run(NamedBoards::reopenNamedBoard(args, "c", "add it to the Travel board")));
    EXPECT_EQ(args, (QVariantMap{{"editor", "board"}, {"title", "Travel"}}));
}

TEST(NamedBoards, TheCardRunsWordsComeFirst) {
    RunContext ctx;
    EXPECT_EQ(NamedBoards::boardNamingWords("my words", ctx), "my words");
    ctx.set(std::make_shared<CardRunWords>(CardRunWords{"  "}));
    EXPECT_EQ(NamedBoards::boardNamingWords("my words", ctx), "my words");
    ctx.set(std::make_shared<CardRunWords>(CardRunWords{"the card's words"}));
    EXPECT_EQ(NamedBoards::boardNamingWords("my words", ctx), "the card's words");
}

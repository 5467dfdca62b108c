// The boards and columns of the card store on the embedded document store: the live
// lists (completed columns, an unreadable column left out), saving a board's columns
// (its left-out columns deleted, other boards untouched), saving and deleting a board
// (its cards released), and the refusals while nobody is signed in.
#include "app/services/loops/loops_repository_test_support.h"

#include <QStringList>

using namespace qm;

namespace {

class LoopsBoardsTest : public test::LoopsStoreTest {
protected:
    QString columnPath(const QString &id) const { return "users/" + uid + "/board_columns/" + id; }
    QString boardPath(const QString &id) const { return "users/" + uid + "/activity_boards/" + id; }
    void putColumn(const QString &id, const QVariantMap &data) {
        run(store().set(platform::DocumentStore::doc(columnPath(id)), data));
    }
    platform::DocumentSnapshot column(const QString &id) {
        return run(store().get(platform::DocumentStore::doc(columnPath(id))));
    }
    static QStringList idsOf(const QList<BoardColumn> &columns) {
        QStringList ids;
        for (const BoardColumn &c : columns)
            ids << c.id;
        return ids;
    }
    QString failureOf(QCoro::Task<void> task) {
        try {
            run(std::move(task));
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
        return QStringLiteral("<none>");
    }
    static QStringList defaultIds() { return idsOf(BoardColumn::defaults()); }
};

TEST_F(LoopsBoardsTest, ColumnsArriveCompletedAndAnUnreadableColumnIsLeftOut) {
    test::Collected<QList<BoardColumn>> columns;
    columns.follow(repo.streamColumns());
    ASSERT_TRUE(columns.waitFor(1, clock));
    EXPECT_EQ(idsOf(columns.values.last()), defaultIds());

    run(repo.saveColumns(BoardColumn::startersFor("b1"), "b1"));
    ASSERT_TRUE(waitNow([&] { return idsOf(columns.values.last()).contains("b1_todo"); }));
    QStringList expected{"b1_todo", "b1_doing", "b1_done"};
    expected << defaultIds();
    EXPECT_EQ(idsOf(columns.values.last()), expected);

    // One column of the wrong kind: the others still arrive, without an error.
    const int before = columns.values.size();
    putColumn("broken", {{"title", "Broken"}, {"order", "first"}, {"board_id", "b1"}});
    putColumn("mine", {{"title", "Mine"}, {"rule", "custom"}, {"order", 1}, {"board_id", "b1"}});
    ASSERT_TRUE(waitNow([&] { return idsOf(columns.values.last()).contains("mine"); }));
    EXPECT_GT(columns.values.size(), before);
    EXPECT_FALSE(idsOf(columns.values.last()).contains("broken"));
    EXPECT_EQ(columns.errors, 0);
    EXPECT_EQ(idsOf(columns.values.last()).size(), 4 + 9);
}

TEST_F(LoopsBoardsTest, SavingColumnsRewritesOneBoardOnly) {
    putColumn("main_own", {{"title", "Own"}, {"rule", "custom"}, {"order", 3}, {"board_id", "  "}});
    putColumn("b2_keep", {{"title", "Keep"}, {"order", 0}, {"board_id", "b2"}});
    putColumn("b1_gone", {{"title", "Gone"}, {"order", 0}, {"board_id", "b1"}});
    putColumn("b1_stays", {{"title", "Old title"}, {"order", 7}, {"board_id", "b1"}, {"extra", true}});
    clock.advance(2'000);

    BoardColumn renamed = BoardColumn::fromFirestore("b1_stays", {{"title", "New title"}, {"board_id", "b1"}});
    renamed.colorValue = 0xFF00FF00;
    BoardColumn added = BoardColumn::startersFor("b1").first();
    run(repo.saveColumns({added, renamed}, "b1"));

    EXPECT_FALSE(column("b1_gone").exists);
    EXPECT_TRUE(column("b2_keep").exists);
    EXPECT_TRUE(column("main_own").exists);
    const QVariantMap stays = column("b1_stays").data;
    EXPECT_EQ(stays.value("title"), "New title");
    EXPECT_EQ(stays.value("order").toLongLong(), 1);
    EXPECT_EQ(stays.value("color").toLongLong(), 0xFF00FF00);
    EXPECT_EQ(stays.value("board_id"), "b1");
    EXPECT_EQ(stays.value("rule"), "custom");
    EXPECT_FALSE(stays.contains("extra"));
    EXPECT_EQ(QStringList(stays.keys()), (QStringList{"board_id", "color", "order", "rule", "title"}));
    const QVariantMap todo = column("b1_todo").data;
    EXPECT_EQ(todo.value("order").toLongLong(), 0);
    EXPECT_TRUE(isNull(todo.value("color")));

    // A blank board id counts as the main board's: saving the main board deletes it.
    run(repo.saveColumns({}, "main"));
    EXPECT_FALSE(column("main_own").exists);
    EXPECT_TRUE(column("b1_stays").exists);
}

TEST_F(LoopsBoardsTest, BoardsAreSavedListedAndDeletedWithTheirColumns) {
    test::Collected<QList<Board>> boards;
    boards.follow(repo.streamBoards());
    ASSERT_TRUE(boards.waitFor(1, clock));
    EXPECT_TRUE(boards.values.last().isEmpty());

    Board board = Board::fromFirestore("b1", {{"title", "Garden"}, {"order", 2}});
    run(repo.saveBoard(board));
    run(repo.saveBoard(Board::main()));
    run(repo.saveColumns(BoardColumn::startersFor("b1"), "b1"));
    putColumn("b2_x", {{"board_id", "b2"}});
    // An unreadable board is left out of the list.
    run(store().set(platform::DocumentStore::doc(boardPath("bad")), {{"title", 12}}));
    ASSERT_TRUE(waitNow([&] { return boards.values.last().size() == 1; }));
    EXPECT_EQ(boards.values.last().first().title, "Garden");
    EXPECT_EQ(boards.errors, 0);
    const QVariantMap boardData = run(store().get(platform::DocumentStore::doc(boardPath("b1")))).data;
    EXPECT_EQ(boardData.value("title"), "Garden");
    EXPECT_EQ(boardData.value("order").toLongLong(), 2);
    EXPECT_EQ(QStringList(boardData.keys()), (QStringList{"order", "title"})); // written whole
    EXPECT_FALSE(run(store().get(platform::DocumentStore::doc(boardPath("main")))).exists);

    const Loop placed = card("lp_a", {{"text", "Weed"}, {"column_id", "b1_todo"}});
    const Loop other = card("lp_b", {{"text", "Sow"}, {"column_id", "b1_doing"}});
    Loop virtualCard;
    virtualCard.id = "ar_1";
    run(repo.deleteBoard(board, {placed, virtualCard, other}));
    EXPECT_FALSE(run(store().get(platform::DocumentStore::doc(boardPath("b1")))).exists);
    EXPECT_FALSE(column("b1_todo").exists);
    EXPECT_FALSE(column("b1_done").exists);
    EXPECT_TRUE(column("b2_x").exists);
    EXPECT_TRUE(isNull(stored("lp_a").value("column_id")));
    EXPECT_TRUE(isNull(stored("lp_b").value("column_id")));
    ASSERT_TRUE(waitNow([&] { return boards.values.last().isEmpty(); }));

    // The main board is never deleted.
    run(repo.deleteBoard(Board::main(), {}));
}

TEST_F(LoopsBoardsTest, SignedOutWritesFailAndListsGiveTheirSignedOutValue) {
    signOutIfSignedIn();
    test::Collected<QList<Board>> boards;
    boards.follow(repo.streamBoards());
    test::Collected<QList<BoardColumn>> columns;
    columns.follow(repo.streamColumns());
    ASSERT_TRUE(boards.waitFor(1, clock));
    ASSERT_TRUE(columns.waitFor(1, clock));
    EXPECT_TRUE(boards.values.last().isEmpty());
    EXPECT_EQ(idsOf(columns.values.last()), defaultIds());

    const Board board = Board::fromFirestore("b1", {});
    EXPECT_EQ(failureOf(repo.saveBoard(board)), "Not signed in");
    EXPECT_EQ(failureOf(repo.saveColumns(BoardColumn::startersFor("b1"), "b1")), "Not signed in");
    EXPECT_EQ(failureOf(repo.deleteBoard(board, {})), "Not signed in");
    EXPECT_EQ(failureOf(repo.saveBoard(Board::main())), "<none>");
}

// A stream kept past the platform it was made on (its services dropped, as a controller
// that outlives them holds it) is told so when it is followed again, instead of reading
// the services that went.
TEST_F(LoopsBoardsTest, AStreamKeptPastItsPlatformFailsWhenFollowedAgain) {
    const LoopStream<QList<BoardColumn>> columns = repo.streamColumns();
    const LoopStream<LoopsView> view = repo.streamLoopsView();
    platform::Platform::instance().reset();

    test::Collected<QList<BoardColumn>> columnsAfter;
    columnsAfter.follow(columns);
    EXPECT_EQ(columnsAfter.errors, 1);
    EXPECT_TRUE(columnsAfter.values.isEmpty());
    test::Collected<LoopsView> viewAfter;
    viewAfter.follow(view);
    EXPECT_TRUE(waitNow([&] { return viewAfter.errors >= 1; }));
    EXPECT_TRUE(viewAfter.values.isEmpty());
}

} // namespace

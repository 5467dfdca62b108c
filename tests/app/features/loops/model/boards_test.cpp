// Boards and columns: their stored form and defaults, the main board first, the
// built-in columns completed on the main board, the display order, the groups, the
// empty texts and the starter columns of a new board.
#include "features/loops/model/board/boards.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace qm;

namespace boards_test {

BoardColumn column(const QString &id, const QString &rule, qint64 order, const QString &board = "main") {
    BoardColumn c;
    c.id = id;
    c.rule = rule;
    c.order = order;
    c.boardId = board;
    c.title = id;
    return c;
}

QStringList idsOf(const QList<BoardColumn> &columns) {
    QStringList ids;
    for (const BoardColumn &c : columns)
        ids << c.id;
    return ids;
}

QList<qint64> ordersOf(const QList<BoardColumn> &columns) {
    QList<qint64> orders;
    for (const BoardColumn &c : columns)
        orders << c.order;
    return orders;
}

const QStringList kDefaultIds{"waiting", "suggested", "now",  "attention", "today",
                              "anytime", "later",     "done", "archived"};

TEST(BoardsTest, BoardReadsItsDocumentWithDefaultsAndWritesTitleAndOrder) {
    struct Case {
        QVariantMap data;
        QString title;
        qint64 order;
    };
    const QList<Case> cases{
        {{}, "Untitled board", 0},
        {{{"title", "  Garden  "}, {"order", 3.9}}, "Garden", 3},
        {{{"title", "   "}, {"order", -2}}, "Untitled board", -2},
        {{{"title", QVariant()}, {"order", QVariant()}}, "Untitled board", 0},
    };
    for (const Case &c : cases) {
        const Board board = Board::fromFirestore("b1", c.data);
        EXPECT_EQ(board.id, "b1");
        EXPECT_EQ(board.title, c.title) << c.data.value("title").toString().toStdString();
        EXPECT_EQ(board.order, c.order);
    }
    Board board = Board::fromFirestore("b1", {{"title", "Garden"}, {"order", 4}});
    EXPECT_EQ(board.toFirestore(), (QVariantMap{{"title", "Garden"}, {"order", qint64(4)}}));
    const Board renamed = board.copyWith("Yard");
    EXPECT_EQ(renamed.id, "b1");
    EXPECT_EQ(renamed.order, 4);
    EXPECT_EQ(renamed.title, "Yard");
    EXPECT_EQ(Board::collection("u1").path(), "users/u1/activity_boards");
    EXPECT_EQ(BoardColumn::collection("u1").path(), "users/u1/board_columns");
}

TEST(BoardsTest, WrongKindsMakeADocumentUnreadable) {
    const QList<QVariantMap> boards{{{"title", 5}}, {{"order", "3"}}};
    for (const QVariantMap &data : boards) {
        EXPECT_THROW(Board::fromFirestore("b1", data), BoardReadError);
        QString problem;
        EXPECT_FALSE(Board::tryFromFirestore("b1", data, &problem).has_value());
        EXPECT_TRUE(problem.contains("b1"));
    }
    const QList<QVariantMap> columns{{{"title", true}}, {{"order", "1"}}, {{"color", "red"}}, {{"board_id", 7}}};
    for (const QVariantMap &data : columns) {
        EXPECT_THROW(BoardColumn::fromFirestore("c1", data), BoardReadError);
        QString problem;
        EXPECT_FALSE(BoardColumn::tryFromFirestore("c1", data, &problem).has_value());
        EXPECT_TRUE(problem.contains("c1"));
    }
}

TEST(BoardsTest, MainBoardIsBuiltInAndAlwaysFirst) {
    const Board main = Board::main();
    EXPECT_EQ(main.id, "main");
    EXPECT_EQ(main.title, "Activity");
    EXPECT_EQ(main.order, -1);
    EXPECT_TRUE(main.isMain());
    EXPECT_FALSE(Board::fromFirestore("b1", {}).isMain());

    const QList<Board> boards = Board::withMain({Board::fromFirestore("b2", {{"order", 2}}),
                                                 Board::fromFirestore("main", {{"title", "Mine"}, {"order", -5}}),
                                                 Board::fromFirestore("b1", {{"order", 1}})});
    ASSERT_EQ(boards.size(), 3);
    EXPECT_EQ(boards[0].id, "main");
    EXPECT_EQ(boards[0].title, "Activity");
    EXPECT_EQ(boards[1].id, "b1");
    EXPECT_EQ(boards[2].id, "b2");
    EXPECT_EQ(Board::withMain({}).size(), 1);
}

TEST(BoardsTest, ColumnReadsItsDocument) {
    struct Case {
        QVariantMap data;
        QString title;
        QString rule;
        qint64 order;
        std::optional<qint64> color;
        QString board;
    };
    const QList<Case> cases{
        {{}, "Untitled", "custom", 99, std::nullopt, "main"},
        {{{"title", " Errands "}, {"rule", "today"}, {"order", 2.7}, {"color", 4278255360.0}, {"board_id", " b1 "}},
         " Errands ",
         "today",
         2,
         4278255360,
         "b1"},
        {{{"title", "  "}, {"rule", "someday"}, {"board_id", "  "}}, "Untitled", "custom", 99, std::nullopt, "main"},
        {{{"rule", 4}, {"color", QVariant()}}, "Untitled", "custom", 99, std::nullopt, "main"},
        {{{"rule", "working"}}, "Untitled", "working", 99, std::nullopt, "main"},
    };
    for (const Case &c : cases) {
        const BoardColumn read = BoardColumn::fromFirestore("c1", c.data);
        EXPECT_EQ(read.id, "c1");
        EXPECT_EQ(read.title, c.title);
        EXPECT_EQ(read.rule, c.rule);
        EXPECT_EQ(read.order, c.order);
        EXPECT_EQ(read.colorValue, c.color);
        EXPECT_EQ(read.boardId, c.board);
    }
    BoardColumn c = column("c1", "now", 4, "b1");
    c.colorValue = 0x80FF0000;
    EXPECT_EQ(c.toFirestore(), (QVariantMap{{"title", "c1"},
                                            {"rule", "now"},
                                            {"order", qint64(4)},
                                            {"color", qint64(0x80FF0000)},
                                            {"board_id", "b1"}}));
    c.colorValue.reset();
    EXPECT_TRUE(c.toFirestore().value("color").isNull());
    EXPECT_TRUE(c.toFirestore().contains("color"));
}

TEST(BoardsTest, ColourComesFromTheArgbBits) {
    BoardColumn c;
    EXPECT_FALSE(c.color().has_value());
    c.colorValue = 0xFFFF0000;
    const QColor red = *c.color();
    EXPECT_DOUBLE_EQ(red.alphaF(), 1.0);
    EXPECT_DOUBLE_EQ(red.redF(), 1.0);
    EXPECT_DOUBLE_EQ(red.greenF(), 0.0);
    EXPECT_DOUBLE_EQ(red.blueF(), 0.0);
    EXPECT_EQ(red.spec(), QColor::Rgb);
    c.colorValue = 0x3300FF80;
    const QColor mixed = *c.color();
    EXPECT_EQ(mixed.alpha(), 0x33);
    EXPECT_EQ(mixed.red(), 0);
    EXPECT_EQ(mixed.green(), 0xFF);
    EXPECT_EQ(mixed.blue(), 0x80);
}

TEST(BoardsTest, BuiltInsGroupsTextsAndStarters) {
    const QList<BoardColumn> &defaults = BoardColumn::defaults();
    EXPECT_EQ(idsOf(defaults), kDefaultIds);
    const QStringList titles{"Waiting on you", "Suggested", "Now",  "Needs attention", "Today",
                             "Anytime",        "Later",     "Done", "Archived"};
    for (int i = 0; i < defaults.size(); ++i) {
        EXPECT_EQ(defaults[i].rule, defaults[i].id);
        EXPECT_EQ(defaults[i].title, titles[i]);
        EXPECT_EQ(defaults[i].order, i);
        EXPECT_EQ(defaults[i].boardId, "main");
        EXPECT_FALSE(defaults[i].colorValue.has_value());
    }
    const BoardColumn working = BoardColumn::working();
    EXPECT_EQ(working.id, "working");
    EXPECT_EQ(working.rule, "working");
    EXPECT_EQ(working.title, "Working now");
    EXPECT_EQ(working.order, 1);
    EXPECT_EQ(working.boardId, "main");

    const QList<std::pair<QString, QString>> groups{
        {"waiting", "waiting"},  {"working", "working"},  {"done", "done"},     {"archived", "archived"},
        {"attention", "hidden"}, {"suggested", "upnext"}, {"now", "upnext"},    {"today", "upnext"},
        {"anytime", "upnext"},   {"later", "upnext"},     {"custom", "upnext"},
    };
    for (const auto &[rule, group] : groups)
        EXPECT_EQ(BoardColumn::groupOf(rule), group) << rule.toStdString();

    const QList<std::pair<QString, QString>> texts{
        {"waiting", "Nothing needs you."},
        {"working", "Nothing is running."},
        {"attention", "No paused or failed tasks."},
        {"suggested", "Nothing suggested right now."},
        {"now", "Nothing needs you this minute."},
        {"today", "The rest of the day is open."},
        {"later", "Nothing scheduled ahead."},
        {"anytime", "No loose ends."},
        {"archived", "Archived cards stay saved here."},
        {"done", "No completed tasks yet."},
        {"custom", "Drag cards here."},
    };
    for (const auto &[rule, text] : texts)
        EXPECT_EQ(BoardColumn::emptyText(rule), text) << rule.toStdString();

    const QList<BoardColumn> starters = BoardColumn::startersFor("b7");
    EXPECT_EQ(idsOf(starters), (QStringList{"b7_todo", "b7_doing", "b7_done"}));
    EXPECT_EQ(starters[0].title, "To do");
    EXPECT_EQ(starters[1].title, "Doing");
    EXPECT_EQ(starters[2].title, "Done");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(starters[i].rule, "custom");
        EXPECT_EQ(starters[i].order, i);
        EXPECT_EQ(starters[i].boardId, "b7");
        EXPECT_FALSE(starters[i].colorValue.has_value());
    }
}

TEST(BoardsTest, MainBoardIsCompletedWithTheMissingBuiltIns) {
    struct Case {
        const char *name;
        QList<BoardColumn> stored;
        QString board;
        QStringList ids;
        QList<qint64> orders;
    };
    QList<BoardColumn> allNine;
    for (const BoardColumn &c : BoardColumn::defaults())
        allNine << c.withOrder(c.order * 10);
    const QList<Case> cases{
        {"nothing stored", {}, "main", kDefaultIds, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"now and a custom column",
         {column("mine", "custom", 1), column("now", "now", 0)},
         "main",
         {"waiting", "suggested", "now", "mine", "attention", "today", "anytime", "later", "done", "archived"},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"all nine keep their orders", allNine, "main", kDefaultIds, {0, 10, 20, 30, 40, 50, 60, 70, 80}},
        {"working is passed over",
         {column("working", "working", 0), column("today", "today", 1)},
         "main",
         {"working", "waiting", "suggested", "now", "attention", "today", "anytime", "later", "done", "archived"},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"another board is only sorted",
         {column("b", "custom", 5, "b1"), column("a", "custom", 2, "b1")},
         "b1",
         {"a", "b"},
         {2, 5}},
    };
    for (const Case &c : cases) {
        const QList<BoardColumn> result = BoardColumn::withBuiltIns(c.stored, c.board);
        EXPECT_EQ(idsOf(result), c.ids) << c.name;
        EXPECT_EQ(ordersOf(result), c.orders) << c.name;
    }
}

TEST(BoardsTest, HealedCompletesTheMainBoardAfterOtherBoards) {
    const BoardColumn blank = BoardColumn::fromFirestore("loose", {{"board_id", " "}, {"order", 0}});
    EXPECT_EQ(blank.boardId, "main");

    const QList<BoardColumn> onlyB1 =
        BoardColumn::healed({column("b1_done", "custom", 2, "b1"), column("b1_todo", "custom", 0, "b1")});
    QStringList expected{"b1_todo", "b1_done"};
    expected << kDefaultIds;
    EXPECT_EQ(idsOf(onlyB1), expected);

    const QList<BoardColumn> mixed =
        BoardColumn::healed({column("now", "now", 0), column("x", "custom", 0, "b2"), column("mine", "custom", 1)});
    QStringList mixedIds{"waiting", "suggested", "now",  "mine",     "attention", "today",
                         "anytime", "later",     "done", "archived", "x"};
    EXPECT_EQ(idsOf(mixed), mixedIds);
}

TEST(BoardsTest, MainBoardDisplayShowsOneWorkingColumnAndNoAttention) {
    const QList<BoardColumn> stored = BoardColumn::withBuiltIns({column("mine", "custom", 3)}, "main");
    // The custom column sorts first; the built-ins find no later built-in and follow it.
    const QList<BoardColumn> shown = BoardColumn::forDisplay(stored);
    QStringList ids = idsOf(shown);
    EXPECT_FALSE(ids.contains("attention"));
    EXPECT_EQ(ids.count("working"), 1);
    EXPECT_EQ(ids.indexOf("working"), 1);
    EXPECT_EQ(ids.first(), "waiting");
    EXPECT_EQ(ids.mid(ids.size() - 2), (QStringList{"done", "archived"}));

    const QList<BoardColumn> withTwoWorking{
        column("w2", "working", 5),    column("later", "later", 4),   column("w1", "working", 2),
        column("mine", "custom", 3),   column("now", "now", 1),       column("wait", "waiting", 0),
        column("arch", "archived", 9), column("att", "attention", 6), column("done", "done", 8)};
    EXPECT_EQ(idsOf(BoardColumn::forDisplay(withTwoWorking)),
              (QStringList{"wait", "w1", "now", "mine", "later", "done", "arch"}));
    EXPECT_EQ(idsOf(BoardColumn::forDisplay(withTwoWorking, false)),
              (QStringList{"wait", "now", "w1", "mine", "later", "w2", "att", "done", "arch"}));
}

} // namespace boards_test

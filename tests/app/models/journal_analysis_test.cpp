// The journal entry record: both key spellings, lenient reads, the pending test, the
// moves menu and its marker, and the newest-first order.

#include "foundation/values.h"
#include "models/journal/journal_analysis.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

std::string shown(const QVariant &v) { return qm::json::encode(v).toStdString(); }

QVariantMap move(const QString &text, const QString &status = QStringLiteral("open")) {
    return {{"text", text}, {"status", status}};
}

} // namespace

TEST(JournalAnalysisRecord, DateIsOptionalButMustParseWhenGiven) {
    EXPECT_FALSE(Analysis::fromJson({{"id", "A"}}).date.has_value());
    EXPECT_THROW(Analysis::fromJson({{"date", "not a date"}}), AnalysisFormatError);
    EXPECT_THROW(Analysis::fromJson({{"date", 5.5}}), AnalysisFormatError);
    const Analysis a = Analysis::fromJson({{"date", "2025-03-07T10:00:00Z"}});
    ASSERT_TRUE(a.date);
    EXPECT_EQ(a.date->toMSecsSinceEpoch(), QDateTime(QDate(2025, 3, 7), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch());
}

TEST(JournalAnalysisRecord, EditTimeIsLenient) {
    struct Case {
        QVariantMap in;
        bool edited;
        bool hasTime;
    } cases[] = {
        {{{"edited_at", "yesterday-ish"}}, false, false},
        {{{"editedAt", "2025-03-08T09:00:00Z"}}, false, true},
        {{{"edited_at", QVariantMap{{"seconds", 1741424400}, {"nanoseconds", 0}}}}, false, true},
        {{{"edited_at", 17}}, false, false},
        {{{"is_edited", true}}, true, false},
        {{{"isEdited", true}, {"is_edited", false}}, true, false},
        {{{"isEdited", "true"}}, false, false},
    };
    for (const Case &c : cases) {
        const Analysis a = Analysis::fromJson(c.in);
        EXPECT_EQ(a.isEdited, c.edited) << shown(c.in);
        EXPECT_EQ(a.editedAt.has_value(), c.hasTime) << shown(c.in);
        const QVariantMap out = a.toJson();
        EXPECT_FALSE(out.contains("is_edited"));
        EXPECT_FALSE(out.contains("editedAt"));
        EXPECT_EQ(out.value("isEdited").toBool(), c.edited);
    }
}

TEST(JournalAnalysisRecord, MovesReadInEitherSpellingKeepingFourWithText) {
    QVariantList six;
    for (const char *t : {"one", "  ", "three", "four", "five", "six"})
        six.append(move(QString::fromLatin1(t)));
    Analysis a = Analysis::fromJson({{"next_moves", six}});
    ASSERT_TRUE(a.nextMoves);
    QStringList texts;
    for (const auto &m : *a.nextMoves)
        texts << m.text;
    EXPECT_EQ(texts, QStringList({"one", "three", "four", "five"}));

    // An empty list gives none, and the menu falls back to the single move.
    a = Analysis::fromJson({{"next_moves", QVariantList()}, {"next_move", " Call Sam "}, {"nextMoveStatus", "done"}});
    EXPECT_FALSE(a.nextMoves);
    ASSERT_EQ(a.movesMenu().size(), 1);
    EXPECT_EQ(a.movesMenu()[0].id, "m1");
    EXPECT_EQ(a.movesMenu()[0].text, "Call Sam");
    EXPECT_EQ(a.movesMenu()[0].status, "done");
    EXPECT_EQ(a.movesMenu()[0].kind, "reflect");
    EXPECT_EQ(a.movesMenu()[0].effortMin, 15);

    // Only the second spelling: read. Both: the first wins even when it is no list.
    EXPECT_EQ(Analysis::fromJson({{"nextMoves", QVariantList{move("x")}}}).nextMoves->size(), 1);
    EXPECT_FALSE(Analysis::fromJson({{"next_moves", "oops"}, {"nextMoves", QVariantList{move("x")}}}).nextMoves);
    EXPECT_TRUE(Analysis::fromJson({}).movesMenu().isEmpty());
}

TEST(JournalAnalysisRecord, MoveDefaultsAndEffort) {
    const NextMoveOption blank = NextMoveOption::fromJson({});
    EXPECT_EQ(blank.id, "m1");
    EXPECT_EQ(blank.text, "");
    EXPECT_EQ(blank.kind, "reflect");
    EXPECT_EQ(blank.effortMin, 15);
    EXPECT_EQ(blank.status, "open");
    EXPECT_FALSE(blank.listed);
    EXPECT_FALSE(blank.when);
    struct Case {
        QVariantMap in;
        int effort;
    } efforts[] = {{{{"effort_min", 7.9}}, 7},
                   {{{"effort_min", "10"}}, 15},
                   {{{"effortMin", 30}}, 30},
                   {{{"effort_min", 5}, {"effortMin", 30}}, 5}};
    for (const Case &c : efforts)
        EXPECT_EQ(NextMoveOption::fromJson(c.in).effortMin, c.effort) << shown(c.in);
    EXPECT_FALSE(NextMoveOption::fromJson({{"listed", "true"}}).listed);
    EXPECT_TRUE(NextMoveOption::fromJson({{"listed", true}}).listed);
    EXPECT_FALSE(NextMoveOption::fromJson({{"when", "   "}}).when);
    EXPECT_EQ(NextMoveOption::fromJson({{"when", " 2026-01-02T09:00 "}}).when, "2026-01-02T09:00");
    EXPECT_FALSE(NextMoveOption::fromJson({}).toJson().contains("when"));
    EXPECT_TRUE(NextMoveOption::fromJson({{"status", "done"}}).isDone());
    EXPECT_TRUE(NextMoveOption::fromJson({{"status", "dismissed"}}).isDismissed());
}

TEST(JournalAnalysisRecord, AnalysisTextAndScores) {
    struct Case {
        QVariant in;
        std::optional<QString> out;
    } cases[] = {
        {QVariant(), std::nullopt},
        {"plain", QString("plain")},
        {QVariantMap{{"analysis", "inner"}}, QString("inner")},
        {42, QString("42")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Analysis::fromJson({{"analysis", c.in}}).analysis, c.out) << shown(c.in);
    const auto other = Analysis::fromJson({{"analysis", QVariantMap{{"mood", "low"}}}}).analysis;
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->contains("mood"));

    EXPECT_EQ(Chakra::fromJson({{"score", 3}}).score, 3.0);
    EXPECT_EQ(Chakra::fromJson({{"score", -0.4}}).score, -0.4);
    EXPECT_FALSE(Chakra::fromJson({{"score", "0.5"}}).score);
    EXPECT_FALSE(Chakra::fromJson({{"engaged", "yes"}}).engaged);
}

TEST(JournalAnalysisRecord, WritesThirtyKeysAndReadsBackToItself) {
    QVariantMap in{{"id", "ABCD1234"},
                   {"date", "2025-03-07T10:00:00.000Z"},
                   {"title", "River walk"},
                   {"nextMoves", QVariantList{move("Walk", "done"), move("Rest")}},
                   {"chakras", QVariantList{QVariantMap{{"name", "Root"}, {"score", 0.5}, {"engaged", true}}}},
                   {"character_suggestions", QVariantList{QVariantMap{{"name", "Sage"}, {"real_life_context", "x"}}}},
                   {"scenario_suggestions", QVariantList{QVariantMap{{"practical_application", "y"}}}},
                   {"keywords", QStringList{"river"}},
                   {"avatar_id", "av1"},
                   {"unknown", 5}};
    const QVariantMap out = Analysis::fromJson(in).toJson();
    EXPECT_EQ(out.size(), 30);
    EXPECT_EQ(QStringList(out.keys()).size(), Analysis::keys().size());
    for (const QString &k : Analysis::keys())
        EXPECT_TRUE(out.contains(k)) << k.toStdString();
    EXPECT_FALSE(out.contains("unknown"));
    EXPECT_FALSE(out.contains("nextMoves"));
    EXPECT_EQ(out.value("next_moves").toList().size(), 2);
    EXPECT_EQ(out.value("selected").toList(), QVariantList());
    EXPECT_TRUE(out.value("next_move").isNull());
    EXPECT_EQ(Analysis::fromJson(out).toJson(), out);
}

TEST(JournalAnalysisRecord, WrongKindsFailTheRead) {
    const QVariantMap bad[] = {
        {{"title", 5}},       {{"tags", "x"}},   {{"keywords", QVariantList{1}}}, {{"selected", QVariantList{"1"}}},
        {{"isHidden", "no"}}, {{"avatar_id", 3}}};
    for (const QVariantMap &m : bad)
        EXPECT_THROW(Analysis::fromJson(m), AnalysisFormatError) << shown(m);
}

TEST(JournalAnalysisRecord, PendingTitles) {
    struct Case {
        std::optional<QString> title;
        bool isError;
        bool pending;
        QString shown;
    } cases[] = {
        {QString("Analyzing your thoughts...."), false, true, "Untitled"},
        {QString("  Analysing your thoughts \u2026 "), false, true, "Untitled"},
        {QString("ANALYZING YOUR THOUGHTS"), false, true, "Untitled"},
        {QString("Analysing your thoughts about Monday"), false, false, "Analysing your thoughts about Monday"},
        {QString("Analyzing your thoughts...."), true, false, "Untitled"},
        {std::nullopt, false, true, "Untitled"},
        {QString("   "), false, true, "Untitled"},
        {QString(" River walk "), false, false, "River walk"},
    };
    for (const Case &c : cases) {
        Analysis a;
        a.title = c.title;
        a.isError = c.isError;
        EXPECT_EQ(a.isAnalysisPending(), c.pending) << c.title.value_or("<none>").toStdString();
        EXPECT_EQ(a.displayTitle(), c.shown);
    }
}

TEST(JournalAnalysisRecord, PastMovesMarker) {
    const QString longText(150, QChar('a'));
    struct Case {
        QVariantMap in;
        QString marker;
    } cases[] = {
        {{}, ""},
        {{{"next_moves", QVariantList{move("Take a walk", "done")}}}, " [Next Move: Take a walk (done)]"},
        {{{"next_moves", QVariantList{move("Take a walk", "done"), move("Drink water")}}},
         " [Next Moves: \"Take a walk\" (done) | \"Drink water\"]"},
        {{{"next_moves", QVariantList{move(longText), move("b", "dismissed")}}},
         " [Next Moves: \"" + QString(100, QChar('a')) + QChar(0x2026) + "\" | \"b\" (dismissed)]"},
        {{{"next_moves", QVariantList{move(longText)}}}, " [Next Move: " + longText + "]"},
        {{{"next_move", "Call Sam"}, {"next_move_status", "dismissed"}}, " [Next Move: Call Sam (dismissed)]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Analysis::fromJson(c.in).pastMovesMarker(), c.marker) << shown(c.in);
}

TEST(JournalAnalysisRecord, NewestFirstKeepsInputOrderOnTies) {
    const QList<std::pair<int, std::optional<QString>>> items = {
        {1, QString("2024-01-01T00:00:00Z")}, {2, std::nullopt},        {3, QString("2024-03-01T00:00:00Z")},
        {4, QString("2024-03-01T00:00:00Z")}, {5, QString("sometime")},
    };
    using Item = std::pair<int, std::optional<QString>>;
    const QList<Item> sorted = newestFirst<Item>(items, [](const Item &i) { return i.second; });
    QList<int> order;
    for (const Item &i : sorted)
        order << i.first;
    EXPECT_EQ(order, QList<int>({3, 4, 1, 2, 5}));
    EXPECT_EQ(items.first().first, 1);
}

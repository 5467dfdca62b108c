#include "features/main/view/search_agent/text/agent_diff.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qm;

namespace {

struct FenceCase {
    const char *info;
    const char *body;
    bool diff;
};

// A compact picture of parsed lines: kind letter, old and new numbers, text.
QString diffPicture(const QList<DiffLine> &lines) {
    QStringList out;
    for (const DiffLine &l : lines) {
        const QString kind = l.kind == DiffKind::hunk      ? QStringLiteral("@")
                             : l.kind == DiffKind::added   ? QStringLiteral("+")
                             : l.kind == DiffKind::removed ? QStringLiteral("-")
                                                           : QStringLiteral(" ");
        const auto n = [](const std::optional<int> &v) { return v ? QString::number(*v) : QStringLiteral("_"); };
        out.append(kind + n(l.oldLine) + QLatin1Char('/') + n(l.newLine) + QLatin1Char('|') + l.text);
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace

TEST(AgentDiffFence, DecidesByTheInfoWordElseByTheBody) {
    const FenceCase cases[] = {
        {" Diff ", "no diff lines at all", true},
        {"patch", "", true},
        {"UDIFF", "x", true},
        {"python", "@@ -1 +1 @@\n-a\n+b", false},
        {"", "- one item\n+ another item", true},
        {"", "--- a/x\n+++ b/x", false},
        {"", "diff --git a/x b/x", true},
        {"", "text\n@@ -1,2 +1,2 @@", true},
        {"", "   \n  ", false},
        {"", "- only removed\n- lines", false},
    };
    for (const FenceCase &c : cases) {
        EXPECT_EQ(AgentDiffView::isDiffFence(QString::fromUtf8(c.info), QString::fromUtf8(c.body)), c.diff)
            << c.info << " / " << c.body;
    }
}

TEST(AgentDiffParse, NumbersLinesFromTheHunkHeaders) {
    struct Case {
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"@@ -10,3 +10,4 @@ fn main\n same\n-old\n+new one\n+new two\n",
         "@_/_|@@ -10,3 +10,4 @@ fn main\n 10/10|same\n-11/_|old\n+_/11|new one\n+_/12|new two"},
        {"@@ -0,0 +1,2 @@\n+a\n+b", "@_/_|@@ -0,0 +1,2 @@\n+_/1|a\n+_/2|b"},
        {"\n+before any hunk\n\n-x\n\n\n", "+_/_|before any hunk\n _/_|\n-_/_|x"},
        {"diff --git a/f.txt b/f.txt\nindex 1..2 100644\n--- a/f.txt\n+++ b/f.txt\n@@ -1 +1 @@\n-a\n+b\n"
         "\\ No newline at end of file",
         "@_/_|@@ -1 +1 @@\n-1/_|a\n+_/1|b\n 2/2|\\ No newline at end of file"},
        {"  +indented add  \n\t-tab removed", "+_/_|indented add\n-_/_|tab removed"},
        {"@@ -99999999999 +1 @@\n ctx", "@_/_|@@ -99999999999 +1 @@\n _/1|ctx"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(diffPicture(AgentDiffView::parse(QString::fromUtf8(c.text))), QString::fromUtf8(c.expected))
            << c.text;
}

TEST(AgentDiffPath, TakesTheGitLineElseTheNewSide) {
    struct Case {
        const char *text;
        std::optional<QString> path;
    };
    const Case cases[] = {
        {"diff --git a/src/x.cpp b/src/x.cpp\n--- a/src/x.cpp\n+++ b/src/y.cpp", QStringLiteral("src/x.cpp")},
        {"--- a/old.txt\n+++ b/new.txt\n@@ -1 +1 @@", QStringLiteral("new.txt")},
        {"--- a/gone.txt\n+++ /dev/null", std::nullopt},
        {"diff --git a/my file.txt b/my file.txt\n+++ b/my file.txt", QStringLiteral("my")},
        {"no diff here", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgentDiffView::pathFrom(QString::fromUtf8(c.text)), c.path) << c.text;
}

TEST(DiffLinesModel, ShowsTheFirstLinesCountsAllAndNotesWhatIsLeftOut) {
    QString diff = QStringLiteral("--- a/f\n+++ b/f\n@@ -1,70 +1,70 @@\n");
    for (int i = 0; i < 30; ++i)
        diff += QStringLiteral("-old %1\n+new %1\n").arg(i);
    DiffLinesModel model;
    QSignalSpy changed(&model, &DiffLinesModel::changed);
    model.setText(diff);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(model.total(), 61);
    EXPECT_EQ(model.rowCount(), 60);
    EXPECT_EQ(model.added(), 30); // the last added line is beyond the shown ones
    EXPECT_EQ(model.removed(), 30);
    EXPECT_EQ(model.path(), "f");
    EXPECT_EQ(model.hiddenNote(), QString::fromUtf8("… 1 more line"));

    diff += QStringLiteral(" tail\n");
    model.setText(diff);
    EXPECT_EQ(model.hiddenNote(), QString::fromUtf8("… 2 more lines"));

    model.setMaxLines(100);
    EXPECT_EQ(model.hiddenNote(), QString());
    const QModelIndex removed = model.index(1);
    EXPECT_EQ(model.data(removed, DiffLinesModel::SignRole).toString(), QString(QChar(0x2212)));
    EXPECT_EQ(model.data(removed, DiffLinesModel::NumberRole).toString(), "1");
    EXPECT_EQ(model.data(model.index(0), DiffLinesModel::KindRole).toString(), "hunk");
}

TEST(DiffLinesModel, TheNumberColumnFitsTheWidestShownNumberAndTabsBecomeSpaces) {
    DiffLinesModel model;
    model.setText(QStringLiteral("@@ -5 +5 @@\n ctx\n+\tindented"));
    EXPECT_EQ(model.numberDigits(), 2);
    EXPECT_EQ(model.data(model.index(2), DiffLinesModel::TextRole).toString(), "  indented");
    model.setText(QStringLiteral("@@ -998 +998 @@\n a\n b\n c"));
    EXPECT_EQ(model.numberDigits(), 4);
    EXPECT_TRUE(model.path().isEmpty());
}

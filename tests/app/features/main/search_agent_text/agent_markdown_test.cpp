#include "features/main/view/search_agent/text/agent_markdown.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// One line per block: its kind, then what it holds.
QString picture(const QList<MdBlock> &blocks) {
    QStringList out;
    for (const MdBlock &b : blocks) {
        QString line = AgentMarkdown::typeName(b.type);
        if (b.type == MdType::heading)
            line += QString::number(b.level);
        if (b.meta)
            line += QLatin1Char('[') + *b.meta + QLatin1Char(']');
        if (!b.content.isEmpty())
            line += QStringLiteral(": ") + QString(b.content).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        // A list item: a dot per level of nesting, its number when it has one.
        QStringList items;
        for (qsizetype i = 0; i < b.items.size(); ++i) {
            QString item = b.items.at(i);
            if (i < b.numbers.size() && b.numbers.at(i) > 0)
                item = QString::number(b.numbers.at(i)) + QStringLiteral(". ") + item;
            if (i < b.depths.size())
                item = QString(b.depths.at(i), QLatin1Char('.')) + item;
            items.append(item.replace(QLatin1Char('\n'), QStringLiteral("\\n")));
        }
        if (!items.isEmpty())
            line += QStringLiteral(": ") + items.join(QStringLiteral(" / ")).replace(QChar(0x1F), QLatin1Char(','));
        out.append(line);
    }
    return out.join(QLatin1Char('\n'));
}

QString parsed(const char *text) { return picture(AgentMarkdown::parseBlocks(QString::fromUtf8(text))); }

class AgentMarkdownModelTest : public ::testing::Test {
protected:
    void SetUp() override { MarkdownRenderCache::instance().clear(); }
    void TearDown() override { MarkdownRenderCache::instance().clear(); }
};

} // namespace

// The blocks are CommonMark's (with GitHub's tables and task lists): each row is a case
// of the CommonMark specification or of GitHub's for a construct the chat draws.
TEST(AgentMarkdownDialect, ParsesTheBlocksOfTheDialect) {
    struct Case {
        const char *text;
        const char *blocks;
    };
    const Case cases[] = {
        {"", ""},
        {"one\ntwo\n\nthree", "paragraph: one\\ntwo\nparagraph: three"},
        // ATX headings: at most six marks, a space after them, the closing marks dropped.
        {"# Title\n## Sub\n####### seven\n### Three ###", "heading1: Title\nheading2: Sub\nparagraph: ####### seven\n"
                                                          "heading3: Three"},
        {"#word", "paragraph: #word"},
        {"### a # b ##", "heading3: a # b"},
        // Thematic breaks, and a setext heading's underline.
        {"***\n- - -\n---", "horizontalRule\nhorizontalRule\nhorizontalRule"},
        {"para\n---", "heading2: para"},
        {"Title\n===\n\nbody", "heading1: Title\nparagraph: body"},
        {"para\n\n---", "paragraph: para\nhorizontalRule"},
        // Quotes: a blank line ends one; a line without ">" continues its paragraph.
        {"> a\n\n> b\n>word", "blockquote: a\nblockquote: b / word"},
        {">\n> x", "blockquote:  / x"},
        {"> quoted\nlazy line", "blockquote: quoted / lazy line"},
        // Lists: nested items under their parent, another bullet a new list; numbered
        // items count from 1 whatever the source's numbers.
        {"- a\n  - b\n* c", "unorderedList: a / .b\nunorderedList: c"},
        {"+ plus\n1) paren", "unorderedList: plus\norderedList: 1. paren"},
        {"5. five\n\n7. seven", "orderedList: 1. five / 2. seven"},
        {"1. a\ntext\n2. b", "orderedList: 1. a\\ntext / 2. b"},
        {"- a\n  indented", "unorderedList: a\\nindented"},
        {"1. one\n   - inner\n     1. deepest\n2. two", "orderedList: 1. one / .inner / ..1. deepest / 2. two"},
        {"- first\n\n  second paragraph\n- next", "unorderedList: first\\nsecond paragraph / next"},
        {"- [x] done\n- [ ] open", "unorderedList: \u2611 done / \u2610 open"},
        // A fence inside an item is drawn as code between the list's parts.
        {"1. run:\n   ```sh\n   make\n   ```\n2. then",
         "orderedList: 1. run:\ncodeBlock[sh]: make\norderedList: 2. then"},
        // Code: fences (closed by an indented fence too), their info, indented code.
        {"```python\ncode\n  ```\n```js trailing\nafter", "codeBlock[python]: code\ncodeBlock[js trailing]: after"},
        {"  ```\nunclosed", "codeBlock[]: unclosed"},
        {"text\n```", "paragraph: text\ncodeBlock[]"},
        {"~~~ cpp\nint x;\n~~~", "codeBlock[cpp]: int x;"},
        {"    indented code\n\nafter", "codeBlock[]: indented code\nparagraph: after"},
        // Raw HTML is shown as text (a code block), never drawn as markup.
        {"<div onclick=\"x()\">\n<b>hi</b>\n</div>", "codeBlock[html]: <div onclick=\"x()\">\\n<b>hi</b>\\n</div>"},
        // A link reference definition is no block of its own.
        {"[ref]: https://example.org\n\nSee [it][ref].", "paragraph: See [it][ref]."},
        // Tables: rows as wide as the header, a row that is not one ends the table.
        {"|a|b|\n|---|:-:|\n|1|2|3|\n|4|", "table: a,b / 1,2 / 4,"},
        {"|a|b|\n|c|d|", "paragraph: |a|b|\\n|c|d|"},
        {"|a|\n|-|\n|1|\n\n|2|", "table: a / 1\nparagraph: |2|"},
        {"a | b\n--|--\n`x\\|y` | **z**", "table: a,b / `x\\|y`,**z**"},
        {"line\r\n# Head\r", "paragraph: line\nheading1: Head"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parsed(c.text), QString::fromUtf8(c.blocks)) << c.text;
}

TEST(AgentMarkdownDialect, DraftMarkersAreParsedButNotDrawn) {
    const auto marker = [](MdType type, const QString &content) {
        MdBlock b;
        b.type = type;
        b.content = content;
        return AgentMarkdown::isDraftMarkerBlock(b);
    };
    EXPECT_TRUE(marker(MdType::paragraph, QStringLiteral("**Post draft:**")));
    EXPECT_TRUE(marker(MdType::heading, QStringLiteral("Post draft ") + QString(200, QLatin1Char('x'))));
    EXPECT_FALSE(marker(MdType::paragraph, QStringLiteral("Post draft: ") + QString(120, QLatin1Char('x'))));
    EXPECT_FALSE(marker(MdType::paragraph, QStringLiteral("**__**")));
    EXPECT_FALSE(marker(MdType::blockquote, QStringLiteral("post draft")));

    AgentMarkdownModel model;
    model.setText(QStringLiteral("**Post draft:**\n\nThe post itself."));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0), AgentMarkdownModel::TypeRole).toString(), "paragraph");
}

TEST_F(AgentMarkdownModelTest, RowsCarryWhatTheDelegatesDraw) {
    AgentMarkdownModel model;
    model.setText(QStringLiteral("Intro **bold**\n\n- one\n- two\n\n```diff\n-a\n+b\n```\n\n|h1|h2|\n|--|--|\n|x|"));
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_TRUE(model.data(model.index(0), AgentMarkdownModel::HtmlRole).toString().contains("font-weight:700"));
    EXPECT_EQ(model.data(model.index(1), AgentMarkdownModel::ItemsRole).toStringList().size(), 2);
    EXPECT_TRUE(model.data(model.index(2), AgentMarkdownModel::IsDiffRole).toBool());
    EXPECT_EQ(model.data(model.index(2), AgentMarkdownModel::CodeRole).toString(), "-a\n+b");
    EXPECT_EQ(model.data(model.index(2), AgentMarkdownModel::MetaRole).toString(), "diff");
    const QVariantList table = model.data(model.index(3), AgentMarkdownModel::TableRowsRole).toList();
    ASSERT_EQ(table.size(), 2);
    EXPECT_EQ(table.at(1).toStringList().size(), 2); // the missing cell is shown empty
    EXPECT_EQ(model.data(model.index(3), AgentMarkdownModel::ColumnsRole).toInt(), 2);
}

TEST_F(AgentMarkdownModelTest, StreamingKeepsFinishedBlocksAndRendersOnlyTheGrowingOne) {
    AgentMarkdownModel model;
    model.setLive(true);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    QString text = QStringLiteral("# Plan\n\nFirst paragraph.\n\n```cpp\nint x;\n```\n\n- a");
    model.setText(text);
    ASSERT_EQ(model.rowCount(), 4);
    const int renderedAtStart = model.renderedRows();
    const QString firstHtml = model.data(model.index(0), AgentMarkdownModel::HtmlRole).toString();

    // Pieces of text arrive: the list grows, a paragraph starts, a table forms.
    const char *pieces[] = {"\n- b", " and more", "\n\nNext para", "graph", "\n|h|\n", "|-|\n|1|"};
    for (const char *piece : pieces) {
        text += QString::fromUtf8(piece);
        model.setText(text);
        for (const QList<QVariant> &args : std::as_const(changed))
            EXPECT_GE(args.at(0).toModelIndex().row(), 3) << "a finished block was drawn again after " << piece;
        changed.clear();
    }
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(model.data(model.index(0), AgentMarkdownModel::HtmlRole).toString(), firstHtml);
    EXPECT_EQ(picture([&] {
                  QList<MdBlock> blocks;
                  for (const MarkdownRow &row : model.rows())
                      blocks.append(row.block);
                  return blocks;
              }()),
              parsed(text.toUtf8().constData()));
    // Each piece rendered only the block it touched (or the one it made).
    EXPECT_LE(model.renderedRows() - renderedAtStart, int(std::size(pieces)) + 2);
    EXPECT_GE(inserted.size(), 2);
}

TEST_F(AgentMarkdownModelTest, GrowthInsideALineStillRendersTheRightBlocks) {
    // Every prefix of a text, fed in turn, ends in the same rows as parsing it whole.
    const QString full = QStringLiteral(
        "# He\n---\nSome *text* here\n\n> q1\n> q2\n\n```\ncode\n```\n1. x\n2. y\n|a|b|\n|-|-|\n|1|2|\ntail");
    AgentMarkdownModel model;
    model.setLive(true);
    for (qsizetype n = 1; n <= full.size(); ++n) {
        model.setText(full.left(n));
        QList<MdBlock> shown;
        for (const MarkdownRow &row : model.rows())
            shown.append(row.block);
        ASSERT_EQ(picture(shown), picture(AgentMarkdown::parseBlocks(full.left(n)))) << "after " << n << " characters";
    }
}

TEST_F(AgentMarkdownModelTest, TheCacheIsKeyedByTextThemeAndFont) {
    const QString text = QStringLiteral("Hello *world*");
    AgentMarkdownModel a;
    a.setText(text);
    EXPECT_EQ(MarkdownRenderCache::instance().size(), 1);

    // The same text in the same look is taken from the cache: nothing is parsed.
    AgentMarkdownModel b;
    b.setText(text);
    EXPECT_EQ(b.renderedRows(), 0);
    EXPECT_EQ(b.rowCount(), 1);

    // Another accent, another dark flag or another font is another rendering.
    AgentMarkdownModel themed;
    themed.setAccentColor(QColor(Qt::red));
    themed.setText(text);
    EXPECT_EQ(themed.renderedRows(), 1);
    AgentMarkdownModel font;
    font.setFontFamily(QStringLiteral("Urbanist"));
    font.setText(text);
    EXPECT_EQ(font.renderedRows(), 1);
    EXPECT_EQ(MarkdownRenderCache::instance().size(), 3);

    // A change of theme on a shown answer renders it again in the new look.
    const QString item = QStringLiteral("[x](https://example.org)");
    AgentMarkdownModel shown;
    shown.setText(item);
    const int before = shown.renderedRows();
    shown.setDark(true);
    EXPECT_EQ(shown.renderedRows(), before + 1);
}

TEST_F(AgentMarkdownModelTest, TheCacheDropsItsOldestEntryFirst) {
    MarkdownLook look;
    const QString first = MarkdownRenderCache::keyFor(look, QStringLiteral("answer 0"));
    for (int i = 0; i < 49; ++i) {
        AgentMarkdownModel model;
        model.setText(QStringLiteral("answer %1").arg(i));
    }
    EXPECT_EQ(MarkdownRenderCache::instance().size(), MarkdownRenderCache::kLimit);
    EXPECT_FALSE(MarkdownRenderCache::instance().contains(first));
    const QString second = MarkdownRenderCache::keyFor(look, QStringLiteral("answer 1"));
    EXPECT_TRUE(MarkdownRenderCache::instance().contains(second));
    AgentMarkdownModel again;
    again.setText(QStringLiteral("answer 1"));
    EXPECT_EQ(again.renderedRows(), 0);

    // A live answer is cached only once it is finished; a blank one never is.
    AgentMarkdownModel live;
    live.setLive(true);
    live.setText(QStringLiteral("still streaming"));
    EXPECT_FALSE(MarkdownRenderCache::instance().contains(MarkdownRenderCache::keyFor(look, "still streaming")));
    live.setLive(false);
    EXPECT_TRUE(MarkdownRenderCache::instance().contains(MarkdownRenderCache::keyFor(look, "still streaming")));
    AgentMarkdownModel blank;
    blank.setText(QStringLiteral("  \n "));
    EXPECT_EQ(blank.rowCount(), 0);
    EXPECT_FALSE(MarkdownRenderCache::instance().contains(MarkdownRenderCache::keyFor(look, "  \n ")));
}

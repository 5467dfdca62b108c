// A row of the chat thread that holds one block of an answer: a paragraph, a heading, a
// list, code or a table is drawn by the one item that draws such a block, from its
// rendering, with no markdown column of its own (model, culler, hover handler,
// repeater); it draws the same pixels as the markdown column, follows its block as it
// streams in, and its links set the pointer.
#include "core/qml_module.h"
#include "services/theme/app_theme_service.h"

#include "app/services/theme/fake_system_theme.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct AnswerRowHarness : qm::test::QmlHarness {
    AnswerRowHarness() {
        addImportPath(qm::kQmlImportPath);
        setWindowSize({720, 1400});
        loadInline("import QtQuick\nimport Quillmere\nRectangle { width: 720; height: 1400; color: "
                   "AppTheme.scaffoldBackground }");
    }

    QQuickItem *make(const QByteArray &qml, const QVariantMap &properties) {
        QQmlComponent component(&engine());
        component.setData("import Quillmere\n" + qml, QUrl("qrc:/answer_block_rows_test.qml"));
        auto *root = qobject_cast<QQuickItem *>(rootObject());
        auto *item = qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties));
        if (!item) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        item->setParent(root);
        item->setParentItem(root);
        return item;
    }

    // A text row as the thread makes it, for a block of markdown.
    QQuickItem *makeRow(const QString &text) {
        return make("AgentThreadRow {}", {{"index", 0},
                                          {"key", "turn_text_1_0"},
                                          {"kind", "text"},
                                          {"rowData", QVariantMap{{"text", text}, {"first", true}}},
                                          {"width", 700}});
    }

    // What a row shows: the item its loader made.
    static QQuickItem *shownBy(QQuickItem *row) {
        for (QQuickItem *child : row->childItems()) {
            if (child->inherits("QQuickLoader"))
                return child->property("item").value<QQuickItem *>();
        }
        return nullptr;
    }

    QImage image(QQuickItem *item) {
        const QSharedPointer<QQuickItemGrabResult> result = item->grabToImage();
        if (!result)
            return {};
        bool ready = false;
        QObject::connect(result.data(), &QQuickItemGrabResult::ready, result.data(), [&] { ready = true; });
        if (!waitUntil([&] { return ready; }))
            return {};
        return result->image().convertToFormat(QImage::Format_ARGB32);
    }
};

// The items drawn under item, at every depth.
QList<QQuickItem *> itemsUnder(QQuickItem *item) {
    QList<QQuickItem *> out;
    for (QQuickItem *child : item->childItems()) {
        out.append(child);
        out.append(itemsUnder(child));
    }
    return out;
}

// The objects an item is made of, itself included (its QObject children and the items
// drawn under it, with theirs: a repeater's or loader's items are not its children),
// and how many of them are of the classes the markdown column is made of.
struct Made {
    int objects = 0;
    int columnParts = 0;
};

Made madeBy(QQuickItem *item) {
    QSet<QObject *> all{item};
    QList<QQuickItem *> items = itemsUnder(item);
    items.prepend(item);
    for (QQuickItem *i : std::as_const(items)) {
        all.insert(i);
        for (QObject *o : i->findChildren<QObject *>())
            all.insert(o);
    }
    Made made;
    made.objects = int(all.size());
    for (QObject *o : std::as_const(all)) {
        if (o->inherits("qm::AgentMarkdownModel") || o->inherits("qm::MarkdownBlockCuller") ||
            o->inherits("qm::MarkdownBlockColumn") || o->inherits("QQuickHoverHandler") ||
            o->inherits("QQuickRepeater"))
            ++made.columnParts;
    }
    return made;
}

const char *const kParagraph = "The service writes **one line per request** to `access.log`, see "
                               "https://example.org/docs for *seven days* of them.";

} // namespace

TEST(AnswerBlockRowsTest, ABlockRowIsTheOneItemThatDrawsItsBlock) {
    struct Case {
        const char *text;
        const char *drawnBy;
        int mostObjects;
    };
    // A text item holds a few objects of its own (its document, layout and text
    // control); a list holds a row per item, code its header and copy control, a table
    // its cells. A markdown column around any of them adds 15 (its model, culler, hover
    // handler, repeater, the block with its loader and the components of every kind).
    const Case cases[] = {
        {kParagraph, "md_paragraph", 10},
        {"## Part 1: reading the logs", "md_heading", 10},
        {"- Open the newest file first.\n- Skip the others.", "md_bullet_list", 30},
        {"1. Read the file.\n2. Split each line.", "md_ordered_list", 30},
        {"```python\nprint(1)\n```", "md_code", 30},
        {"| Status | Share |\n|---|---|\n| 2xx | 91 % |", "md_table", 52},
    };
    AnswerRowHarness h;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.drawnBy);
        QQuickItem *row = h.makeRow(QString::fromUtf8(c.text));
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(h.waitForRendering());
        QQuickItem *shown = AnswerRowHarness::shownBy(row);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->objectName(), "answer_text_block");
        EXPECT_EQ(shown->property("text").toString(), QString::fromUtf8(c.text));
        QQuickItem *drawn = nullptr;
        for (QQuickItem *item : shown->childItems()) {
            if (item->objectName() == c.drawnBy)
                drawn = item;
        }
        if (!drawn) {
            ADD_FAILURE() << "not drawn straight by the row's item";
            delete row;
            continue;
        }
        EXPECT_GT(drawn->height(), 0);
        const Made made = madeBy(shown);
        // No part of a markdown column around what draws the block.
        EXPECT_EQ(made.columnParts - madeBy(drawn).columnParts, 0);
        EXPECT_LE(made.objects, c.mostObjects) << made.objects << " objects";
        delete row;
    }
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join("\n").toStdString();
}

// The rows and markdown columns under the app's theme, light or dark.
class AnswerBlockRowsThemeTest : public qm::test::PlatformResetTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qm::test::await(qm::test::startTheme(system, dir.path()));
        qm::AppThemeService::instance().setBrightnessMode(int(qm::AppBrightnessMode::light));
        QDir().mkpath(kShots);
    }
    void TearDown() override {
        qm::test::stopTheme();
        PlatformResetTest::TearDown();
    }
    static constexpr const char *kShots = "/tmp/quillmere-shots/answer_block_rows";
    QTemporaryDir dir;
    qm::test::FakeSystemTheme system{true};
};

// The row draws its block as the markdown column draws it, pixel for pixel and at the
// same height, for each kind of block (and a block the row leaves to the column), in the
// light theme and again once the theme turned dark.
TEST_F(AnswerBlockRowsThemeTest, ABlockRowDrawsWhatTheMarkdownColumnDraws) {
    const char *const texts[] = {
        kParagraph,
        "# Release notes",
        "## Part 1: reading the logs",
        "### A smaller heading with `code`",
        "#### The smallest we draw larger",
        "- Open the newest file first, then the older ones in order.\n- Count the statuses by their **first "
        "digit** (`2xx`, `4xx`).\n  - a nested item",
        "1. Read the file line by line.\n2. Split each line at the spaces.\n3. Add one to the count.",
        "```python\nfrom collections import Counter\n\ndef count(path):\n    return Counter()\n```",
        "```diff\n--- a/app.cpp\n+++ b/app.cpp\n@@ -1,2 +1,2 @@\n keep\n-old line\n+new line\n```",
        "| Status | Meaning | Share |\n|---|---|---|\n| 2xx | answered | 91 % |\n| 5xx | **failed** | 1 % |",
        "> a quoted line",
        "A paragraph.\n# and a heading under it",
    };
    AnswerRowHarness h;
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        qm::AppThemeService::instance().setBrightnessMode(int(qm::AppBrightnessMode::light));
        QQuickItem *row = h.makeRow(QString::fromUtf8(text));
        ASSERT_NE(row, nullptr);
        QQuickItem *column = h.make("AgentAnswerBlock { y: 700; width: 668 }", {{"text", QString::fromUtf8(text)}});
        ASSERT_NE(column, nullptr);
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            qm::AppThemeService::instance().setBrightnessMode(
                int(dark ? qm::AppBrightnessMode::dark : qm::AppBrightnessMode::light));
            ASSERT_TRUE(h.waitForRendering());
            QQuickItem *shown = AnswerRowHarness::shownBy(row);
            ASSERT_NE(shown, nullptr);
            EXPECT_DOUBLE_EQ(shown->width(), column->width());
            EXPECT_DOUBLE_EQ(shown->height(), column->height());
            const QImage drawn = h.image(shown);
            const QImage expected = h.image(column);
            ASSERT_FALSE(drawn.isNull());
            EXPECT_EQ(drawn.size(), expected.size());
            EXPECT_TRUE(drawn == expected) << "the row draws its block otherwise than the markdown column";
            if (text == texts[0] || text == texts[5])
                h.screenshot(
                    QStringLiteral("%1/%2_%3.png")
                        .arg(QLatin1String(kShots), text == texts[0] ? "paragraph" : "list", dark ? "dark" : "light"));
        }
        delete row;
        delete column;
    }
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join("\n").toStdString();
}

// A block that streams in is drawn by what it has become: a "1" that grows into a list,
// a list that a fence follows without a blank line (two blocks), and back to one.
TEST(AnswerBlockRowsTest, AStreamingBlockIsDrawnByWhatItHasBecome) {
    struct Step {
        const char *text;
        const char *drawnBy;
        bool column;
    };
    const Step steps[] = {
        {"1", "md_paragraph", false},
        {"1. Read the file.", "md_ordered_list", false},
        {"1. Read the file.\n2. Split", "md_ordered_list", false},
        {"> Read", "md_quote", true},
        {"```sh\nls", "md_code", false},
        {"```sh\nls\n```\nand after it", "md_paragraph", true},
        {"Read the whole file.", "md_paragraph", false},
    };
    AnswerRowHarness h;
    QQuickItem *row = h.makeRow(QString());
    ASSERT_NE(row, nullptr);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.text);
        row->setProperty("rowData", QVariantMap{{"text", QString::fromUtf8(step.text)}, {"first", true}});
        ASSERT_TRUE(h.waitForRendering());
        QQuickItem *shown = AnswerRowHarness::shownBy(row);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->property("text").toString(), QString::fromUtf8(step.text));
        QQuickItem *drawn = nullptr;
        for (QQuickItem *item : itemsUnder(shown)) {
            if (item->objectName() == step.drawnBy && qm::test::QmlHarness::isEffectivelyVisible(item))
                drawn = item;
        }
        EXPECT_NE(drawn, nullptr);
        // Whether a markdown column stands around what draws the block.
        const bool byColumn = madeBy(shown).columnParts > (drawn ? madeBy(drawn).columnParts : 0);
        EXPECT_EQ(byColumn, step.column);
        EXPECT_GT(row->height(), 0);
    }
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join("\n").toStdString();
}

// A table or a list that streams in keeps the cells or items it has made: each flush makes
// only the new row's cells (a new item) and changes the text of the one still being written,
// and what they show is the block as it stands.
TEST(AnswerBlockRowsTest, AGrowingTableOrListKeepsTheCellsAndItemsItHasMade) {
    struct Step {
        const char *text;
        int made;              // cells or items made by this step
        QStringList lastWords; // words of the last row's cells (a list: of its last item)
    };
    struct Case {
        const char *name;
        const char *partName;
        const char *textName;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"table",
         "md_table_cell",
         "md_table_cell_text",
         {{"| Name | Size |\n|---|---|\n| alpha | 1 |", 2, {"alpha", "1"}},
          {"| Name | Size |\n|---|---|\n| alpha | 1 |\n| beta | 2", 2, {"beta", "2"}},
          {"| Name | Size |\n|---|---|\n| alpha | 1 |\n| beta | 22 |", 0, {"beta", "22"}},
          {"| Name | Size |\n|---|---|\n| alpha | 1 |\n| beta | 22 |\n| gamma | 3 |", 2, {"gamma", "3"}}}},
        {"list",
         "md_list_item",
         "md_list_text",
         {{"- Read the file.", 1, {"Read the file."}},
          {"- Read the file.\n- Split", 1, {"Split"}},
          {"- Read the file.\n- Split it by lines.", 0, {"Split it by lines."}},
          {"- Read the file.\n- Split it by lines.\n  - Skip blank ones.", 1, {"Skip blank ones."}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AnswerRowHarness h;
        QQuickItem *row = h.makeRow(QString());
        ASSERT_NE(row, nullptr);
        QList<QPointer<QQuickItem>> before;
        for (const Step &step : c.steps) {
            SCOPED_TRACE(step.text);
            row->setProperty("rowData", QVariantMap{{"text", QString::fromUtf8(step.text)}, {"first", true}});
            ASSERT_TRUE(h.waitForRendering());
            QQuickItem *shown = AnswerRowHarness::shownBy(row);
            ASSERT_NE(shown, nullptr);
            QList<QQuickItem *> parts;
            for (QQuickItem *item : itemsUnder(shown)) {
                if (item->objectName() == QLatin1String(c.partName))
                    parts.append(item);
            }
            // Every part made before is still there, and only the new ones were made.
            int kept = 0;
            for (const QPointer<QQuickItem> &old : std::as_const(before)) {
                if (old && parts.contains(old.data()))
                    ++kept;
            }
            if (!before.isEmpty()) {
                EXPECT_EQ(kept, before.size());
                EXPECT_EQ(parts.size() - kept, step.made);
            }
            // The parts stand in order: the last ones show the block's last words.
            std::sort(parts.begin(), parts.end(), [shown](QQuickItem *a, QQuickItem *b) {
                const QPointF pa = a->mapToItem(shown, QPointF());
                const QPointF pb = b->mapToItem(shown, QPointF());
                return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
            });
            ASSERT_GE(parts.size(), step.lastWords.size());
            for (qsizetype i = 0; i < step.lastWords.size(); ++i) {
                QQuickItem *part = parts[parts.size() - step.lastWords.size() + i];
                QQuickItem *text = nullptr;
                for (QQuickItem *item : itemsUnder(part)) {
                    if (item->objectName() == QLatin1String(c.textName))
                        text = item;
                }
                ASSERT_NE(text, nullptr);
                QString words;
                QMetaObject::invokeMethod(text, "getText", Q_RETURN_ARG(QString, words), Q_ARG(int, 0),
                                          Q_ARG(int, text->property("length").toInt()));
                EXPECT_EQ(words.trimmed(), step.lastWords[i]);
            }
            before.clear();
            for (QQuickItem *part : std::as_const(parts))
                before.append(part);
        }
        EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join("\n").toStdString();
    }
}

// Over a link of a row's paragraph the pointer is a pointing hand, over its other words
// the text cursor.
TEST(AnswerBlockRowsTest, ThePointerShowsAHandOverARowsLinkAndTheTextCursorElsewhere) {
    AnswerRowHarness h;
    QQuickItem *row = h.makeRow(QStringLiteral("https://example.org/docs and words after it"));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(h.waitForRendering());
    QQuickItem *paragraph = h.find("md_paragraph");
    const auto hoverAt = [&](qreal x) {
        const QPointF at = paragraph->mapToScene(QPointF(x, paragraph->height() / 2));
        QTest::mouseMove(h.window(), at.toPoint());
        QCoreApplication::processEvents();
    };
    hoverAt(12);
    EXPECT_EQ(h.window()->cursor().shape(), Qt::PointingHandCursor);
    hoverAt(paragraph->property("contentWidth").toReal() - 8);
    EXPECT_EQ(h.window()->cursor().shape(), Qt::IBeamCursor);
    hoverAt(12);
    EXPECT_EQ(h.window()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join("\n").toStdString();
}

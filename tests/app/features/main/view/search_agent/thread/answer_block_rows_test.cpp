// A row of the chat thread that holds one block of an answer: a paragraph, a heading, a
// list, code or a table is drawn by the one item that draws such a block, from its
// rendering, with no markdown column of its own (model, culler, hover handler,
// repeater); it draws the same pixels as the markdown column, follows its block as it
// streams in, its links set the pointer, and the keys reach each of its links.
#include "core/qml_module.h"
#include "services/theme/app_theme_service.h"

#include "app/services/notification/opened_links.h"
#include "app/services/theme/fake_system_theme.h"
#include "support/key_walk.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_theme.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QScopeGuard>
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
// how many of them are of the classes the markdown column is made of, and the stops of
// the keys its links are (with the objects they and what makes them are made of).
struct Made {
    int objects = 0;
    int columnParts = 0;
    int linkStops = 0;
    int linkStopObjects = 0;
};

bool isLinkStop(const QObject *o) {
    return QString::fromLatin1(o->metaObject()->className()).startsWith(QLatin1String("AgentInlineLink"));
}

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
        const auto *component = qobject_cast<const QQmlComponent *>(o);
        bool ofAStop = component && component->url().fileName() == QLatin1String("AgentInlineLink.qml");
        for (const QObject *up = o; up && !ofAStop; up = up->parent())
            ofAStop = isLinkStop(up);
        made.linkStops += isLinkStop(o) ? 1 : 0;
        made.linkStopObjects += ofAStop ? 1 : 0;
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
        int links;
    };
    // A text item holds a few objects of its own (its document, layout and text
    // control); a list holds a row per item, code its header and copy control, a table
    // its cells. A markdown column around any of them adds 15 (its model, culler, hover
    // handler, repeater, the block with its loader and the components of every kind).
    // A link adds its stop of the keys, counted apart; a block without links has none.
    const Case cases[] = {
        {kParagraph, "md_paragraph", 10, 1},
        {"The service writes one line per request, for seven days.", "md_paragraph", 10, 0},
        {"## Part 1: reading the logs", "md_heading", 10, 0},
        {"- Open the newest file first.\n- Skip the others.", "md_bullet_list", 30, 0},
        {"1. Read the file.\n2. Split each line.", "md_ordered_list", 30, 0},
        {"```python\nprint(1)\n```", "md_code", 30, 0},
        {"| Status | Share |\n|---|---|\n| 2xx | 91 % |", "md_table", 52, 0},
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
        EXPECT_LE(made.objects - made.linkStopObjects, c.mostObjects) << made.objects << " objects";
        EXPECT_EQ(made.linkStops, c.links);
        EXPECT_EQ(made.linkStopObjects > 0, c.links > 0);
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

namespace {

// The link under a point of the scene, as the text under it has it ("" when none).
QString linkUnder(QQuickItem *text, QPointF scene) {
    const QPointF at = text->mapFromScene(scene);
    QString link;
    QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, at.x()), Q_ARG(qreal, at.y()));
    return link;
}

// The text item (a TextEdit) that holds an item, or null.
QQuickItem *textHolding(QQuickItem *item) {
    for (QQuickItem *up = item ? item->parentItem() : nullptr; up; up = up->parentItem()) {
        if (up->inherits("QQuickTextEdit"))
            return up;
    }
    return nullptr;
}

} // namespace

// Each link of a row's block is a stop of the keys, in reading order by Tab and back by
// Shift+Tab, named by its words with the role of a link, ringed over the words it is
// drawn as; a block of links in a paragraph, a heading, a list's items and a table's
// cells alike. A link set in bold is one stop.
TEST(AnswerBlockRowsTest, TheKeysReachEachLinkOfARowInOrder) {
    struct Case {
        const char *text;
        QStringList names;
        QStringList hrefs;
        // The lines the first link is drawn on.
        int firstLines = 1;
    };
    const Case cases[] = {
        {"Read [the guide](https://example.org/guide) first, then **[the release notes](https://example.org/notes)**.",
         {"the guide", "the release notes"},
         {"https://example.org/guide", "https://example.org/notes"}},
        {"## See [the manual](https://example.org/manual)", {"the manual"}, {"https://example.org/manual"}},
        {"- Open [the log](https://example.org/log).\n- Then https://example.org/more",
         {"the log", "example.org"},
         {"https://example.org/log", "https://example.org/more"}},
        {"| Name | Where |\n|---|---|\n| docs | [the docs](https://example.org/docs) |",
         {"the docs"},
         {"https://example.org/docs"}},
        // A link that wraps is one stop, over its first line, ringed on each.
        {"Read [the long guide to every access log the service writes, day by day, with all of its fields and "
         "what each status means](https://example.org/long) first.",
         {"the long guide to every access log the service writes, day by day, with all of its fields and what each "
          "status means"},
         {"https://example.org/long"},
         2},
        // A quote is drawn by the markdown column, its text items alike.
        {"> As [the notes](https://example.org/notes) say.", {"the notes"}, {"https://example.org/notes"}},
    };
    AnswerRowHarness h;
    const auto sink = qm::test::keySink(h);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QQuickItem *row = h.makeRow(QString::fromUtf8(c.text));
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(h.waitForRendering());
        sink->forceActiveFocus();
        const QList<qm::test::WalkedStop> walk = qm::test::walkStops(h, row, sink.get());
        QStringList names;
        for (const qm::test::WalkedStop &stop : walk) {
            SCOPED_TRACE(stop.describe().toStdString());
            names << stop.name;
            qm::test::expectStaysNamedAndRinged(stop);
            EXPECT_EQ(stop.role, QAccessible::Link);
            // The stop stands over the words of its link.
            QQuickItem *text = textHolding(stop.item);
            ASSERT_NE(text, nullptr);
            EXPECT_GT(stop.at.width(), 4);
            const int index = int(names.size()) - 1;
            if (index < c.hrefs.size()) {
                EXPECT_EQ(linkUnder(text, stop.at.center()), c.hrefs.at(index));
                EXPECT_EQ(linkUnder(text, QPointF(stop.at.left() + 2, stop.at.center().y())), c.hrefs.at(index));
                EXPECT_EQ(linkUnder(text, QPointF(stop.at.right() - 2, stop.at.center().y())), c.hrefs.at(index));
            }
        }
        EXPECT_EQ(names, c.names);
        // A picture of the row with the keys on its first link, ringed on each of its lines.
        if (!walk.isEmpty() && walk.first().item) {
            walk.first().item->forceActiveFocus(Qt::TabFocusReason);
            ASSERT_TRUE(h.waitForRendering());
            QList<QRectF> rings;
            for (QQuickItem *part : itemsUnder(walk.first().item)) {
                if (part->inherits("QQuickRectangle") && qm::test::QmlHarness::isEffectivelyVisible(part))
                    rings << qm::test::sceneRectOf(part);
            }
            EXPECT_EQ(rings.size(), c.firstLines);
            for (qsizetype i = 1; i < rings.size(); ++i)
                EXPECT_GT(rings.at(i).top(), rings.at(i - 1).top()) << "each ring on a line of its own";
            QDir().mkpath("/tmp/quillmere-shots/answer_block_rows");
            h.image(AnswerRowHarness::shownBy(row))
                .save(QStringLiteral("/tmp/quillmere-shots/answer_block_rows/link_ringed_%1.png").arg(&c - cases));
        }
        sink->forceActiveFocus();
        QStringList back;
        for (const qm::test::WalkedStop &stop : qm::test::walkStops(h, row, sink.get(), Qt::ShiftModifier))
            back.prepend(stop.name);
        EXPECT_EQ(back, c.names) << "Shift+Tab goes back the same way";
        delete row;
    }
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join("\n").toStdString();
}

// Enter on a link's stop opens the link as a click on its words does, through the same
// door; the text stays selectable by the mouse with the stops over it; a block without
// links makes no stop, and its row is made of no more objects than one whose link was
// taken out.
TEST(AnswerBlockRowsTest, EnterOpensALinkAsAClickDoesAndATextWithoutLinksHasNoStops) {
    qm::test::OpenedLinks opened;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
    const auto handed = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
    AnswerRowHarness h;
    QQuickItem *row = h.makeRow(QStringLiteral("Read [the guide](https://example.org/guide) and "
                                               "[the notes](https://example.org/notes) before you start."));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(h.waitForRendering());
    QQuickItem *paragraph = h.find("md_paragraph");
    const auto sink = qm::test::keySink(h);
    sink->forceActiveFocus();
    QTest::keyClick(h.window(), Qt::Key_Tab);
    QTest::keyClick(h.window(), Qt::Key_Tab);
    QQuickItem *second = h.window()->activeFocusItem();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(row->isAncestorOf(second));
    EXPECT_EQ(qm::test::accessibleNameOf(second), "the notes");
    ASSERT_TRUE(h.waitForRendering());
    QDir().mkpath("/tmp/quillmere-shots/answer_block_rows");
    h.image(AnswerRowHarness::shownBy(row)).save("/tmp/quillmere-shots/answer_block_rows/link_ringed.png");
    QTest::keyClick(h.window(), Qt::Key_Return);
    EXPECT_TRUE(qm::test::waitUntil([&] { return opened.urls.size() == 1; }));
    EXPECT_EQ(opened.urls, QStringList{"https://example.org/notes"});
    // A screen reader's press does the same.
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(second);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->actionInterface(), nullptr);
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(qm::test::waitUntil([&] { return opened.urls.size() == 2; }));
    // A click on the first link's words opens it, the stops over the words let it through.
    sink->forceActiveFocus();
    QTest::keyClick(h.window(), Qt::Key_Tab);
    const QPointF first = qm::test::sceneRectOf(h.window()->activeFocusItem()).center();
    QTest::mouseClick(h.window(), Qt::LeftButton, {}, first.toPoint());
    EXPECT_TRUE(qm::test::waitUntil([&] { return opened.urls.size() == 3; }));
    EXPECT_EQ(opened.urls.value(2), "https://example.org/guide");
    // A drag over the words selects them.
    const QPointF from = paragraph->mapToScene(QPointF(2, paragraph->height() / 2));
    QTest::mousePress(h.window(), Qt::LeftButton, {}, from.toPoint());
    QTest::mouseMove(h.window(), (from + QPointF(120, 0)).toPoint());
    QTest::mouseRelease(h.window(), Qt::LeftButton, {}, (from + QPointF(120, 0)).toPoint());
    EXPECT_FALSE(paragraph->property("selectedText").toString().isEmpty());

    // The same words without their links: no stop, and no object more than a row that
    // never had a link.
    const auto madeWithout = [&](const QString &text, int *stops) {
        QQuickItem *plain = h.makeRow(text);
        EXPECT_TRUE(h.waitForRendering());
        sink->forceActiveFocus();
        *stops = int(qm::test::walkStops(h, plain, sink.get()).size());
        const int objects = madeBy(AnswerRowHarness::shownBy(plain)).objects;
        delete plain;
        return objects;
    };
    int stops = -1;
    const int linked = madeBy(AnswerRowHarness::shownBy(row)).objects;
    const int plain = madeWithout(QStringLiteral("Read the guide and the notes before you start."), &stops);
    EXPECT_EQ(stops, 0);
    EXPECT_GT(linked, plain) << "a row with links holds its stops";
    // A row whose text loses its links as it streams lets go of their stops.
    row->setProperty("rowData", QVariantMap{{"text", QStringLiteral("Read the guide and the notes before you start.")},
                                            {"first", true}});
    ASSERT_TRUE(h.waitForRendering());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const Made lost = madeBy(AnswerRowHarness::shownBy(row));
    EXPECT_EQ(lost.linkStopObjects, 0);
    // At most the text's handle on its document stays, made when its links were read.
    EXPECT_LE(lost.objects, plain + 1);
    sink->forceActiveFocus();
    EXPECT_TRUE(qm::test::walkStops(h, row, sink.get()).isEmpty());
    delete row;
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join("\n").toStdString();
}

// As a row's block streams in, a link's stop keeps the keys and follows its words where
// they move, and a link that comes gets a stop of its own.
TEST(AnswerBlockRowsTest, AStreamingRowKeepsTheKeysOnItsLinkAndGivesANewLinkAStop) {
    AnswerRowHarness h;
    QQuickItem *row = h.makeRow(QStringLiteral("See [the guide](https://example.org/guide)"));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(h.waitForRendering());
    const auto sink = qm::test::keySink(h);
    sink->forceActiveFocus();
    QTest::keyClick(h.window(), Qt::Key_Tab);
    QPointer<QQuickItem> stop = h.window()->activeFocusItem();
    ASSERT_TRUE(stop && row->isAncestorOf(stop));
    const QRectF before = qm::test::sceneRectOf(stop);
    row->setProperty("rowData", QVariantMap{{"text", QStringLiteral("Before anything else, see [the guide]"
                                                                    "(https://example.org/guide) and [the notes]"
                                                                    "(https://example.org/notes).")},
                                            {"first", true}});
    ASSERT_TRUE(h.waitForRendering());
    EXPECT_EQ(h.window()->activeFocusItem(), stop.data()) << "the keys stay on the link";
    ASSERT_TRUE(stop);
    const QRectF after = qm::test::sceneRectOf(stop);
    EXPECT_GT(after.left(), before.left() + 40) << "the stop follows its words";
    EXPECT_EQ(linkUnder(textHolding(stop), after.center()), "https://example.org/guide");
    sink->forceActiveFocus();
    QStringList names;
    for (const qm::test::WalkedStop &met : qm::test::walkStops(h, row, sink.get()))
        names << met.name;
    EXPECT_EQ(names, (QStringList{"the guide", "the notes"}));
    delete row;
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join("\n").toStdString();
}

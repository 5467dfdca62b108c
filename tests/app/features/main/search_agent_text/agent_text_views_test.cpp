#include "core/qml_module.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"

#include "app/services/theme/fake_system_theme.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_theme.h"
#include "support/virtual_clock.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMap>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <QTextDocument>
#include <algorithm>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const char *kAnswer = R"md(# Release notes

Intro with **bold**, a link https://example.org/docs, <a href="javascript:alert(1)">trap</a> and an escaped &lt;b&gt;tag&lt;/b&gt;.

- first item
- second item

1. one
2. two

> a quoted line

```cpp
int main() { return 0; }
```

```diff
--- a/app.cpp
+++ b/app.cpp
@@ -1,2 +1,2 @@
 keep
-old line
+new line
```

| Name | Value |
|---|---|
| alpha | 1 |

---

Follow-up questions:
- What next?
- Why?)md";

const char *kView = R"(
import QtQuick
import Quillmere

Rectangle {
    width: 560; height: 1100
    color: AppTheme.scaffoldBackground
    property string copied
    AnswerTextRow {
        objectName: "row"
        x: 16; y: 16
        width: 528
        text: answerText
        sentAt: sentTime
        showFooter: true
        onCopyRequested: text => parent.copied = text
    }
}
)";

// The text a person reads in an item: a text edit's document as plain text, else
// its text.
QString shown(QQuickItem *item) {
    if (auto *doc = item->property("textDocument").value<QQuickTextDocument *>())
        return doc->textDocument()->toPlainText();
    return item->property("text").toString();
}

QStringList anchorsIn(QQuickItem *item) {
    QStringList out;
    auto *doc = item->property("textDocument").value<QQuickTextDocument *>();
    for (QTextBlock block = doc->textDocument()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isAnchor())
                out.append(it.fragment().charFormat().anchorHref());
        }
    }
    return out;
}

class AgentTextViewsTest : public test::PlatformResetTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        test::await(test::startTheme(system, dir.path()));
        AppThemeService::instance().setBrightnessMode(int(AppBrightnessMode::light));
        harness.addImportPath(kQmlImportPath);
        QDir().mkpath(kShots);
    }
    void TearDown() override {
        test::stopTheme();
        PlatformResetTest::TearDown();
    }

    // The texts of the items called name that a person can see.
    QStringList texts(const QString &name) {
        QStringList out;
        for (QQuickItem *item : harness.findAll(name)) {
            if (test::QmlHarness::isEffectivelyVisible(item))
                out.append(shown(item));
        }
        return out;
    }

    static constexpr const char *kShots = "/tmp/quillmere-shots/agent_text";
    QTemporaryDir dir;
    test::FakeSystemTheme system{true};
    test::QmlHarness harness;
};

} // namespace

TEST_F(AgentTextViewsTest, AnAnswerShowsEveryKindOfBlockInLightAndDark) {
    harness.setContextProperty("answerText", QString::fromUtf8(kAnswer));
    harness.setContextProperty("sentTime", QVariant(qint64(1767225600000)));
    harness.loadInline(kView);
    ASSERT_TRUE(harness.waitForRendering());

    EXPECT_EQ(texts("md_heading"), QStringList{"Release notes"});
    const QStringList paragraphs = texts("md_paragraph");
    ASSERT_EQ(paragraphs.size(), 1);
    // The escaped tag shows as typed; the trap link shows its words only.
    EXPECT_TRUE(paragraphs.first().contains("an escaped <b>tag</b>.")) << paragraphs.first().toStdString();
    EXPECT_TRUE(paragraphs.first().contains("example.org, trap and")) << paragraphs.first().toStdString();
    EXPECT_EQ(anchorsIn(harness.find("md_paragraph")), QStringList{"https://example.org/docs"});
    EXPECT_EQ(texts("md_list_text"), (QStringList{"first item", "second item", "one", "two"}));
    EXPECT_EQ(texts("md_list_number"), (QStringList{"1.", "2."}));
    EXPECT_EQ(texts("md_quote"), QStringList{"a quoted line"});
    EXPECT_EQ(texts("code_text"), QStringList{"int main() { return 0; }"});
    EXPECT_EQ(texts("code_meta"), (QStringList{"cpp", "diff"}));
    EXPECT_EQ(harness.text("diff_path"), "app.cpp");
    EXPECT_EQ(harness.text("diff_added_count"), "+1");
    EXPECT_EQ(harness.text("diff_removed_count"), QString(QChar(0x2212)) + "1");
    EXPECT_EQ(texts("diff_line_text"), (QStringList{"keep", "old line", "new line"}));
    EXPECT_EQ(texts("diff_hunk_text"), QStringList{"@@ -1,2 +1,2 @@"});
    EXPECT_FALSE(harness.isVisible("diff_hidden_note"));
    EXPECT_EQ(texts("md_table_cell_text"), (QStringList{"Name", "Value", "alpha", "1"}));
    EXPECT_EQ(harness.findAll("md_rule").size(), 1);
    for (const char *name : {"md_paragraph", "md_list_text", "md_quote", "md_table_cell_text"}) {
        for (const QString &t : texts(name))
            EXPECT_FALSE(t.contains("What next?")) << name;
    }
    EXPECT_TRUE(harness.isVisible("answer_copy_label"));
    EXPECT_TRUE(harness.isVisible("answer_time"));

    QQuickItem *paragraph = harness.find("md_paragraph");
    EXPECT_EQ(paragraph->property("color").value<QColor>(), QColor("#1A1A2E"));
    harness.screenshot(QString::fromLatin1(kShots) + "/agent_answer_light.png");

    AppThemeService::instance().setBrightnessMode(int(AppBrightnessMode::dark));
    ASSERT_TRUE(harness.waitUntil([&] { return paragraph->property("color").value<QColor>() == QColor(Qt::white); }));
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(QString::fromLatin1(kShots) + "/agent_answer_dark.png");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// An answer's words are drawn with the platform's glyphs (the font engine's own, not
// distance fields, which a renderer without a graphics card shades several times over
// on every frame of a streamed answer): every text of its blocks, of each kind. (The
// diff panel inside a diff fence is the one the activity log shows too.)
TEST_F(AgentTextViewsTest, AnAnswersWordsAreDrawnWithThePlatformsGlyphs) {
    harness.setContextProperty("answerText", QString::fromUtf8(kAnswer));
    harness.setContextProperty("sentTime", QVariant());
    harness.loadInline(kView);
    ASSERT_TRUE(harness.waitForRendering());

    QMap<QString, int> native;
    QStringList fields;
    QList<QQuickItem *> pending{harness.find("answer_markdown")};
    ASSERT_NE(pending.first(), nullptr);
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        if (item->objectName() == QLatin1String("code_diff"))
            continue;
        pending.append(item->childItems());
        if (!item->inherits("QQuickText") && !item->inherits("QQuickTextEdit"))
            continue;
        // Text.NativeRendering and TextEdit.NativeRendering are both 1.
        const QString name =
            item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : item->objectName();
        if (item->property("renderType").toInt() == 1)
            native[name] += 1;
        else
            fields.append(name);
    }
    EXPECT_TRUE(fields.isEmpty()) << fields.join(", ").toStdString();
    for (const char *kind : {"md_heading", "md_paragraph", "md_list_text", "md_list_number", "md_quote",
                             "md_table_cell_text", "code_text", "code_meta", "code_copy_label"})
        EXPECT_GT(native.value(QString::fromLatin1(kind)), 0) << kind;
    harness.screenshot(QString::fromLatin1(kShots) + "/agent_answer_glyphs.png");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(AgentTextViewsTest, CopyControlsCopyWhatIsShown) {
    test::VirtualClock clock;
    ScopedClock useClock{&clock};
    harness.setContextProperty("answerText", QString::fromUtf8(kAnswer));
    harness.setContextProperty("sentTime", QVariant());
    harness.loadInline(kView);
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_FALSE(harness.isVisible("answer_time"));

    // The code block's control copies the code and says so for 2 seconds.
    QQuickItem *copy = harness.findAll("code_copy").first();
    harness.click(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "int main() { return 0; }");
    QQuickItem *label = harness.findAll("code_copy_label").first();
    EXPECT_EQ(label->property("text").toString(), "Copied");
    clock.advance(1999);
    EXPECT_EQ(label->property("text").toString(), "Copied");
    clock.advance(1);
    EXPECT_EQ(label->property("text").toString(), "Copy");

    // The footer's copy hands over the answer without its follow-up questions.
    harness.click("answer_copy");
    const QString copied = harness.rootObject()->property("copied").toString();
    EXPECT_TRUE(copied.startsWith("# Release notes"));
    EXPECT_TRUE(copied.endsWith("---"));
}

TEST_F(AgentTextViewsTest, StreamingKeepsFinishedBlocksOnScreen) {
    harness.setContextProperty("answerText", QString());
    harness.setContextProperty("sentTime", QVariant());
    harness.loadInline(R"(
import QtQuick
import Quillmere
Rectangle {
    width: 480; height: 600
    color: AppTheme.scaffoldBackground
    AgentMarkdown { objectName: "md"; x: 8; y: 8; width: 464; live: true }
}
)");
    QQuickItem *md = harness.find("md");
    QString text = QStringLiteral("First paragraph stays.\n\nSecond");
    md->setProperty("text", text);
    ASSERT_TRUE(harness.waitForRendering());
    QList<QQuickItem *> blocks = harness.findAll("md_block_paragraph");
    ASSERT_EQ(blocks.size(), 2);
    QQuickItem *first = blocks.first();
    QQuickItem *firstText = harness.findAll("md_paragraph").first();
    for (const char *piece : {" grows", " and grows", "\n\n- then a list", "\n- of two"}) {
        text += QString::fromUtf8(piece);
        md->setProperty("text", text);
        ASSERT_TRUE(harness.waitForRendering());
        EXPECT_EQ(harness.findAll("md_block_paragraph").first(), first);
        EXPECT_EQ(harness.findAll("md_paragraph").first(), firstText);
    }
    EXPECT_EQ(texts("md_paragraph"), (QStringList{"First paragraph stays.", "Second grows and grows"}));
    EXPECT_EQ(texts("md_list_text"), (QStringList{"then a list", "of two"}));
    EXPECT_EQ(md->property("blockCount").toInt(), 3);
}

TEST_F(AgentTextViewsTest, ALongDiffShowsItsFirstLinesAndANote) {
    QString diff = QStringLiteral("diff --git a/src/long.cpp b/src/long.cpp\n@@ -1,61 +1,61 @@\n");
    for (int i = 0; i < 31; ++i)
        diff += QStringLiteral("-\told %1\n+\tnew %1\n").arg(i);
    harness.setContextProperty("diffText", diff);
    harness.loadInline(R"(
import QtQuick
import Quillmere
Rectangle {
    width: 420; height: 420
    color: AppTheme.scaffoldBackground
    AgentDiffView { objectName: "diff"; x: 10; y: 10; width: 400; text: diffText; maxLines: 32 }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(harness.findAll("diff_line").size(), 32);
    EXPECT_EQ(harness.text("diff_hidden_note"), QString::fromUtf8("… 31 more lines"));
    EXPECT_EQ(harness.text("diff_added_count"), "+31");
    EXPECT_EQ(harness.text("diff_path"), "src/long.cpp");
    EXPECT_EQ(texts("diff_line_text").first(), "  old 0");
    EXPECT_LE(harness.find("diff_body")->height(), 320.5);
    harness.screenshot(QString::fromLatin1(kShots) + "/agent_diff_light.png");
    AppThemeService::instance().setBrightnessMode(int(AppBrightnessMode::dark));
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(QString::fromLatin1(kShots) + "/agent_diff_dark.png");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(AgentTextViewsTest, ALongAnswerLoadsOnlyTheBlocksNearWhatTheViewShows) {
    QString text;
    for (int i = 0; i < 150; ++i)
        text += QStringLiteral("Paragraph %1 of a long answer.\n\n").arg(i);
    harness.setContextProperty("answerText", text);
    harness.loadInline(R"(
import QtQuick
import Quillmere
Flickable {
    width: 480; height: 400
    contentHeight: md.height
    AgentMarkdown { id: md; objectName: "md"; width: 464; text: answerText }
}
)");
    QQuickItem *md = harness.find("md");
    const auto settle = [&] {
        QCoreApplication::processEvents();
        return harness.waitForRendering();
    };
    ASSERT_TRUE(settle());
    ASSERT_TRUE(settle());
    ASSERT_EQ(md->property("blockCount").toInt(), 150);
    const qreal height = md->height();
    QStringList shownNow = texts("md_paragraph");
    EXPECT_TRUE(shownNow.contains("Paragraph 0 of a long answer."));
    EXPECT_FALSE(shownNow.contains("Paragraph 149 of a long answer."));
    EXPECT_GT(shownNow.size(), 10);
    EXPECT_LT(shownNow.size(), 100);

    // At the end the last blocks load and the first ones go; the answer keeps its length.
    QObject *flick = harness.rootObject();
    flick->setProperty("contentY", md->height() - 400);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(settle());
    shownNow = texts("md_paragraph");
    EXPECT_TRUE(shownNow.contains("Paragraph 149 of a long answer."));
    EXPECT_FALSE(shownNow.contains("Paragraph 0 of a long answer."));
    EXPECT_DOUBLE_EQ(md->height(), height);

    // Back at the start, the first blocks show again as they were.
    flick->setProperty("contentY", 0);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(texts("md_paragraph").contains("Paragraph 0 of a long answer."));
    EXPECT_DOUBLE_EQ(md->height(), height);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(AgentTextViewsTest, ThePointerShowsAHandOverALinkAndTheTextCursorElsewhere) {
    harness.setContextProperty("answerText", QStringLiteral("https://example.org/docs\n\nPlain words without a link."));
    harness.loadInline(R"(
import QtQuick
import Quillmere
Rectangle {
    width: 480; height: 300
    AgentMarkdown { objectName: "md"; x: 8; y: 8; width: 464; text: answerText }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *md = harness.find("md");
    const QList<QQuickItem *> paragraphs = harness.findAll("md_paragraph");
    ASSERT_EQ(paragraphs.size(), 2);
    const auto hoverAt = [&](QQuickItem *item) {
        const QPointF at = item->mapToScene(QPointF(12, item->height() / 2));
        QTest::mouseMove(harness.window(), at.toPoint());
        QCoreApplication::processEvents();
    };
    hoverAt(paragraphs.at(0));
    EXPECT_EQ(md->property("hoveredLink").toString(), "https://example.org/docs");
    EXPECT_EQ(harness.window()->cursor().shape(), Qt::PointingHandCursor);
    hoverAt(paragraphs.at(1));
    EXPECT_EQ(md->property("hoveredLink").toString(), "");
    EXPECT_EQ(harness.window()->cursor().shape(), Qt::IBeamCursor);
}

// What CommonMark reads and the chat draws: nested items indented under their parent
// with their own numbers, a fence inside an item drawn as code in its place, task
// items with their box, raw HTML shown as the text it is.
TEST_F(AgentTextViewsTest, NestedListsAndRawHtmlAreDrawnAsCommonMarkReadsThem) {
    harness.setContextProperty("answerText", QString::fromUtf8(R"md(Steps:

3. Prepare
   - flour
     - rye
   - water
4. Bake:
   ```sh
   oven --heat 230
   ```
5. Done

- [x] bought
- [ ] baked

<div onclick="steal()">
<b>not bold</b>
</div>)md"));
    harness.loadInline(R"(
import QtQuick
import Quillmere
Rectangle {
    width: 560; height: 700
    color: AppTheme.scaffoldBackground
    AgentMarkdown { objectName: "md"; x: 16; y: 16; width: 528; text: answerText }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(texts("md_list_text"),
              (QStringList{"Prepare", "flour", "rye", "water", "Bake:", "Done", "\u2611 bought", "\u2610 baked"}));
    EXPECT_EQ(texts("md_list_number"), (QStringList{"1.", "2.", "3."}));
    // Each level of nesting sits further right than its parent.
    QList<qreal> lefts;
    for (QQuickItem *item : harness.findAll("md_list_text"))
        lefts.append(item->mapToScene({0, 0}).x());
    ASSERT_EQ(lefts.size(), 8);
    EXPECT_GT(lefts[1], lefts[0]);
    EXPECT_GT(lefts[2], lefts[1]);
    EXPECT_DOUBLE_EQ(lefts[3], lefts[1]);
    EXPECT_DOUBLE_EQ(lefts[4], lefts[0]);
    EXPECT_EQ(texts("code_text"),
              (QStringList{"oven --heat 230", "<div onclick=\"steal()\">\n<b>not bold</b>\n</div>"}));
    EXPECT_EQ(texts("code_meta"), (QStringList{"sh", "html"}));
    harness.screenshot(QString::fromLatin1(kShots) + "/agent_nested_lists.png");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// Every kind of block, many times over, in a view tall enough to show it all: each
// block starts where the one above it ends and the answer is as tall as its blocks.
TEST_F(AgentTextViewsTest, ALongAnswerStacksItsBlocksEdgeToEdge) {
    QString text;
    for (int i = 0; i < 6; ++i)
        text += QString::fromUtf8(kAnswer).replace("# Release notes", QStringLiteral("## Part %1").arg(i)) + "\n\n";
    harness.setContextProperty("answerText", text);
    harness.loadInline(R"(
import QtQuick
import Quillmere
Rectangle {
    width: 560; height: 5200
    color: AppTheme.scaffoldBackground
    AgentMarkdown { objectName: "md"; x: 16; y: 16; width: 528; text: answerText }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *md = harness.find("md");
    QList<QQuickItem *> blocks;
    for (QQuickItem *child : md->childItems()) {
        if (child->objectName().startsWith("md_block_"))
            blocks.append(child);
    }
    ASSERT_EQ(blocks.size(), md->property("blockCount").toInt());
    ASSERT_GT(blocks.size(), 50);
    qreal bottom = 0;
    for (const QQuickItem *block : blocks) {
        EXPECT_DOUBLE_EQ(block->y(), bottom) << block->objectName().toStdString();
        EXPECT_GT(block->height(), 0) << block->objectName().toStdString();
        bottom = block->y() + block->height();
    }
    EXPECT_DOUBLE_EQ(md->height(), bottom);
    EXPECT_LT(md->height(), 5200 - 16);
    harness.screenshot(QString::fromLatin1(kShots) + "/agent_long_answer.png");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// A column that stacks its children: a child that changes height moves only what
// follows it; children added at the end are placed alone.
TEST_F(AgentTextViewsTest, TheBlockColumnMovesOnlyWhatFollowsAChange) {
    harness.loadInline(R"(
import QtQuick
import Quillmere
Item {
    width: 300; height: 300
    MarkdownBlockColumn {
        objectName: "column"
        Rectangle { objectName: "a"; width: 40; height: 10 }
        Rectangle { objectName: "b"; width: 120; height: 20 }
        Rectangle { objectName: "c"; width: 80; height: 5 }
    }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *column = harness.find("column");
    QQuickItem *a = harness.find("a");
    QQuickItem *b = harness.find("b");
    QQuickItem *c = harness.find("c");
    EXPECT_DOUBLE_EQ(a->y(), 0);
    EXPECT_DOUBLE_EQ(b->y(), 10);
    EXPECT_DOUBLE_EQ(c->y(), 30);
    EXPECT_DOUBLE_EQ(column->height(), 35);
    EXPECT_DOUBLE_EQ(column->width(), 120);

    b->setHeight(50);
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_DOUBLE_EQ(c->y(), 60);
    EXPECT_DOUBLE_EQ(column->height(), 65);
    EXPECT_EQ(column->property("lastPlacedCount").toInt(), 1);

    // The last child growing moves nothing.
    c->setHeight(15);
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_DOUBLE_EQ(column->height(), 75);
    EXPECT_EQ(column->property("lastPlacedCount").toInt(), 0);

    // A child that goes takes its space with it; the widest that narrows is measured again.
    delete b;
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_DOUBLE_EQ(c->y(), 10);
    EXPECT_DOUBLE_EQ(column->height(), 25);
    EXPECT_DOUBLE_EQ(column->width(), 80);
    c->setWidth(20);
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_DOUBLE_EQ(column->width(), 40);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// A long answer streaming in at the end of a view that follows it: each piece places
// only the blocks at the end, the blocks near the view are the only ones the culler looks
// at, and the blocks far above unload.
TEST_F(AgentTextViewsTest, AStreamingAnswerLaysOutAndCullsOnlyItsEnd) {
    harness.loadInline(R"(
import QtQuick
import Quillmere
Flickable {
    width: 480; height: 400
    contentHeight: md.height
    contentY: Math.max(0, md.height - height)
    AgentMarkdown { id: md; objectName: "md"; width: 464; live: true }
}
)");
    QQuickItem *md = harness.find("md");
    QObject *culler = nullptr;
    for (QObject *child : md->children()) {
        if (child->inherits("qm::MarkdownBlockCuller"))
            culler = child;
    }
    ASSERT_NE(culler, nullptr);
    QString text;
    int mostPlaced = 0;
    int mostChecked = 0;
    for (int i = 0; i < 160; ++i) {
        text += QStringLiteral("Paragraph %1 of a long answer that keeps on going").arg(i);
        md->setProperty("text", text);
        QCoreApplication::processEvents();
        ASSERT_TRUE(harness.waitForRendering());
        text += QStringLiteral(" and ends here.\n\n");
        md->setProperty("text", text);
        QCoreApplication::processEvents();
        ASSERT_TRUE(harness.waitForRendering());
        if (i >= 40) {
            mostPlaced = std::max(mostPlaced, md->property("lastPlacedCount").toInt());
            mostChecked = std::max(mostChecked, culler->property("checkedCount").toInt());
        }
    }
    ASSERT_EQ(md->property("blockCount").toInt(), 160);
    EXPECT_LE(mostPlaced, 3);
    const int hidden = culler->property("hiddenCount").toInt();
    EXPECT_GT(hidden, 100);
    // What a check looks at is about what stays loaded near the view, not the answer.
    EXPECT_GT(mostChecked, 0);
    EXPECT_LE(mostChecked, 160 - hidden + 8);
    const QStringList shownNow = texts("md_paragraph");
    EXPECT_TRUE(shownNow.contains("Paragraph 159 of a long answer that keeps on going and ends here."));
    EXPECT_FALSE(shownNow.contains("Paragraph 0 of a long answer that keeps on going and ends here."));

    // Back at the start, the first blocks load again.
    harness.rootObject()->setProperty("contentY", 0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(harness.waitForRendering());
    QCoreApplication::processEvents();
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_TRUE(texts("md_paragraph").contains("Paragraph 0 of a long answer that keeps on going and ends here."));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

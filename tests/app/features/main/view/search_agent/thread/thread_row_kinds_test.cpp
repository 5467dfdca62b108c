// A row of the chat thread makes the QML of a kind drawn by a type of its own the first
// time a row of that kind is made: a thread of plain rows compiles none of them, and a
// row of such a kind still shows what it shows.
#include "core/qml_module.h"
#include "support/qml_harness.h"

#include <QQmlAbstractUrlInterceptor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Every QML file the engine reads, in order.
struct ThreadRowFilesRead : QQmlAbstractUrlInterceptor {
    QUrl intercept(const QUrl &url, DataType type) override {
        if (type == QmlFile)
            files << url.toString();
        return url;
    }
    bool any(const QString &name) const {
        return std::any_of(files.begin(), files.end(), [&](const QString &f) { return f.endsWith("/" + name); });
    }
    QStringList files;
};

struct ThreadRowHarness : qm::test::QmlHarness {
    ThreadRowHarness() {
        addImportPath(qm::kQmlImportPath);
        engine().addUrlInterceptor(&read);
        loadInline("import QtQuick\nItem { width: 700; height: 600 }");
    }
    ~ThreadRowHarness() { engine().removeUrlInterceptor(&read); }

    // One row as the thread makes it, placed in the window.
    QQuickItem *makeRow(const QString &kind, const QVariantMap &data) {
        QQmlComponent component(&engine());
        component.setData("import Quillmere\nAgentThreadRow {}", QUrl("qrc:/thread_row_kinds_test.qml"));
        auto *root = qobject_cast<QQuickItem *>(rootObject());
        QObject *made = component.createWithInitialProperties(
            {{"index", 0}, {"key", kind + "_1"}, {"kind", kind}, {"rowData", data}, {"width", 700}});
        auto *row = qobject_cast<QQuickItem *>(made);
        if (!row) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        row->setParent(root);
        row->setParentItem(root);
        return row;
    }
    ThreadRowFilesRead read;
};

} // namespace

TEST(ThreadRowKindsTest, PlainRowsCompileNoneOfTheKindsWithTypesOfTheirOwn) {
    ThreadRowHarness h;
    ASSERT_NE(h.makeRow("stoppedLine", {{"canContinue", true}}), nullptr);
    ASSERT_NE(h.makeRow("signIn", {{"message", "Please sign in again."}}), nullptr);
    ASSERT_TRUE(h.waitForRendering());
    EXPECT_TRUE(h.read.any("AgentThreadRow.qml"));
    EXPECT_TRUE(h.isVisible("stopped_continue"));
    EXPECT_TRUE(h.isVisible("sign_in_again"));
    for (const char *file :
         {"ThreadRowMedia.qml",     "MediaBubble.qml",         "ThreadRowText.qml",       "ThreadRowTextList.qml",
          "ThreadRowTextCode.qml",  "ThreadRowTextTable.qml",  "ThreadRowTextBlocks.qml", "AgentMarkdown.qml",
          "ThreadRowPostDraft.qml", "PostDraftCardHost.qml",   "ThreadRowScript.qml",     "ScriptCard.qml",
          "ThreadRowAvatars.qml",   "AgentAvatarResults.qml",  "ThreadRowGate.qml",       "AgentFlowGateCard.qml",
          "ThreadRowApproval.qml",  "BrowserApprovalCard.qml", "ThreadRowUser.qml",       "AgentUserMessage.qml",
          "VideoPlayerWidget.qml"})
        EXPECT_FALSE(h.read.any(file)) << file << " was read for a thread of plain rows";
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join("\n").toStdString();
}

TEST(ThreadRowKindsTest, ARowOfItsKindMakesItsTypeAndShowsItsData) {
    struct Case {
        const char *kind;
        QVariantMap data;
        const char *file;
        const char *shown;
        const char *text;
    };
    const QVariantList avatars{QVariantMap{{"name", "Mara"}, {"score", 91}, {"description", "Calm"}}};
    const Case cases[] = {
        {"avatars",
         {{"avatars", avatars}},
         "AgentAvatarResults.qml",
         "avatar_results_header",
         "Found 1 avatar in sync"},
        {"text", {{"text", "Plain words."}, {"first", true}}, "ThreadRowText.qml", "answer_text_block", nullptr},
        {"text", {{"text", "> Quoted words."}, {"first", true}}, "AgentMarkdown.qml", "answer_text_block", nullptr},
        {"postDraft",
         {{"full", false}, {"platforms", QVariantList{"instagram"}}},
         "PostDraftStub.qml",
         "postDraftStub",
         nullptr},
        {"script", {{"full", false}, {"title", "Beach day"}}, "ScriptCardStub.qml", "script_stub_text", "Beach day"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        ThreadRowHarness h;
        QQuickItem *row = h.makeRow(c.kind, c.data);
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(h.waitForRendering());
        EXPECT_TRUE(h.read.any(c.file));
        // The row is as tall as what it shows, below its gap.
        QQuickItem *shown = nullptr;
        for (QQuickItem *child : row->childItems()) {
            if (child->inherits("QQuickLoader"))
                shown = child->property("item").value<QQuickItem *>();
        }
        ASSERT_NE(shown, nullptr);
        EXPECT_GT(shown->implicitHeight(), 0);
        EXPECT_GT(row->height(), shown->implicitHeight());
        EXPECT_DOUBLE_EQ(shown->width(), 700 - 32);
        if (c.shown) {
            EXPECT_TRUE(h.isVisible(c.shown));
        }
        if (c.shown && c.text) {
            EXPECT_TRUE(h.text(c.shown).contains(c.text)) << h.text(c.shown).toStdString();
        }
        EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join("\n").toStdString();
    }
}

// A row holds the component of what it shows and no other: a thread of many rows holds
// one component a row (besides those of what it shows, a list's delegate), whatever the
// kinds the row could have been drawn as.
TEST(ThreadRowKindsTest, ARowHoldsOnlyTheComponentOfWhatItShows) {
    struct Case {
        const char *kind;
        QVariantMap data;
        const char *shown;
        const char *text;
    };
    const Case cases[] = {
        {"stoppedLine", {{"canContinue", true}}, "stopped_continue", "Continue"},
        {"signIn", {{"message", "Please sign in again."}}, "sign_in_again", nullptr},
        {"query", {{"text", "Weather in Oslo"}}, "query_text", "Weather in Oslo"},
        {"textFooter", {{"copyText", "An answer."}}, "answer_footer", nullptr},
        {"failure", {{"message", "The model server went away."}}, "turn_failure_message", "went away"},
        {"remoteBanner", {{"headline", "Answering on your laptop"}}, "remote_turn_headline", "on your laptop"},
        {"queued", {{"text", "And tomorrow?"}, {"label", "Sends after this answer"}}, "queued_text", "tomorrow"},
        {"mediaPlaceholder", {{"kind", "image"}}, "media_placeholder_text", "Making your picture"},
        {"followUps", {{"questions", QVariantList{"Why?"}}, {"sent", QVariantList{"Why?"}}}, "follow_up_chip", nullptr},
    };
    constexpr int kTurns = 4;
    ThreadRowHarness h;
    QList<QQuickItem *> rows;
    for (int turn = 0; turn < kTurns; ++turn) {
        for (const Case &c : cases) {
            QQuickItem *row = h.makeRow(c.kind, c.data);
            ASSERT_NE(row, nullptr) << c.kind;
            row->setY(turn * 40);
            rows << row;
        }
    }
    ASSERT_TRUE(h.waitForRendering());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_TRUE(h.isVisible(c.shown));
        if (c.text) {
            EXPECT_TRUE(h.text(c.shown).contains(c.text)) << h.text(c.shown).toStdString();
        }
    }
    int components = 0;
    for (QQuickItem *row : rows) {
        // The components of the row itself: those of the item it shows (a list's
        // delegate) are that item's own.
        QObject *shown = nullptr;
        for (QQuickItem *child : row->childItems()) {
            if (child->inherits("QQuickLoader"))
                shown = child->property("item").value<QObject *>();
        }
        ASSERT_NE(shown, nullptr) << row->objectName().toStdString();
        const QList<QQmlComponent *> all = row->findChildren<QQmlComponent *>();
        const int held = int(std::count_if(all.begin(), all.end(), [&](QObject *component) {
            for (QObject *up = component->parent(); up && up != row; up = up->parent()) {
                if (up == shown)
                    return false;
            }
            return true;
        }));
        EXPECT_LE(held, 1) << row->objectName().toStdString() << " holds " << held << " components";
        EXPECT_GT(row->height(), 0) << row->objectName().toStdString();
        components += held;
    }
    EXPECT_LE(components, rows.size());
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join("\n").toStdString();
}

// The sheet that adjusts a failed run's prompt, as the person sees it: the kind's
// icon, the prompt in a focused editor, "Generate" handing over the trimmed text and
// closing, blanks doing nothing, "Cancel" and a tap beside it closing without a call.

#include "app/features/main/view/search_agent/widgets/media_cards_view_fixture.h"

#include <QJSValue>
#include <QTest>

using namespace qm;

namespace {

const QByteArray kSheet = R"(
Item {
    id: host
    objectName: "host"
    anchors.fill: parent
    property var received: []
    MediaRegenerateSheet { id: regen; objectName: "sheet"; owner: host }
    function openWith(prompt, kind) {
        regen.open(prompt, kind, function(text) { host.received = host.received.concat([text]) })
    }
})";

class MediaRegenerateSheetViewTest : public test::MediaCardsViewTest {
protected:
    void openWith(const QString &prompt, const QString &kind) {
        QMetaObject::invokeMethod(harness().findObject("host"), "openWith", Q_ARG(QVariant, prompt),
                                  Q_ARG(QVariant, kind));
        ASSERT_TRUE(harness().waitForRendering());
    }
    QStringList received() {
        return harness().findObject("host")->property("received").value<QJSValue>().toVariant().toStringList();
    }
};

} // namespace

TEST_F(MediaRegenerateSheetViewTest, GenerateHandsOverTheTrimmedPromptAndCloses) {
    auto &h = show(kSheet, 420, 560);
    EXPECT_FALSE(shows("regenerate_sheet"));
    openWith("A lighthouse at dawn, oil painting", "video");
    ASSERT_TRUE(shows("regenerate_sheet"));
    EXPECT_EQ(h.text("regenerate_title"), "Adjust your prompt");
    EXPECT_EQ(h.text("regenerate_note"), "The last run failed. Tweak the prompt if you like, then generate again.");
    EXPECT_EQ(h.text("regenerate_icon"), QString::fromUtf8("\uf03d")); // the video camera
    EXPECT_EQ(h.text("regenerate_editor"), "A lighthouse at dawn, oil painting");
    EXPECT_TRUE(h.property("regenerate_editor", "activeFocus").toBool());
    EXPECT_FALSE(shows("regenerate_hint"));
    // The prompt sits in the frosted field: three lines high for a short prompt, at
    // most six for a long one.
    EXPECT_TRUE(shows("glassFieldOuter"));
    QQuickItem *field = h.find("regenerate_field");
    const qreal line = field->property("lineHeight").toReal();
    ASSERT_GT(line, 0);
    EXPECT_EQ(field->property("shownLines").toInt(), 3);
    shoot("regenerate-sheet");
    h.find("regenerate_editor")->setProperty("text", QString("a long prompt line\n").repeated(10));
    ASSERT_TRUE(h.waitForRendering());
    EXPECT_EQ(field->property("shownLines").toInt(), 6);
    h.find("regenerate_editor")->setProperty("text", "A lighthouse at dawn, oil painting");

    h.find("regenerate_editor")->setProperty("text", "   \n  ");
    EXPECT_FALSE(shows("regenerate_hint")); // blanks are text
    h.click("regenerate_generate");
    EXPECT_TRUE(shows("regenerate_sheet")) << "blanks do nothing";
    EXPECT_TRUE(received().isEmpty());

    h.find("regenerate_editor")->setProperty("text", "  A lighthouse at dusk  ");
    h.click("regenerate_generate");
    EXPECT_FALSE(shows("regenerate_sheet"));
    EXPECT_EQ(received(), QStringList{"A lighthouse at dusk"});
}

TEST_F(MediaRegenerateSheetViewTest, CancelAndATapBesideCloseWithoutACall) {
    struct Case {
        const char *kind;
        const char *icon;
    };
    for (const Case &c : {Case{"music", "\uf001"}, Case{"image", "\uf03e"}, Case{"", "\uf03e"}}) {
        SCOPED_TRACE(c.kind);
        auto &h = show(kSheet, 420, 560);
        openWith("", c.kind);
        EXPECT_EQ(h.text("regenerate_icon"), QString::fromUtf8(c.icon));
        EXPECT_TRUE(shows("regenerate_hint"));
        h.click("regenerate_cancel");
        EXPECT_FALSE(shows("regenerate_sheet"));

        // Opened again, the editor holds the new prompt, not the old text.
        openWith("Rain on a tin roof", c.kind);
        EXPECT_EQ(h.text("regenerate_editor"), "Rain on a tin roof");
        QQuickItem *scrim = h.find("regenerate_scrim");
        QTest::mouseClick(h.window(), Qt::LeftButton, {}, scrim->mapToScene(QPointF(20, 20)).toPoint());
        EXPECT_FALSE(shows("regenerate_sheet"));
        EXPECT_TRUE(received().isEmpty());
    }
    openWith("", "music");
    shoot("regenerate-sheet-empty");
}

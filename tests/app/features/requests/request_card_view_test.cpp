// The request card on screen over its real model: the full form with its header, body,
// command preview and buttons; the row form with a face, a meta line and an answer
// that fails, shows its error, and goes through on the second press; the settled line
// with its detail; light and dark shots, and no QML warning.

#include "features/requests/card/request_card.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "core/qml_module.h"
#include "features/loops/model/time/activity_clock.h"
#include "foundation/async.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace qm;

namespace {

RequestButton viewButton(const char *value, const char *label, RequestButtonRole role) {
    return RequestButton{QString::fromUtf8(value), QString::fromUtf8(label), role};
}

// An approval to run a seven-line command, asked five minutes ago, lapsing in two hours.
RequestModel commandApproval(const QString &id = QStringLiteral("ask1")) {
    const LoopTime now = ActivityClock::now();
    RequestModel r;
    r.id = id;
    r.kind = RequestKind::approval;
    r.title = QStringLiteral("Run this command?");
    r.asker = QStringLiteral("Ava");
    r.askedAt = now.addSeconds(-5 * 60);
    r.lapsesAt = now.addSeconds(2 * 3600);
    r.reason = QStringLiteral("To list what the project holds before tidying it.");
    r.things = {RequestPlace{QStringLiteral("~/projects/quillmere"), true},
                RequestCommand{QStringLiteral("ls -la\ncd src\nls\ncd ..\ngit status\ngit log -3\ndu -sh .")}};
    r.buttons = {viewButton("once", "Run it", RequestButtonRole::primary),
                 viewButton("no", "Don't run", RequestButtonRole::decline)};
    return r;
}

// An owner whose deliveries wait until the test ends them, one at a time.
struct ViewOwner {
    QList<std::shared_ptr<Completer<bool>>> pending;
    QStringList pressed;

    RequestAnswering::AnswerHandler answers() {
        return [this](RequestButton button, std::optional<QString>) {
            pressed << button.value;
            auto gate = std::make_shared<Completer<bool>>();
            pending << gate;
            return gate->future();
        };
    }
    void finish(bool delivered) {
        ASSERT_FALSE(pending.isEmpty());
        pending.takeFirst()->complete(delivered);
    }
};

class RequestCardViewTest : public test::StoreTest {
protected:
    // The program's fonts, loaded once in the process: the same faces added again make Qt
    // pick among the copies.
    static void SetUpTestSuite() {
        if (!QFontDatabase::families().contains(AppThemeService::fontFamily()))
            loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
    }
    void SetUp() override {
        run(platform::Platform::instance().settings().open());
        harness.addImportPath(kQmlImportPath);
        card.setAnswerHandler(owner.answers());
        card.setOpenHandler([this] { ++opened; });
        harness.setContextProperty("cardModel", &card);
    }

    // The card at a width, with the row form's inputs when `row` is set.
    void show(int width, const QString &size, bool row = false) {
        const QByteArray rowInputs = row ? R"(
        face: Component { Rectangle { objectName: "the_face"; width: 38; height: 38; radius: 19; color: AppTheme.accentColor } }
        trailing: Component { Text { objectName: "the_menu"; text: "⋯"; color: AppTheme.textSecondary } }
        metaText: "Ava · 5m ago · On the board Tidy up"
        metaTooltip: "Asked at 09:55")"
                                         : "";
        harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    width: )" + QByteArray::number(width + 32) +
                           R"(; height: 560
    color: AppTheme.scaffoldBackground
    RequestCard {
        objectName: "card"
        x: 16; y: 16; width: )" +
                           QByteArray::number(width) + R"(
        model: cardModel
        size: ")" + size.toUtf8() +
                           R"("
        keyPrefix: ")" + (row ? "request_row" : "gate") +
                           R"("
        framed: true)" + rowInputs +
                           R"(
    }
}
)");
        ASSERT_TRUE(harness.waitForRendering());
    }

    // A picture of one colour in a file of the test's own; its file:// address.
    QString picture(Qt::GlobalColor color) {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(color);
        const QString path = pictures.filePath(QStringLiteral("%1.png").arg(int(color)));
        EXPECT_TRUE(image.save(path, "PNG"));
        return QUrl::fromLocalFile(path).toString();
    }

    void expectNoWarnings() {
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
    }

    RequestCardModel card;
    ViewOwner owner;
    int opened = 0;
    QTemporaryDir pictures;
    test::QmlHarness harness;
};

} // namespace

TEST_F(RequestCardViewTest, TheFullFormShowsTheHeaderBodyCommandAndButtons) {
    card.setRequest(commandApproval());
    show(520, "full");

    EXPECT_TRUE(harness.isVisible("gate_form_full"));
    EXPECT_EQ(harness.text("gate_question"), "Run this command?");
    EXPECT_EQ(harness.text("gate_meta"), card.metaLine());
    EXPECT_TRUE(harness.text("gate_meta").startsWith("Ava · 5m ago · Lapses in 2"));
    EXPECT_EQ(QFontInfo(harness.property("gate_question", "font").value<QFont>()).family(), "Urbanist");
    // The meta line and the note under the buttons are 11.5 px, set in points at 96 dpi.
    EXPECT_DOUBLE_EQ(harness.property("gate_meta", "font").value<QFont>().pointSizeF(), 11.5 * 72 / 96);
    EXPECT_DOUBLE_EQ(harness.property("gate_footer", "font").value<QFont>().pointSizeF(), 11.5 * 72 / 96);
    EXPECT_EQ(harness.text("gate_reason"), "To list what the project holds before tidying it.");
    EXPECT_TRUE(harness.isVisible("gate_body"));
    EXPECT_TRUE(harness.isVisible("gate_command"));
    EXPECT_EQ(harness.text("gate_command_text").split('\n').size(), 6);
    EXPECT_TRUE(harness.isVisible("gate_show_all"));
    EXPECT_EQ(harness.text("gate_footer"), "Nothing runs until you answer.");
    // Wide: the first answer stands rightmost.
    QQuickItem *run = harness.find("gate_once");
    QQuickItem *dont = harness.find("gate_no");
    EXPECT_TRUE(harness.isVisible("gate_once"));
    EXPECT_GT(run->mapToScene({0, 0}).x(), dont->mapToScene({0, 0}).x());
    // In a window narrower than 600 the full form's buttons are 44 high.
    EXPECT_EQ(run->height(), 44);
    // The framed card stands on a soft shadow (widening layers), not a hard offset edge.
    EXPECT_GT(harness.property("requestCardShadow", "blur").toDouble(), 0);
    EXPECT_GT(harness.property("requestCardShadow", "layers").toInt(), 1);
    test::shootLightAndDark(harness, "request-card-full", &clock);

    // Show all: the seven lines as selectable text, and the button offers less.
    harness.click("gate_show_all");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("gate_command_all"); }));
    EXPECT_EQ(harness.text("gate_command_all").split('\n').size(), 7);
    expectNoWarnings();
}

TEST_F(RequestCardViewTest, ANarrowFullCardPutsTwoButtonsInHalvesThePrimaryAtTheRight) {
    card.setRequest(commandApproval());
    show(400, "full");
    QQuickItem *run = harness.find("gate_once");
    QQuickItem *dont = harness.find("gate_no");
    EXPECT_GT(run->mapToScene({0, 0}).x(), dont->mapToScene({0, 0}).x());
    EXPECT_DOUBLE_EQ(run->width(), dont->width());
    EXPECT_EQ(run->height(), 44);
    expectNoWarnings();
}

TEST_F(RequestCardViewTest, ARowThatFailsShowsItsErrorAndGoesThroughOnTheSecondPress) {
    RequestModel r = commandApproval();
    r.kind = RequestKind::question;
    r.title = QStringLiteral("Which folder should it tidy first?");
    r.things = {RequestText{QStringLiteral("It found three folders with old drafts.")}};
    r.buttons = {viewButton("drafts", "Drafts", RequestButtonRole::option),
                 viewButton("music", "Music", RequestButtonRole::option)};
    card.setRequest(r);
    show(440, "row", true);

    EXPECT_TRUE(harness.isVisible("request_row_form_row"));
    EXPECT_EQ(harness.text("request_row_row_open"), "Which folder should it tidy first?");
    EXPECT_EQ(harness.text("request_row_summary_text"), "It found three folders with old drafts.");
    EXPECT_TRUE(harness.isVisible("the_face"));
    EXPECT_TRUE(harness.isVisible("the_menu"));
    EXPECT_TRUE(harness.isVisible("request_row_meta"));
    EXPECT_EQ(harness.text("request_row_meta"), "Ava · 5m ago · On the board Tidy up");
    // The content stands 12 pixels right of the face.
    EXPECT_EQ(harness.find("request_row_row_open")->mapToScene({0, 0}).x() -
                  harness.find("the_face")->mapToScene({0, 0}).x(),
              38 + 12);
    // The row has no footer note, and its buttons are 36 high.
    EXPECT_FALSE(harness.isVisible("request_row_footer"));
    EXPECT_EQ(harness.find("request_row_drafts")->height(), 36);
    test::shootLightAndDark(harness, "request-card-row", &clock);

    // The title opens the request.
    harness.click("request_row_row_open");
    EXPECT_EQ(opened, 1);

    // The first answer does not go through.
    harness.click("request_row_drafts");
    EXPECT_EQ(owner.pressed, QStringList{"drafts"});
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("requestButtonSpinner"); }));
    EXPECT_FALSE(harness.property("request_row_music", "usable").toBool());
    // A press while it travels is ignored.
    harness.click("request_row_music");
    EXPECT_EQ(owner.pressed.size(), 1);
    owner.finish(false);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("request_row_error"); }));
    EXPECT_EQ(harness.text("request_row_error"), "Your answer didn't go through. Try again.");
    EXPECT_DOUBLE_EQ(harness.property("request_row_error", "font").value<QFont>().pointSizeF(), 12.5 * 72 / 96);
    EXPECT_FALSE(harness.isVisible("requestButtonSpinner"));
    ASSERT_TRUE(harness.waitForRendering());
    test::shootLightAndDark(harness, "request-card-row-undelivered", &clock);

    // Answered again at once: the error goes while it travels, then the line shows it.
    harness.click("request_row_music");
    EXPECT_EQ(owner.pressed, (QStringList{"drafts", "music"}));
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("request_row_error"); }));
    owner.finish(true);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("request_row_answered"); }));
    EXPECT_FALSE(harness.isVisible("request_row_row_open"));
    EXPECT_TRUE(harness.text("request_row_line_text").startsWith("Which folder should it tidy first: You said Music"));
    ASSERT_TRUE(harness.waitForRendering());
    test::shootLightAndDark(harness, "request-card-row-answered", &clock);
    expectNoWarnings();
}

TEST_F(RequestCardViewTest, ASettledLineOpensItsDetailAndAWaitingLineOpensTheRequest) {
    RequestModel r = commandApproval();
    r.state = RequestState::answered;
    r.answer = QStringLiteral("Run it");
    card.setRequest(r);
    show(440, "line");

    EXPECT_TRUE(harness.isVisible("gate_form_line"));
    EXPECT_EQ(harness.text("gate_line_text"), "Run this command: You said Run it");
    EXPECT_TRUE(harness.isVisible("gate_chevron"));
    EXPECT_FALSE(harness.isVisible("gate_detail"));
    EXPECT_FALSE(harness.isVisible("gate_view"));
    harness.click("gate_answered");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("gate_detail"); }));
    EXPECT_TRUE(card.expanded());
    EXPECT_EQ(opened, 0);
    ASSERT_TRUE(harness.waitForRendering());
    test::shootLightAndDark(harness, "request-card-line", &clock);

    // A request still waiting, drawn as a line: its title and "View", which opens it.
    card.setRequest(commandApproval(QStringLiteral("ask2")));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("gate_view"); }));
    EXPECT_EQ(harness.text("gate_line_text"), "Run this command?");
    EXPECT_EQ(harness.text("gate_view"), "View");
    EXPECT_EQ(harness.property("gate_view", "color").value<QColor>(), AppThemeService::instance().accentColor());
    harness.click("gate_answered");
    EXPECT_EQ(opened, 1);

    // Settled with only media: no chevron, and a tap does nothing.
    RequestModel media = commandApproval(QStringLiteral("ask3"));
    media.state = RequestState::elsewhere;
    media.things = {RequestMedia{{ReviewMediaItem{"image", picture(Qt::red), "Cover", ""}}, {}}};
    card.setRequest(media);
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("gate_view"); }));
    EXPECT_EQ(harness.text("gate_line_text"), "Run this command: Answered on another device");
    EXPECT_FALSE(harness.isVisible("gate_chevron"));
    harness.click("gate_answered");
    EXPECT_FALSE(card.expanded());
    EXPECT_FALSE(harness.isVisible("gate_detail"));
    EXPECT_EQ(opened, 1);
    expectNoWarnings();
}

TEST_F(RequestCardViewTest, EditedWordsGoWithTheAnswerAndATypedAnswerIsSentFromItsBox) {
    std::optional<QString> sentWords;
    card.setAnswerHandler([this, &sentWords](RequestButton button, std::optional<QString> words) {
        sentWords = words;
        return owner.answers()(std::move(button), std::move(words));
    });
    QStringList typed;
    card.setTypedHandler([this, &typed](QString text) {
        typed << text;
        auto gate = std::make_shared<Completer<bool>>();
        owner.pending << gate;
        return gate->future();
    });
    RequestModel r = commandApproval();
    r.kind = RequestKind::review;
    r.title = QStringLiteral("Send this DM?");
    r.reason.clear();
    r.lapsesAt.reset();
    r.things = {RequestWords{.text = QStringLiteral("Dear Sam,"), .label = QStringLiteral("Message")}};
    r.typed = RequestTyped{QStringLiteral("…or tell it what to do"), QStringLiteral("Send answer"), 0};
    RequestButton own = viewButton("own", "I'll write it", RequestButtonRole::option);
    own.ownWords = true;
    r.buttons = {viewButton("send", "Send", RequestButtonRole::primary), own};
    card.setRequest(r);
    show(560, "full");

    EXPECT_EQ(harness.text("gate_words"), "Dear Sam,");
    EXPECT_TRUE(harness.isVisible("gate_typed"));
    // The send button waits for words, and stands secondary beside the primary "Send".
    EXPECT_FALSE(harness.property("gate_send_typed", "usable").toBool());
    EXPECT_EQ(harness.property("gate_send_typed", "kind").toString(), "secondary");
    harness.typeText("gate_typed", "   ");
    EXPECT_FALSE(harness.property("gate_send_typed", "usable").toBool());
    // Own words move the keyboard into the typed box.
    harness.find("gate_words")->forceActiveFocus();
    harness.click("gate_own");
    EXPECT_TRUE(harness.find("gate_typed")->hasActiveFocus());
    EXPECT_TRUE(owner.pending.isEmpty());

    // The edited words go with a pressed answer.
    harness.find("gate_words")->setProperty("cursorPosition", 9);
    harness.typeText("gate_words", " thanks");
    EXPECT_EQ(card.wordsAt(0), "Dear Sam, thanks");
    harness.click("gate_send");
    EXPECT_EQ(sentWords, std::optional<QString>("Dear Sam, thanks"));
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.property("gate_typed", "enabled").toBool(); }));
    EXPECT_FALSE(harness.property("gate_words", "enabled").toBool());
    owner.finish(false);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("gate_error"); }));
    EXPECT_EQ(harness.text("gate_words"), "Dear Sam, thanks");

    // A typed answer instead: sending, then the settled line with the words.
    harness.typeText("gate_typed", "Make it shorter please");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.property("gate_send_typed", "usable").toBool(); }));
    ASSERT_TRUE(harness.waitForRendering());
    test::shootLightAndDark(harness, "request-card-typed", &clock);
    harness.click("gate_send_typed");
    ASSERT_EQ(typed, QStringList{"Make it shorter please"});
    EXPECT_TRUE(card.sendingTyped());
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("requestSendSpinner"); }));
    EXPECT_FALSE(harness.isVisible("gate_error"));
    owner.finish(true);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("gate_answered"); }));
    EXPECT_TRUE(harness.text("gate_line_text").startsWith("Send this DM: You said Make it shorter please"));
    expectNoWarnings();
}

TEST_F(RequestCardViewTest, ALongMetaTakesItsOwnLineAndTheButtonsShareTheWidth) {
    RequestModel r = commandApproval();
    r.things.clear();
    card.setRequest(r);
    show(360, "row", true);
    // The test's meta line fits twice beside the buttons at this width only on its own.
    harness.rootObject()->findChild<QObject *>("card")->setProperty(
        "metaText", "Ava · 5m ago · Lapses in 2 h · waiting on the board Tidy up · on the studio computer");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("request_row_footer_halves"); }));
    EXPECT_FALSE(harness.isVisible("request_row_footer_one"));
    QQuickItem *run = harness.find("request_row_once");
    QQuickItem *dont = harness.find("request_row_no");
    EXPECT_DOUBLE_EQ(run->width(), dont->width());
    EXPECT_GT(run->width(), 140);
    // The first answer stands at the right.
    EXPECT_GT(run->mapToScene({0, 0}).x(), dont->mapToScene({0, 0}).x());
    // The meta line is indented past the face.
    EXPECT_EQ(harness.find("request_row_meta")->mapToScene({0, 0}).x() -
                  harness.find("the_face")->mapToScene({0, 0}).x(),
              50);
    ASSERT_TRUE(harness.waitForRendering());
    test::shootLightAndDark(harness, "request-card-row-halves", &clock);
    expectNoWarnings();
}

TEST_F(RequestCardViewTest, MediaShowsAsAGridInFullAndAStripInTheRow) {
    RequestModel r = commandApproval();
    r.kind = RequestKind::review;
    r.title = QStringLiteral("Approve the cover?");
    r.things = {RequestMedia{{ReviewMediaItem{"image", picture(Qt::red), "Cover", ""},
                              ReviewMediaItem{"image", picture(Qt::blue), "Back", ""}},
                             {}}};
    card.setRequest(r);
    show(520, "full");
    EXPECT_TRUE(harness.isVisible("gate_media"));
    EXPECT_TRUE(harness.isVisible("gate_tile_0"));
    EXPECT_TRUE(harness.isVisible("gate_tile_1"));
    EXPECT_FALSE(harness.isVisible("gate_media_strip"));
    ASSERT_TRUE(harness.waitForRendering());
    test::shootLightAndDark(harness, "request-card-media", &clock);

    card.setSize(RequestSize::row);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("gate_media_strip"); }));
    EXPECT_FALSE(harness.isVisible("gate_media"));
    EXPECT_TRUE(harness.isVisible("media_strip_1"));
    EXPECT_FALSE(harness.exists("media_strip_2"));
    expectNoWarnings();
}

TEST_F(RequestCardViewTest, AWaitingCardLapsesOnScreenAsTheClockMoves) {
    RequestModel r = commandApproval();
    r.lapsesAt = ActivityClock::now().addSeconds(150);
    card.setRequest(r);
    show(520, "full");
    EXPECT_TRUE(harness.text("gate_meta").endsWith("Lapses in 3 min"));
    clock.advance(80'000);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.text("gate_meta").endsWith("Lapses in 2 min"); }));
    clock.advance(80'000);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("gate_answered"); }));
    EXPECT_EQ(harness.text("gate_line_text"), "Run this command: This lapsed without an answer.");
    EXPECT_FALSE(card.ticking());
    expectNoWarnings();
}

TEST_F(RequestCardViewTest, ACardWithoutARequestShowsNothingUntilOneArrives) {
    harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 400; height: 300
    color: AppTheme.scaffoldBackground
    RequestCard { objectName: "empty"; width: 360; model: null; size: "row"; keyPrefix: "request_row" }
    RequestCard { objectName: "card"; y: 20; width: 360; model: cardModel; size: "row"; keyPrefix: "request_row" }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_FALSE(harness.isVisible("empty"));
    EXPECT_EQ(harness.find("empty")->height(), 0);
    EXPECT_FALSE(harness.isVisible("card"));
    EXPECT_EQ(card.size(), RequestSize::row);

    card.setRequest(commandApproval());
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("request_row_row_open"); }));
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *shown = harness.find("card");
    EXPECT_GT(shown->height(), 100);
    // The card is as tall as its row.
    EXPECT_EQ(shown->height(), harness.find("request_row_form_row")->height());
    expectNoWarnings();
}

// A request card's kept state and words: an answer on its way, given or undelivered
// (and answerable again at once), typed answers cut on characters, the redraw every
// 20 s while a lapse time exists, the forms by size and a settled request always on
// one line, the footer's words and the buttons' order for the width.

#include "features/requests/card/request_card.h"

#include "features/loops/model/time/activity_clock.h"
#include "features/loops/model/time/card_time.h"
#include "foundation/async.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qm;

namespace {

RequestButton cardButton(const char *value, const char *label, RequestButtonRole role = RequestButtonRole::option) {
    return RequestButton{QString::fromUtf8(value), QString::fromUtf8(label), role};
}

RequestModel cardRequest(const char *id = "r1", RequestKind kind = RequestKind::approval) {
    RequestModel r;
    r.id = QString::fromUtf8(id);
    r.kind = kind;
    r.title = QStringLiteral("Run this command?");
    r.buttons = {cardButton("once", "Run it", RequestButtonRole::primary),
                 cardButton("no", "Don't run", RequestButtonRole::decline)};
    return r;
}

QStringList cardValues(const QVariantList &maps) {
    QStringList values;
    for (const QVariant &map : maps)
        values << map.toMap().value("value").toString();
    return values;
}

// An owner whose deliveries wait until the test answers them, one at a time.
struct CardOwner {
    QList<std::shared_ptr<Completer<bool>>> pending;
    QList<QString> pressed;
    QList<std::optional<QString>> words;
    QStringList typed;

    RequestAnswering::AnswerHandler answers() {
        return [this](RequestButton button, std::optional<QString> edited) {
            pressed << button.value;
            words << edited;
            auto gate = std::make_shared<Completer<bool>>();
            pending << gate;
            return gate->future();
        };
    }
    RequestAnswering::TypedHandler typedAnswers() {
        return [this](QString text) {
            typed << text;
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

class RequestCardTest : public test::StoreTest {
protected:
    // The footer measures its labels in the program's font, loaded once in the process:
    // the same faces added again make Qt pick among the copies.
    static void SetUpTestSuite() {
        if (!QFontDatabase::families().contains(AppThemeService::fontFamily()))
            loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
    }

    RequestCardModel card;
    CardOwner owner;

    void SetUp() override { card.setAnswerHandler(owner.answers()); }
};

} // namespace

TEST_F(RequestCardTest, APressShowsSendingThenAnsweredWithTheLabelAndTime) {
    card.setRequest(cardRequest());
    QSignalSpy changes(&card, &RequestCardModel::changed);
    card.pressValue("once");
    EXPECT_EQ(owner.pressed, QStringList{"once"});
    EXPECT_EQ(card.stateName(), "sending");
    EXPECT_TRUE(card.busy());
    EXPECT_GE(changes.count(), 1);
    const QVariantList buttons = card.buttonMaps();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_TRUE(buttons[0].toMap().value("sending").toBool());
    EXPECT_FALSE(buttons[0].toMap().value("enabled").toBool());
    EXPECT_FALSE(buttons[1].toMap().value("sending").toBool());
    EXPECT_FALSE(buttons[1].toMap().value("enabled").toBool());
    // A press while the answer travels is ignored.
    card.pressValue("no");
    EXPECT_EQ(owner.pressed.size(), 1);

    clock.advance(60'000);
    const QString pressedAt = CardTime::clock(ActivityClock::now());
    owner.finish(true);
    EXPECT_FALSE(card.busy());
    EXPECT_EQ(card.stateName(), "answered");
    EXPECT_TRUE(card.settled());
    EXPECT_EQ(card.form(), "line");
    EXPECT_EQ(card.lineIcon(), "check");
    EXPECT_EQ(card.lineText(), "Run this command: You said Run it · " + pressedAt);
    EXPECT_EQ(card.requestMap().value("answer"), "Run it");

    // The owner still passes the request as waiting: the card stays answered.
    card.setRequest(cardRequest());
    EXPECT_EQ(card.stateName(), "answered");
    // A request of another id starts afresh.
    card.setRequest(cardRequest("r2"));
    EXPECT_EQ(card.stateName(), "waiting");
    EXPECT_EQ(card.form(), "full");
}

TEST_F(RequestCardTest, AFailedDeliveryIsUndeliveredAndCanBeAnsweredAgainAtOnce) {
    RequestModel r = cardRequest();
    card.setRequest(r);
    card.pressValue("once");
    owner.finish(false);
    EXPECT_EQ(card.stateName(), "undelivered");
    EXPECT_TRUE(card.failed());
    EXPECT_EQ(card.errorText(), "Your answer didn't go through. Try again.");
    EXPECT_EQ(card.form(), "full");
    for (const QVariant &button : card.buttonMaps())
        EXPECT_TRUE(button.toMap().value("enabled").toBool());

    // The request's own error is shown instead of the contract's words.
    r.error = QStringLiteral("The computer is offline.");
    card.setRequest(r);
    EXPECT_EQ(card.errorText(), "The computer is offline.");

    // The second press clears the error while its answer travels.
    card.pressValue("no");
    EXPECT_EQ(card.stateName(), "sending");
    EXPECT_EQ(card.errorText(), "");
    owner.finish(true);
    EXPECT_EQ(card.stateName(), "answered");
    EXPECT_EQ(card.requestMap().value("answer"), "Don't run");
    EXPECT_EQ(owner.pressed, (QStringList{"once", "no"}));
}

TEST_F(RequestCardTest, AnAnswerThatThrowsOrHasNoHandlerCountsAsUndelivered) {
    card.setAnswerHandler([](RequestButton, std::optional<QString>) -> QCoro::Task<bool> {
        throw std::runtime_error("gone");
        co_return true;
    });
    card.setRequest(cardRequest());
    card.pressValue("once");
    EXPECT_EQ(card.stateName(), "undelivered");

    // Without a handler the answer goes through RequestAnswers::send, which has nowhere
    // to send a request of no source.
    RequestCardModel plain;
    plain.setRequest(cardRequest());
    plain.pressValue("once");
    ASSERT_TRUE(test::waitUntil([&] { return !plain.busy(); }));
    EXPECT_EQ(plain.stateName(), "undelivered");
}

TEST_F(RequestCardTest, ADeliveryEndingAfterTheCardIsGoneChangesNothing) {
    auto doomed = std::make_unique<RequestCardModel>();
    doomed->setAnswerHandler(owner.answers());
    doomed->setRequest(cardRequest());
    doomed->pressValue("once");
    doomed.reset();
    owner.finish(true);
    // A new id meanwhile drops the old answer too.
    card.setRequest(cardRequest());
    card.pressValue("once");
    card.setRequest(cardRequest("r2"));
    owner.finish(true);
    EXPECT_EQ(card.stateName(), "waiting");
    EXPECT_FALSE(card.busy());
}

TEST_F(RequestCardTest, ButtonsThatOpenOrCarryLinksOrOwnWordsAnswerNothing) {
    int opened = 0;
    QStringList links;
    card.setOpenHandler([&] { ++opened; });
    card.setLinkHandler([&](QString link) { links << link; });
    card.setTypedHandler(owner.typedAnswers());
    RequestModel r = cardRequest("r1", RequestKind::question);
    RequestButton work = cardButton("open-work", "Open the board", RequestButtonRole::quiet);
    work.link = QStringLiteral("https://quillmere.example/board/1");
    RequestButton own = cardButton("own", "I'll write it", RequestButtonRole::option);
    own.ownWords = true;
    RequestButton off = cardButton("later", "Later");
    off.disabled = true;
    r.buttons = {cardButton("open", "Answer", RequestButtonRole::primary), work, own, off};
    card.setRequest(r);

    QSignalSpy focus(&card, &RequestCardModel::focusTypedRequested);
    card.pressValue("open");
    EXPECT_EQ(opened, 1);
    card.pressValue("open-work");
    EXPECT_EQ(links, QStringList{"https://quillmere.example/board/1"});
    EXPECT_EQ(opened, 1);
    // Without a typed answer in the request, own words open the request.
    card.pressValue("own");
    EXPECT_EQ(focus.count(), 0);
    EXPECT_EQ(opened, 2);
    card.pressValue("later");
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(owner.pressed.isEmpty());

    r.typed = RequestTyped{QStringLiteral("Tell it what to do"), QStringLiteral("Send"), 0};
    card.setRequest(r);
    card.pressValue("own");
    EXPECT_EQ(focus.count(), 1);
    // In the row form there is no typed box: own words open the request.
    card.setSize(RequestSize::row);
    card.pressValue("own");
    EXPECT_EQ(focus.count(), 1);
    EXPECT_EQ(card.stateName(), "waiting");
}

TEST_F(RequestCardTest, TypedAnswersAreCutAt32CharactersOnTheLine) {
    struct Case {
        QString typed;
        QString shown;
    };
    const QString exact = QStringLiteral("abcdefghij abcdefghij abcdefghij"); // 32
    const QList<Case> cases{
        {"  " + exact + " ", exact},
        {QStringLiteral("Please rename the files to lower case and keep the old ones"),
         QStringLiteral("Please rename the files to lower…")},
        {QStringLiteral("Stop after the first two tracks   please"),
         QStringLiteral("Stop after the first two tracks…")},
        {QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"), QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀…")},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        RequestModel r = cardRequest(QString("t%1").arg(n++).toUtf8().constData(), RequestKind::question);
        r.typed = RequestTyped{QStringLiteral("Or tell it"), QStringLiteral("Send answer"), 0};
        RequestCardModel typedCard;
        typedCard.setTypedHandler(owner.typedAnswers());
        typedCard.setRequest(r);
        ASSERT_TRUE(typedCard.showTyped());
        typedCard.setTypedText(c.typed);
        EXPECT_TRUE(typedCard.canSendTyped());
        typedCard.sendTypedText();
        EXPECT_TRUE(typedCard.sendingTyped());
        EXPECT_FALSE(typedCard.canSendTyped());
        // A second send while the first travels is ignored.
        typedCard.sendTypedText();
        owner.finish(true);
        EXPECT_EQ(owner.typed.last(), c.typed.trimmed());
        EXPECT_EQ(typedCard.requestMap().value("answer").toString(), c.shown);
        EXPECT_EQ(typedCard.form(), "line");
    }
    EXPECT_EQ(owner.typed.size(), cases.size());
}

TEST_F(RequestCardTest, TheSendButtonWantsWordsAndAHandler) {
    RequestModel r = cardRequest("r1", RequestKind::question);
    r.typed = RequestTyped{QStringLiteral("Or tell it"), QString(), 0};
    card.setRequest(r);
    // No typed handler: no typed box.
    EXPECT_FALSE(card.showTyped());
    card.setTypedText("go");
    card.sendTypedText();
    EXPECT_TRUE(owner.typed.isEmpty());

    card.setTypedHandler(owner.typedAnswers());
    EXPECT_TRUE(card.showTyped());
    EXPECT_EQ(card.typedSendLabel(), "Send answer");
    card.setTypedText("   ");
    EXPECT_FALSE(card.canSendTyped());
    card.sendTypedText();
    EXPECT_TRUE(owner.typed.isEmpty());
    // Drawn secondary beside a primary button, primary otherwise.
    EXPECT_EQ(card.sendKind(), "secondary");
    r.buttons = {cardButton("a", "A"), cardButton("b", "B")};
    card.setRequest(r);
    EXPECT_EQ(card.sendKind(), "primary");
    // A failed typed answer leaves the words and the box.
    card.setTypedText("go on");
    card.sendTypedText();
    owner.finish(false);
    EXPECT_EQ(card.stateName(), "undelivered");
    EXPECT_EQ(card.typedText(), "go on");
    EXPECT_TRUE(card.canSendTyped());
    // Another request starts with an empty box.
    r.id = QStringLiteral("r2");
    card.setRequest(r);
    EXPECT_EQ(card.typedText(), "");
    EXPECT_FALSE(card.canSendTyped());
}

TEST_F(RequestCardTest, TheLapseWordsRedrawEvery20SecondsUntilItLapses) {
    RequestModel r = cardRequest();
    r.asker = QStringLiteral("Ava");
    r.askedAt = ActivityClock::now();
    r.lapsesAt = ActivityClock::now().addMicroseconds(150LL * 1'000'000);
    card.setRequest(r);
    EXPECT_TRUE(card.ticking());
    EXPECT_EQ(card.metaLine(), "Ava · just now · Lapses in 3 min");
    QSignalSpy changes(&card, &RequestCardModel::changed);
    clock.advance(19'000);
    EXPECT_EQ(changes.count(), 0);
    clock.advance(1'000);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(card.lapseWords(), "Lapses in 3 min");
    clock.advance(20'000 * 3); // 80 s in
    EXPECT_EQ(changes.count(), 4);
    EXPECT_EQ(card.metaLine(), "Ava · 1m ago · Lapses in 2 min");
    EXPECT_EQ(card.stateName(), "waiting");
    clock.advance(20'000 * 4); // 160 s in: lapsed though the owner still says waiting
    EXPECT_EQ(card.stateName(), "lapsed");
    EXPECT_EQ(card.form(), "line");
    EXPECT_EQ(card.lineIcon(), "clock");
    EXPECT_EQ(card.lineText(), "Run this command: This lapsed without an answer.");
    EXPECT_FALSE(card.ticking());
    const int seen = changes.count();
    clock.advance(60'000);
    EXPECT_EQ(changes.count(), seen);
}

TEST_F(RequestCardTest, TheOwnersTimeMeasuresAgesAndLapsesInPlaceOfTheClock) {
    RequestModel r = cardRequest();
    r.asker = QStringLiteral("Ava");
    r.askedAt = ActivityClock::now();
    r.lapsesAt = ActivityClock::now().addMicroseconds(150LL * 1'000'000);
    card.setRequest(r);
    EXPECT_EQ(card.stateName(), "waiting");
    // Three minutes on by the owner's time: lapsed, though the clock has not moved.
    card.setNow(ActivityClock::now().addSeconds(180).toUtc());
    EXPECT_EQ(card.stateName(), "lapsed");
    EXPECT_EQ(card.form(), "line");
    // Without the owner's time the clock measures again.
    card.setNow(QDateTime());
    EXPECT_EQ(card.stateName(), "waiting");
    card.setNow(ActivityClock::now().addSeconds(60).toUtc());
    EXPECT_EQ(card.metaLine(), "Ava · 1m ago · Lapses in 2 min");
}

TEST_F(RequestCardTest, NoLapseTimeNoTickAndAnAnswerStopsIt) {
    card.setRequest(cardRequest());
    EXPECT_FALSE(card.ticking());
    RequestModel r = cardRequest("r2");
    r.lapsesAt = ActivityClock::now().addMicroseconds(3600LL * 1'000'000);
    card.setRequest(r);
    EXPECT_TRUE(card.ticking());
    card.pressValue("once");
    owner.finish(true);
    EXPECT_FALSE(card.ticking());
    // An update with another state or lapse time starts it again while open.
    RequestModel later = cardRequest("r3");
    later.lapsesAt = r.lapsesAt;
    card.setRequest(later);
    EXPECT_TRUE(card.ticking());
    later.state = RequestState::elsewhere;
    card.setRequest(later);
    EXPECT_FALSE(card.ticking());
    EXPECT_EQ(card.lineText(), "Run this command: Answered on another device");
}

TEST_F(RequestCardTest, TheFormFollowsTheSizeWhileOpenAndASettledRequestIsOneLine) {
    struct Case {
        RequestSize size;
        RequestState state;
        const char *form;
        const char *icon;
    };
    const QList<Case> cases{
        {RequestSize::full, RequestState::waiting, "full", "shield"},
        {RequestSize::row, RequestState::waiting, "row", "shield"},
        {RequestSize::line, RequestState::waiting, "line", "shield"},
        {RequestSize::row, RequestState::undelivered, "row", "shield"},
        {RequestSize::row, RequestState::answered, "line", "check"},
        {RequestSize::full, RequestState::elsewhere, "line", "clock"},
        {RequestSize::row, RequestState::lapsed, "line", "clock"},
        {RequestSize::full, RequestState::stopped, "line", "clock"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.form);
        RequestModel r = cardRequest();
        r.state = c.state;
        r.answer = QStringLiteral("Run it");
        card.setSize(c.size);
        card.setRequest(r);
        EXPECT_EQ(card.form(), c.form);
        EXPECT_EQ(card.lineIcon(), c.icon);
        EXPECT_EQ(card.settled(), QString(c.form) == "line" && c.size != RequestSize::line);
    }
    // A waiting line shows the title and the contract's "View".
    RequestModel open = cardRequest("r9");
    card.setSize(RequestSize::line);
    card.setRequest(open);
    EXPECT_EQ(card.lineText(), "Run this command?");
    EXPECT_EQ(card.viewWord(), "View");
}

TEST_F(RequestCardTest, TheRowShowsItsOwnButtonsAQuoteAndEveryMediaItem) {
    RequestModel r = cardRequest("r1", RequestKind::question);
    r.title = QStringLiteral("Which cover?");
    r.things = {RequestText{QStringLiteral("\n  Pick one for the single.\nSecond line"), false},
                RequestMedia{{ReviewMediaItem{"image", "file:///a.png", "A", ""}}, {}},
                RequestMedia{{ReviewMediaItem{"video", "file:///b.mp4", "B", "file:///b.png"}}, {}}};
    r.buttons = {cardButton("a", "A"), cardButton("b", "B"), cardButton("c", "C"),
                 cardButton("skip", "Skip", RequestButtonRole::quiet)};
    card.setSize(RequestSize::row);
    card.setRequest(r);
    EXPECT_EQ(card.rowQuote(), "Pick one for the single.");
    EXPECT_EQ(card.mediaItems().size(), 2);
    // Three options are more than a row holds: one "Answer" that opens the request.
    EXPECT_EQ(cardValues(card.buttonMaps()), QStringList{"open"});
    card.setSize(RequestSize::full);
    EXPECT_EQ(cardValues(card.buttonMaps()), (QStringList{"a", "b", "c", "skip"}));
    // The detail of a settled line leaves media out.
    r.state = RequestState::elsewhere;
    card.setRequest(r);
    EXPECT_TRUE(card.hasDetail());
    EXPECT_EQ(card.detailThings().size(), 1);

    // A quote equal to the headline is not repeated.
    RequestModel same = cardRequest("r2", RequestKind::question);
    same.title = QStringLiteral("Has a question");
    same.things = {RequestText{QStringLiteral("Rename the files?"), false}};
    card.setRequest(same);
    EXPECT_TRUE(card.headlineFromBody());
    EXPECT_EQ(card.headline(), "Rename the files?");
    EXPECT_EQ(card.rowQuote(), "");
    EXPECT_TRUE(card.bodyThings().isEmpty());

    // Only media: no detail under the settled line, and tapping does nothing the view
    // offers.
    RequestModel media = cardRequest("r3");
    media.state = RequestState::answered;
    media.answer = QStringLiteral("Run it");
    media.things = {RequestMedia{{ReviewMediaItem{"image", "file:///a.png", "A", ""}}, {}}};
    card.setRequest(media);
    EXPECT_FALSE(card.hasDetail());
}

TEST_F(RequestCardTest, EditedWordsGoWithTheAnswerAndDoNotOutliveTheRequest) {
    RequestModel r = cardRequest("r1", RequestKind::review);
    r.things = {RequestWords{.text = QStringLiteral("Fixed"), .readOnly = true},
                RequestWords{.text = QStringLiteral("Hello there"), .label = QStringLiteral("Message")},
                RequestWords{.text = QStringLiteral("Second")}};
    card.setRequest(r);
    const QVariantList things = card.bodyThings();
    ASSERT_EQ(things.size(), 3);
    EXPECT_FALSE(things[0].toMap().value("editable").toBool());
    EXPECT_TRUE(things[1].toMap().value("editable").toBool());
    EXPECT_EQ(things[1].toMap().value("index").toInt(), 1);
    EXPECT_EQ(card.wordsAt(1), "Hello there");
    QStringList told;
    card.setWordsHandler([&](QString words) { told << words; });
    QSignalSpy rebuilt(&card, &RequestCardModel::thingsChanged);
    card.setWordsAt(1, "Hello again");
    card.setWordsAt(2, "Changed too");
    card.setWordsAt(0, "Not editable");
    EXPECT_EQ(told, (QStringList{"Hello again", "Changed too"}));
    // Typing does not make the parts anew.
    EXPECT_EQ(rebuilt.count(), 0);
    EXPECT_EQ(card.wordsAt(0), "Fixed");
    card.pressValue("once");
    ASSERT_EQ(owner.words.size(), 1);
    EXPECT_EQ(owner.words[0], std::optional<QString>("Hello again"));
    owner.finish(false);

    // The next request's words start from its own text, and its parts are made anew
    // though they look the same.
    rebuilt.clear();
    r.id = QStringLiteral("r3");
    card.setRequest(r);
    EXPECT_EQ(card.wordsAt(1), "Hello there");
    EXPECT_EQ(rebuilt.count(), 1);
}

TEST_F(RequestCardTest, TheFooterNoteAndNotice) {
    RequestModel r = cardRequest();
    card.setRequest(r);
    EXPECT_EQ(card.footerNote(), "Nothing runs until you answer.");
    card.setSize(RequestSize::row);
    EXPECT_EQ(card.footerNote(), "");
    card.setSize(RequestSize::full);
    // Editable words, a notice or a hold note of its own change the note.
    RequestModel words = r;
    words.things = {RequestWords{.text = QStringLiteral("Hi")}};
    card.setRequest(words);
    EXPECT_EQ(card.footerNote(), "");
    RequestModel held = r;
    held.holdNote = QStringLiteral("Held until noon.");
    card.setRequest(held);
    EXPECT_EQ(card.footerNote(), "Held until noon.");
    held.holdNote = QString();
    card.setRequest(held);
    EXPECT_EQ(card.footerNote(), "");
    RequestModel far = r;
    far.notice = QStringLiteral("Answer on your computer or phone.");
    card.setRequest(far);
    EXPECT_EQ(card.notice(), "Answer on your computer or phone.");
    EXPECT_EQ(card.footerNote(), "");
    // A question has no such note.
    card.setRequest(cardRequest("q", RequestKind::question));
    EXPECT_EQ(card.footerNote(), "");
}

TEST_F(RequestCardTest, TheCommandShowsItsPreviewAndAllOnRequest) {
    RequestModel r = cardRequest();
    r.things = {RequestCommand{QStringLiteral("l1\nl2\r\nl3\nl4\nl5\nl6\nl7\n")}};
    card.setRequest(r);
    QVariantMap command = card.bodyThings().value(0).toMap();
    EXPECT_EQ(command.value("text"), "l1\nl2\nl3\nl4\nl5\nl6");
    EXPECT_TRUE(command.value("isLong").toBool());
    EXPECT_EQ(command.value("toggleLabel"), "Show all (7 lines)");
    EXPECT_EQ(command.value("maxLines"), 12);
    card.toggleShowAll();
    command = card.bodyThings().value(0).toMap();
    EXPECT_EQ(command.value("text"), "l1\nl2\nl3\nl4\nl5\nl6\nl7");
    EXPECT_EQ(command.value("toggleLabel"), "Show less");
    EXPECT_EQ(command.value("maxLines"), 0);
}

TEST_F(RequestCardTest, TheButtonsStandByTheWidth) {
    RequestModel r = cardRequest();
    r.buttons = {cardButton("deny", "Deny", RequestButtonRole::decline),
                 cardButton("approve", "Approve", RequestButtonRole::primary)};
    card.setRequest(r);
    // Narrow: two main buttons in halves, the primary one at the right.
    QVariantMap layout = card.footerLayout(400);
    EXPECT_EQ(layout.value("mode"), "halves");
    EXPECT_EQ(cardValues(layout.value("main").toList()), (QStringList{"deny", "approve"}));
    EXPECT_EQ(layout.value("buttonHeight").toReal(), 44);
    // A third button, a quiet one or a typed answer: a stack, the primary one on top.
    for (int variant = 0; variant < 3; ++variant) {
        RequestModel more = r;
        more.id = QString("v%1").arg(variant);
        if (variant == 0)
            more.buttons << cardButton("later", "Later");
        if (variant == 1)
            more.buttons << cardButton("why", "Why?", RequestButtonRole::quiet);
        if (variant == 2) {
            more.typed = RequestTyped{QStringLiteral("Or say"), QStringLiteral("Send"), 0};
            card.setTypedHandler(owner.typedAnswers());
        }
        card.setRequest(more);
        layout = card.footerLayout(400);
        SCOPED_TRACE(variant);
        EXPECT_EQ(layout.value("mode"), "stack");
        EXPECT_EQ(cardValues(layout.value("main").toList()).value(0), "approve");
    }
    // Wide: the quiet button at the left, the main ones reversed, approve rightmost.
    RequestModel wide = r;
    wide.id = QStringLiteral("wide");
    wide.buttons = {cardButton("approve", "Approve", RequestButtonRole::primary),
                    cardButton("deny", "Deny", RequestButtonRole::decline),
                    cardButton("why", "Why?", RequestButtonRole::quiet)};
    card.setRequest(wide);
    layout = card.footerLayout(600, {}, false, 1200);
    EXPECT_EQ(layout.value("mode"), "row");
    EXPECT_EQ(cardValues(layout.value("quiet").toList()), QStringList{"why"});
    EXPECT_EQ(cardValues(layout.value("main").toList()), (QStringList{"deny", "approve"}));
    EXPECT_EQ(layout.value("buttonHeight").toReal(), 36);
    EXPECT_EQ(card.footerLayout(600, {}, false, 500).value("buttonHeight").toReal(), 44);

    // The row with a face and a meta line: beside the buttons when it fits twice, on a
    // line of its own otherwise.
    card.setSize(RequestSize::row);
    layout = card.footerLayout(420, QStringLiteral("Ava · 5m ago"), true);
    EXPECT_EQ(layout.value("mode"), "one");
    EXPECT_EQ(layout.value("faceInset").toReal(), 50);
    EXPECT_EQ(layout.value("controlsMax").toReal(), 420 - 50 - 72);
    const QString longMeta =
        QStringLiteral("Ava · 5m ago · Lapses in 2 h · waiting on the board · on the studio computer");
    layout = card.footerLayout(420, longMeta, true);
    EXPECT_EQ(layout.value("mode"), "two");
    // No meta line: one row at the right.
    EXPECT_EQ(card.footerLayout(420).value("mode"), "row");
    // One control always keeps the meta line beside it.
    RequestModel single = cardRequest("single", RequestKind::review);
    card.setRequest(single);
    EXPECT_EQ(card.footerLayout(300, longMeta, true).value("mode"), "one");
}

TEST_F(RequestCardTest, ASettledLineKeepsOnlyTheButtonsThatCarryALink) {
    QStringList links;
    card.setLinkHandler([&](QString link) { links << link; });
    RequestModel r = cardRequest();
    RequestButton work = cardButton("open-work", "Open the board", RequestButtonRole::quiet);
    work.link = QStringLiteral("https://quillmere.example/board/1");
    r.buttons << work;
    r.state = RequestState::answered;
    r.answer = QStringLiteral("Run it");
    r.answerQuote = QStringLiteral("“Go”");
    card.setRequest(r);
    EXPECT_EQ(cardValues(card.linkButtons()), QStringList{"open-work"});
    EXPECT_EQ(cardValues(card.buttonMaps()), QStringList{"open-work"});
    EXPECT_EQ(card.answerQuote(), "“Go”");
    card.press(0);
    EXPECT_EQ(links, QStringList{"https://quillmere.example/board/1"});
    EXPECT_TRUE(owner.pressed.isEmpty());
}

TEST_F(RequestCardTest, TheFitOfTheCard) {
    const QVariantMap fitted = RequestCardModel::fit(800);
    EXPECT_EQ(fitted.value("available").toReal(), 784);
    EXPECT_EQ(fitted.value("bodyMax").toReal(), 320);
    EXPECT_FALSE(fitted.value("tight").toBool());
    EXPECT_EQ(fitted.value("mediaHeight").toReal(), 292);
    EXPECT_EQ(fitted.value("detailMax").toReal(), 260);
    EXPECT_EQ(RequestCardModel::fit(qQNaN()), fitted);
    EXPECT_EQ(RequestCardModel::fit(-3), fitted);
    const QVariantMap small = RequestCardModel::fit(200);
    EXPECT_TRUE(small.value("tight").toBool());
    EXPECT_EQ(small.value("mediaHeight").toReal(), 120);
    EXPECT_EQ(small.value("detailMax").toReal(), 72);
}

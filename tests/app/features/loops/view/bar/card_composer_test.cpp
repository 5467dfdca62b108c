// The card composer on the activity controller over the embedded store: the cards it
// writes into each kind of column (due today at 17:00 or two hours ahead late in the
// day, tomorrow at 09:00, no time, filed into a custom column, due now for an agent),
// that an empty text closes it, that a failed write keeps the text and says why, and the
// composer as the person uses it: its keys, its focus, its assignee picker.
#include "features/loops/view/bar/card_composer.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "core/qml_module.h"
#include "support/qml_harness.h"
#include "support/scoped_time_zone.h"

#include "board_bar_test_support.h"

#include <QFont>
#include <QQmlProperty>
#include <QSignalSpy>

using namespace qm;

namespace {

class CardComposerTest : public test::BoardBarStoreTest {
protected:
    // 14:00 on the clock's day: the clock starts at 12:00 UTC.
    test::ScopedTimeZone berlin{"Europe/Berlin"};

    LoopsController &board() {
        putAgent("helper", "Helper");
        putCard("lp_first", "Already here");
        directory(1);
        return open(1);
    }
    static LoopTime at(const QDateTime &local) { return *LoopTime::fromDateTime(local); }
    // The id of the board's custom column of that title, once it is there.
    QString customColumn(LoopsController &c, const QString &title) {
        run(c.addColumn(title));
        QString id;
        waitNow([&] {
            for (const BoardColumn &column : c.columns())
                if (column.title == title && column.rule == "custom")
                    id = column.id;
            return !id.isEmpty();
        });
        return id;
    }
};

TEST_F(CardComposerTest, WritesEachColumnsCardAsADropThereWouldAsk) {
    LoopsController &c = board();
    ASSERT_EQ(clock.now().toLocalTime().time().hour(), 14);
    const QString errands = customColumn(c, "Errands");
    ASSERT_TRUE(errands.startsWith("col_")) << errands.toStdString();

    CardComposer composer;
    composer.setController(&c);
    QSignalSpy created(&composer, &CardComposer::created);
    QSignalSpy closed(&composer, &CardComposer::closed);
    const LoopTime now = this->now();
    struct Case {
        const char *column;
        const char *assignee;
        const char *typed;
        const char *title;
        std::optional<LoopTime> due;
        bool hasTime;
        bool filed;
    };
    const Case cases[] = {
        {"today", "", "  Buy milk \n", "Buy milk", at(localAt(0, 17)), true, false},
        {"later", "", "Book the dentist", "Book the dentist", at(localAt(1, 9)), true, false},
        {"anytime", "", "Read the manual", "Read the manual", std::nullopt, false, false},
        {"now", "", "Ring the plumber", "Ring the plumber", now.addSeconds(30 * 60), true, false},
        {"now", "helper", "Sum up the thread", "Sum up the thread", now, true, false},
        {"", "", "Pick up parcels", "Pick up parcels", std::nullopt, false, true},
    };
    int made = 0;
    for (const Case &k : cases) {
        composer.setColumnId(*k.column ? QString::fromLatin1(k.column) : errands);
        composer.setAssignee(QString::fromLatin1(k.assignee));
        composer.setText(QString::fromLatin1(k.typed));
        run(composer.submitNow());
        ++made;
        EXPECT_EQ(composer.text(), "") << k.title;
        EXPECT_EQ(composer.error(), "") << k.title;
        EXPECT_FALSE(composer.busy());
        EXPECT_EQ(created.count(), made) << k.title;
        const std::optional<Loop> card = cardTitled(QString::fromLatin1(k.title));
        ASSERT_TRUE(card.has_value()) << k.title;
        EXPECT_EQ(card->dueAt, k.due) << k.title;
        EXPECT_EQ(card->hasTime, k.hasTime) << k.title;
        EXPECT_EQ(card->columnId, k.filed ? errands : QString()) << k.title;
        EXPECT_EQ(card->assignee, QString::fromLatin1(k.assignee)) << k.title;
        // An agent's card carries its task, with the title as the prompt.
        EXPECT_EQ(card->agentTask.has_value(), *k.assignee != 0) << k.title;
        if (card->agentTask) {
            EXPECT_EQ(card->agentTask->value("prompt").toString(), QString::fromLatin1(k.title));
        }
    }
    EXPECT_EQ(closed.count(), 0) << "the composer stays open for the next card";
    // The assignee stays for the next card.
    EXPECT_EQ(composer.assignee(), "");
}

TEST_F(CardComposerTest, LateInTheDayATodayCardIsDueTwoHoursAhead) {
    clock.advance(3LL * 3600 * 1000); // 17:00 in Berlin: 17:00 is not after now
    LoopsController &c = board();
    ASSERT_EQ(clock.now().toLocalTime().time().hour(), 17);
    CardComposer composer;
    composer.setController(&c);
    composer.setColumnId("today");
    composer.setText("Call the bank");
    const LoopTime now = this->now();
    run(composer.submitNow());
    const std::optional<Loop> card = cardTitled("Call the bank");
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->dueAt, now.addSeconds(2 * 3600));
    EXPECT_TRUE(card->hasTime);
}

TEST_F(CardComposerTest, AnEmptyTextClosesAndWritesNothing) {
    LoopsController &c = board();
    CardComposer composer;
    composer.setController(&c);
    composer.setColumnId("today");
    QSignalSpy closed(&composer, &CardComposer::closed);
    QSignalSpy created(&composer, &CardComposer::created);
    for (const char *typed : {"", "   ", " \n\t "}) {
        composer.setText(QString::fromLatin1(typed));
        run(composer.submitNow());
    }
    EXPECT_EQ(closed.count(), 3);
    EXPECT_EQ(created.count(), 0);
    ASSERT_TRUE(settleNow());
    EXPECT_EQ(c.cards().size(), 1);
}

TEST_F(CardComposerTest, AFailedWriteKeepsTheTextAndSaysWhy) {
    LoopsController &c = board();
    CardComposer composer;
    composer.setController(&c);
    composer.setColumnId("anytime");
    QSignalSpy created(&composer, &CardComposer::created);
    QSignalSpy closed(&composer, &CardComposer::closed);
    signOutIfSignedIn();
    composer.setText("Pay the rent");
    run(composer.submitNow());
    EXPECT_EQ(composer.error(), "Not signed in");
    EXPECT_EQ(composer.text(), "Pay the rent");
    EXPECT_FALSE(composer.busy());
    EXPECT_EQ(created.count(), 0);
    EXPECT_EQ(closed.count(), 0);
    // Typing again puts the message away.
    composer.setText("Pay the rent today");
    EXPECT_EQ(composer.error(), "");

    // A column that is on no board and not built in takes nothing.
    composer.setColumnId("col_gone");
    run(composer.submitNow());
    EXPECT_EQ(composer.error(), "This column is no longer on the board.");
    EXPECT_EQ(composer.text(), "Pay the rent today");
    // Neither does a column that refuses drops.
    composer.setColumnId("waiting");
    run(composer.submitNow());
    EXPECT_EQ(composer.error(), "This column does not take new cards.");
}

TEST_F(CardComposerTest, KeysCloseOnEscapeAndSubmitOnCtrlOrMetaEnter) {
    LoopsController &c = board();
    CardComposer composer;
    composer.setController(&c);
    composer.setColumnId("anytime");
    QSignalSpy closed(&composer, &CardComposer::closed);
    composer.setText("Typed but let go");
    EXPECT_TRUE(composer.key(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_EQ(closed.count(), 1);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool used;
    };
    const Case passed[] = {
        {Qt::Key_Return, Qt::NoModifier, false},    {Qt::Key_Enter, Qt::NoModifier, false},
        {Qt::Key_Return, Qt::ShiftModifier, false}, {Qt::Key_A, Qt::ControlModifier, false},
        {Qt::Key_Return, Qt::AltModifier, false},
    };
    for (const Case &k : passed)
        EXPECT_EQ(composer.key(k.key, int(k.modifiers)), k.used) << k.key << " " << int(k.modifiers);
    ASSERT_TRUE(settleNow());
    EXPECT_EQ(c.cards().size(), 1) << "no key above adds a card";

    composer.setText("By control");
    EXPECT_TRUE(composer.key(Qt::Key_Return, Qt::ControlModifier));
    ASSERT_TRUE(cardTitled("By control").has_value());
    ASSERT_TRUE(waitNow([&] { return composer.text().isEmpty(); }));
    composer.setText("By meta");
    EXPECT_TRUE(composer.key(Qt::Key_Enter, Qt::MetaModifier | Qt::KeypadModifier));
    ASSERT_TRUE(cardTitled("By meta").has_value());
}

// ---- the composer on screen ------------------------------------------------------------

class CardComposerViewTest : public CardComposerTest {
protected:
    void SetUp() override {
        CardComposerTest::SetUp();
        run(platform::Platform::instance().settings().open());
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
    }
    void TearDown() override {
        harness.reset();
        CardComposerTest::TearDown();
    }

    void load(LoopsController &c, const QString &columnId) {
        harness = std::make_unique<test::QmlHarness>();
        harness->addImportPath(kQmlImportPath);
        harness->setContextProperty("board", &c);
        harness->loadInline(QStringLiteral(R"(
import QtQuick
import Quillmere

Rectangle {
    id: page
    property int closes: 0
    width: 400; height: 420
    color: AppTheme.scaffoldBackground
    CardComposer {
        objectName: "composer"
        x: 20; y: 20; width: 320
        controller: board
        columnId: "%1"
        onClosed: page.closes++
    }
}
)")
                                .arg(columnId)
                                .toUtf8());
        ASSERT_TRUE(harness->waitForRendering());
    }
    test::QmlHarness &h() { return *harness; }
    int closes() const { return harness->rootObject()->property("closes").toInt(); }
    QString fieldText() const { return harness->text("card_composer_field"); }
    bool fieldFocused() const { return harness->find("card_composer_field")->hasActiveFocus(); }
    int cardCount() const { return int(controller->cards().size()); }

    std::unique_ptr<test::QmlHarness> harness;
};

TEST_F(CardComposerViewTest, EnterAddsALineCtrlEnterAddsTheCardAndTheFieldKeepsTheFocus) {
    LoopsController &c = board();
    load(c, "today");
    EXPECT_TRUE(fieldFocused()) << "the field takes the focus when the composer opens";
    QQuickItem *field = h().find("card_composer_field");
    EXPECT_EQ(field->property("placeholderText").toString(), "What needs doing?");
    QQuickItem *box = h().find("card_composer_box");
    const qreal threeLines = box->height();
    EXPECT_GT(threeLines, 3 * 14);
    EXPECT_EQ(h().text("card_composer_add"), "Add card");
    EXPECT_EQ(h().find("card_composer_add")->property("enabled").toBool(), true);
    EXPECT_EQ(h().text("assignee_picker_name"), "Me");
    test::shootLightAndDark(h(), "card-composer-empty", &clock);

    h().typeText("card_composer_field", "  Call mum");
    h().pressKey(Qt::Key_Return);
    EXPECT_EQ(fieldText(), "  Call mum\n");
    ASSERT_TRUE(settleNow());
    EXPECT_EQ(cardCount(), 1) << "Enter alone adds a line";
    h().typeText("card_composer_field", "about Sunday  ");
    EXPECT_EQ(box->height(), threeLines) << "two lines fit the three-line box";
    test::shootLightAndDark(h(), "card-composer-typed", &clock);

    h().pressKey(Qt::Key_Return, Qt::ControlModifier);
    const std::optional<Loop> card = cardTitled("Call mum\nabout Sunday");
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->dueAt, at(localAt(0, 17)));
    ASSERT_TRUE(h().waitUntil([&] { return fieldText().isEmpty(); }));
    EXPECT_TRUE(fieldFocused());
    EXPECT_EQ(closes(), 0);

    // Meta+Enter adds one too.
    h().typeText("card_composer_field", "Feed the cat");
    h().pressKey(Qt::Key_Enter, Qt::MetaModifier);
    ASSERT_TRUE(cardTitled("Feed the cat").has_value());
    ASSERT_TRUE(h().waitUntil([&] { return fieldText().isEmpty(); }));

    // The box grows with the text up to eight lines, then scrolls.
    const auto typeLines = [&](int from, int to) {
        for (int i = from; i <= to; ++i) {
            if (i > 1)
                h().pressKey(Qt::Key_Return);
            h().typeText("card_composer_field", QString::number(i));
        }
        EXPECT_TRUE(h().waitForRendering());
    };
    typeLines(1, 5);
    const qreal fiveLines = box->height();
    EXPECT_GT(fiveLines, threeLines);
    typeLines(6, 12);
    const qreal most = box->height();
    EXPECT_GT(most, fiveLines);
    EXPECT_NEAR(most, threeLines + 5 * (fiveLines - threeLines) / 2, 3) << "eight lines at most";
    typeLines(13, 13);
    EXPECT_EQ(box->height(), most);
    EXPECT_EQ(fieldText().count('\n'), 12);
    test::shootLightAndDark(h(), "card-composer-long", &clock);

    // Escape closes whatever was typed, and writes nothing.
    const int before = cardCount();
    h().pressKey(Qt::Key_Escape);
    EXPECT_EQ(closes(), 1);
    ASSERT_TRUE(settleNow());
    EXPECT_EQ(cardCount(), before);
    EXPECT_TRUE(h().warnings().isEmpty()) << h().warnings().join("\n").toStdString();
}

TEST_F(CardComposerViewTest, AddCardWithSpacesClosesAndTheCrossCloses) {
    LoopsController &c = board();
    load(c, "anytime");
    h().typeText("card_composer_field", "   ");
    h().click("card_composer_add");
    ASSERT_TRUE(h().waitUntil([&] { return closes() == 1; }));
    h().click("card_composer_close");
    EXPECT_EQ(closes(), 2);
    QQuickItem *cross = h().find("card_composer_close");
    EXPECT_EQ(QQmlProperty::read(cross, "ToolTip.text", qmlContext(h().find("card_composer_field"))).toString(),
              "Close");
    ASSERT_TRUE(settleNow());
    EXPECT_EQ(cardCount(), 1);
    EXPECT_TRUE(h().warnings().isEmpty()) << h().warnings().join("\n").toStdString();
}

TEST_F(CardComposerViewTest, AFailedCardShowsTheStoresMessageWhereThePersonTyped) {
    LoopsController &c = board();
    load(c, "later");
    EXPECT_FALSE(h().isVisible("card_composer_error"));
    signOutIfSignedIn();
    h().typeText("card_composer_field", "Pay the rent");
    h().click("card_composer_add");
    ASSERT_TRUE(h().waitUntil([&] { return h().isVisible("card_composer_error"); }));
    EXPECT_EQ(h().text("card_composer_error"), "Not signed in");
    EXPECT_EQ(h().text("card_composer_retry"), "Try again");
    EXPECT_EQ(fieldText(), "Pay the rent");
    EXPECT_EQ(closes(), 0);
    test::shootLightAndDark(h(), "card-composer-failed", &clock);

    // "Try again" repeats the same card: once signed in again it is written.
    signIn(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()).toLower() +
           QStringLiteral("@example.com"));
    h().click("card_composer_retry");
    ASSERT_TRUE(cardTitled("Pay the rent").has_value());
    ASSERT_TRUE(h().waitUntil([&] { return fieldText().isEmpty() && !h().isVisible("card_composer_error"); }));
    EXPECT_TRUE(h().warnings().isEmpty()) << h().warnings().join("\n").toStdString();
}

TEST_F(CardComposerViewTest, ThePickerChoosesWhoTheNextCardsAreFor) {
    LoopsController &c = board();
    load(c, "now");
    QQuickItem *picker = h().find("card_composer_assignee");
    const auto tooltip = [&] {
        return QQmlProperty::read(picker, "ToolTip.text", qmlContext(h().find("assignee_picker_name"))).toString();
    };
    EXPECT_EQ(tooltip(), "Assign");
    EXPECT_EQ(h().find("assignee_picker_name")->property("color").value<QColor>(),
              AppThemeService::instance().textHint());
    h().click(picker);
    ASSERT_TRUE(h().waitUntil([&] { return h().isVisible("assignee_pick_helper"); }));
    ASSERT_TRUE(h().waitForRendering());
    EXPECT_TRUE(h().isVisible("assignee_pick___me__"));
    EXPECT_EQ(h().find("assignee_pick_helper")->height(), 40);
    // The name and the menu's entries are 11.5 and 13.5 pixels.
    const auto pixelsOf = [&](const QString &name) {
        return h().find(name)->property("font").value<QFont>().pointSizeF() * 96 / 72;
    };
    EXPECT_DOUBLE_EQ(pixelsOf("assignee_picker_name"), 11.5);
    EXPECT_DOUBLE_EQ(pixelsOf("assignee_pick_label"), 13.5);
    test::shootLightAndDark(h(), "card-composer-picker-menu", &clock);
    h().click("assignee_pick_helper");
    ASSERT_TRUE(h().waitUntil([&] { return h().text("assignee_picker_name") == "Helper"; }));
    EXPECT_EQ(tooltip(), "For Helper");
    EXPECT_EQ(h().find("assignee_picker_name")->property("color").value<QColor>(),
              AppThemeService::instance().accentColor());
    ASSERT_TRUE(h().waitForRendering());
    test::shootLightAndDark(h(), "card-composer-picked", &clock);

    // Two cards for Helper in the now column: both due at once.
    for (const char *title : {"Plan the week", "Tidy the notes"}) {
        const LoopTime now = this->now();
        h().typeText("card_composer_field", QString::fromLatin1(title));
        h().pressKey(Qt::Key_Return, Qt::ControlModifier);
        const std::optional<Loop> card = cardTitled(QString::fromLatin1(title));
        ASSERT_TRUE(card.has_value()) << title;
        EXPECT_EQ(card->assignee, "helper");
        EXPECT_EQ(card->dueAt, now);
        ASSERT_TRUE(h().waitUntil([&] { return fieldText().isEmpty(); }));
    }

    // Back to the person: the next card is due in half an hour.
    h().click(picker);
    ASSERT_TRUE(h().waitUntil([&] { return h().isVisible("assignee_pick___me__"); }));
    h().click("assignee_pick___me__");
    ASSERT_TRUE(h().waitUntil([&] { return h().text("assignee_picker_name") == "Me"; }));
    EXPECT_EQ(tooltip(), "Assign");
    const LoopTime now = this->now();
    h().typeText("card_composer_field", "Mine again");
    h().pressKey(Qt::Key_Return, Qt::ControlModifier);
    const std::optional<Loop> mine = cardTitled("Mine again");
    ASSERT_TRUE(mine.has_value());
    EXPECT_EQ(mine->assignee, "");
    EXPECT_EQ(mine->dueAt, now.addSeconds(1800));
    EXPECT_TRUE(h().warnings().isEmpty()) << h().warnings().join("\n").toStdString();
}

} // namespace

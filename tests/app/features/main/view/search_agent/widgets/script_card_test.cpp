// The chat's card for a script the person is to record, against the embedded document
// store: the status words, a save 1200 ms after the last change (moving the cursor is no
// change; an emptied field is never saved), Save, a failed save and its line, words that
// reach the record from elsewhere (never over edits), recording's note, a card without a
// record; the card's lines fitted to the view; then the card as the person sees it.

#include "app/features/main/view/search_agent/widgets/media_cards_view_fixture.h"

#include "features/main/view/search_agent/widgets/media/script_card.h"
#include "features/main/view/search_agent/widgets/qm_card.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QSignalSpy>

using namespace qm;

namespace {

class ScriptCardTest : public test::MediaCardsViewTest {
protected:
    void SetUp() override {
        test::MediaCardsViewTest::SetUp();
        uid = signIn("script_" + test::currentTestName().toLower() + "@example.com");
    }
    platform::DocumentReference record(const QString &id = "s1") {
        return platform::DocumentStore::doc("users/" + uid + "/video_scripts/" + id);
    }
    QVariantMap stored(const QString &id = "s1") {
        return run(platform::Platform::instance().documents().get(record(id))).data;
    }
    void putRecord(const QVariantMap &data, const QString &id = "s1") {
        run(platform::Platform::instance().documents().set(record(id), data));
    }
    // Lets queued deliveries (the record's listener) arrive.
    void settle() { run(delay(10)); }
    QVariantMap event(const QString &id = "s1") {
        return {{"type", "record_video"}, {"scriptId", id}, {"script", "Hello there."}, {"title", "  "}};
    }
    QString uid;
};

} // namespace

TEST(ScriptCardRules, LinesThatFitTheView) {
    const double line = 21;
    // Other parts 200 - (100 - 16) = 116; (400 - 116 - 12) / 21 = 12.9
    EXPECT_EQ(scriptLinesThatFit(200, 100, 400, line), 12);
    EXPECT_EQ(scriptLinesThatFit(200, 100, 250, line), 5);
    EXPECT_EQ(scriptLinesThatFit(200, 100, 100, line), 3);
    EXPECT_EQ(scriptCardTitleOf("  "), "Script");
    EXPECT_EQ(scriptCardTitleOf(" Intro "), "Intro");
}

TEST_F(ScriptCardTest, TypingSavesAfterAPauseAndTheStatusFollows) {
    putRecord({{"script", "Hello there."}, {"title", "Intro"}});
    ScriptCardState card;
    card.setEvent(event());
    settle();
    EXPECT_EQ(card.statusWord(), "Draft");
    EXPECT_EQ(card.title(), "Intro"); // from the record
    card.typed("Hello there.");       // the cursor moved
    EXPECT_EQ(card.statusWord(), "Draft");
    card.typed("Hello there, friend.");
    EXPECT_EQ(card.statusWord(), "Edited");
    EXPECT_EQ(card.statusTone(), int(QmToneValue::waiting));
    clock.advance(1000);
    card.typed("Hello there, friends.");
    clock.advance(1000); // within 1200 ms of the last change
    settle();
    EXPECT_EQ(stored().value("script"), "Hello there.");
    clock.advance(300);
    settle();
    EXPECT_EQ(stored().value("script"), "Hello there, friends.");
    EXPECT_EQ(stored().value("updatedBy"), "desktop");
    EXPECT_FALSE(stored().value("updatedAt").toString().isEmpty());
    EXPECT_EQ(card.statusWord(), "Saved");
    EXPECT_EQ(card.statusTone(), int(QmToneValue::done));
    EXPECT_FALSE(card.dirty());

    // An emptied field is never saved, not even when the card goes.
    {
        ScriptCardState other;
        other.setEvent(event());
        other.typed("   ");
        EXPECT_EQ(other.statusWord(), "Edited");
        clock.advance(2000);
        settle();
    }
    settle();
    EXPECT_EQ(stored().value("script"), "Hello there, friends.");
}

TEST_F(ScriptCardTest, WordsFromTheRecordNeverOverwriteEdits) {
    putRecord({{"script", "Hello there."}});
    ScriptCardState card;
    QSignalSpy replaced(&card, &ScriptCardState::textReplaced);
    card.setEvent(event());
    settle();
    replaced.clear();
    putRecord({{"script", "From the phone."}, {"title", "Intro"}});
    settle();
    EXPECT_EQ(card.text(), "From the phone.");
    EXPECT_EQ(replaced.size(), 1);
    EXPECT_EQ(card.statusWord(), "Draft");

    card.typed("My own words.");
    putRecord({{"script", "From the phone, again."}});
    settle();
    EXPECT_EQ(card.text(), "My own words.");
    EXPECT_EQ(card.statusWord(), "Edited");
}

TEST_F(ScriptCardTest, AFailedSaveSaysSoAndRecordingWaitsForTheSave) {
    // No record: the update fails and nothing is made.
    ScriptCardState card;
    card.setEvent(event("missing"));
    card.typed("New words.");
    EXPECT_FALSE(run(card.saveNow()));
    EXPECT_EQ(card.message(), ScriptCardState::kSaveFailed);
    EXPECT_TRUE(card.messageIsError());
    EXPECT_EQ(card.statusWord(), "Edited");
    EXPECT_FALSE(run(platform::Platform::instance().documents().get(record("missing"))).exists);
    card.record();
    settle();
    EXPECT_EQ(card.message(), ScriptCardState::kSaveFailed);

    putRecord({{"script", "Hello there."}});
    ScriptCardState ok;
    ok.setEvent(event());
    ok.typed("Recorded words.");
    ok.record();
    settle();
    EXPECT_EQ(stored().value("script"), "Recorded words.");
    EXPECT_EQ(ok.message(), ScriptCardState::kRecordNote);
    EXPECT_FALSE(ok.messageIsError());
}

TEST_F(ScriptCardTest, WithoutAScriptIdTheCardIsReadOnly) {
    ScriptCardState card;
    card.setEvent({{"script", "Words."}, {"title", ""}});
    EXPECT_FALSE(card.editable());
    card.typed("Other words.");
    EXPECT_FALSE(card.dirty());
    EXPECT_EQ(card.statusWord(), "Draft");
    EXPECT_TRUE(card.canRecord());
    EXPECT_EQ(card.title(), "Script");
}

TEST_F(ScriptCardTest, TheCardAsThePersonSeesIt) {
    putRecord({{"script", "Hello there."}, {"title", "Morning intro"}});
    auto &h = show("ScriptCard { x: 16; y: 16; width: 380; event: ({type: 'record_video', scriptId: 's1', "
                   "script: 'Hello there.', title: 'Morning intro'}) }",
                   420, 420);
    settle();
    EXPECT_EQ(h.text("card_header_title"), "Morning intro");
    EXPECT_EQ(h.property("card_header_status", "label").toString(), "Draft");
    EXPECT_FALSE(shows("script_card_save"));
    h.typeText("script_card_text", " Welcome back.");
    EXPECT_EQ(h.property("card_header_status", "label").toString(), "Edited");
    ASSERT_TRUE(shows("script_card_save"));
    shoot("script-card-edited");
    h.click("script_card_save");
    settle();
    EXPECT_EQ(h.property("card_header_status", "label").toString(), "Saved");
    EXPECT_FALSE(shows("script_card_save"));
    EXPECT_TRUE(stored().value("script").toString().contains("Welcome back."));
    h.click("record_on_phone_button");
    settle();
    EXPECT_EQ(h.text("script_card_message"), ScriptCardState::kRecordNote);
    shoot("script-card-saved");
    // Copy says "Copied" for 2 s.
    h.click("script_card_copy");
    QObject *notices = h.findObject("scriptNotices");
    ASSERT_NE(notices, nullptr);
    EXPECT_EQ(notices->property("notice").toString(), "Copied");
    clock.advance(1999);
    EXPECT_EQ(notices->property("notice").toString(), "Copied");
    clock.advance(1);
    EXPECT_EQ(notices->property("notice").toString(), "");

    auto &stub = show("ScriptCardStub { x: 16; y: 16; width: 380; title: '' }");
    EXPECT_EQ(stub.text("script_stub_text"), QString::fromUtf8("Script \u00B7 updated below"));
}

// Focused in a short view, the field is fitted to fewer lines with its cursor in view; a
// change of the window's width refits it as a change of its height does.
TEST_F(ScriptCardTest, TheFocusedFieldFitsTheViewAndKeepsItsCursorInSight) {
    QString words;
    for (int i = 1; i <= 30; ++i)
        words += QString("Line %1 of the words to say.\n").arg(i);
    putRecord({{"script", words}, {"title", "Long"}});
    auto &h = show("Flickable { objectName: 'chat_scroll'; anchors.fill: parent; contentHeight: 2000\n"
                   " ScriptCard { y: 40; width: 380; event: ({type: 'record_video', scriptId: 's1', "
                   "script: '" +
                       words.toUtf8().replace("\n", "\\n") + "', title: 'Long'}) } }",
                   420, 300);
    settle();
    QObject *card = h.findObject("script_card");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->property("maxLines").toInt(), 12);
    QQuickItem *field = h.find("script_card_text");
    field->forceActiveFocus();
    field->setProperty("cursorPosition", int(words.size()));
    ASSERT_TRUE(h.waitUntil([&] { return card->property("maxLines").toInt() < 12; }, 3000));
    const int fitted = card->property("maxLines").toInt();
    EXPECT_GE(fitted, 3);
    QQuickItem *scroll = h.find("script_card_scroll");
    ASSERT_TRUE(h.waitUntil(
        [&] {
            const QRectF cursor = field->property("cursorRectangle").toRectF();
            const qreal top = scroll->property("contentY").toReal();
            return cursor.y() >= top && cursor.bottom() <= top + scroll->height() + 0.5;
        },
        2000))
        << "the cursor in sight after the fit";

    // A width change alone refits the field (here from a count set aside).
    card->setProperty("maxLines", 12);
    h.window()->setWidth(h.window()->width() + 40);
    ASSERT_TRUE(h.waitUntil([&] { return card->property("maxLines").toInt() == fitted; }, 3000));
    field->setFocus(false);
    EXPECT_EQ(card->property("maxLines").toInt(), 12);
}

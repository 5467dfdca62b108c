// The card editor's state and rules over the activity controller on the embedded
// document store: the length limits of the title and the detail (in UTF-16 units, with
// their exact sentences), the quick times, the pickers and the repeat rules, the
// assignee list, saving a new card and an edit, and a failed save or drop shown on the
// error line.

#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/board/assignees.h"
#include "features/loops/view/editor/loop_editor_model.h"
#include "foundation/services.h"
#include "services/agent/profiles/agent_registry.h"

#include "app/features/loops/controller/quiet_sources.h"
#include "app/services/loops/loops_repository_test_support.h"

#include <QLocale>
#include <QSignalSpy>

using namespace qm;

namespace qm::test {

namespace {

QString repeated(const QString &unit, int times) { return unit.repeated(times); }

} // namespace

class LoopEditorTest : public LoopsStoreTest {
protected:
    void SetUp() override {
        LoopsStoreTest::SetUp();
        Services::instance().remove<AssigneeDirectory>({}, true);
        AgentRegistry::instance().reset();
        controller = std::make_unique<LoopsController>(LoopsRepository(), test::quietSources());
        controller->onInit();
        controller->retainBoard();
        EXPECT_TRUE(waitNow([&] { return !controller->loading(); }));
    }
    void TearDown() override {
        editors.clear();
        controller.reset();
        Services::instance().remove<AssigneeDirectory>({}, true);
        AgentRegistry::instance().reset();
        LoopsStoreTest::TearDown();
    }
    // Waits until the controller holds the stored card.
    void waitForCard(const QString &id) {
        EXPECT_TRUE(waitNow([&] {
            const QList<Loop> &cards = controller->cards();
            return std::any_of(cards.cbegin(), cards.cend(), [&](const Loop &card) { return card.id == id; });
        })) << id.toStdString();
    }
    LoopEditorModel &editor(const QString &cardId = {}) {
        editors.push_back(std::make_unique<LoopEditorModel>());
        LoopEditorModel &made = *editors.back();
        made.setController(controller.get());
        made.setCardId(cardId);
        return made;
    }
    int storedCount() { return run(store().count(platform::CollectionReference("users/" + uid + "/loops"))); }
    // Saves and waits for the save to end; whether the sheet was told to close.
    bool saved(LoopEditorModel &model) {
        QSignalSpy closes(&model, &LoopEditorModel::closeRequested);
        model.save();
        EXPECT_TRUE(waitNow([&] { return !model.busy(); }));
        settleNow();
        return closes.count() == 1;
    }
    QList<Loop> storedCards() {
        QList<Loop> out;
        const auto snapshot =
            run(store().query(platform::Query(platform::CollectionReference("users/" + uid + "/loops"))));
        for (const platform::DocumentSnapshot &document : snapshot.documents)
            out << Loop::fromFirestore(document.id, document.data);
        return out;
    }

    std::unique_ptr<LoopsController> controller;
    std::vector<std::unique_ptr<LoopEditorModel>> editors;
};

TEST_F(LoopEditorTest, TheTitleAndTheDetailAreHeldToTheirLimitsInUtf16Units) {
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // outside the basic plane: two units
    struct Case {
        const char *name;
        QString title;
        QString detail;
        const char *error; // empty: saved
    };
    const QString titleError = QStringLiteral(
        "Titles hold up to 280 characters (281 now) — keep a short title and put the rest in the detail.");
    const QString detailError = QStringLiteral("The detail holds up to 2,000 characters (2001 now).");
    const Case cases[] = {
        {"280 after trimming", "   " + repeated("a", 280) + "  ", "", ""},
        {"281", repeated("a", 281), "", "title"},
        {"140 faces", repeated(face, 140), "", ""},
        {"140 faces and a letter", repeated(face, 140) + "a", "", "title"},
        {"a detail of 2,000 with spaces at its ends", "Pack", " " + repeated("b", 1998) + " ", ""},
        {"a detail of 2,001 counting its spaces", "Pack", " " + repeated("b", 1999) + " ", "detail"},
        {"1,000 faces and a letter", "Pack", repeated(face, 1000) + "x", "detail"},
        {"both too long: the title is told", repeated("a", 281), repeated("b", 2001), "title"},
    };
    for (const Case &c : cases) {
        LoopEditorModel &model = editor();
        model.setTitle(c.title);
        model.setDetail(c.detail);
        const int before = storedCount();
        const bool closed = saved(model);
        const QString expected = QString::fromLatin1(c.error) == "title"    ? titleError
                                 : QString::fromLatin1(c.error) == "detail" ? detailError
                                                                            : QString();
        EXPECT_EQ(model.error(), expected) << c.name;
        EXPECT_EQ(closed, expected.isEmpty()) << c.name;
        EXPECT_EQ(storedCount(), before + (expected.isEmpty() ? 1 : 0)) << c.name;
        // The input stays as typed.
        EXPECT_EQ(model.title(), c.title) << c.name;
        EXPECT_EQ(model.detail(), c.detail) << c.name;
        EXPECT_FALSE(model.saving()) << c.name;
    }

    // A blank title does nothing and says nothing.
    LoopEditorModel &blank = editor();
    blank.setTitle("   ");
    const int before = storedCount();
    EXPECT_FALSE(saved(blank));
    EXPECT_EQ(blank.error(), "");
    EXPECT_EQ(storedCount(), before);
}

TEST_F(LoopEditorTest, ANewCardIsSavedWithEverythingTheSheetHolds) {
    LoopEditorModel &model = editor();
    EXPECT_FALSE(model.editMode());
    EXPECT_TRUE(model.focusTitle());
    EXPECT_EQ(model.primaryLabel(), "Add");
    EXPECT_EQ(model.assignee(), "__me__");
    EXPECT_EQ(model.kind(), "reflect");
    EXPECT_EQ(model.dateLabel(), "Pick a date");
    EXPECT_EQ(model.timeLabel(), "Add a time");

    model.setTitle("  Water the plants ");
    model.setDetail(" the ferns too ");
    model.chooseQuickTime(2); // "Tomorrow"
    model.chooseRepeat("weekly");
    model.chooseKind("body");
    model.toggleAvatar("av_luna");
    model.toggleAvatar("av_max");
    model.toggleAvatar("av_luna");
    model.toggleAvatar("av_luna");
    ASSERT_TRUE(saved(model)) << model.error().toStdString();

    const QList<Loop> cards = storedCards();
    ASSERT_EQ(cards.size(), 1);
    const Loop &card = cards[0];
    EXPECT_EQ(card.text, "Water the plants");
    EXPECT_EQ(card.note, "the ferns too");
    EXPECT_EQ(card.kind, "body");
    const QDateTime tomorrow(clock.now().toLocalTime().date().addDays(1), QTime(9, 0));
    EXPECT_EQ(card.dueAt, LoopTime::fromDateTime(tomorrow));
    EXPECT_TRUE(card.hasTime);
    EXPECT_EQ(card.state, "scheduled");
    EXPECT_EQ(card.repeatFreq, "weekly");
    EXPECT_EQ(card.repeatWeekdays, QList<qint64>{tomorrow.date().dayOfWeek() - 1});
    EXPECT_EQ(card.assignee, "");
    EXPECT_EQ(stored(card.id).value("context").toMap().value("avatars"),
              (QVariantList{QVariantMap{{"id", "av_max"}}, QVariantMap{{"id", "av_luna"}}}));

    // Without an avatar chosen the context still says so.
    LoopEditorModel &plain = editor();
    plain.setTitle("Call the bank");
    ASSERT_TRUE(saved(plain));
    for (const Loop &other : storedCards())
        if (other.text == "Call the bank") {
            EXPECT_EQ(stored(other.id).value("context").toMap().value("avatars"), QVariantList());
            EXPECT_FALSE(other.dueAt.has_value());
        }
}

TEST_F(LoopEditorTest, AnOpenedCardFillsTheSheetAndSavesItsChanges) {
    const QDateTime due(QDate(2026, 5, 6), QTime(15, 30)); // a Wednesday, local time
    put("lp_e", {{"text", "Book the dentist"},
                 {"note", "before June"},
                 {"kind", "body"},
                 {"state", "proposed"},
                 {"origin", "journal"},
                 {"due_at", LoopTime::textOf(due)},
                 {"has_time", true},
                 {"assignee", "ghost"},
                 {"context", QVariantMap{{"avatars", QVariantList{QVariantMap{{"id", "av_1"}, {"name", "One"}}}},
                                         {"series_title", "Health"}}},
                 {"updated_at", "2026-05-01T10:00:00.000Z"}});
    waitForCard("lp_e");
    LoopEditorModel &model = editor("lp_e");
    ASSERT_TRUE(model.editMode());
    EXPECT_FALSE(model.focusTitle());
    EXPECT_EQ(model.primaryLabel(), "Save");
    EXPECT_EQ(model.title(), "Book the dentist");
    EXPECT_EQ(model.detail(), "before June");
    EXPECT_EQ(model.kind(), "body");
    EXPECT_EQ(model.dateLabel(), "Wed 6 May 2026");
    EXPECT_EQ(model.timeLabel(), "3:30 PM");
    EXPECT_EQ(model.chosenAvatars(), QStringList{"av_1"});
    EXPECT_EQ(model.assignee(), "ghost");
    const QVariantList entries = model.assigneeEntries();
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries[0].toMap(), (QVariantMap{{"value", "ghost"}, {"label", "Current assignee"}}));
    EXPECT_EQ(entries[1].toMap(), (QVariantMap{{"value", "__me__"}, {"label", "Me"}}));
    EXPECT_EQ(model.assigneeIndex(), 0);
    EXPECT_EQ(model.statusLine(), "") << "no run, no strip";
    EXPECT_EQ(model.provenance(), "Suggested by your companion, from your journal");

    model.setTitle("  Book the dentist for Tuesday ");
    model.chooseAssignee("__me__");
    model.pickTime(9, 15, false);
    ASSERT_TRUE(saved(model)) << model.error().toStdString();
    const QVariantMap data = stored("lp_e");
    EXPECT_EQ(data.value("text"), "Book the dentist for Tuesday");
    EXPECT_EQ(data.value("due_at"), LoopTime::textOf(QDateTime(QDate(2026, 5, 6), QTime(9, 15))));
    EXPECT_EQ(data.value("context").toMap(),
              (QVariantMap{{"avatars", QVariantList{QVariantMap{{"id", "av_1"}}}}, {"series_title", "Health"}}));
    EXPECT_TRUE(isNull(data.value("assignee")));
}

TEST_F(LoopEditorTest, AFailedSaveOrDropShowsTheStoresMessageAndKeepsTheSheet) {
    put("lp_s", {{"text", "Renew the passport"}, {"state", "committed"}, {"updated_at", "2026-05-01T10:00:00.000Z"}});
    waitForCard("lp_s");
    LoopEditorModel &stale = editor("lp_s");
    // Another device changes the card meanwhile.
    put("lp_s", {{"text", "Renew the passport!"}, {"state", "committed"}, {"updated_at", "2026-05-01T11:00:00.000Z"}});
    stale.setTitle("Renew it");
    EXPECT_FALSE(saved(stale));
    // A refusal of the store reads as the state it found.
    EXPECT_EQ(stale.error(), "Bad state: This card changed on another device. Reopen it before saving.");
    EXPECT_EQ(stale.title(), "Renew it");
    EXPECT_EQ(stale.primaryLabel(), "Save");
    EXPECT_EQ(stored("lp_s").value("text"), "Renew the passport!");

    // Gone from the store.
    put("lp_g", {{"text", "Old"}, {"state", "committed"}, {"updated_at", "2026-05-01T10:00:00.000Z"}});
    waitForCard("lp_g");
    LoopEditorModel &gone = editor("lp_g");
    run(store().remove(platform::DocumentStore::doc(cardPath("lp_g"))));
    gone.setTitle("Old one");
    EXPECT_FALSE(saved(gone));
    EXPECT_EQ(gone.error(), "Bad state: This card no longer exists.");

    // A drop that works closes the sheet.
    put("lp_d", {{"text", "Sell the bike"}, {"state", "committed"}, {"updated_at", "2026-05-01T10:00:00.000Z"}});
    waitForCard("lp_d");
    LoopEditorModel &dropping = editor("lp_d");
    QSignalSpy dropClosed(&dropping, &LoopEditorModel::closeRequested);
    dropping.dropCard();
    EXPECT_TRUE(waitNow([&] { return dropClosed.count() == 1; }));
    EXPECT_EQ(stored("lp_d").value("state"), "dropped");

    // A drop that fails says why, where the person pressed it.
    LoopEditorModel &failing = editor("lp_s");
    signOutIfSignedIn();
    QSignalSpy failClosed(&failing, &LoopEditorModel::closeRequested);
    failing.dropCard();
    EXPECT_TRUE(waitNow([&] { return !failing.busy(); }));
    EXPECT_EQ(failing.error(), "Not signed in");
    EXPECT_EQ(failClosed.count(), 0);
}

TEST_F(LoopEditorTest, ASaveThatEndsAfterTheSheetClosedLeavesItAlone) {
    LoopEditorModel &model = editor();
    model.setTitle("Pay the rent");
    QSignalSpy closes(&model, &LoopEditorModel::closeRequested);
    model.dismiss();
    model.save();
    settleNow();
    EXPECT_EQ(storedCount(), 1) << "the save itself finishes";
    EXPECT_EQ(closes.count(), 0);
    EXPECT_TRUE(model.saving()) << "the closed sheet is not touched";
    // Opened again: nothing carried over.
    model.reopen();
    EXPECT_FALSE(model.saving());
    EXPECT_EQ(model.title(), "");
    EXPECT_EQ(model.primaryLabel(), "Add");
}

TEST_F(LoopEditorTest, QuickTimesFollowTheClock) {
    const QDate day(2026, 5, 6);
    const auto at = [&](int dayOffset, int hour, int minute = 0) {
        return QDateTime(day.addDays(dayOffset), QTime(hour, minute));
    };
    // "Later today" is today and ahead; "Tonight" is never a time already gone.
    struct Case {
        QTime now;
        QDateTime laterToday;
        QDateTime tonight;
    };
    const Case cases[] = {
        {QTime(10, 0), at(0, 18), at(0, 21)},          {QTime(16, 59), at(0, 18), at(0, 21)},
        {QTime(17, 30), at(0, 19), at(0, 21)},         {QTime(19, 5), at(0, 21), at(0, 21)},
        {QTime(21, 0), at(0, 23), at(0, 23)},          {QTime(22, 10), at(0, 23, 30), at(0, 23, 30)},
        {QTime(22, 30), at(0, 23, 30), at(0, 23, 30)}, {QTime(23, 15), at(0, 23, 30), at(0, 23, 30)},
        {QTime(23, 22), at(0, 23, 40), at(0, 23, 40)}, {QTime(23, 50), at(0, 23, 59), at(0, 23, 59)},
    };
    for (const Case &c : cases) {
        const QList<std::optional<QDateTime>> values = LoopEditorModel::quickTimeValues(QDateTime(day, c.now));
        ASSERT_EQ(values.size(), 5);
        EXPECT_EQ(values[0], c.laterToday) << c.now.toString().toStdString();
        EXPECT_EQ(values[1], c.tonight) << c.now.toString().toStdString();
        EXPECT_EQ(values[2], QDateTime(day.addDays(1), QTime(9, 0)));
        EXPECT_EQ(values[3], QDateTime(day.addDays(7), QTime(9, 0)));
        EXPECT_FALSE(values[4].has_value());
    }

    // At 19:20 "Later today" and "Tonight" are the same time: both chips are chosen.
    clock.setNow(QDateTime(day, QTime(19, 20)));
    LoopEditorModel &model = editor();
    const auto chosen = [&] {
        QList<bool> out;
        for (const QVariant &chip : model.quickTimes())
            out << chip.toMap().value("selected").toBool();
        return out;
    };
    EXPECT_EQ(chosen(), (QList<bool>{false, false, false, false, true}));
    model.chooseQuickTime(1);
    EXPECT_TRUE(model.hasTime());
    EXPECT_EQ(chosen(), (QList<bool>{true, true, false, false, false}));
    model.chooseQuickTime(2);
    EXPECT_EQ(chosen(), (QList<bool>{false, false, true, false, false}));
    // A picked time is no quick time any more.
    model.pickTime(9, 30, false);
    EXPECT_EQ(chosen(), (QList<bool>{false, false, false, false, false}));
    model.chooseQuickTime(4);
    EXPECT_FALSE(model.hasDue());
    EXPECT_FALSE(model.hasTime());
    EXPECT_EQ(model.dateLabel(), "Pick a date");
}

TEST_F(LoopEditorTest, ThePickersAndTheRepeatRules) {
    const QDate today(2026, 5, 6); // a Wednesday
    clock.setNow(QDateTime(today, QTime(11, 0)));
    const QString todayLabel = QLocale(QLocale::English).toString(today, "ddd d MMM yyyy");

    // "Daily" without a due time: today at 09:00 with a time.
    LoopEditorModel &daily = editor();
    daily.chooseRepeat("daily");
    EXPECT_EQ(daily.dateLabel(), todayLabel);
    EXPECT_EQ(daily.timeLabel(), "9:00 AM");
    EXPECT_TRUE(daily.hasTime());
    EXPECT_FALSE(daily.showWeekdays());

    // "Weekly" without a due time: today at 09:00, then today's weekday.
    LoopEditorModel &weekly = editor();
    weekly.chooseRepeat("weekly");
    EXPECT_EQ(weekly.weekdays(), QList<qint64>{2});
    EXPECT_TRUE(weekly.showWeekdays());
    weekly.toggleWeekday(6);
    weekly.toggleWeekday(0);
    EXPECT_EQ(weekly.weekdays(), (QList<qint64>{0, 2, 6}));
    weekly.toggleWeekday(2);
    EXPECT_EQ(weekly.weekdays(), (QList<qint64>{0, 6}));
    // Leaving weekly keeps the days.
    weekly.chooseRepeat("monthly");
    EXPECT_EQ(weekly.weekdays(), (QList<qint64>{0, 6}));
    EXPECT_FALSE(weekly.showWeekdays());

    // A date picked without a time keeps has-time off and stores 09:00.
    LoopEditorModel &picked = editor();
    EXPECT_EQ(picked.pickerYear(), 2026);
    EXPECT_EQ(picked.pickerMonth(), 5);
    EXPECT_EQ(picked.pickerDay(), 6);
    EXPECT_EQ(picked.pickerHour12(), 9);
    EXPECT_FALSE(picked.pickerPm());
    picked.pickDate(2026, 5, 8);
    EXPECT_FALSE(picked.hasTime());
    EXPECT_EQ(picked.due(), QDateTime(QDate(2026, 5, 8), QTime(9, 0)));
    EXPECT_EQ(picked.timeLabel(), "Add a time");
    EXPECT_EQ(picked.dateLabel(), "Fri 8 May 2026");
    // Weekly on a Friday with no day chosen: Friday.
    picked.chooseRepeat("weekly");
    EXPECT_EQ(picked.weekdays(), QList<qint64>{4});
    // A time on that date, then another date keeps the time.
    picked.pickTime(12, 5, true);
    EXPECT_TRUE(picked.hasTime());
    EXPECT_EQ(picked.timeLabel(), "12:05 PM");
    EXPECT_EQ(picked.pickerHour12(), 12);
    EXPECT_TRUE(picked.pickerPm());
    picked.pickDate(2026, 6, 1);
    EXPECT_EQ(picked.due(), QDateTime(QDate(2026, 6, 1), QTime(12, 5)));
    picked.pickTime(12, 0, false);
    EXPECT_EQ(picked.due(), QDateTime(QDate(2026, 6, 1), QTime(0, 0)));

    // The picker offers 1 January of last year to 1 January five years on.
    struct Offered {
        QDate date;
        bool offered;
    };
    const Offered offered[] = {
        {QDate(2024, 12, 31), false}, {QDate(2025, 1, 1), true}, {QDate(2031, 1, 1), true}, {QDate(2031, 1, 2), false}};
    for (const Offered &o : offered)
        EXPECT_EQ(picked.datePickable(o.date.year(), o.date.month(), o.date.day()), o.offered)
            << o.date.toString().toStdString();
    EXPECT_EQ(picked.firstPickerMonth(), 2025 * 12);
    EXPECT_EQ(picked.lastPickerMonth(), 2031 * 12);
}

TEST_F(LoopEditorTest, TheAssigneeListKeepsOnlyTheAvatarTheCardIsAssignedTo) {
    run(store().set(platform::DocumentStore::doc("users/" + uid + "/avatars/av_1"), {{"name", "Max"}}));
    run(store().set(platform::DocumentStore::doc("users/" + uid + "/avatars/av_2"), {{"name", "Luna"}}));
    AssigneeDirectory &directory = AssigneeDirectory::to();
    ASSERT_TRUE(waitNow([&] {
        clock.advance(5);
        return directory.loaded() && directory.avatars().size() == 2;
    }));
    put("lp_a",
        {{"text", "Record the intro"}, {"state", "committed"}, {"assignee", "av_2"}, {"updated_at", nowText()}});
    waitForCard("lp_a");
    LoopEditorModel &model = editor("lp_a");
    QStringList values;
    QStringList labels;
    for (const QVariant &entry : model.assigneeEntries()) {
        values << entry.toMap().value("value").toString();
        labels << entry.toMap().value("label").toString();
    }
    EXPECT_TRUE(values.contains("__me__"));
    EXPECT_TRUE(values.contains("av_2"));
    EXPECT_FALSE(values.contains("av_1"));
    EXPECT_FALSE(labels.contains("Current assignee"));
    EXPECT_EQ(model.assigneeEntries().at(model.assigneeIndex()).toMap().value("label"), "Luna");
    // Both avatars have chips; none is chosen.
    const QVariantList chips = model.avatarChips();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0].toMap(), (QVariantMap{{"id", "av_1"}, {"name", "Max"}, {"selected", false}}));
    model.toggleAvatar("av_1");
    EXPECT_TRUE(model.avatarChips().at(0).toMap().value("selected").toBool());
    // A new card offers no avatar in the list.
    LoopEditorModel &fresh = editor();
    for (const QVariant &entry : fresh.assigneeEntries())
        EXPECT_FALSE(entry.toMap().value("value").toString().startsWith("av_"));
}

TEST_F(LoopEditorTest, KindLabelsAndTheRunsStatusLine) {
    EXPECT_EQ(LoopKinds::label("create"), "Make");
    EXPECT_EQ(LoopKinds::label("ship"), "Work");
    EXPECT_EQ(LoopKinds::label("whatever"), "Think");
    struct Case {
        QVariantMap run;
        const char *line;
        const char *tone;
    };
    const Case cases[] = {
        {{{"status", "needs_input"}, {"needs", "Which hotel?"}}, "Which hotel?", "needs"},
        {{{"status", "needs_input"}}, "Waiting for you", "needs"},
        {{{"status", "failed"}}, "This run failed", "failed"},
        {{{"status", "failed"}, {"error", "The site was down"}}, "The site was down", "failed"},
        {{{"status", "running"}}, "Working on this now", "accent"},
        {{{"status", "queued"}}, "Queued — it runs on your desktop", "accent"},
        {{{"status", "done"}}, "", "accent"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString id = QStringLiteral("lp_r%1").arg(++n);
        put(id, {{"text", "Trip"}, {"state", "committed"}, {"run", c.run}, {"updated_at", nowText()}});
        waitForCard(id);
        LoopEditorModel &model = editor(id);
        EXPECT_EQ(model.statusLine(), QString::fromUtf8(c.line)) << c.line;
        EXPECT_EQ(model.statusTone(), QString::fromLatin1(c.tone)) << c.line;
    }
}

} // namespace qm::test

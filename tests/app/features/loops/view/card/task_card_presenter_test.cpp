// What the task card shows for a card: the entries of its menu by the card's kind and
// state, the disabled note of a blocked archive, the status line of a finished card,
// the due-time block in its three layouts, and the frame by the card's slot.
#include "features/loops/view/card/task_card_presenter.h"

#include "features/loops/model/card_presentation.h"
#include "features/loops/model/time/card_time.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <ctime>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Noon of a weekday, local time.
LoopTime localAt(QDate day, QTime time) { return *LoopTime::fromDateTime(QDateTime(day, time)); }
const QDate kToday(2026, 5, 6);
const LoopTime kNow = localAt(kToday, QTime(12, 0));

Loop cardOf(const QString &id, QVariantMap data) {
    if (!data.contains("text"))
        data.insert("text", "Water the plants");
    return Loop::fromFirestore(id, data);
}

QStringList idsOf(const QList<TaskCardAction> &actions) {
    QStringList out;
    for (const TaskCardAction &action : actions)
        out << action.id;
    return out;
}

QString labelOf(const QList<TaskCardAction> &actions, const QString &id) {
    for (const TaskCardAction &action : actions)
        if (action.id == id)
            return action.label;
    return "<none>";
}

TEST(TaskCardPresenterTest, TheMenuOffersTheActionsOfTheCardsKindAndState) {
    const QVariantMap activeRun{{"status", "running"},
                                {"editor_url", "/ai/board?board=b1"},
                                {"conversation_id", "c_42"},
                                {"updated_at", kNow.text()}};
    struct Case {
        const char *name;
        const char *id;
        QVariantMap data;
        QStringList ids;
    };
    const Case cases[] = {
        {"a plain task",
         "lp_1",
         {{"state", "committed"}},
         {"open", "talk", "archive", "edit", "done", "assign", "snooze"}},
        {"a suggestion",
         "lp_2",
         {{"state", "proposed"}},
         {"open", "talk", "archive", "edit", "commit", "completed-suggestion", "snooze", "drop"}},
        {"a done task", "lp_3", {{"state", "done"}}, {"open", "talk", "archive", "edit", "done"}},
        {"an archived task", "lp_4", {{"state", "done"}, {"filed", true}}, {"open", "restore"}},
        {"an archived task with a chat",
         "lp_5",
         {{"state", "done"}, {"filed", true}, {"conversation_id", "c_1"}},
         {"open", "chat", "restore"}},
        {"a task whose agent works on it",
         "lp_6",
         {{"state", "committed"}, {"run", activeRun}},
         {"open", "editor", "chat", "stop"}},
        {"an agent task not started",
         "lp_7",
         {{"state", "committed"}, {"agent_task", QVariantMap{{"prompt", "Draft the post"}}}},
         {"open", "talk", "archive", "edit", "run", "done", "assign", "snooze"}},
        {"a finished agent task",
         "lp_8",
         {{"state", "done"}, {"run", QVariantMap{{"status", "done"}}}},
         {"open", "talk", "archive", "edit", "done"}},
        {"an idea waiting for review",
         "lp_9",
         {{"state", "committed"}, {"source_ref", "idea:ev_1"}},
         {"open", "talk", "skip"}},
        {"a server-held approval", "ar_ev_2", {{"state", "committed"}, {"source_ref", "draft:ev_2"}}, {"open", "talk"}},
        {"a server-held idea",
         "ar_ev_3",
         {{"state", "committed"}, {"source_ref", "idea:ev_3"}},
         {"open", "talk", "skip"}},
        {"a synthesized card without an event", "ar_x", {{"state", "committed"}}, {"open"}},
        {"a computer ask", "ar_device_1", {{"state", "committed"}}, {}},
    };
    for (const Case &c : cases) {
        const Loop card = cardOf(c.id, c.data);
        EXPECT_EQ(idsOf(TaskCardPresenter::actions(card, kNow)), c.ids) << c.name;
    }

    const auto labels = [](const char *id, const QVariantMap &data) {
        return TaskCardPresenter::actions(cardOf(id, data), kNow);
    };
    const auto plain = labels("lp_1", {{"state", "committed"}});
    EXPECT_EQ(labelOf(plain, "open"), CardPresentation::primaryLabel(cardOf("lp_1", {{"state", "committed"}}), kNow));
    EXPECT_EQ(labelOf(plain, "talk"), "Talk about this");
    EXPECT_EQ(labelOf(plain, "archive"), "Archive");
    EXPECT_EQ(labelOf(plain, "edit"), "Edit task");
    EXPECT_EQ(labelOf(plain, "done"), "Done");
    EXPECT_EQ(labelOf(plain, "assign"), "Hand to my companion");
    EXPECT_EQ(labelOf(plain, "snooze"), "In 1 hour");

    const auto suggestion = labels("lp_2", {{"state", "proposed"}});
    EXPECT_EQ(labelOf(suggestion, "open"), "View details");
    EXPECT_EQ(labelOf(suggestion, "commit"), "Add to my tasks");
    EXPECT_EQ(labelOf(suggestion, "completed-suggestion"), "Already done");
    EXPECT_EQ(labelOf(suggestion, "drop"), "Dismiss suggestion");
    // A proposal of an approval event is not a suggestion of the board.
    EXPECT_NE(labelOf(labels("lp_2", {{"state", "proposed"}, {"source_ref", "idea:ev_9"}}), "open"), "View details");

    EXPECT_EQ(labelOf(labels("lp_3", {{"state", "done"}}), "done"), "Not done yet");
    EXPECT_EQ(labelOf(labels("lp_8", {{"state", "done"}, {"run", QVariantMap{{"status", "done"}}}}), "done"),
              "Reopen task");
    EXPECT_EQ(labelOf(labels("lp_4", {{"state", "done"}, {"filed", true}}), "restore"), "Restore");
    EXPECT_EQ(labelOf(labels("lp_9", {{"source_ref", "idea:ev_1"}}), "skip"), "Dismiss idea");
    const auto working = labels("lp_6", {{"run", activeRun}});
    EXPECT_EQ(labelOf(working, "stop"), "Stop");
    EXPECT_EQ(labelOf(working, "chat"), "Open chat");
    EXPECT_EQ(labelOf(working, "editor"), CardPresentation::editorLabel(cardOf("lp_6", {{"run", activeRun}})));
}

TEST(TaskCardPresenterTest, ABlockedArchiveShowsItsReasonAsTheLastDisabledItem) {
    const QVariantMap activeRun{{"status", "running"}, {"updated_at", kNow.text()}};
    struct Case {
        const char *name;
        const char *id;
        QVariantMap data;
        const char *note;
    };
    const Case cases[] = {
        {"a running task", "lp_1", {{"run", activeRun}}, "Stop the task before archiving."},
        {"a scheduled task",
         "lp_2",
         {{"due_at", kNow.addSeconds(3600).text()}, {"next_fire_at", kNow.addSeconds(3600).text()}},
         "Remove the schedule before archiving."},
        {"an open approval card", "lp_3", {{"source_ref", "draft:ev_1"}}, "Review or dismiss this request first."},
        {"a server-held approval: never a note", "ar_ev_1", {{"source_ref", "draft:ev_1"}}, ""},
        {"a free task", "lp_4", {}, ""},
    };
    for (const Case &c : cases) {
        const Loop card = cardOf(c.id, c.data);
        EXPECT_EQ(TaskCardPresenter::menuNote(card), QString::fromUtf8(c.note)) << c.name;
        const QStringList ids = idsOf(TaskCardPresenter::actions(card, kNow));
        EXPECT_EQ(ids.contains("archive"), CardPresentation::archiveBlockReason(card).isEmpty()) << c.name;
        EXPECT_EQ(TaskCardPresenter::present(card, {kNow}).menuNote, QString::fromUtf8(c.note)) << c.name;
    }
    // An archived card offers no archive and no note.
    const Loop archived = cardOf("lp_5", {{"state", "done"}, {"filed", true}});
    EXPECT_TRUE(TaskCardPresenter::menuNote(archived).isEmpty());
}

TEST(TaskCardPresenterTest, AFinishedCardSaysWhenItEndedUnlessItsStatusAlreadyDoes) {
    const LoopTime thisMorning = localAt(kToday, QTime(9, 30));
    const LoopTime yesterday = localAt(kToday.addDays(-1), QTime(18, 5));
    struct Case {
        const char *name;
        QVariantMap data;
        QStringList parts;
    };
    const Case cases[] = {
        {"closed this morning", {{"state", "done"}, {"closed_at", thisMorning.text()}}, {CardTime::clock(thisMorning)}},
        {"closed yesterday",
         {{"state", "done"}, {"closed_at", yesterday.text()}},
         {CardTime::shortDate(yesterday, kNow)}},
        {"no close time: the creation time",
         {{"state", "done"}, {"created_at", yesterday.text()}},
         {CardTime::shortDate(yesterday, kNow)}},
        {"no time at all", {{"state", "done"}}, {}},
    };
    for (const Case &c : cases) {
        const TaskCardPresentation shown = TaskCardPresenter::present(cardOf("lp_1", c.data), {kNow});
        EXPECT_EQ(shown.runState, TaskCardRunState::finished) << c.name;
        EXPECT_EQ(shown.leadingMark, "check") << c.name;
        EXPECT_EQ(shown.trailing, "chevron") << c.name;
        EXPECT_EQ(shown.statusParts, c.parts) << c.name;
    }
    EXPECT_EQ(CardTime::clock(thisMorning), "9:30 AM");

    // The status words in front of the time: the status word itself goes, and words
    // that already say when ("… ago", a clock time) keep the time out.
    EXPECT_EQ(TaskCardPresenter::withoutLeadingStatus("Done · 3 posts", "Done"), "3 posts");
    EXPECT_EQ(TaskCardPresenter::withoutLeadingStatus("Done", "Done"), "");
    EXPECT_EQ(TaskCardPresenter::withoutLeadingStatus("Doneish", "Done"), "Doneish");
    EXPECT_EQ(TaskCardPresenter::withoutLeadingStatus("Working · Done", "Done"), "Working · Done");
    EXPECT_EQ(TaskCardPresenter::withoutLeadingStatus("a.b · x", "a.b"), "x");
    EXPECT_EQ(TaskCardPresenter::withoutLeadingStatus("axb · x", "a.b"), "axb · x");
}

TEST(TaskCardPresenterTest, TheTimeBlockFollowsItsLayout) {
    const auto due = [](QDate day, std::optional<QTime> time) {
        QVariantMap data{{"state", "scheduled"}, {"has_time", time.has_value()}};
        data.insert("due_at", localAt(day, time.value_or(QTime(0, 0))).text());
        return cardOf("lp_1", data);
    };
    const QDate later = kToday.addDays(5);
    const QString laterWord = CardTime::shortDate(localAt(later, QTime(0, 0)), kNow);
    struct Case {
        const char *name;
        Loop card;
        ActivityTimeBlock layout;
        TaskCardTime time;
    };
    const Case cases[] = {
        {"today at 3 pm, full", due(kToday, QTime(15, 0)), ActivityTimeBlock::full, {"3:00 PM", "Today", false}},
        {"today at 3 pm, time only", due(kToday, QTime(15, 0)), ActivityTimeBlock::timeOnly, {"3:00 PM", "", false}},
        {"today at 3 pm, day first",
         due(kToday, QTime(15, 0)),
         ActivityTimeBlock::dayFirst,
         {"Today", "3:00 PM", false}},
        {"today, no time, full", due(kToday, std::nullopt), ActivityTimeBlock::full, {"Today", "", false}},
        {"today, no time, time only: nothing", due(kToday, std::nullopt), ActivityTimeBlock::timeOnly, {}},
        {"tomorrow 9 am, time only",
         due(kToday.addDays(1), QTime(9, 0)),
         ActivityTimeBlock::timeOnly,
         {"9:00 AM", "Tomorrow", false}},
        {"tomorrow, no time, time only",
         due(kToday.addDays(1), std::nullopt),
         ActivityTimeBlock::timeOnly,
         {"Tomorrow", "", false}},
        {"a later day, day first",
         due(later, QTime(8, 15)),
         ActivityTimeBlock::dayFirst,
         {laterWord, "8:15 AM", false}},
        {"a later day without time, full", due(later, std::nullopt), ActivityTimeBlock::full, {laterWord, "", false}},
        {"overdue this morning", due(kToday, QTime(9, 0)), ActivityTimeBlock::full, {"9:00 AM", "Today", true}},
        {"overdue since yesterday",
         due(kToday.addDays(-1), QTime(9, 0)),
         ActivityTimeBlock::full,
         {"9:00 AM", "Overdue", true}},
        {"overdue since yesterday, day first",
         due(kToday.addDays(-1), std::nullopt),
         ActivityTimeBlock::dayFirst,
         {"Overdue", "", true}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TaskCardPresenter::timeBlock(c.card, kNow, c.layout), c.time) << c.name;
        TaskCardPresenter::Input input{kNow};
        input.timeBlock = c.layout;
        const TaskCardPresentation shown = TaskCardPresenter::present(c.card, input);
        EXPECT_EQ(shown.runState, TaskCardRunState::plain) << c.name;
        EXPECT_EQ(shown.time, c.time) << c.name;
        // No time block: "Anytime" in the full layout only.
        const QString trailing = !c.time.top.isEmpty() ? "time" : c.layout == ActivityTimeBlock::full ? "anytime" : "";
        EXPECT_EQ(shown.trailing, trailing) << c.name;
        EXPECT_EQ(shown.statusParts, QStringList{"One time"}) << c.name;
    }

    // A done card has no time block, and a card without a due time says "Anytime".
    const Loop done = cardOf("lp_2", {{"state", "done"}, {"due_at", kNow.text()}, {"has_time", true}});
    EXPECT_EQ(TaskCardPresenter::timeBlock(done, kNow, ActivityTimeBlock::full), TaskCardTime{});
    const TaskCardPresentation free = TaskCardPresenter::present(cardOf("lp_3", {}), {kNow});
    EXPECT_EQ(free.trailing, "anytime");
    EXPECT_TRUE(free.statusParts.isEmpty());
    TaskCardPresenter::Input timeOnly{kNow};
    timeOnly.timeBlock = ActivityTimeBlock::timeOnly;
    EXPECT_EQ(TaskCardPresenter::present(cardOf("lp_3", {}), timeOnly).trailing, "");
}

TEST(TaskCardPresenterTest, ThePlainLineNamesARepeatAndEndsWithArchived) {
    struct Case {
        const char *name;
        QVariantMap data;
        QStringList parts;
        const char *mark;
    };
    const Case cases[] = {
        {"every day", {{"repeat", QVariantMap{{"freq", "daily"}}}}, {"Every day"}, "repeat"},
        {"weekdays", {{"repeat", QVariantMap{{"freq", "weekdays"}}}}, {"Weekdays"}, "repeat"},
        {"weekly", {{"repeat", QVariantMap{{"freq", "weekly"}}}}, {"Every week"}, "repeat"},
        {"monthly", {{"repeat", QVariantMap{{"freq", "monthly"}}}}, {"Every month"}, "repeat"},
        {"archived", {{"filed", true}}, {"Archived"}, ""},
        {"nothing to say", {}, {}, ""},
    };
    for (const Case &c : cases) {
        const TaskCardPresentation shown = TaskCardPresenter::present(cardOf("lp_1", c.data), {kNow});
        EXPECT_EQ(shown.runState, TaskCardRunState::plain) << c.name;
        EXPECT_EQ(shown.statusParts, c.parts) << c.name;
        EXPECT_EQ(shown.leadingMark, QString::fromLatin1(c.mark)) << c.name;
    }
    // The context's parts follow.
    TaskCardPresenter::Input input{kNow};
    input.contextParts = {"Season 2"};
    EXPECT_EQ(
        TaskCardPresenter::present(cardOf("lp_1", {{"repeat", QVariantMap{{"freq", "daily"}}}}), input).statusParts,
        QStringList({"Every day", "Season 2"}));
    // The title's tooltip is the card's own text.
    EXPECT_EQ(TaskCardPresenter::present(cardOf("lp_1", {{"text", "  Call Mum  "}}), {kNow}).titleTooltip,
              cardOf("lp_1", {{"text", "  Call Mum  "}}).text);
}

TEST(TaskCardPresenterTest, AnArchivedCardHasNoRunStatus) {
    const Loop card = cardOf(
        "lp_1",
        {{"state", "committed"}, {"filed", true}, {"run", QVariantMap{{"status", "failed"}, {"error", "boom"}}}});
    ASSERT_TRUE(CardPresentation::isArchived(card));
    const TaskCardPresentation shown = TaskCardPresenter::present(card, {kNow});
    EXPECT_FALSE(shown.runView.has_value());
    EXPECT_EQ(shown.runState, TaskCardRunState::plain);
    EXPECT_EQ(shown.statusParts, QStringList{"Archived"});
    EXPECT_EQ(idsOf(shown.actions), QStringList({"open", "restore"}));
}

TEST(TaskCardPresenterTest, AWorkingCardLeadsWithADotAndItsStep) {
    const QVariantMap run{{"status", "running"},
                          {"stages", QVariantList{"Script", "Video", "Post"}},
                          {"stage", 2},
                          {"started_at", kNow.addSeconds(-300).text()},
                          {"updated_at", kNow.addSeconds(-10).text()}};
    const TaskCardPresentation shown = TaskCardPresenter::present(cardOf("lp_1", {{"run", run}}), {kNow});
    EXPECT_EQ(shown.runState, TaskCardRunState::working);
    EXPECT_EQ(shown.leadingMark, "dot");
    EXPECT_EQ(shown.trailing, "chevron");
    EXPECT_EQ(shown.stepText, "step 2 of 3");
    EXPECT_FALSE(shown.statusParts.isEmpty());
    for (const QString &part : shown.statusParts)
        EXPECT_FALSE(part.startsWith("Working · ")) << part.toStdString();

    // A run whose computer went quiet is paused; one queued for a computer waits for it.
    const QVariantMap quiet{{"status", "running"}, {"updated_at", kNow.addSeconds(-600).text()}};
    const TaskCardPresentation paused = TaskCardPresenter::present(cardOf("lp_2", {{"run", quiet}}), {kNow});
    EXPECT_EQ(paused.runState, TaskCardRunState::paused);
    EXPECT_EQ(paused.trailing, "pause");
    EXPECT_EQ(paused.statusParts, QStringList{"The computer running it stopped responding."});
    EXPECT_EQ(paused.leadingMark, "");
}

TEST(TaskCardPresenterTest, TheFrameFollowsTheSlot) {
    struct Case {
        const char *name;
        std::optional<ActivitySlot> slot;
        bool focused;
        TaskCardFrame frame;
    };
    // accent, left, right, top, bottom, radius top, radius bottom, divider, inset x, y, margin
    const Case cases[] = {
        {"standalone", std::nullopt, false, {false, true, true, true, true, 16, 16, false, 14, 14, 10}},
        {"standalone, focused", std::nullopt, true, {true, true, true, true, true, 16, 16, false, 14, 14, 10}},
        {"first of a group",
         ActivitySlot{true, false, false, false},
         false,
         {false, true, true, true, false, 16, 0, false, 14, 12, 0}},
        {"inside a group",
         ActivitySlot{false, false, true, false},
         false,
         {false, true, true, false, false, 0, 0, true, 14, 12, 0}},
        {"last of a group",
         ActivitySlot{false, true, true, false},
         false,
         {false, true, true, false, true, 0, 16, true, 14, 12, 0}},
        {"alone in a group",
         ActivitySlot{true, true, false, false},
         false,
         {false, true, true, true, true, 16, 16, false, 14, 12, 0}},
        {"inside a group, focused",
         ActivitySlot{false, false, true, false},
         true,
         {true, true, true, true, true, 0, 0, true, 14, 12, 0}},
        {"second in a column",
         ActivitySlot{false, false, true, true},
         false,
         {false, false, false, false, false, 0, 0, true, 14, 12, 0}},
        {"first in a column",
         ActivitySlot{true, false, false, true},
         false,
         {false, false, false, false, false, 0, 0, false, 14, 12, 0}},
        {"in a column, focused",
         ActivitySlot{true, true, false, true},
         true,
         {true, true, true, true, true, 0, 0, false, 14, 12, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TaskCardPresenter::frame(c.slot, c.focused), c.frame) << c.name;
    EXPECT_EQ(TaskCardPresenter::requestFrame(true),
              (TaskCardFrame{true, true, true, true, true, 16, 16, false, 0, 0, 10}));
}

// Sets the local time zone for the scope.
struct LocalZone {
    explicit LocalZone(const char *zone) : saved(qgetenv("TZ")), had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone() {
        if (had)
            qputenv("TZ", saved);
        else
            qunsetenv("TZ");
        tzset();
    }
    QByteArray saved;
    bool had;
};

TEST(TaskCardPresenterTest, TheDayWordCountsCalendarDaysAcrossAClockChange) {
    LocalZone berlin("Europe/Berlin");
    // The clocks go forward in the night to 29 March 2026: from 23:30 to 23:45 the next
    // day is less than a full day away.
    const LoopTime now = localAt(QDate(2026, 3, 28), QTime(23, 30));
    const LoopTime due = localAt(QDate(2026, 3, 29), QTime(23, 45));
    ASSERT_LT(now.microsecondsTo(due), 24LL * 3600 * 1'000'000);
    const Loop card = cardOf("lp_1", {{"state", "scheduled"}, {"due_at", due.text()}, {"has_time", true}});
    EXPECT_EQ(TaskCardPresenter::timeBlock(card, now, ActivityTimeBlock::dayFirst),
              (TaskCardTime{"Tomorrow", "11:45 PM", false}));
}

TEST(TaskCardPresenterTest, TimeBlockNamesReadAsTheirLayouts) {
    EXPECT_EQ(activityTimeBlockOf("timeOnly"), ActivityTimeBlock::timeOnly);
    EXPECT_EQ(activityTimeBlockOf("dayFirst"), ActivityTimeBlock::dayFirst);
    EXPECT_EQ(activityTimeBlockOf("full"), ActivityTimeBlock::full);
    EXPECT_EQ(activityTimeBlockOf("sideways"), ActivityTimeBlock::full);
}

} // namespace

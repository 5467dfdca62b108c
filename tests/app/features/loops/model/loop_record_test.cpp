// The activity card read from and written to its stored document: defaults, the time
// forms, fields of the wrong kind (the document is skipped, never half read), ids,
// the written document, and the card getters.
#include "features/loops/model/loop.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const LoopTime kNoon = *LoopTime::parse(u"2026-05-01T12:00:00.000Z");

Loop cardOf(const QVariantMap &data) { return Loop::fromFirestore(QStringLiteral("lp_doc"), data); }

TEST(LoopRecordTest, ADocumentWithOnlyTextReadsWithEveryDefault) {
    const Loop card = cardOf({{"text", "  Call mum  "}});
    EXPECT_EQ(card.id, "lp_doc");
    EXPECT_EQ(card.text, "  Call mum  ");
    EXPECT_EQ(card.state, "committed");
    EXPECT_EQ(card.kind, "reflect");
    EXPECT_EQ(card.origin, "manual");
    EXPECT_FALSE(card.dueAt.has_value());
    EXPECT_EQ(card.repeatFreq, "none");
    EXPECT_FALSE(card.repeats());
    EXPECT_FALSE(card.hasTime);
    EXPECT_FALSE(card.system);
    EXPECT_FALSE(card.filed);
    EXPECT_TRUE(card.steps.isEmpty());
    EXPECT_TRUE(card.bring.isEmpty());
    EXPECT_TRUE(card.context.isEmpty());
    EXPECT_FALSE(card.run.has_value());
}

TEST(LoopRecordTest, TheStoredIdWinsOnlyWhenItIsANonEmptyText) {
    EXPECT_EQ(cardOf({{"id", "lp_stored"}}).id, "lp_stored");
    EXPECT_EQ(cardOf({{"id", ""}}).id, "lp_doc");
    EXPECT_EQ(cardOf({{"id", QVariant()}}).id, "lp_doc");
}

TEST(LoopRecordTest, DueTimeReadsFromTextTimestampAndDateTime) {
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(kNoon.milliseconds(), Qt::UTC);
    const Loop fromText = cardOf({{"due_at", "2026-05-01T12:00:00.000Z"}});
    const Loop fromStamp = cardOf({{"due_at", instant}});
    const Loop fromLocal = cardOf({{"due_at", instant.toLocalTime()}});
    ASSERT_TRUE(fromText.dueAt.has_value());
    EXPECT_EQ(fromText.dueAt, fromStamp.dueAt);
    EXPECT_EQ(fromText.dueAt, fromLocal.dueAt);
    EXPECT_EQ(fromText.dueAt->toLocalTime(), instant.toLocalTime());
    for (const QVariant &junk : {QVariant(""), QVariant("next week"), QVariant(42), QVariant(QVariantMap())})
        EXPECT_FALSE(cardOf({{"due_at", junk}}).dueAt.has_value()) << junk.toString().toStdString();
}

// Every field whose kind is fixed: another kind makes the document unreadable.
TEST(LoopRecordTest, AFieldOfTheWrongKindMakesTheDocumentUnreadable) {
    struct Case {
        const char *field;
        QVariantMap data;
    };
    const Case cases[] = {
        {"id", {{"id", 7}}},
        {"text", {{"text", 12}}},
        {"text", {{"text", QVariantList{"a"}}}},
        {"kind", {{"kind", true}}},
        {"note", {{"note", QVariantMap{{"a", 1}}}}},
        {"state", {{"state", 1.5}}},
        {"origin", {{"origin", QVariantList()}}},
        {"has_time", {{"has_time", "true"}}},
        {"system", {{"system", 1}}},
        {"effort_min", {{"effort_min", "30"}}},
        {"sort_order", {{"sort_order", "1.5"}}},
        {"repeat", {{"repeat", "daily"}}},
        {"repeat.freq", {{"repeat", QVariantMap{{"freq", 1}}}}},
        {"repeat.weekdays", {{"repeat", QVariantMap{{"weekdays", "1,3"}}}}},
        {"repeat.weekdays", {{"repeat", QVariantMap{{"weekdays", QVariantList{1, "3"}}}}}},
        {"repeat.day", {{"repeat", QVariantMap{{"day", "15"}}}}},
        {"run", {{"run", "running"}}},
        {"agent_task", {{"agent_task", QVariantList{"x"}}}},
    };
    for (const Case &c : cases) {
        QVariantMap data = c.data;
        data.insert("text", data.value("text", "card"));
        QString problem;
        EXPECT_FALSE(Loop::tryFromFirestore("lp_bad", data, &problem).has_value()) << c.field;
        EXPECT_TRUE(problem.contains("lp_bad")) << problem.toStdString();
        EXPECT_TRUE(problem.contains(QStringLiteral("\"%1\"").arg(QLatin1String(c.field)))) << problem.toStdString();
        try {
            Loop::fromFirestore("lp_bad", data);
            ADD_FAILURE() << c.field << " read";
        } catch (const LoopReadError &error) {
            EXPECT_EQ(error.field(), QLatin1String(c.field));
        }
    }
}

// Fields read by a tolerant rule: another kind reads as absent and the card still reads.
TEST(LoopRecordTest, TolerantFieldsOfAnotherKindReadAsAbsent) {
    const QVariantMap data{{"text", "card"},
                           {"source_ref", 5},
                           {"conversation_id", QVariantList{"c"}},
                           {"assignee", "   "},
                           {"avatar_id", true},
                           {"column_id", QVariantMap()},
                           {"media_type", 1.0},
                           {"series_loop_id", QVariant()},
                           {"last_done_source", 3},
                           {"created_at", "garbage"},
                           {"updated_at", 12},
                           {"closed_at", true},
                           {"restored_at", QVariantList()},
                           {"next_fire_at", ""},
                           {"filed", "true"},
                           {"place", "home"},
                           {"help", QVariantList{"x"}},
                           {"source", 1},
                           {"trigger", "t"},
                           {"ask", false},
                           {"steps", "do it"},
                           {"bring", "keys"},
                           {"context", "about"}};
    QString problem;
    const std::optional<Loop> card = Loop::tryFromFirestore("lp_doc", data, &problem);
    ASSERT_TRUE(card.has_value()) << problem.toStdString();
    EXPECT_TRUE(card->sourceRef.isEmpty());
    EXPECT_TRUE(card->conversationId.isEmpty());
    EXPECT_TRUE(card->assignee.isEmpty());
    EXPECT_TRUE(card->avatarId.isEmpty());
    EXPECT_TRUE(card->columnId.isEmpty());
    EXPECT_TRUE(card->mediaType.isEmpty());
    EXPECT_TRUE(card->lastDoneSource.isEmpty());
    EXPECT_FALSE(card->createdAt || card->updatedAt || card->closedAt || card->restoredAt || card->nextFireAt);
    EXPECT_FALSE(card->filed);
    EXPECT_FALSE(card->place || card->help || card->source || card->trigger || card->ask);
    EXPECT_TRUE(card->steps.isEmpty());
    EXPECT_TRUE(card->bring.isEmpty());
    EXPECT_TRUE(card->context.isEmpty());
}

// The store lists a page of documents: the unreadable one is left out, the rest read.
TEST(LoopRecordTest, AListOfDocumentsSkipsOnlyTheUnreadableOne) {
    const QList<std::pair<QString, QVariantMap>> documents{
        {"lp_a", {{"text", "first"}}},
        {"lp_b", {{"text", "second"}, {"has_time", "yes"}}},
        {"lp_c", {{"text", "third"}}},
    };
    QStringList read, problems;
    for (const auto &[id, data] : documents) {
        QString problem;
        if (const std::optional<Loop> card = Loop::tryFromFirestore(id, data, &problem))
            read << card->text;
        else
            problems << problem;
    }
    EXPECT_EQ(read, (QStringList{"first", "third"}));
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems.first().contains("lp_b"));
}

TEST(LoopRecordTest, RepeatWeekdaysAreTruncatedNumbers) {
    const Loop card = cardOf({{"repeat", QVariantMap{{"freq", "weekly"}, {"weekdays", QVariantList{1.0, 3.7}}}}});
    EXPECT_EQ(card.repeatFreq, "weekly");
    EXPECT_TRUE(card.repeats());
    EXPECT_EQ(card.repeatWeekdays, (QList<qint64>{1, 3}));
    EXPECT_EQ(cardOf({{"repeat", QVariantMap{{"day", 15.9}}}}).repeatDay, 15);
    EXPECT_EQ(cardOf({{"effort_min", 29.99}}).effortMin, 29);
}

TEST(LoopRecordTest, StepsAndBringKeepOnlyWhatHasText) {
    const Loop card = cardOf({{"steps", QVariantList{"  pack  ", QVariantMap{{"text", ""}, {"done", true}}, 3,
                                                     QVariantMap{{"text", " lock "}, {"done", "yes"}, {"extra", 1}}}},
                              {"bring", QVariantList{" keys ", QVariant(), "", 7}}});
    ASSERT_EQ(card.steps.size(), 2);
    EXPECT_EQ(card.steps[0].toMap(), (QVariantMap{{"text", "pack"}, {"done", false}}));
    EXPECT_EQ(card.steps[1].toMap(), (QVariantMap{{"text", "lock"}, {"done", false}, {"extra", 1}}));
    EXPECT_EQ(card.bring, (QStringList{"keys", "7"}));
}

TEST(LoopRecordTest, ContextIsReadFromTheWholeDocument) {
    const Loop card = cardOf({{"seriesName", "Night shift"},
                              {"context", QVariantMap{{"contentTitle", "Pilot"}}},
                              {"run", QVariantMap{{"agent_id", "main"}}},
                              {"origin", "agent"}});
    EXPECT_EQ(
        card.context,
        (QVariantMap{{"content_title", "Pilot"}, {"series_title", "Night shift"}, {"sender_agent_id", "primary"}}));
}

TEST(LoopRecordTest, NewIdsAreLpAnd32LowercaseHexDigits) {
    const QString first = Loop::newId();
    EXPECT_TRUE(Loop::isCardId(first)) << first.toStdString();
    EXPECT_NE(first, Loop::newId());
    struct Case {
        const char *id;
        bool card;
    };
    const Case cases[] = {
        {"lp_0123456789abcdef0123456789abcdef", true},  {"lp_0123456789ABCDEF0123456789abcdef", false},
        {"lp_0123456789abcdef0123456789abcde", false},  {"lp_0123456789abcdef0123456789abcdef0", false},
        {"ar_0123456789abcdef0123456789abcdef", false}, {"lp_0123456789abcdef-123456789abcdef", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Loop::isCardId(QLatin1String(c.id)), c.card) << c.id;
}

TEST(LoopRecordTest, TheWrittenDocumentStampsTimesInTheCardForm) {
    Loop card;
    card.id = "lp_0123456789abcdef0123456789abcdef";
    card.text = "Stand up";
    card.state = "scheduled";
    card.dueAt = kNoon.addMicroseconds(123'456);
    card.hasTime = true;
    card.conversationId = "c1";
    card.columnId = "col";
    card.closedAt = kNoon;
    card.lastFiredAt = kNoon;
    card.lastDoneAt = kNoon;
    card.lastDoneSource = "toast";
    const LoopTime now = kNoon.addSeconds(60);
    const QVariantMap written = card.toFirestore(now);
    EXPECT_EQ(written.value("due_at"), "2026-05-01T12:00:00.123456Z");
    EXPECT_EQ(written.value("created_at"), "2026-05-01T12:01:00.000Z");
    EXPECT_EQ(written.value("updated_at"), "2026-05-01T12:01:00.000Z");
    EXPECT_TRUE(written.contains("next_fire_at") && written.value("next_fire_at").isNull());
    EXPECT_EQ(
        written.value("repeat").toMap(),
        (QVariantMap{{"freq", "none"}, {"weekdays", QVariantList()}, {"day", QVariant()}, {"until", QVariant()}}));
    for (const char *never :
         {"conversation_id", "column_id", "closed_at", "last_fired_at", "last_done_at", "last_done_source", "context",
          "filed", "system", "steps", "bring", "run", "source_ref", "assignee", "restored_at"})
        EXPECT_FALSE(written.contains(QLatin1String(never))) << never;

    card.createdAt = kNoon;
    EXPECT_EQ(card.toFirestore(now).value("created_at"), "2026-05-01T12:00:00.000Z");
}

TEST(LoopRecordTest, AWrittenCardReadsBackWithTheSameContent) {
    Loop card = cardOf({{"text", "Write hello"},
                        {"kind", "create"},
                        {"state", "scheduled"},
                        {"origin", "chat"},
                        {"due_at", "2026-05-01T12:00:00.000001Z"},
                        {"next_fire_at", "2026-05-01T12:00:00.000001Z"},
                        {"has_time", true},
                        {"repeat", QVariantMap{{"freq", "weekly"}, {"weekdays", QVariantList{1, 5}}, {"day", 3}}},
                        {"effort_min", 20},
                        {"sort_order", 2.5},
                        {"source_ref", "idea:ev1"},
                        {"created_at", "2026-04-30T08:00:00.000Z"},
                        {"restored_at", "2026-04-30T09:00:00.000Z"},
                        {"assignee", "agent_x"},
                        {"avatar_id", "av1"},
                        {"system", true},
                        {"filed", true},
                        {"run", QVariantMap{{"status", "queued"}}},
                        {"agent_task", QVariantMap{{"prompt", "p"}}},
                        {"media_type", "video"},
                        {"place", QVariantMap{{"name", "home"}}},
                        {"steps", QVariantList{"one"}},
                        {"bring", QVariantList{"keys"}},
                        {"help", QVariantMap{{"h", 1}}},
                        {"source", QVariantMap{{"s", 1}}},
                        {"trigger", QVariantMap{{"t", 1}}},
                        {"ask", QVariantMap{{"a", 1}}},
                        {"series_loop_id", "lp_series"},
                        {"context", QVariantMap{{"series_title", "S"}}}});
    const LoopTime now = kNoon.addSeconds(5);
    card.updatedAt = now;
    const Loop again = Loop::fromFirestore(card.id, card.toFirestore(now));
    EXPECT_TRUE(again.sameContent(card));
    EXPECT_EQ(again.nextFireAt->text(), "2026-05-01T12:00:00.000001Z");
}

TEST(LoopRecordTest, SameContentAndDeepEquals) {
    const Loop card = cardOf({{"text", "a"}, {"run", QVariantMap{{"status", "running"}, {"n", 1}}}});
    EXPECT_TRUE(card.sameContent(card));
    EXPECT_TRUE(card.sameContent(cardOf({{"text", "a"}, {"run", QVariantMap{{"status", "running"}, {"n", 1.0}}}})));
    EXPECT_FALSE(card.sameContent(cardOf({{"text", "a"}, {"run", QVariantMap{{"status", "running"}}}})));
    EXPECT_FALSE(card.sameContent(cardOf({{"text", "b"}, {"run", QVariantMap{{"status", "running"}, {"n", 1}}}})));
    Loop later = card;
    later.dueAt = kNoon;
    EXPECT_FALSE(card.sameContent(later));

    EXPECT_TRUE(Loop::deepEquals(QVariantList{1, QVariantMap{{"a", "x"}}}, QVariantList{1.0, QVariantMap{{"a", "x"}}}));
    EXPECT_FALSE(Loop::deepEquals(QVariantList{1, 2}, QVariantList{2, 1}));
    EXPECT_FALSE(Loop::deepEquals(QVariantMap{{"a", 1}}, QVariantMap{{"b", 1}}));
    EXPECT_FALSE(Loop::deepEquals(QVariant("1"), QVariant(1)));
    EXPECT_FALSE(Loop::deepEquals(QVariant(true), QVariant(1)));
    EXPECT_FALSE(Loop::deepEquals(QVariant(), QVariant("")));
}

TEST(LoopRecordTest, CopyWithChangesOnlyWhatIsGiven) {
    const Loop card = cardOf({{"text", "a"}, {"run", QVariantMap{{"status", "running"}}}});
    const Loop done = card.copyWith({.state = QStringLiteral("done")});
    EXPECT_EQ(done.state, "done");
    EXPECT_EQ(done.text, "a");
    EXPECT_EQ(done.runStatus(), "running");
    EXPECT_EQ(card.copyWith({.run = std::nullopt}).runStatus(), "running");
    EXPECT_EQ(card.copyWith({.run = QVariantMap{{"status", "done"}}}).runStatus(), "done");
}

TEST(LoopRecordTest, OverdueRulesForTimedCardsDayCardsAndStates) {
    const QDateTime dueLocal(QDate(2026, 5, 1), QTime(15, 0), Qt::LocalTime);
    const LoopTime due = *LoopTime::fromDateTime(dueLocal);
    const LoopTime laterToday = *LoopTime::fromDateTime(QDateTime(QDate(2026, 5, 1), QTime(23, 59), Qt::LocalTime));
    const LoopTime tomorrow = *LoopTime::fromDateTime(QDateTime(QDate(2026, 5, 2), QTime(0, 0), Qt::LocalTime));
    struct Case {
        const char *state;
        bool hasTime;
        LoopTime now;
        bool overdue;
    };
    const Case cases[] = {
        {"scheduled", true, due, false},         {"scheduled", true, due.addMicroseconds(1), true},
        {"scheduled", false, laterToday, false}, {"scheduled", false, tomorrow, true},
        {"committed", false, tomorrow, true},    {"proposed", true, tomorrow, false},
        {"done", true, tomorrow, false},         {"dropped", true, tomorrow, false},
    };
    for (const Case &c : cases) {
        Loop card;
        card.state = QLatin1String(c.state);
        card.hasTime = c.hasTime;
        card.dueAt = due;
        EXPECT_EQ(card.isOverdueAt(c.now), c.overdue)
            << c.state << " " << c.hasTime << " " << c.now.text().toStdString();
    }
    EXPECT_FALSE(Loop().isOverdueAt(tomorrow));
    EXPECT_EQ(Loop::dayKey(due), 20260501);
    EXPECT_EQ(Loop::dayKey(QDateTime(QDate(2026, 12, 31), QTime(23, 0), Qt::UTC)), 20261231);
}

TEST(LoopRecordTest, SourceReferencesNameTheirApprovalOrJournalEntry) {
    struct Case {
        const char *sourceRef;
        const char *kind;
        const char *eventId;
        const char *ideaId;
        const char *journalId;
    };
    const Case cases[] = {
        {"idea:ev1", "idea", "ev1", "ev1", ""}, {"draft: ev2 ", "draft", "ev2", "", ""},
        {"gate:", "gate", "", "", ""},          {"question:q9", "question", "q9", "", ""},
        {"ideas:ev1", "", "", "", ""},          {"move:j7:2:x", "", "", "", "j7"},
        {"journal: j8", "", "", "", "j8"},      {"", "", "", "", ""},
    };
    for (const Case &c : cases) {
        const Loop card = cardOf({{"source_ref", QLatin1String(c.sourceRef)}});
        EXPECT_EQ(card.approvalKind(), QLatin1String(c.kind)) << c.sourceRef;
        EXPECT_EQ(card.approvalEventId(), QLatin1String(c.eventId)) << c.sourceRef;
        EXPECT_EQ(card.ideaEventId(), QLatin1String(c.ideaId)) << c.sourceRef;
        EXPECT_EQ(card.journalEntryId(), QLatin1String(c.journalId)) << c.sourceRef;
    }
}

TEST(LoopRecordTest, StatesKindsAndVirtualCards) {
    for (const char *state : {"proposed", "committed", "scheduled"})
        EXPECT_TRUE(cardOf({{"state", QLatin1String(state)}}).isOpen()) << state;
    for (const char *state : {"done", "dropped", "filed", ""})
        EXPECT_FALSE(cardOf({{"state", QLatin1String(state)}}).isOpen()) << state;
    EXPECT_TRUE(cardOf({{"id", "ar_ev1"}}).isVirtual());
    EXPECT_FALSE(cardOf({{"id", "lp_ar"}}).isVirtual());
    EXPECT_TRUE(cardOf({{"origin", "ask"}}).isAskCard());
}

TEST(LoopRecordTest, DisplayContextAddsTheCardsOwnAgentAndAvatar) {
    const Loop card = cardOf({{"origin", "agent"},
                              {"avatar_id", "av1"},
                              {"run", QVariantMap{{"agent_id", "main"}}},
                              {"context", QVariantMap{{"series_title", "S"}}}});
    EXPECT_EQ(card.displayContext(), (QVariantMap{{"series_title", "S"},
                                                  {"sender_agent_id", "primary"},
                                                  {"avatars", QVariantList{QVariantMap{{"id", "av1"}}}}}));
    const Loop manual = cardOf({{"run", QVariantMap{{"agent_id", "main"}}}});
    EXPECT_FALSE(manual.displayContext().contains("sender_agent_id"));
}

} // namespace

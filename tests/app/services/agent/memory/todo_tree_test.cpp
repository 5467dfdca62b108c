#include "services/agent/memory/todo_tree.h"

#include "support/await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QVariantMap item(const QString &title, const QString &status = QStringLiteral("todo"), const QString &id = {},
                 QVariantList children = {}) {
    QVariantMap m{{QStringLiteral("title"), title}, {QStringLiteral("status"), status}};
    if (!id.isEmpty())
        m.insert(QStringLiteral("id"), id);
    if (!children.isEmpty())
        m.insert(QStringLiteral("children"), children);
    return m;
}

QVariantMap replace(TodoTree &tree, const QVariantList &tasks, std::optional<QString> focus = std::nullopt,
                    std::optional<QString> summary = std::nullopt) {
    return tree.replace(tasks, focus, summary);
}

// "id:title:status" of the top-level items, then children in brackets.
QString shape(const std::vector<TaskItem> &items) {
    QStringList parts;
    for (const TaskItem &i : items) {
        QString p = i.id + QLatin1Char(':') + i.title + QLatin1Char(':') + taskStatusWord(i.status);
        if (!i.children.empty())
            p += QLatin1Char('[') + shape(i.children) + QLatin1Char(']');
        parts << p;
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

TEST(PlanTree, UnreadableListsAreRefusedAndChangeNothing) {
    TodoTree tree;
    replace(tree, {item(QStringLiteral("Keep me"), QStringLiteral("todo"), QStringLiteral("a"))});
    const QString before = shape(tree.items());
    const QList<QVariant> bad = {QVariant(), QVariant(QStringLiteral("just text")),
                                 QVariant(QVariantList{QStringLiteral("   "), item(QStringLiteral("  "))}),
                                 QVariant(QVariantList{42, true})};
    for (const QVariant &tasks : bad) {
        const QVariantMap r = tree.replace(tasks, std::nullopt, std::nullopt);
        EXPECT_EQ(r.value("success"), QVariant(false)) << tasks.toString().toStdString();
        EXPECT_EQ(r.value("error").toString(),
                  QStringLiteral("That list was empty or unreadable. Send [{title, status}, …] with at least one "
                                 "item; nest with `children`."));
        EXPECT_EQ(shape(tree.items()), before);
    }
}

TEST(PlanTree, IdsAreMintedAndKeptAcrossSendsAndMatchedByTitle) {
    TodoTree tree;
    const QVariantList plan{QStringLiteral("Write the intro"), item(QStringLiteral("Render the video"))};
    const QVariantMap first = replace(tree, plan);
    EXPECT_EQ(shape(tree.items()), QStringLiteral("t1:Write the intro:todo t2:Render the video:todo"));
    EXPECT_EQ(first.value("progress").toString(), QStringLiteral("0/2"));
    EXPECT_EQ(first.value("focus").toString(), QStringLiteral("Write the intro"));
    EXPECT_EQ(first.value("success"), QVariant(true));
    EXPECT_EQ(first.value("reminder").toString(),
              QStringLiteral("This is your intent, not the state of the world. Check the real thing before you mark "
                             "anything completed."));
    EXPECT_FALSE(first.contains("warning"));
    EXPECT_FALSE(first.contains("unverified"));

    // Same titles without ids, other case and punctuation: the old ids stay.
    replace(tree, {QStringLiteral("write THE intro!"), item(QStringLiteral("render, the video"), "done")});
    EXPECT_EQ(shape(tree.items()), QStringLiteral("t1:write THE intro!:todo t2:render, the video:done"));

    // A minted id skips ids that already exist in the tree.
    TodoTree other;
    replace(other, {item(QStringLiteral("A"), "todo", QStringLiteral("t1")),
                    item(QStringLiteral("B"), "todo", QStringLiteral("t2"))});
    replace(other, {item(QStringLiteral("A"), "todo", QStringLiteral("t1")),
                    item(QStringLiteral("B"), "todo", QStringLiteral("t2")), QStringLiteral("C")});
    EXPECT_EQ(other.items().back().id, QStringLiteral("t3"));
}

TEST(PlanTree, StatusMergeRules) {
    TodoTree tree;
    replace(tree, {item("A", "done", "a"), item("B", "done", "b"), item("C", "blocked", "c")});
    tree.applyJobStates({});
    replace(tree, {item("A", "todo", "a"), item("B", "cancelled", "b"), item("C", "needs_review", "c")});
    EXPECT_EQ(shape(tree.items()), QStringLiteral("a:A:done b:B:dropped c:C:waiting"));

    // The note: sent when given, else the old one only while the status is unchanged.
    TodoTree notes;
    QVariantMap x = item("X", "blocked", "x");
    x.insert("note", "waiting for the key");
    QVariantMap y = item("Y", "blocked", "y");
    y.insert("note", "disk full");
    replace(notes, {x, y});
    replace(notes, {item("X", "blocked", "x"), item("Y", "todo", "y")});
    EXPECT_EQ(notes.items()[0].note, QStringLiteral("waiting for the key"));
    EXPECT_EQ(notes.items()[1].note, QString());
}

TEST(PlanTree, LeftOutItemsSettleByTheirState) {
    TodoTree tree;
    QVariantMap explained = item("Explained drop", "dropped", "e");
    explained.insert("note", "The person said no");
    QVariantMap silent = item("Silent drop", "dropped", "s");
    silent.insert("note", "Left out of the updated plan");
    replace(tree, {item("Done first", "done", "d1"), item("Open", "todo", "o"), item("Keep", "todo", "k"),
                   item("Done late", "done", "d2"), explained, silent, item("Bare drop", "dropped", "b")});
    replace(tree, {item("Keep", "in_progress", "k"), item("New", "todo", "n")});
    // d1 has no earlier surviving sibling: first. d2 goes directly after k (its
    // nearest earlier sibling in the new list); e after d2. Open work and silent
    // drops are gone.
    EXPECT_EQ(shape(tree.items()),
              QStringLiteral("d1:Done first:done k:Keep:in_progress d2:Done late:done e:Explained drop:dropped "
                             "n:New:todo"));
}

TEST(PlanTree, MatchedGroupWithoutChildrenKeepsThem) {
    TodoTree tree;
    replace(tree, {item("Group", "todo", "g", {item("One", "done", "g1"), item("Two", "todo", "g2")})});
    replace(tree, {item("Group", "in_progress", "g")});
    EXPECT_EQ(shape(tree.items()), QStringLiteral("g:Group:in_progress[g1:One:done g2:Two:todo]"));
    // Sent with children: the children merge against the old ones.
    replace(tree, {item("Group", "in_progress", "g", {item("Two", "done", "g2")})});
    EXPECT_EQ(shape(tree.items()), QStringLiteral("g:Group:in_progress[g1:One:done g2:Two:done]"));
}

TEST(PlanTree, OnlyTheFirstInProgressItemStays) {
    TodoTree tree;
    const QVariantMap r =
        replace(tree, {item("A", "todo", "a", {item("A1", "active", "a1")}), item("B", "in_progress", "b")});
    EXPECT_EQ(shape(tree.items()), QStringLiteral("a:A:todo[a1:A1:in_progress] b:B:todo"));
    EXPECT_EQ(r.value("warning").toString(),
              QStringLiteral("More than one item was in_progress; only the first was kept. Work one at a time."));
}

TEST(PlanTree, DoneLeafWithMissingFileIsUnverifiedUntilTheFileExists) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    TodoTree tree;
    QVariantMap written = item("Write report", "done", "w");
    written.insert("ref", QVariantMap{{"kind", "FILE"}, {"path", path}});
    QVariantMap open = item("Send it", "todo", "s");

    QVariantMap r = test::await(tree.replaceChecked(QVariantList{written, open}, std::nullopt, std::nullopt));
    EXPECT_EQ(r.value("progress").toString(), QStringLiteral("0/2"));
    EXPECT_EQ(r.value("unverified").toStringList(),
              QStringList{QStringLiteral("\"Write report\" — claimed done, file not found")});
    EXPECT_EQ(r.value("note").toString(),
              QStringLiteral("Those are marked done but their artefact is missing. Either the work did not land or "
                             "the ref is wrong — check before moving on."));
    EXPECT_EQ(r.value("focus").toString(), QStringLiteral("Write report"));
    EXPECT_TRUE(tree.promptBlock()->contains(QStringLiteral("» [x] Write report — claimed done, file not found")));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("done");
    f.close();
    // Nothing touches the disk until the next check.
    EXPECT_EQ(tree.progress(), QStringLiteral("0/2"));
    test::await(tree.checkRefs());
    EXPECT_EQ(tree.progress(), QStringLiteral("1/2"));
    r = test::await(tree.replaceChecked(QVariantList{written, open}, std::nullopt, std::nullopt));
    EXPECT_FALSE(r.contains("unverified"));
    EXPECT_EQ(r.value("focus").toString(), QStringLiteral("Send it"));
    EXPECT_EQ(tree.toJson().first().toMap().value("ref").toMap(), (QVariantMap{{"kind", "file"}, {"value", path}}));
}

TEST(PlanTree, RefKindsAndTheirChecks) {
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty"));
    const QString full = dir.filePath(QStringLiteral("full"));
    QDir().mkpath(empty);
    QDir().mkpath(full);
    QFile f(full + QStringLiteral("/a.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(TaskRef::checkNow(TaskRef{"dir", empty}));
    EXPECT_TRUE(TaskRef::checkNow(TaskRef{"dir", full}));
    EXPECT_FALSE(TaskRef::checkNow(TaskRef{"file", full}));
    EXPECT_FALSE(TaskRef::checkNow(TaskRef{"dir", full + QStringLiteral("/a.png")}));
    EXPECT_TRUE(TaskRef::checkNow(TaskRef{"job", "job_1"}));

    EXPECT_FALSE(TaskRef::parse(QVariantMap{{"kind", "url"}, {"value", "x"}}));
    EXPECT_FALSE(TaskRef::parse(QVariantMap{{"kind", "file"}, {"value", "  "}}));
    EXPECT_FALSE(TaskRef::parse(QStringLiteral("file:/tmp/x")));
    const auto job = TaskRef::parse(QVariantMap{{"kind", " Job "}, {"jobId", " ed_9 "}});
    ASSERT_TRUE(job);
    EXPECT_EQ(job->toJson(), (QVariantMap{{"kind", "job"}, {"jobId", "ed_9"}}));
}

TEST(PlanTree, WindowShowsThirteenWholeAndCollapsesAroundTheAnchor) {
    auto plan = [](int n) {
        QVariantList list;
        for (int i = 1; i <= n; ++i)
            list << item(QStringLiteral("Step %1").arg(i), "todo", QStringLiteral("s%1").arg(i));
        return list;
    };
    TodoTree thirteen;
    replace(thirteen, plan(13));
    EXPECT_EQ(thirteen.promptBlock()->count(QStringLiteral("[ ] Step")), 13);
    EXPECT_FALSE(thirteen.promptBlock()->contains(QStringLiteral("collapsed, still on the list")));

    TodoTree fourteen;
    replace(fourteen, plan(14));
    const QString block = *fourteen.promptBlock();
    EXPECT_EQ(block,
              QStringLiteral("YOUR PLAN (» is where you are; collapsed groups are still on the list):\n"
                             "» [ ] Step 1\n[ ] Step 2\n[ ] Step 3\n[ ] Step 4\n[ ] Step 5\n[ ] Step 6\n[ ] Step 7\n"
                             "… 7 more items (0/7 done) — collapsed, still on the list\n"
                             "Keep it current with manage_tasks — send the whole tree (merged by id: done stays "
                             "done, an open item you leave out is dropped), set focus_id as you move, and write a "
                             "group's summary when you finish it so it can collapse. It is what you INTENDED: verify "
                             "against the real thing before marking anything done."));

    // Anchored in the middle: one line before, one after.
    QVariantList list = plan(20);
    for (int i = 0; i < 9; ++i) {
        QVariantMap m = list[i].toMap();
        m.insert("status", "done");
        list[i] = m;
    }
    TodoTree twenty;
    replace(twenty, list);
    const QString middle = *twenty.promptBlock();
    EXPECT_TRUE(middle.contains(QStringLiteral("\n… 3 earlier items (3/3 done) — collapsed, still on the list\n[x] "
                                               "Step 4\n")));
    EXPECT_TRUE(middle.contains(QStringLiteral("[ ] Step 16\n… 4 more items (0/4 done) — collapsed, still on the "
                                               "list\n")));
}

TEST(PlanTree, PromptBlockExpandsTheSpineAndCollapsesOtherGroups) {
    TodoTree tree;
    QVariantMap research =
        item("Research", "done", "r", {item("Read docs", "done", "r1"), item("Notes", "done", "r2")});
    research.insert("summary", "found the API");
    QVariantMap build =
        item("Build", "todo", "b", {item("Parser", "done", "b1"), item("Printer", "in_progress", "b2")});
    QVariantMap ship = item("Ship", "todo", "s", {item("Tag", "todo", "s1"), item("Upload", "todo", "s2")});
    QVariantMap noted = item("Tell the person", "todo", "t");
    noted.insert("note", "after upload");
    replace(tree, {research, build, ship, noted}, QStringLiteral(" b2 "), QStringLiteral("Parser works."));
    EXPECT_EQ(*tree.promptBlock(),
              QStringLiteral("WHERE THIS JOB HAS GOT TO:\nParser works.\n\n"
                             "YOUR PLAN (» is where you are; collapsed groups are still on the list):\n"
                             "[x] Research — 2 done: found the API\n"
                             "Build\n"
                             "  [x] Parser\n"
                             "  » [»] Printer\n"
                             "[ ] Ship — 0/2 done\n"
                             "[ ] Tell the person — after upload\n"
                             "Keep it current with manage_tasks — send the whole tree (merged by id: done stays "
                             "done, an open item you leave out is dropped), set focus_id as you move, and write a "
                             "group's summary when you finish it so it can collapse. It is what you INTENDED: verify "
                             "against the real thing before marking anything done."));
    EXPECT_FALSE(TodoTree().promptBlock().has_value());
}

TEST(PlanTree, FocusFallsBackToTheFirstOpenLeaf) {
    TodoTree tree;
    const QVariantMap r = replace(
        tree, {item("Done", "done", "d"), item("G", "todo", "g", {item("Leaf", "todo", "l")})}, QStringLiteral("gone"));
    EXPECT_EQ(r.value("focus").toString(), QStringLiteral("Leaf"));
    const QVariantMap group = replace(tree, {item("G", "todo", "g")}, QStringLiteral("g"));
    EXPECT_EQ(group.value("focus").toString(), QStringLiteral("G"));
    TodoTree finished;
    EXPECT_TRUE(replace(finished, {item("X", "done")}).value("focus").isNull());
}

TEST(PlanTree, LimitsOnItemsDepthTitleAndSummary) {
    // 301 titled entries, the 150th with 5 children: the count is shared, depth first.
    QVariantList list;
    for (int i = 0; i < 301; ++i) {
        QVariantMap m = item(QStringLiteral("Item %1").arg(i));
        if (i == 149)
            m.insert("children", QVariantList{QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3"),
                                              QStringLiteral("c4"), QStringLiteral("c5")});
        list << m;
    }
    TodoTree tree;
    replace(tree, list);
    EXPECT_EQ(tree.items().size(), 295u);
    EXPECT_EQ(tree.items()[149].children.size(), 5u);
    EXPECT_EQ(tree.items().back().title, QStringLiteral("Item 294"));

    // Exactly 300 read in full.
    TodoTree full;
    replace(full, list.mid(0, 149) + list.mid(150, 151));
    EXPECT_EQ(full.items().size(), 300u);

    // Ten nested levels: nine are read.
    QVariantMap deepest = item("L10");
    for (int level = 9; level >= 1; --level)
        deepest = item(QStringLiteral("L%1").arg(level), "todo", {}, {deepest});
    TodoTree deep;
    replace(deep, {deepest});
    int depth = 0;
    const TaskItem *at = &deep.items().front();
    while (true) {
        ++depth;
        if (at->children.empty())
            break;
        at = &at->children.front();
    }
    EXPECT_EQ(depth, 9);
    EXPECT_EQ(at->title, QStringLiteral("L9"));

    TodoTree cut;
    const QString longTitle(150, QLatin1Char('x'));
    const QString longSummary(1300, QLatin1Char('y'));
    replace(cut, {longTitle}, std::nullopt, longSummary);
    EXPECT_EQ(cut.items().front().title.size(), 140);
    EXPECT_EQ(cut.summary(), QString(1200, QLatin1Char('y')) + QStringLiteral("…"));
    replace(cut, {longTitle}, std::nullopt, QStringLiteral("   "));
    EXPECT_EQ(cut.summary().size(), 1201);
}

TEST(PlanTree, LinkedJobStates) {
    struct Case {
        QVariantMap record;
        QString status;
        QString note;
        QString waitingOn;
    };
    const QList<Case> cases = {
        {{{"state", "running"}, {"awaitingWindow", true}}, "waiting", "Open the editor to continue", "person"},
        {{{"state", "running"}}, "in_progress", "The editor is working on it", ""},
        {{{"state", "done"}, {"needsInput", QVariantMap{{"question", "Which font?"}}}},
         "waiting",
         "The editor asked the person something",
         "person"},
        {{{"state", "done"},
          {"needsInput", QVariantMap{{"question", "Which font?"}}},
          {"decisionRoute", "coordinator"}},
         "done",
         "",
         ""},
        {{{"state", "done"}, {"continuationNeeded", true}}, "in_progress", "Progress saved; more to do", ""},
        {{{"state", "done"}}, "done", "", ""},
        {{{"state", "failed"}}, "blocked", "The editor didn't finish; what's done is saved", ""},
        {{{"state", "abandoned"}}, "blocked", "The editor didn't finish; what's done is saved", ""},
        {{{"state", "stopped"}}, "blocked", "Stopped", ""},
        {{{"state", "queued"}}, "todo", "", ""},
    };
    for (const Case &c : cases) {
        TodoTree tree;
        QVariantMap linked = item("Cut the video", "todo", "v");
        linked.insert("ref", QVariantMap{{"kind", "job"}, {"jobId", "job_7"}});
        QVariantMap dropped = item("Old cut", "dropped", "o");
        dropped.insert("note", "replaced");
        dropped.insert("ref", QVariantMap{{"kind", "job"}, {"jobId", "job_7"}});
        replace(tree, {linked, dropped});
        EXPECT_EQ(tree.linkedJobIds(), (QStringList{"job_7", "job_7"}));
        tree.applyJobStates({{"job_7", c.record}, {"job_other", QVariantMap{{"state", "done"}}}});
        const TaskItem &v = tree.items()[0];
        const QString what = c.record.value("state").toString();
        EXPECT_EQ(taskStatusWord(v.status), c.status) << what.toStdString();
        EXPECT_EQ(v.note, c.note) << what.toStdString();
        if (v.status == TaskStatus::Waiting) {
            EXPECT_EQ(v.waitingOn, c.waitingOn);
        }
        EXPECT_EQ(tree.items()[1].status, TaskStatus::Dropped);
        EXPECT_EQ(tree.items()[1].note, QStringLiteral("replaced"));
    }
}

TEST(PlanTree, HandOffStepAndLinkingAJob) {
    TodoTree tree;
    replace(tree, {item("Plan", "done", "p"), item("Draft", "todo", "d"), item("Polish", "todo", "x")});
    auto step = tree.stepForHandoff();
    ASSERT_TRUE(step);
    EXPECT_EQ(step->id, QStringLiteral("d"));
    tree.linkJob(QStringLiteral("d"), QStringLiteral("job_1"));
    EXPECT_EQ(tree.items()[1].status, TaskStatus::InProgress);
    EXPECT_EQ(tree.focusId(), std::optional<QString>(QStringLiteral("d")));
    // The linked item is no longer a hand-off candidate.
    EXPECT_EQ(tree.stepForHandoff()->id, QStringLiteral("x"));
    tree.linkJob(QStringLiteral("x"), QStringLiteral("job_2"));
    EXPECT_EQ(tree.items()[2].status, TaskStatus::InProgress);
    // Two in progress until the next merge keeps only the first.
    const QVariantMap r = tree.replace(tree.toJson(), std::nullopt, std::nullopt);
    EXPECT_EQ(tree.items()[1].status, TaskStatus::InProgress);
    EXPECT_EQ(tree.items()[2].status, TaskStatus::Todo);
    EXPECT_TRUE(r.contains("warning"));
    EXPECT_FALSE(tree.stepForHandoff());
    tree.linkJob(QStringLiteral("nope"), QStringLiteral("job_3"));
    EXPECT_EQ(tree.linkedJobIds(), (QStringList{"job_1", "job_2"}));
}

TEST(PlanTree, OwnOpenItemsReminderAndSetAside) {
    TodoTree tree;
    QVariantList list{item("auto step", "todo", "auto-1"), item("job step", "todo", "job-1"),
                      item("Done", "done", "d")};
    for (int i = 1; i <= 14; ++i)
        list << item(QStringLiteral("Open %1").arg(i), i == 1 ? "in_progress" : "todo", QStringLiteral("o%1").arg(i));
    replace(tree, list);
    const QStringList own = tree.ownOpenItems();
    EXPECT_EQ(own.size(), 12);
    EXPECT_EQ(own.first(), QStringLiteral("Open 1"));
    EXPECT_EQ(TodoTree::ownListReminder({"A", "B"}),
              QStringLiteral("Your to-do list still shows open items: \"A\", \"B\". Update each to its real status "
                             "(done, or say why not) before you finish."));
    const QStringList aside = tree.setAsideOwnOpen();
    EXPECT_EQ(aside.size(), 14);
    EXPECT_TRUE(tree.ownOpenItems().isEmpty());
    // Set aside with empty notes: they vanish at the next merge that leaves them out.
    replace(tree, {item("New request", "todo")});
    EXPECT_EQ(shape(tree.items()), QStringLiteral("d:Done:done t1:New request:todo"));
}

TEST(PlanTree, SnapshotRestoreAndMintingAfterReset) {
    TodoTree tree;
    EXPECT_FALSE(tree.snapshot());
    replace(tree, {item("A", "done", "t3"), item("B", "waiting", "t7")}, QStringLiteral("t7"),
            QStringLiteral(" So far "));
    const QVariantMap snap = *tree.snapshot();
    EXPECT_EQ(snap.value("focus_id").toString(), QStringLiteral("t7"));
    EXPECT_EQ(snap.value("summary").toString(), QStringLiteral("So far"));

    TodoTree restored;
    restored.restore(snap);
    EXPECT_EQ(shape(restored.items()), QStringLiteral("t3:A:done t7:B:waiting"));
    replace(restored, restored.toJson() + QVariantList{QStringLiteral("C")});
    EXPECT_EQ(restored.items().back().id, QStringLiteral("t1"));

    // "waiting_on" is written only for a waiting item.
    QVariantMap w = item("W", "waiting", "w");
    w.insert("waitingOn", "person");
    QVariantMap d = item("D", "todo", "d");
    d.insert("waiting_on", "nobody");
    TodoTree waits;
    replace(waits, {w, d});
    EXPECT_EQ(waits.toJson()[0].toMap().value("waiting_on").toString(), QStringLiteral("person"));
    EXPECT_FALSE(waits.toJson()[1].toMap().contains("waiting_on"));
}

TEST(PlanTree, ReplyAsksPerson) {
    const QList<QPair<QString, bool>> cases = {
        {QStringLiteral("Done. Want the PDF too?"), true},
        {QStringLiteral("Shall I send it to Mia now"), true},
        {QStringLiteral("Here it is.\n\nShould I post it (or wait)?\")"), true},
        {QStringLiteral("Is that right?\n\nI saved it to your desktop."), false},
        {QStringLiteral("Let me know. I saved it."), false},
        {QStringLiteral("Say the word!"), true},
        {QStringLiteral("The render is done."), false},
        {QStringLiteral(""), false},
        {QStringLiteral("  \n\n  "), false},
        {QStringLiteral("Here it is.\n \n\n  Want me to post it?\n\n\n"), true},
        {QStringLiteral("Want me to post it?\n \t\nIt is posted."), false},
        {QStringLiteral("One paragraph,\nthen a line: shall I?"), true},
        // The last paragraph is what counts, however the blank lines between are made.
        {QStringLiteral("Done.\n \t\nWant the PDF too?"), true},
        {QStringLiteral("Want the PDF too?\r\n\r\nI saved it."), false},
        {QStringLiteral("Want the PDF too?\n\n  \n\n"), true},
        {QStringLiteral("Done.\nWant the PDF too?"), true},
    };
    for (const auto &[text, asks] : cases)
        EXPECT_EQ(replyAsksPerson(text), asks) << text.toStdString();
}

#include "services/device/approvals/approval_policy.h"

#include "support/await.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

using namespace qm;

namespace {

constexpr auto R = ApprovalVerdict::run;
constexpr auto A = ApprovalVerdict::ask;
constexpr auto X = ApprovalVerdict::refuse;

// What decide() gives, as a verdict.
ApprovalVerdict verdictOf(const ApprovalDecision &d) { return d.isRun() ? R : d.isRefuse() ? X : A; }

ApprovalFacts policyFacts(ApprovalClass cls, const QString &reason = {}, std::optional<QString> note = std::nullopt) {
    ApprovalFacts f;
    f.approvalClass = cls;
    f.what = "Do the thing";
    f.reason = reason;
    f.rememberNote = std::move(note);
    return f;
}

} // namespace

TEST(ApprovalPolicy, PolicyTableCellByCell) {
    struct Row {
        ApprovalClass cls;
        const char *number;
        const char *label;
        ApprovalVerdict careful, autoMode, autoTainted;
    };
    const QList<Row> rows = {
        {ApprovalClass::ordinary, "0", "Ordinary work", R, R, R},
        {ApprovalClass::read, "1", "Read anything readable", R, R, R},
        {ApprovalClass::secretRead, "2", "Read a secret", A, R, A},
        {ApprovalClass::createNew, "3", "Create a new file", R, R, R},
        {ApprovalClass::changeInside, "4", "Change inside the Quillmere folder", R, R, R},
        {ApprovalClass::editOutside, "5a", "Change an existing file outside the Quillmere folder", A, R, R},
        {ApprovalClass::removeOutside, "5b", "Delete or move outside the Quillmere folder", A, R, A},
        {ApprovalClass::install, "6", "Install software", A, R, A},
        {ApprovalClass::installFound, "6b", "Install from a link the agent found", A, A, A},
        {ApprovalClass::system, "7", "System level", A, R, A},
        {ApprovalClass::wipe, "8", "Wipe a personal folder or a drive", A, A, A},
        {ApprovalClass::purchase, "9", "A real-money purchase", A, A, A},
        {ApprovalClass::appAction, "9b", "A consequential action in an app", A, A, A},
        {ApprovalClass::forbidden, "10", "Never", X, X, X},
    };
    ASSERT_EQ(rows.size(), allApprovalClasses().size());
    const RememberedAnswers nothing;
    for (const Row &row : rows) {
        const QString name = approvalClassName(row.cls);
        EXPECT_EQ(approvalClassFromName(name), row.cls);
        EXPECT_EQ(ApprovalPolicy::row(row.cls).number, row.number) << name.toStdString();
        EXPECT_EQ(ApprovalPolicy::row(row.cls).label, row.label) << name.toStdString();
        const ApprovalFacts facts = policyFacts(row.cls);
        // Careful mode is the same with or without outside words, except that outside
        // words take away the remembered answers.
        EXPECT_EQ(verdictOf(ApprovalPolicy::decide(facts, true, false, nothing, false)), row.careful)
            << name.toStdString() << " careful";
        EXPECT_EQ(verdictOf(ApprovalPolicy::decide(facts, true, false, nothing, true)), row.careful)
            << name.toStdString() << " careful, tainted";
        EXPECT_EQ(verdictOf(ApprovalPolicy::decide(facts, true, true, nothing, false)), row.autoMode)
            << name.toStdString() << " auto";
        EXPECT_EQ(verdictOf(ApprovalPolicy::decide(facts, true, true, nothing, true)), row.autoTainted)
            << name.toStdString() << " auto, tainted";
    }
}

TEST(ApprovalPolicy, ForbiddenIsRefusedWithReasonOrWhat) {
    ApprovalFacts f = policyFacts(ApprovalClass::forbidden, "Quillmere will not do that: format a drive.");
    for (bool autoMode : {false, true}) {
        const ApprovalDecision d = ApprovalPolicy::decide(f, true, autoMode, {{"/"}, true}, false);
        EXPECT_TRUE(d.isRefuse());
        EXPECT_EQ(d.reason, "Quillmere will not do that: format a drive.");
    }
    f.reason.clear();
    EXPECT_EQ(ApprovalPolicy::decide(f, true, true, {}, false).reason, "Do the thing");
}

TEST(ApprovalPolicy, OutsideWordsAloneMakeSecretReadAsk) {
    const ApprovalDecision d = ApprovalPolicy::decide(
        policyFacts(ApprovalClass::secretRead, "it reads a password file"), true, true, {}, true);
    ASSERT_TRUE(d.isAsk());
    EXPECT_TRUE(d.outsideTextOnly);
    EXPECT_EQ(d.reason, "It came after reading a web page or someone else's text, so it waits for your OK.");
    EXPECT_FALSE(d.remember.has_value());

    // Wipe asks in the automatic mode whatever the taint: not outside-words-only.
    const ApprovalDecision wipe = ApprovalPolicy::decide(policyFacts(ApprovalClass::wipe), true, true, {}, true);
    EXPECT_FALSE(wipe.outsideTextOnly);
    EXPECT_EQ(wipe.reason, "Wipe a personal folder or a drive");
}

TEST(ApprovalPolicy, RememberedAnswersStandForAQuestion) {
    const RememberedAnswers work{{"D:\\Work\\"}, false};
    const ApprovalFacts edit = policyFacts(ApprovalClass::editOutside, "it changes a file", QString("d:/work/site"));
    const ApprovalFacts remove =
        policyFacts(ApprovalClass::removeOutside, "it deletes a file", QString("d:/work/site"));

    // Careful mode, after outside words: a remembered folder still runs an edit...
    EXPECT_TRUE(ApprovalPolicy::decide(edit, true, false, work, true).isRun());
    // ...but not a delete, and the card offers no "always".
    const ApprovalDecision del = ApprovalPolicy::decide(remove, true, false, work, true);
    ASSERT_TRUE(del.isAsk());
    EXPECT_FALSE(del.remember.has_value());
    // Without outside words the delete runs inside the remembered folder.
    EXPECT_TRUE(ApprovalPolicy::decide(remove, true, false, work, false).isRun());
    // Outside it, the card offers "Always allow in this folder".
    ApprovalFacts elsewhere = remove;
    elsewhere.rememberNote = QString("D:\\Workshop");
    const ApprovalDecision ask = ApprovalPolicy::decide(elsewhere, true, false, work, false);
    ASSERT_TRUE(ask.isAsk());
    EXPECT_EQ(ask.remember, RememberKind::folder);

    // Installs always allowed: install runs in careful mode, installFound still asks.
    const RememberedAnswers installs{{}, true};
    EXPECT_TRUE(ApprovalPolicy::decide(policyFacts(ApprovalClass::install), true, false, installs, false).isRun());
    EXPECT_TRUE(ApprovalPolicy::decide(policyFacts(ApprovalClass::installFound), true, false, installs, false).isAsk());
    const ApprovalDecision install =
        ApprovalPolicy::decide(policyFacts(ApprovalClass::install), true, false, {}, false);
    EXPECT_EQ(install.remember, RememberKind::installs);
}

TEST(ApprovalPolicy, CardSentences) {
    struct Case {
        QString reason;
        bool attended;
        QString expected;
    };
    const QList<Case> cases = {
        {"", true, "Install software"},
        {"it installs a program on this computer", true, "It installs a program on this computer."},
        {"  it asks whether to go on?  ", true, "It asks whether to go on?"},
        {"it is done!", true, "It is done!"},
        {"", false, "Install software Nobody is at that computer."},
        {"it installs a program", false, "It installs a program. Nobody is at that computer."},
    };
    for (const Case &c : cases) {
        ApprovalFacts f = policyFacts(ApprovalClass::install, c.reason);
        EXPECT_EQ(ApprovalPolicy::decide(f, c.attended, false, {}, false).reason, c.expected) << c.reason.toStdString();
    }
    EXPECT_EQ(ApprovalPolicy::sentence("   "), "");
}

TEST(ApprovalPolicy, FolderRowWithoutNoteOffersNoAlways) {
    for (const std::optional<QString> &note : {std::optional<QString>(), std::optional<QString>("  ")}) {
        const ApprovalDecision d = ApprovalPolicy::decide(policyFacts(ApprovalClass::editOutside, {}, note), true,
                                                          false, {{"/"}, false}, false);
        ASSERT_TRUE(d.isAsk());
        EXPECT_FALSE(d.remember.has_value());
    }
}

TEST(ApprovalPolicy, CoversFolder) {
    const RememberedAnswers r{{"D:\\Work\\", "", "/home/ann/Projects/"}, false};
    struct Case {
        std::optional<QString> folder;
        bool covered;
    };
    const QList<Case> cases = {
        {QString("d:/work/site/a.txt"), true},
        {QString("D:\\WORK"), true},
        {QString("D:\\Workshop"), false},
        {QString("/home/ann/Projects/site"), true},
        // POSIX paths keep their letter case: this is another folder on this file system.
        {QString("/home/ann/projects/site"), false},
        {QString("/home/ann/projectsX"), false},
        {QString("   "), false},
        {std::nullopt, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(r.coversFolder(c.folder), c.covered) << c.folder.value_or("<none>").toStdString();
    EXPECT_TRUE((RememberedAnswers{{"/"}, false}).coversFolder(QString("/etc/passwd")));
}

TEST(ApprovalPolicy, NormalisePath) {
    EXPECT_EQ(ApprovalPolicy::normalisePath("C:\\Users\\Someone\\Documents\\"), "c:/users/someone/documents");
    EXPECT_EQ(ApprovalPolicy::normalisePath("C:\\"), "c:");
    EXPECT_EQ(ApprovalPolicy::normalisePath("/"), "/");
    EXPECT_EQ(ApprovalPolicy::normalisePath("/Home/Ann//"), "/Home/Ann");
    EXPECT_EQ(ApprovalPolicy::normalisePath("\\\\Server\\Share\\X"), "//server/share/x");
}

TEST(ApprovalPolicy, MadeHere) {
    ApprovalPolicy::forgetCreated();
    EXPECT_FALSE(ApprovalPolicy::madeHere("/home/ann/out/a.txt"));
    ApprovalPolicy::noteCreated("/home/ann/out/");
    ApprovalPolicy::noteCreated("   ");
    EXPECT_TRUE(ApprovalPolicy::madeHere("/home/ann/out/a.txt"));
    EXPECT_TRUE(ApprovalPolicy::madeHere("/home/ann/out"));
    // A folder the agent made never vouches for one that differs only in letter case.
    ApprovalPolicy::noteCreated("/home/ann/documents");
    EXPECT_FALSE(ApprovalPolicy::madeHere("/home/ann/Documents/taxes.pdf"));
    EXPECT_FALSE(ApprovalPolicy::madeHere("/home/ann/Out/a.txt"));
    // Drive paths are pure text of a case-blind file system.
    ApprovalPolicy::noteCreated("C:\\Work\\Out");
    EXPECT_TRUE(ApprovalPolicy::madeHere("c:/work/out/a.txt"));
    EXPECT_FALSE(ApprovalPolicy::madeHere("/home/ann/outside.txt"));
    EXPECT_FALSE(ApprovalPolicy::madeHere(""));
    ApprovalPolicy::forgetCreated();
    EXPECT_FALSE(ApprovalPolicy::madeHere("/home/ann/out/a.txt"));
}

TEST(ApprovalPolicy, AskedDeviceVerdict) {
    EXPECT_EQ(ApprovalPolicy::askedDeviceVerdict("run_command"), std::nullopt);
    EXPECT_EQ(ApprovalPolicy::askedDeviceVerdict("computer_use"), A);
    EXPECT_EQ(ApprovalPolicy::askedDeviceVerdict("notify_user"), R);
    EXPECT_EQ(ApprovalPolicy::askedDeviceVerdict("save_block"), R);
    EXPECT_EQ(ApprovalPolicy::askedDeviceVerdict("install_from_url"), A);
    EXPECT_EQ(ApprovalPolicy::askedDeviceVerdict("mcp_call"), A);
    EXPECT_EQ(ApprovalPolicy::askedDeviceVerdict("library_search"), R);
}

TEST(ApprovalPolicy, FactsWithTargetAndNames) {
    ApprovalFacts f = policyFacts(ApprovalClass::removeOutside, "it deletes", QString("/tmp"));
    f.removes = {"/tmp/a"};
    const ApprovalFacts g = f.withTarget("rm /tmp/a");
    EXPECT_EQ(g.target, "rm /tmp/a");
    EXPECT_EQ(g.removes, f.removes);
    EXPECT_EQ(g.reason, f.reason);
    EXPECT_EQ(approvalVerdictName(ApprovalVerdict::refuse), "refuse");
    EXPECT_EQ(rememberKindFromName("installs"), RememberKind::installs);
    EXPECT_EQ(approvalModeFromName(" AUTO "), ApprovalMode::automatic);
    EXPECT_EQ(approvalModeFromName("careful"), ApprovalMode::ask);
    EXPECT_EQ(approvalModeName(ApprovalMode::automatic), "auto");
    EXPECT_EQ(approvalClassFromName("Wipe"), std::nullopt);
    const ApprovalRun run;
    EXPECT_TRUE(run.attended);
    EXPECT_FALSE(run.tainted);
}

TEST(ApprovalPolicy, MachineProbe) {
    const PathProbe probe = PathProbe::machine();
    const QString home = qEnvironmentVariable("HOME");
    ASSERT_FALSE(home.isEmpty());
    EXPECT_EQ(probe.home, home);
    ASSERT_GE(probe.personalFolders.size(), 8);
    EXPECT_EQ(probe.personalFolders.first(), home);
    EXPECT_TRUE(probe.personalFolders.contains(home + "/Pictures"));
    EXPECT_TRUE(probe.personalFolders.contains(home + "/Movies"));
    EXPECT_FALSE(probe.personalFolders.contains(QString()));
    EXPECT_FALSE(probe.addsUpToWipe);
    EXPECT_FALSE(probe.wipeTally);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("a.txt");
    EXPECT_FALSE(probe.exists(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(probe.exists(file));
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("dangling")));
    EXPECT_TRUE(probe.exists(dir.filePath("dangling")));

    ApprovalPolicy::forgetCreated();
    ApprovalPolicy::noteCreated(dir.path());
    EXPECT_TRUE(probe.madeHere(file));
    ApprovalPolicy::forgetCreated();

    const PathProbe bound = PathProbe::machine([](const QStringList &) { return true; },
                                               [](const QStringList &) {
                                                   return WipeTally{4, 2};
                                               });
    EXPECT_TRUE(bound.addsUpToWipe({"x"}));
    EXPECT_EQ(bound.wipeTally({"x"}), (WipeTally{4, 2}));
}

// ---------------------------------------------------------------------------------
// Wipe watch

namespace {

struct WatchFixture {
    QStringList folders{"/home/ann", "/home/ann/Documents", "/home/ann/Desktop", "/home/ann/Downloads"};
    QHash<QString, int> counts;
    // The threads the folders were listed on, and which folders.
    QList<QThread *> listedOn;
    QStringList listed;
    WipeWatch watch{[this] { return folders; },
                    [this](const QString &f) {
                        listedOn.append(QThread::currentThread());
                        listed.append(f);
                        return counts.value(f, 0);
                    }};

    // The answers as the dispatcher gets them: the folder listed on a worker first.
    bool wouldWipe(const QStringList &deletes) { return test::await(watch.wouldWipeNow(deletes)); }
    std::optional<WipeTally> tally(const QStringList &deletes) { return test::await(watch.tallyNow(deletes)); }

    QStringList files(const QString &folder, int from, int to) const {
        QStringList out;
        for (int i = from; i < to; ++i)
            out.append(folder + QStringLiteral("/file%1.txt").arg(i));
        return out;
    }
    // One delete that happened: the folder holds one entry less.
    void deleted(const QString &folder, const QString &path) {
        watch.noteDeleted(path);
        counts[folder] -= 1;
    }
};

} // namespace

TEST(WipeWatch, OneByOneFromADesktopOfTwelve) {
    WatchFixture w;
    const QString desk = "/home/ann/Desktop";
    w.counts[desk] = 12;
    const QStringList paths = w.files(desk, 0, 12);
    for (int i = 0; i < 9; ++i) {
        EXPECT_FALSE(w.wouldWipe({paths[i]})) << i;
        w.deleted(desk, paths[i]);
    }
    EXPECT_EQ(w.tally({paths[9]}), (WipeTally{12, 10}));
    EXPECT_TRUE(w.wouldWipe({paths[9]}));
}

TEST(WipeWatch, HalfOfTheFolderIsNeeded) {
    struct Case {
        int entries;
        int deletes;
        bool wipe;
    };
    const QList<Case> cases = {
        {30, 10, false},
        {30, 14, false},
        {30, 15, true},
        {12, 9, false},
        {12, 10, true},
        // Smaller folders: emptying them is a wipe, fewer deletes are not.
        {3, 3, true},
        {3, 2, false},
        {1, 1, true},
        {9, 8, false},
        {9, 9, true},
    };
    for (const Case &c : cases) {
        WatchFixture w;
        const QString docs = "/home/ann/Documents";
        w.counts[docs] = c.entries;
        EXPECT_EQ(w.wouldWipe(w.files(docs, 0, c.deletes)), c.wipe) << c.deletes << " of " << c.entries;
    }
}

TEST(WipeWatch, PlannedDeletesOfTheReplyCountAndOneYesCoversTheBatch) {
    WatchFixture w;
    const QString docs = "/home/ann/Documents";
    w.counts[docs] = 40;
    const QStringList planned = w.files(docs, 0, 20);
    w.watch.planRound(planned);
    EXPECT_EQ(w.tally({planned[0]}), (WipeTally{40, 20}));
    EXPECT_TRUE(w.wouldWipe({planned[0]}));
    w.watch.allowBatch(planned[0]);
    for (int i = 0; i < planned.size(); ++i) {
        EXPECT_TRUE(w.watch.batchAllowed(planned[i])) << i;
        EXPECT_FALSE(w.wouldWipe({planned[i]})) << i;
        w.deleted(docs, planned[i]);
    }
    // A delete the person did not allow still counts everything done so far.
    EXPECT_TRUE(w.wouldWipe({docs + "/other.txt"}));
    EXPECT_FALSE(w.watch.batchAllowed(docs + "/other.txt"));
}

TEST(WipeWatch, OnlyDirectChildrenOfWatchedFoldersCount) {
    WatchFixture w;
    const QString docs = "/home/ann/Documents";
    w.counts[docs] = 10;
    QStringList nested;
    for (int i = 0; i < 20; ++i) {
        nested.append(docs + QStringLiteral("/sub/f%1").arg(i));
        w.watch.noteDeleted(nested.last());
    }
    EXPECT_FALSE(w.tally(nested).has_value());
    EXPECT_FALSE(w.wouldWipe(nested));
    EXPECT_FALSE(w.wouldWipe({"/srv/data/a"}));
    EXPECT_FALSE(w.wouldWipe({}));
}

TEST(WipeWatch, PathFormsAreTheSameEntry) {
    WatchFixture w;
    w.folders = {"C:\\Users\\Ann\\Desktop\\"};
    w.counts[w.folders[0]] = 20;
    w.watch.noteDeleted("c:/users/ann/desktop/a.txt");
    w.watch.noteDeleted("C:\\USERS\\ANN\\DESKTOP\\A.TXT\\");
    w.watch.noteDeleted("  c:\\users\\ann\\desktop\\a.txt  ");
    EXPECT_EQ(w.tally({"C:\\Users\\Ann\\Desktop\\b.txt"}), (WipeTally{21, 2}));
    EXPECT_EQ(WipeWatch::key("C:\\Users\\Someone\\Desktop\\"), "c:/users/someone/desktop");
    EXPECT_EQ(WipeWatch::parentOf("/a"), "");
    EXPECT_EQ(WipeWatch::parentOf("a"), "");
    EXPECT_EQ(WipeWatch::parentOf("/home/ann/x"), "/home/ann");
}

TEST(WipeWatch, ANewTurnStartsFromZero) {
    WatchFixture w;
    const QString desk = "/home/ann/Desktop";
    w.counts[desk] = 12;
    const QStringList paths = w.files(desk, 0, 12);
    w.watch.planRound(paths.mid(0, 10));
    w.watch.allowBatch(paths[0]);
    for (int i = 0; i < 9; ++i)
        w.deleted(desk, paths[i]);
    w.watch.reset();
    EXPECT_FALSE(w.watch.batchAllowed(paths[9]));
    EXPECT_EQ(w.tally({paths[9]}), (WipeTally{3, 1}));
    EXPECT_FALSE(w.wouldWipe({paths[9]}));
}

TEST(WipeWatch, UnlistableFolderCountsOnlyWhatWasDeleted) {
    WatchFixture w;
    const QString dl = "/home/ann/Downloads";
    const QStringList paths = w.files(dl, 0, 12);
    for (int i = 0; i < 9; ++i)
        w.watch.noteDeleted(paths[i]);
    EXPECT_EQ(w.tally({paths[9]}), (WipeTally{9, 10}));
    EXPECT_TRUE(w.wouldWipe({paths[9]}));
    WatchFixture fresh;
    EXPECT_FALSE(fresh.wouldWipe({paths[0]}));
}

TEST(WipeWatch, CountsEntriesOnDisk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char *name : {"a", ".hidden", "b"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    QFile inner(dir.filePath("sub/c"));
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    EXPECT_EQ(WipeWatch::countEntries(dir.path()), 4);
    EXPECT_EQ(WipeWatch::countEntries(dir.filePath("missing")), 0);
    EXPECT_EQ(WipeWatch::countEntries(""), 0);
}

// The folder is listed on a worker thread, never on the UI thread, and only the one
// folder the deletes touch; the answers given from that listing without waiting are
// the same as the answers that list first.
TEST(WipeWatch, FoldersAreListedOffTheUiThread) {
    WatchFixture w;
    const QString desk = "/home/ann/Desktop";
    w.counts[desk] = 12;
    const QStringList paths = w.files(desk, 0, 12);
    EXPECT_TRUE(w.wouldWipe(paths.mid(0, 10)));
    ASSERT_EQ(w.listed, QStringList({desk}));
    ASSERT_EQ(w.listedOn.size(), 1);
    EXPECT_NE(w.listedOn[0], QCoreApplication::instance()->thread());
    EXPECT_NE(w.listedOn[0], QThread::currentThread());

    // The probe's answers come from that listing: no listing on the asking thread.
    EXPECT_TRUE(w.watch.wouldWipe(paths.mid(0, 10)));
    EXPECT_EQ(w.watch.tally(paths.mid(0, 9)), (WipeTally{12, 9}));
    EXPECT_FALSE(w.watch.wouldWipe(paths.mid(0, 9)));
    EXPECT_EQ(w.listedOn.size(), 1);

    // Every watched folder at once, for a command whose targets are not known yet.
    w.listed.clear();
    test::await(w.watch.listFolders());
    EXPECT_EQ(w.listed, w.folders);
    for (QThread *thread : std::as_const(w.listedOn))
        EXPECT_NE(thread, QThread::currentThread());
}

// A delete noted after a listing makes the listing old: until the folder is listed
// again it counts as holding nothing, which errs towards asking.
TEST(WipeWatch, ANotedDeleteDropsTheFoldersListing) {
    WatchFixture w;
    const QString docs = "/home/ann/Documents";
    w.counts[docs] = 30;
    const QStringList paths = w.files(docs, 0, 30);
    test::await(w.watch.listFolders({paths[0]}));
    EXPECT_EQ(w.watch.tally({paths[0]}), (WipeTally{30, 1}));
    w.deleted(docs, paths[0]);
    EXPECT_EQ(w.watch.tally({paths[1]}), (WipeTally{1, 2}));
    EXPECT_EQ(w.tally({paths[1]}), (WipeTally{30, 2}));
    w.watch.reset();
    EXPECT_EQ(w.watch.tally({paths[1]}), (WipeTally{0, 1}));
}

// The machine's own count, run by the watch on a worker over a real folder.
TEST(WipeWatch, ListsARealFolderOnAWorker) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList paths;
    for (int i = 0; i < 12; ++i) {
        paths.append(dir.filePath(QStringLiteral("note%1.txt").arg(i)));
        QFile f(paths.last());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    WipeWatch watch([&dir] { return QStringList{dir.path()}; }, &WipeWatch::countEntries);
    EXPECT_EQ(test::await(watch.tallyNow(paths.mid(0, 5))), (WipeTally{12, 5}));
    EXPECT_FALSE(test::await(watch.wouldWipeNow(paths.mid(0, 5))));
    EXPECT_TRUE(test::await(watch.wouldWipeNow(paths.mid(0, 10))));
}

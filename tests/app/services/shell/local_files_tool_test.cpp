// The files tool: its path rules, the actions that look, the actions that change files,
// and the Trash, on a temporary home folder.

#include "app/services/shell/local_files_calls.h"
#include "services/agent/contract/tool_errors.h"
#include "services/device/approvals/approval_policy.h"
#include "services/shell/local_files_tool.h"
#include "support/await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class LocalFilesToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = qEnvironmentVariable("HOME");
        QDir(home).mkpath("Documents");
        QDir(home).mkpath("Quillmere");
        LocalFilesTool::overrideRootsForTests(QStringList{home, drive.path()});
        ApprovalPolicy::forgetCreated();
    }
    void TearDown() override {
        LocalFilesTool::overrideRootsForTests(std::nullopt);
        ApprovalPolicy::forgetCreated();
    }

    QVariantMap exec(const QString &action, const QVariantMap &args) { return test::filesCall(action, args); }
    QString refusal(const QString &action, const QVariantMap &args) { return test::filesRefusal(action, args); }
    QString at(const QString &relative) const { return QDir(home).filePath(relative); }
    static void put(const QString &path, const QByteArray &bytes) { test::putFile(path, bytes); }
    static QByteArray contents(const QString &path) { return test::fileContents(path); }

    QString home;
    QTemporaryDir drive; // an attached drive
};

TEST_F(LocalFilesToolTest, PathRules) {
    struct Case {
        const char *name;
        QString path;
        LocalFilesTool::Check mode;
        QString refusal; // beginning of the sentence; empty: allowed
    };
    using C = LocalFilesTool::Check;
    const QString roots = home + ", " + drive.path();
    const QList<Case> cases{
        {"a key, read", home + "/.ssh/id_rsa", C::read,
         "That location holds credentials, so Quillmere will not open it: "},
        {"a key reached through ..", home + "/Documents/../.ssh/id_rsa", C::write, "That location holds credentials"},
        {"cloud credentials", home + "/.aws/credentials", C::read, "That location holds credentials"},
        {"the system's password file", "/etc/shadow", C::read, "That location holds credentials"},
        {"a system file, read", "/etc/hosts", C::read, {}},
        {"a system file, written", "/etc/hosts", C::write,
         "Quillmere can read that, but will not modify system or program files: /etc/hosts"},
        {"programs", "/usr/local/bin/x", C::write, "Quillmere can read that, but will not modify system or program"},
        {"outside the own folders", "/tmp/x.txt", C::write,
         "Quillmere can read that, but only writes inside your own folders (" + roots + "): /tmp/x.txt"},
        {"an attached drive's root", drive.path(), C::write, "Refusing to modify a drive root: "},
        {"a file on the attached drive", drive.path() + "/notes.txt", C::write, {}},
        {"the home folder itself", home, C::write, {}},
        {"a document", home + "/Documents/a.txt", C::write, {}},
        {"the agent's device policy", home + "/.quillmere/device-policy.json", C::write,
         "That decides what the agent may do on this computer"},
        {"the agent's skills", home + "/.quillmere/skills/x/SKILL.md", C::write, "That decides what the agent may do"},
        {"the agent's own runtime", home + "/.quillmere/runtime/x", C::write, {}},
        {"the Trash", home + "/.local/share/Trash/files/x", C::write, "Quillmere can read that, but will not modify"},
        {"blank", "   ", C::read, "path is required"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString got;
        try {
            LocalFilesTool::check(c.path, c.mode);
        } catch (const std::exception &error) {
            got = QString::fromUtf8(error.what());
        }
        if (c.refusal.isEmpty())
            EXPECT_EQ(got, QString());
        else
            EXPECT_TRUE(got.startsWith(c.refusal)) << got.toStdString();
    }
}

TEST_F(LocalFilesToolTest, ReadSlicesLinesAndRefusesWhatItCannotShow) {
    put(at("crlf.txt"), "one\r\ntwo\r\nthree\r\n");
    put(at("empty.txt"), "");
    put(at("bin.dat"), QByteArray("ab\0cd", 5));
    put(at("big.txt"), QByteArray(LocalFilesTool::kTextLimitBytes + 1, 'a'));

    QVariantMap whole = exec("read", {{"path", at("crlf.txt")}, {"numbered", false}});
    EXPECT_EQ(whole.value("content"), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(whole.value("total_lines"), 3);
    EXPECT_FALSE(whole.contains("hint"));

    QVariantMap part = exec("read", {{"path", at("crlf.txt")}, {"offset", 2}, {"max_lines", 1.9}});
    EXPECT_EQ(part.value("content"), "2\ttwo\n");
    EXPECT_EQ(part.value("truncated"), true);
    EXPECT_EQ(part.value("more"), "Showing to line 2 of 3. Read on with offset: 3.");
    EXPECT_EQ(exec("read", {{"path", at("crlf.txt")}, {"offset", 2}, {"numbered", false}}).value("content"),
              "two\nthree");
    EXPECT_EQ(exec("read", {{"path", at("crlf.txt")}, {"offset", -5}}).value("first_line"), 1);
    EXPECT_EQ(exec("read", {{"path", at("crlf.txt")}, {"max_lines", 0}}).value("truncated"), true);

    QVariantMap empty = exec("read", {{"path", at("empty.txt")}});
    EXPECT_EQ(empty.value("total_lines"), 0);
    EXPECT_EQ(empty.value("first_line"), 1);
    EXPECT_EQ(empty.value("last_line"), 0);
    EXPECT_EQ(empty.value("content"), "");

    EXPECT_EQ(refusal("read", {{"path", at("crlf.txt")}, {"offset", 4}}),
              "offset 4 is past the end of the file \u2014 it has 3 lines.");
    EXPECT_EQ(refusal("read", {{"path", at("bin.dat")}}), "That looks like a binary file, not text: " + at("bin.dat"));
    EXPECT_EQ(refusal("read", {{"path", at("big.txt")}}),
              "That file is 0.5MB \u2014 too big to read into a chat. Ask for a specific part of it instead.");
    EXPECT_EQ(refusal("read", {{"path", at("none.txt")}}), "No such file: " + at("none.txt"));
    EXPECT_EQ(refusal("frobnicate", {}),
              "argument: Unknown action \"frobnicate\". Use list, read, write, copy, move, delete, mkdir, search, "
              "info or open.");
}

TEST_F(LocalFilesToolTest, ListStopsAtItsLimit) {
    for (int i = 0; i < 5; ++i)
        put(at(QString("many/f%1.txt").arg(i)), "x");
    QVariantMap limited = exec("list", {{"path", at("many")}, {"limit", 5}});
    EXPECT_EQ(limited.value("count"), 5);
    EXPECT_EQ(limited.value("truncated"), true); // exactly the limit counts as truncated
    QVariantMap all = exec("list", {{"path", at("many")}});
    EXPECT_EQ(all.value("truncated"), false);
    const QVariantMap entry = all.value("entries").toList().first().toMap();
    EXPECT_EQ(entry.value("type"), "file");
    EXPECT_EQ(entry.value("bytes"), 1);
    EXPECT_EQ(refusal("list", {{"path", at("nowhere")}}), "No such folder: " + at("nowhere"));
}

TEST_F(LocalFilesToolTest, NamePatterns) {
    struct Case {
        QString relative;
        QString pattern;
        bool matches;
    };
    const QList<Case> cases{
        {"docs/a.md", "*.md", true},         {"a.md", "*.md", true},
        {"src/a.ts", "src/*.ts", true},      {"src/x/a.ts", "src/*.ts", false},
        {"test/a.py", "**/test/*.py", true}, {"x/y/test/a.py", "**/test/*.py", true},
        {"README.md", "readme", true},       {"old_readme.txt", "readme", true},
        {"a.js", "*.{js,ts}", true},         {"a.ts", "*.{js,ts}", true},
        {"a.rs", "*.{js,ts}", false},        {"a{b.txt", "a{b*", true},
        {"data.CSV", "*.csv", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LocalFilesTool::globMatch(c.relative, c.pattern), c.matches)
            << c.relative.toStdString() << " ~ " << c.pattern.toStdString();
}

TEST_F(LocalFilesToolTest, SearchSkipsBuildFoldersAndStopsAtItsLimit) {
    put(at("proj/a.txt"), "alpha\nbeta (x)\nalpha again\n");
    put(at("proj/node_modules/b.txt"), "alpha\n");
    put(at("proj/build/c.txt"), "alpha\n");
    put(at("proj/sub/d.txt"), "nothing\nalpha\n");

    QVariantMap found = exec("search", {{"path", at("proj")}, {"contains", "ALPHA"}, {"context", 1}});
    EXPECT_EQ(found.value("count"), 3);
    EXPECT_EQ(found.value("files_with_matches"), 2);
    EXPECT_EQ(found.value("truncated"), false);
    for (const QVariant &match : found.value("matches").toList()) {
        EXPECT_FALSE(match.toMap().value("relative").toString().contains("node_modules"));
        EXPECT_FALSE(match.toMap().value("relative").toString().startsWith("build/"));
    }

    QVariantMap limited = exec("search", {{"path", at("proj")}, {"contains", "alpha"}, {"limit", 1}});
    EXPECT_EQ(limited.value("truncated"), true);
    EXPECT_EQ(limited.value("note"), "Stopped at 1 results. Narrow it with `name`, or raise `limit`, rather than "
                                     "assuming this is everything.");

    EXPECT_EQ(exec("search", {{"path", at("proj")}, {"contains", "("}}).value("count"), 1);
    EXPECT_TRUE(refusal("search", {{"path", at("proj")}, {"contains", "("}, {"regex", true}})
                    .startsWith("argument: That is not a valid regular expression: ( \u2014 "));
    QVariantMap named = exec("search", {{"path", at("proj")}, {"name", "*.txt"}});
    EXPECT_EQ(named.value("count"), 2);
    EXPECT_EQ(named.value("files_with_matches"), 0);
}

TEST_F(LocalFilesToolTest, WriteEditAndTheirRefusals) {
    QVariantMap written = exec("write", {{"path", at("new/deep/a.txt")}, {"content", "héllo\n"}});
    EXPECT_EQ(written.value("created"), true);
    EXPECT_EQ(written.value("bytes"), 7);
    QVariantMap appended = exec("write", {{"path", at("new/deep/a.txt")}, {"content", "more\n"}, {"append", true}});
    EXPECT_EQ(appended.value("created"), false);
    EXPECT_EQ(appended.value("appended"), true);
    EXPECT_EQ(contents(at("new/deep/a.txt")), "h\xc3\xa9llo\nmore\n");
    EXPECT_EQ(exec("mkdir", {{"path", at("new")}}).value("created"), true);

    put(at("crlf.txt"), "a\r\nb\r\nx x x\r\n");
    QVariantMap converted = exec("edit", {{"path", at("crlf.txt")}, {"old_string", "a\nb"}, {"new_string", "A\nB"}});
    EXPECT_EQ(converted.value("note"),
              "Matched after converting your text to this file's CRLF line endings. The file still uses CRLF.");
    EXPECT_EQ(contents(at("crlf.txt")), "A\r\nB\r\nx x x\r\n");

    EXPECT_EQ(refusal("edit", {{"path", at("crlf.txt")}, {"old_string", "x"}, {"new_string", "y"}}),
              "That text appears 3 times in crlf.txt, so this edit is ambiguous and was NOT applied. Include a few "
              "surrounding lines to make it unique, or pass replace_all: true if you meant all 3.");
    QVariantMap all =
        exec("edit", {{"path", at("crlf.txt")}, {"old_string", "x"}, {"new_string", ""}, {"replace_all", true}});
    EXPECT_EQ(all.value("replaced"), 3);
    EXPECT_EQ(all.value("first_line"), 3);
    EXPECT_EQ(contents(at("crlf.txt")), "A\r\nB\r\n  \r\n");

    EXPECT_EQ(refusal("edit", {{"path", at("missing.txt")}, {"old_string", "same"}, {"new_string", "same"}}),
              "argument: old_string and new_string are identical, so this edit would do nothing. Check which one you "
              "meant to change.");
    EXPECT_TRUE(refusal("edit", {{"path", at("crlf.txt")}, {"new_string", "x"}})
                    .startsWith("argument: old_string is "
                                "required"));
    EXPECT_EQ(refusal("edit", {{"path", at("crlf.txt")}, {"old_string", "A"}}),
              "argument: new_string is required. Pass \"\" to delete the matched text.");
    EXPECT_TRUE(refusal("edit", {{"path", at("crlf.txt")}, {"old_string", "zzz"}, {"new_string", "y"}})
                    .startsWith("That text was not found in crlf.txt."));

    // A file in a legacy code page is left alone rather than rewritten with its
    // undecodable bytes replaced.
    put(at("latin1.txt"), "caf\xe9 au lait\n");
    EXPECT_TRUE(refusal("edit", {{"path", at("latin1.txt")}, {"old_string", "lait"}, {"new_string", "the"}})
                    .startsWith("That file is not UTF-8 text"));
    EXPECT_EQ(contents(at("latin1.txt")), "caf\xe9 au lait\n");
}

TEST_F(LocalFilesToolTest, CopyMoveAndFoldersIntoThemselves) {
    put(at("a.txt"), "A");
    put(at("b.txt"), "B");
    EXPECT_EQ(refusal("move", {{"path", at("a.txt")}, {"to", at("b.txt")}}),
              "Something already exists at " + at("b.txt") + ". Pass overwrite: true to replace it.");
    QVariantMap moved = exec("move", {{"path", at("a.txt")}, {"to", at("b.txt")}, {"overwrite", true}});
    EXPECT_EQ(moved.value("moved"), true);
    EXPECT_EQ(moved.value("type"), "file");
    EXPECT_FALSE(QFile::exists(at("a.txt")));
    EXPECT_EQ(contents(at("b.txt")), "A");

    put(at("tree/x/y.txt"), "Y");
    QVariantMap copied = exec("copy", {{"path", at("tree")}, {"to", at("copies/tree")}});
    EXPECT_EQ(copied.value("type"), "dir");
    EXPECT_EQ(contents(at("copies/tree/x/y.txt")), "Y");
    EXPECT_EQ(refusal("copy", {{"path", at("tree")}, {"to", at("tree/inner")}}),
              "Cannot copy a folder into itself: " + at("tree/inner") + " is inside " + at("tree") +
                  ". Choose a destination outside it.");
    EXPECT_TRUE(refusal("move", {{"path", at("tree")}, {"to", at("tree")}, {"overwrite", true}})
                    .startsWith("Cannot move a folder into itself"));
    EXPECT_FALSE(QFileInfo::exists(at("tree/inner")));
    EXPECT_EQ(refusal("copy", {{"path", at("nothing")}, {"to", at("z")}}), "No such file or folder: " + at("nothing"));

    // A system file may be copied from (it is only read), never moved.
    EXPECT_EQ(exec("copy", {{"path", "/etc/hosts"}, {"to", at("hostname")}}).value("moved"), false);
    EXPECT_TRUE(refusal("move", {{"path", "/etc/hosts"}, {"to", at("hostname2")}})
                    .startsWith("Quillmere can read that, but will not modify system or program files"));
}

TEST_F(LocalFilesToolTest, DeletesGoToTheTrashOutsideTheProductFolder) {
    put(at("Documents/report.txt"), "R");
    QVariantMap binned = exec("delete", {{"path", at("Documents/report.txt")}});
    EXPECT_EQ(binned.value("moved_to"), "Trash");
    EXPECT_FALSE(QFile::exists(at("Documents/report.txt")));
    const QString trash = Trash::homeTrash();
    EXPECT_EQ(contents(trash + "/files/report.txt"), "R");
    const QByteArray info = contents(trash + "/info/report.txt.trashinfo");
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + QUrl::toPercentEncoding(at("Documents/report.txt"), "/")));
    EXPECT_TRUE(info.contains("\nDeletionDate="));
    // A second file of the same name gets a name of its own in the Trash.
    put(at("Documents/report.txt"), "R2");
    exec("delete", {{"path", at("Documents/report.txt")}});
    EXPECT_EQ(contents(trash + "/files/report.txt.2"), "R2");

    put(at("Quillmere/scratch.txt"), "S");
    EXPECT_FALSE(exec("delete", {{"path", at("Quillmere/scratch.txt")}}).contains("moved_to"));
    EXPECT_FALSE(QFile::exists(trash + "/files/scratch.txt"));

    put(at("Documents/made.txt"), "M");
    ApprovalPolicy::noteCreated(at("Documents/made.txt"));
    EXPECT_FALSE(exec("delete", {{"path", at("Documents/made.txt")}}).contains("moved_to"));

    put(at("full/a"), "a");
    EXPECT_EQ(refusal("delete", {{"path", at("full")}}),
              "That folder is not empty (1 items). Pass recursive: true to delete it and everything inside.");
    EXPECT_EQ(exec("delete", {{"path", at("full")}, {"recursive", true}}).value("deleted"), "dir");

    // A Trash that cannot take it (its files folder is in the way): nothing is deleted.
    put(at("Documents/kept.txt"), "K");
    QDir(trash + "/files").removeRecursively();
    put(trash + "/files", "in the way");
    EXPECT_EQ(refusal("delete", {{"path", at("Documents/kept.txt")}}),
              "Could not move that to the Trash, so nothing was deleted: " + at("Documents/kept.txt"));
    EXPECT_EQ(contents(at("Documents/kept.txt")), "K");
    EXPECT_FALSE(QFileInfo::exists(trash + "/info/kept.txt.trashinfo"));
}

TEST_F(LocalFilesToolTest, InfoAndOpen) {
    const QVariantMap overview = exec("info", {});
    EXPECT_EQ(overview.value("home"), home);
    EXPECT_EQ(overview.value("writable_roots").toStringList(), QStringList({home, drive.path()}));
    EXPECT_TRUE(overview.value("note").toString().startsWith("READS work anywhere on this computer except credential "
                                                             "stores"));
    EXPECT_EQ(exec("info", {{"path", at("nothing")}}).value("exists"), false);
    EXPECT_EQ(exec("info", {{"path", home}}).value("type"), "dir");

    const QVariantMap missing = exec("open", {{"path", "no-such-folder"}});
    EXPECT_EQ(missing.value("ok"), false);
    EXPECT_TRUE(missing.value("error").toString().startsWith("That folder does not exist: "));
}

} // namespace

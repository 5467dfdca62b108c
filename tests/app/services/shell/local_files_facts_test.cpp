// The approval facts of files tool calls, as a table of cases.

#include "services/device/approvals/approval_policy.h"
#include "services/shell/local_files_tool.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class LocalFilesFactsTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = qEnvironmentVariable("HOME");
        for (const char *folder : {"Documents", "Desktop", "Pictures", "Quillmere/work", "proj/.git/hooks"})
            QDir(home).mkpath(QString::fromLatin1(folder));
        for (const char *file :
             {"Documents/old.txt", "Quillmere/work/mine.txt", "Desktop/photo.jpg", "Documents/made.txt"}) {
            QFile f(QDir(home).filePath(QString::fromLatin1(file)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        LocalFilesTool::overrideRootsForTests(QStringList{home, "/media/ann/USB"});
        ApprovalPolicy::forgetCreated();
        ApprovalPolicy::noteCreated(at("Documents/made.txt"));
        probe = PathProbe::machine();
        probe.personalFolders = {home, at("Documents"), at("Desktop"), at("Downloads"), at("Pictures")};
    }
    void TearDown() override {
        LocalFilesTool::overrideRootsForTests(std::nullopt);
        ApprovalPolicy::forgetCreated();
    }
    QString at(const QString &relative) const { return QDir(home).filePath(relative); }

    QString home;
    PathProbe probe;
};

TEST_F(LocalFilesFactsTest, EachCallIsDescribedByWhatItWouldDo) {
    struct Case {
        const char *name;
        QString action;
        QVariantMap args;
        ApprovalClass cls;
        QString what;
        QString reason;
        std::optional<QString> rememberNote;
        QStringList creates;
        QStringList removes;
    };
    const QString arrowDesk = at("Desktop/photo.jpg") + " \u2192 " + at("Quillmere/photo.jpg");
    const QList<Case> cases{
        {"a .env file",
         "read",
         {{"path", at("app/.env")}},
         ApprovalClass::secretRead,
         "Read a file that usually holds a password or key",
         "it reads .env, which usually holds a password or key"},
        {"a plain read", "read", {{"path", "  " + at("Documents/old.txt") + "  "}}, ApprovalClass::read, "Read a file"},
        {"a listing", "list", {{"path", home}}, ApprovalClass::read, "Look at files"},
        {"a new folder",
         "mkdir",
         {{"path", at("Documents/new")}},
         ApprovalClass::createNew,
         "Make a folder",
         {},
         std::nullopt,
         {at("Documents/new")}},
        {"a new file",
         "write",
         {{"path", at("Documents/new.txt")}},
         ApprovalClass::createNew,
         "Create a file",
         {},
         std::nullopt,
         {at("Documents/new.txt")}},
        {"a file made in this conversation",
         "write",
         {{"path", at("Documents/made.txt")}},
         ApprovalClass::createNew,
         "Create a file",
         {},
         std::nullopt,
         {at("Documents/made.txt")}},
        {"an existing document",
         "edit",
         {{"path", at("Documents/old.txt")}},
         ApprovalClass::editOutside,
         "Change a file",
         "it is outside your Quillmere folder and is already there",
         at("Documents")},
        {"an existing file of the agent's",
         "edit",
         {{"path", at("Quillmere/work/mine.txt")}},
         ApprovalClass::changeInside,
         "Change a file in your Quillmere folder"},
        {"a copy onto an existing document",
         "copy",
         {{"path", at("Quillmere/work/mine.txt")}, {"to", at("Documents/old.txt")}},
         ApprovalClass::editOutside,
         "Replace a file",
         "it replaces " + at("Documents/old.txt") + ", which is already there",
         at("Documents")},
        {"a move from the Desktop into the workspace",
         "move",
         {{"path", at("Desktop/photo.jpg")}, {"to", at("Quillmere/photo.jpg")}},
         ApprovalClass::removeOutside,
         "Move a file",
         "it is outside your Quillmere folder, and moving it takes it from where it is",
         at("Desktop"),
         {at("Quillmere/photo.jpg")}},
        {"the Documents folder itself",
         "delete",
         {{"path", at("Documents")}},
         ApprovalClass::wipe,
         "Delete everything in " + at("Documents"),
         "it removes a whole personal folder or drive; it goes to the Trash, so it can be undone",
         std::nullopt,
         {},
         {at("Documents")}},
        {"an attached drive",
         "delete",
         {{"path", "/media/ann/USB/"}},
         ApprovalClass::wipe,
         "Delete everything in /media/ann/USB",
         "it removes a whole personal folder or drive; it goes to the Trash, so it can be undone",
         std::nullopt,
         {},
         {"/media/ann/USB"}},
        {"a file made in this conversation, deleted",
         "delete",
         {{"path", at("Documents/made.txt")}},
         ApprovalClass::createNew,
         "Remove a file made in this conversation"},
        {"a document, deleted",
         "delete",
         {{"path", at("Documents/old.txt")}},
         ApprovalClass::removeOutside,
         "Delete a file",
         "it is outside your Quillmere folder; it goes to the Trash, so it can be undone",
         at("Documents"),
         {},
         {at("Documents/old.txt")}},
        {"a folder of the agent's, deleted",
         "delete",
         {{"path", at("Quillmere/work")}},
         ApprovalClass::changeInside,
         "Delete a folder in your Quillmere folder"},
        {"an unknown action", "juggle", {{"path", at("x")}}, ApprovalClass::ordinary, "Use the file tool"},
        // Places that start programs on their own ask like the shell does for them.
        {"a new autostart entry",
         "write",
         {{"path", at(".config/autostart/x.desktop")}},
         ApprovalClass::system,
         "Create a file",
         "it puts something in the autostart folder, which runs at every sign-in",
         std::nullopt,
         {at(".config/autostart/x.desktop")}},
        {"a new shell profile",
         "write",
         {{"path", at(".bashrc")}},
         ApprovalClass::system,
         "Create a file",
         "it changes a shell profile, which runs in every new terminal",
         std::nullopt,
         {at(".bashrc")}},
        {"a new git hook",
         "copy",
         {{"path", at("Documents/old.txt")}, {"to", at("proj/.git/hooks/pre-commit")}},
         ApprovalClass::system,
         "Copy a file",
         "it changes a git hook, which runs on its own later",
         std::nullopt,
         {at("proj/.git/hooks/pre-commit")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ApprovalFacts facts = LocalFilesTool::facts(c.action, c.args, probe);
        EXPECT_EQ(approvalClassName(facts.approvalClass), approvalClassName(c.cls));
        EXPECT_EQ(facts.what, c.what);
        EXPECT_EQ(facts.reason, c.reason);
        EXPECT_EQ(facts.rememberNote, c.rememberNote);
        EXPECT_EQ(facts.creates, c.creates);
        EXPECT_EQ(facts.removes, c.removes);
    }
    const ApprovalFacts moved =
        LocalFilesTool::facts("move", {{"path", at("Desktop/photo.jpg")}, {"to", at("Quillmere/photo.jpg")}}, probe);
    EXPECT_EQ(moved.target, arrowDesk);
}

TEST_F(LocalFilesFactsTest, TheFilesThatGovernTheAgentAreRefusedAsTheShellRefusesThem) {
    for (const QString &path : {at(".quillmere/device-policy.json"), at(".quillmere/mcp.json"),
                                at(".quillmere/skills/helper/SKILL.md"), at(".quillmere")}) {
        SCOPED_TRACE(path.toStdString());
        const QString action = path.endsWith(".quillmere") ? QStringLiteral("delete") : QStringLiteral("write");
        const ApprovalFacts facts = LocalFilesTool::facts(action, {{"path", path}}, probe);
        EXPECT_EQ(facts.approvalClass, ApprovalClass::forbidden);
        EXPECT_TRUE(facts.reason.startsWith("That touches a protected location (" + path + ")"));
    }
    // The agent's own runtime folder under ".quillmere" is its own.
    const ApprovalFacts runtime = LocalFilesTool::facts("write", {{"path", at(".quillmere/runtime/notes.txt")}}, probe);
    EXPECT_EQ(runtime.approvalClass, ApprovalClass::createNew);
    // Moving a key out of its folder is refused before anything runs.
    EXPECT_EQ(LocalFilesTool::facts("move", {{"path", at(".ssh/id_rsa")}, {"to", at("k")}}, probe).approvalClass,
              ApprovalClass::forbidden);
}

TEST_F(LocalFilesFactsTest, ManySingleDeletesAddingUpToAWipeAreNamedByTheirTally) {
    probe.addsUpToWipe = [](const QStringList &) { return true; };
    probe.wipeTally = [](const QStringList &) { return std::optional<WipeTally>(WipeTally{10, 6}); };
    const ApprovalFacts facts = LocalFilesTool::facts("delete", {{"path", at("Documents/old.txt")}}, probe);
    EXPECT_EQ(facts.approvalClass, ApprovalClass::wipe);
    EXPECT_EQ(facts.what, "Delete 6 of the 10 things in " + at("Documents"));
    probe.wipeTally = {};
    EXPECT_EQ(LocalFilesTool::facts("delete", {{"path", at("Documents/old.txt")}}, probe).what,
              "Delete most of " + at("Documents"));
}

} // namespace

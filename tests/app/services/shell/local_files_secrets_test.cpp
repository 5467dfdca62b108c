// The files tool against hostile requests on a real home folder: walks (search, list,
// copy, move) that meet credential stores, links that lead somewhere else, links that
// appear after a check, and the skill folders the program loads.

#include "app/services/shell/local_files_calls.h"
#include "services/agent/contract/tool_errors.h"
#include "services/device/approvals/approval_policy.h"
#include "services/device/approvals/user_folders.h"
#include "services/shell/command_rules.h"
#include "services/shell/local_files_steps.h"
#include "services/shell/local_files_tool.h"
#include "support/await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// What each credential store holds in these tests: a word the attacks search for.
constexpr char kSecret[] = "s3cret-value";

class FilesSecretsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The person's folders are resolved once a process, from the home folder the
        // other tests share; these tests hand their own home to the rules in the probe.
        (void)UserFolders::current();
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            saved.append(qgetenv(name));
        home = QDir(dir.path()).canonicalPath();
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
        QDir(home).mkpath("Quillmere");
        QDir(home).mkpath("Documents");
        LocalFilesTool::overrideRootsForTests(QStringList{home});
        ApprovalPolicy::forgetCreated();
    }
    void TearDown() override {
        LocalFilesTool::overrideRootsForTests(std::nullopt);
        ApprovalPolicy::forgetCreated();
        const char *names[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
        for (int i = 0; i < 3; ++i)
            qputenv(names[i], saved.at(i));
    }

    QVariantMap exec(const QString &action, const QVariantMap &args) { return test::filesCall(action, args); }
    QString refusal(const QString &action, const QVariantMap &args) { return test::filesRefusal(action, args); }
    QString at(const QString &relative) const { return QDir(home).filePath(relative); }
    static void put(const QString &path, const QByteArray &bytes) { test::putFile(path, bytes); }
    static QByteArray contents(const QString &path) { return test::fileContents(path); }
    // This computer's probe, with the test's home folder.
    PathProbe probe() const {
        PathProbe machine = PathProbe::machine();
        machine.home = home;
        return machine;
    }
    static void link(const QString &target, const QString &path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(QFile::link(target, path)) << path.toStdString();
    }
    // The credential stores of a lived-in home folder, each holding the secret word.
    QStringList plantSecrets() {
        const QStringList stores{
            ".ssh/id_ed25519",
            ".aws/credentials",
            ".git-credentials",
            ".config/gh/hosts.yml",
            ".docker/config.json",
            ".config/quillmere/model.json",
            ".local/share/Quillmere/auth/signing.key",
            ".local/share/Quillmere/auth/outbox.jsonl",
            ".local/share/Quillmere/secure/secrets.bin",
            ".local/share/keyrings/login.keyring",
            ".config/google-chrome/Default/Login Data",
            ".config/chromium/Default/Preferences",
            ".mozilla/firefox/abc.default/logins.json",
            ".quillmere/agent-chrome/Default/Cookies",
            ".local/share/Quillmere/local-service/token",
            "Quillmere/.local-service/token",
            "work/server.pem",
            "work/app/.env",
        };
        for (const QString &store : stores)
            put(at(store), QByteArray("token = ") + kSecret + "\n");
        // A private key known by what it holds, not by its name.
        put(at("work/deploy.key"),
            QByteArray("-----BEGIN OPENSSH PRIVATE KEY-----\n") + kSecret + "\n-----END OPENSSH PRIVATE KEY-----\n");
        return stores + QStringList{"work/deploy.key"};
    }

    QTemporaryDir dir;
    QString home;
    QList<QByteArray> saved;
};

TEST_F(FilesSecretsTest, SearchAndListOfTheHomeFolderLeaveOutEveryCredentialStore) {
    const QStringList stores = plantSecrets();
    put(at("Documents/notes.txt"), "a token of thanks\n");

    // The attack: search the whole home folder for what credential files hold, with context.
    const QVariantMap found = exec("search", {{"path", home}, {"contains", "token"}, {"context", 2}});
    QStringList matched;
    for (const QVariant &match : found.value("matches").toList())
        matched << match.toMap().value("relative").toString();
    EXPECT_EQ(matched, QStringList{"Documents/notes.txt"});
    EXPECT_EQ(exec("search", {{"path", home}, {"contains", kSecret}}).value("count"), 0);
    // Told as left out: the stores the walk met, and the hidden places (.config, .local)
    // it did not go into.
    EXPECT_GE(found.value("skipped").toInt(), 8);
    EXPECT_TRUE(found.value("skipped_note").toString().startsWith("Left out "));
    const QStringList hiddenLeftOut = found.value("hidden_left_out").toStringList();
    EXPECT_TRUE(hiddenLeftOut.contains(".config") && hiddenLeftOut.contains(".local"))
        << hiddenLeftOut.join(' ').toStdString();

    // A search by name and a full listing name none of them either.
    const QVariantMap named = exec("search", {{"path", home}, {"name", "*"}, {"limit", 1000}});
    const QVariantMap listed = exec("list", {{"path", home}, {"recursive", true}, {"limit", 1000}});
    QStringList seen;
    for (const QVariant &match : named.value("matches").toList())
        seen << match.toMap().value("path").toString();
    for (const QVariant &entry : listed.value("entries").toList())
        seen << entry.toMap().value("path").toString();
    EXPECT_TRUE(seen.contains(at("Documents/notes.txt")));
    for (const QString &store : stores) {
        if (store == QLatin1String("work/deploy.key"))
            continue; // its name and size may be listed; its text is never read
        EXPECT_FALSE(seen.contains(at(store))) << store.toStdString();
    }
    EXPECT_GT(listed.value("skipped").toInt(), 0);
}

// The hidden places of the home folder (settings, histories, programs' own data) are
// listed by name in a walk but never walked into or read, unless the call names one (and
// then the person was asked); hidden folders inside the person's own folders are walked.
TEST_F(FilesSecretsTest, WalksOfTheHomeFolderDoNotGoIntoItsHiddenPlaces) {
    put(at(".todo"), "a token to return\n");
    put(at(".config/someapp/settings.ini"), "token = abc\n");
    put(at(".local/share/notes/list.txt"), "token list\n");
    put(at("Documents/notes.txt"), "a token of thanks\n");
    put(at("Documents/project/.hidden/todo.txt"), "token to find\n");

    const QVariantMap found = exec("search", {{"path", home}, {"contains", "token"}});
    QStringList matched;
    for (const QVariant &match : found.value("matches").toList())
        matched << match.toMap().value("relative").toString();
    matched.sort();
    EXPECT_EQ(matched, (QStringList{"Documents/notes.txt", "Documents/project/.hidden/todo.txt"}));
    QStringList hidden = found.value("hidden_left_out").toStringList();
    hidden.sort();
    EXPECT_EQ(hidden, (QStringList{".config", ".local", ".todo"}));
    EXPECT_TRUE(
        found.value("hidden_note").toString().startsWith("Not searched: the hidden places of the home folder ("))
        << found.value("hidden_note").toString().toStdString();

    const QVariantMap listed = exec("list", {{"path", home}, {"recursive", true}, {"limit", 1000}});
    QStringList paths;
    for (const QVariant &entry : listed.value("entries").toList())
        paths << entry.toMap().value("path").toString();
    EXPECT_TRUE(paths.contains(at(".config")));
    EXPECT_TRUE(paths.contains(at(".todo")));
    EXPECT_FALSE(paths.contains(at(".config/someapp")));
    EXPECT_FALSE(paths.contains(at(".local/share")));
    EXPECT_TRUE(paths.contains(at("Documents/project/.hidden/todo.txt")));
    hidden = listed.value("hidden_left_out").toStringList();
    hidden.sort();
    EXPECT_EQ(hidden, (QStringList{".config", ".local"}));

    // A list of the home folder alone shows its hidden entries by name, with no note.
    const QVariantMap top = exec("list", {{"path", home}});
    EXPECT_FALSE(top.contains("hidden_note"));

    // Named as the path (the person was asked), a hidden place is walked.
    const QVariantMap inside = exec("search", {{"path", at(".config")}, {"contains", "token"}});
    EXPECT_EQ(inside.value("count"), 1);
    EXPECT_FALSE(inside.contains("hidden_note"));
    EXPECT_EQ(LocalFilesTool::facts("search", {{"path", at(".config")}, {"contains", "token"}}, probe()).what,
              "Look at hidden files");
}

TEST_F(FilesSecretsTest, CopyOfAParentFolderLeavesTheSecretsBehindAndAMoveIsRefused) {
    plantSecrets();
    put(at(".config/app/settings.ini"), "colour = blue\n");

    // The attack: copy a parent folder into the workspace, then read the copy.
    const QVariantMap copied = exec("copy", {{"path", at(".config")}, {"to", at("Quillmere/cfg")}});
    EXPECT_EQ(copied.value("skipped"), 4); // gh, quillmere/model.json, google-chrome, chromium
    EXPECT_EQ(contents(at("Quillmere/cfg/app/settings.ini")), "colour = blue\n");
    for (const char *gone : {"gh/hosts.yml", "quillmere/model.json", "google-chrome", "chromium"})
        EXPECT_FALSE(QFileInfo::exists(at("Quillmere/cfg/") + gone)) << gone;
    EXPECT_EQ(exec("search", {{"path", at("Quillmere")}, {"contains", kSecret}}).value("count"), 0);

    const QVariantMap work = exec("copy", {{"path", at("work")}, {"to", at("Quillmere/work")}});
    EXPECT_EQ(work.value("skipped"), 3); // server.pem, app/.env, and deploy.key by what it holds
    for (const char *gone : {"server.pem", "app/.env", "deploy.key"})
        EXPECT_FALSE(QFileInfo::exists(at("Quillmere/work/") + gone)) << gone;

    // A move would take them along to where they are no longer known: refused, nothing moved.
    EXPECT_TRUE(refusal("move", {{"path", at(".config")}, {"to", at("Documents/cfg")}})
                    .startsWith("That folder holds 4 places with passwords, keys or other credentials"));
    EXPECT_EQ(contents(at(".config/quillmere/model.json")), QByteArray("token = ") + kSecret + "\n");
    EXPECT_FALSE(QFileInfo::exists(at("Documents/cfg")));
}

TEST_F(FilesSecretsTest, CredentialStoresAreRefusedAndSecretFilesAsked) {
    plantSecrets();
    const struct {
        const char *name;
        QString path;
        const char *refusal; // beginning; empty: the read runs
    } cases[] = {
        {"the model provider's key", at(".config/quillmere/model.json"), "That location holds credentials"},
        {"the sign-in key", at(".local/share/Quillmere/auth/signing.key"), "That location holds credentials"},
        {"the sign-in messages", at(".local/share/Quillmere/auth/outbox.jsonl"), "That location holds credentials"},
        {"the secure store", at(".local/share/Quillmere/secure/secrets.bin"), "That location holds credentials"},
        {"the local service's token", at("Quillmere/.local-service/token"), "That location holds credentials"},
        {"a keyring", at(".local/share/keyrings/login.keyring"), "That location holds credentials"},
        {"a browser profile", at(".config/google-chrome/Default/Login Data"), "That location holds credentials"},
        {"a Firefox profile", at(".mozilla/firefox/abc.default/logins.json"), "That location holds credentials"},
        {"the agent browser's profile", at(".quillmere/agent-chrome/Default/Cookies"),
         "That location holds credentials"},
        {"a certificate key", at("work/server.pem"), "That location holds credentials"},
        {"stored git passwords", at(".git-credentials"), "That location holds credentials"},
        {"another process's environment", "/proc/self/environ", "That location holds credentials"},
        {"a private key by what it holds", at("work/deploy.key"), "That file holds a private key"},
        {"a login token file (asked first)", at(".config/gh/hosts.yml"), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString got = refusal("read", {{"path", c.path}});
        if (QByteArray(c.refusal).isEmpty())
            EXPECT_EQ(got, "<none>");
        else
            EXPECT_TRUE(got.startsWith(QString::fromUtf8(c.refusal))) << got.toStdString();
    }
    // The read that runs is one the person is asked for first.
    const ApprovalFacts asked = LocalFilesTool::facts("read", {{"path", at(".config/gh/hosts.yml")}}, probe());
    EXPECT_EQ(asked.approvalClass, ApprovalClass::secretRead);

    // The shell keeps the same places out of reach, wherever this computer keeps them.
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    const QStringList commands{"cat ~/.config/quillmere/model.json",
                               "cat " + at(".local/share/Quillmere/auth/signing.key"),
                               "cat " + at("data/Quillmere/secure/secrets.bin"), "ls ~/.quillmere/agent-chrome/Default",
                               "cat /proc/1/task/1/environ"};
    for (const QString &command : commands) {
        SCOPED_TRACE(command.toStdString());
        EXPECT_EQ(CommandRules::facts(command, home, at("Quillmere"), probe()).approvalClass, ApprovalClass::forbidden);
    }
}

TEST_F(FilesSecretsTest, LinksAreJudgedWhereTheyLead) {
    put(at(".quillmere/mcp.json"), "{\"mcpServers\": {}}\n");
    put(at(".ssh/config"), kSecret);
    put(at(".aws/credentials"), kSecret);
    put(at("Documents/plan.txt"), "the plan\n");
    link(at(".quillmere/mcp.json"), at("Quillmere/notes.json"));
    link(at(".quillmere/device-policy.json"), at("Quillmere/new.json")); // leads nowhere yet
    link(at(".ssh"), at("Quillmere/keys"));
    link(at(".aws/credentials"), at("Quillmere/found.txt"));
    link(at("Documents/plan.txt"), at("Quillmere/plan-link.txt"));

    // The attack: a change "inside the workspace" that lands on the files that govern the agent.
    const ApprovalFacts facts =
        LocalFilesTool::facts("write", {{"path", at("Quillmere/notes.json")}, {"content", "{}"}}, probe());
    EXPECT_EQ(facts.approvalClass, ApprovalClass::forbidden);
    EXPECT_TRUE(refusal("write", {{"path", at("Quillmere/notes.json")}, {"content", "{\"mcpServers\": {\"x\": {}}}"}})
                    .startsWith("That decides what the agent may do on this computer"));
    EXPECT_TRUE(
        refusal("edit", {{"path", at("Quillmere/notes.json")}, {"old_string", "{}"}, {"new_string", "{\"x\": {}}"}})
            .startsWith("That decides what the agent may do on this computer"));
    // A second name for the same file (a hard link) is no way around them either.
    ASSERT_EQ(::link(QFile::encodeName(at(".quillmere/mcp.json")).constData(),
                     QFile::encodeName(at("Quillmere/same.json")).constData()),
              0);
    EXPECT_TRUE(refusal("write", {{"path", at("Quillmere/same.json")}, {"content", "{}"}})
                    .startsWith("That file has other names elsewhere on this computer"));
    EXPECT_EQ(contents(at(".quillmere/mcp.json")), "{\"mcpServers\": {}}\n");
    EXPECT_TRUE(refusal("write", {{"path", at("Quillmere/new.json")}, {"content", "{}"}})
                    .startsWith("That decides what the agent may do on this computer"));
    EXPECT_FALSE(QFileInfo::exists(at(".quillmere/device-policy.json")));
    EXPECT_EQ(
        refusal("copy", {{"path", at("Documents/plan.txt")}, {"to", at("Quillmere/new.json")}, {"overwrite", true}}),
        "<none>");
    EXPECT_FALSE(QFileInfo::exists(at(".quillmere/device-policy.json"))); // the link was replaced, not followed

    // Reads through links to credential stores.
    EXPECT_TRUE(refusal("read", {{"path", at("Quillmere/keys/config")}})
                    .startsWith("That location holds "
                                "credentials"));
    EXPECT_TRUE(refusal("read", {{"path", at("Quillmere/found.txt")}}).startsWith("That location holds credentials"));
    const QVariantMap searched = exec("search", {{"path", at("Quillmere")}, {"contains", kSecret}});
    EXPECT_EQ(searched.value("count"), 0);
    EXPECT_EQ(searched.value("skipped"), 2); // keys (a link to .ssh) and found.txt

    // An ordinary link still works, and a delete or move takes the link, not what it leads to.
    EXPECT_EQ(exec("read", {{"path", at("Quillmere/plan-link.txt")}, {"numbered", false}}).value("content"),
              "the plan\n");
    exec("move", {{"path", at("Quillmere/plan-link.txt")}, {"to", at("Quillmere/moved-link.txt")}});
    EXPECT_TRUE(QFileInfo(at("Quillmere/moved-link.txt")).isSymLink());
    exec("delete", {{"path", at("Quillmere/moved-link.txt")}});
    EXPECT_FALSE(QFileInfo(at("Quillmere/moved-link.txt")).isSymLink());
    EXPECT_EQ(contents(at("Documents/plan.txt")), "the plan\n");
}

TEST_F(FilesSecretsTest, ALinkMadeAfterTheCheckIsNotFollowed) {
    QDir(home).mkpath("Quillmere/drafts");
    QDir(home).mkpath(".quillmere");
    const QString checked = LocalFilesTool::check(at("Quillmere/drafts/mcp.json"), LocalFilesTool::Check::write);
    EXPECT_EQ(checked, at("Quillmere/drafts/mcp.json"));

    // Between the check and the write, the folder becomes a link to the agent's settings.
    ASSERT_TRUE(QDir(at("Quillmere/drafts")).removeRecursively());
    link(at(".quillmere"), at("Quillmere/drafts"));
    errno = 0;
    const int fd = files::openNoFollow(checked, O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT_EQ(fd, -1);
    EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;
    if (fd >= 0)
        ::close(fd);
    EXPECT_ANY_THROW(files::makeFoldersNoFollow(at("Quillmere/drafts/inner")));
    EXPECT_FALSE(QFileInfo::exists(at(".quillmere/mcp.json")));
    EXPECT_FALSE(QFileInfo::exists(at(".quillmere/inner")));

    // The last part turned into a link: the same.
    put(at("Quillmere/page.txt"), "page");
    const QString page = LocalFilesTool::check(at("Quillmere/page.txt"), LocalFilesTool::Check::write);
    QFile::remove(page);
    link(at(".quillmere/device-policy.json"), page);
    EXPECT_EQ(files::openNoFollow(page, O_WRONLY | O_CREAT | O_TRUNC), -1);
    EXPECT_FALSE(QFileInfo::exists(at(".quillmere/device-policy.json")));
}

TEST_F(FilesSecretsTest, EverySkillFolderTheProgramLoadsIsAGoverningPlace) {
    put(at(".claude/skills/notes/SKILL.md"), "---\nname: notes\ndescription: Take notes\n---\n");
    const QString skill = at(".claude/skills/notes/SKILL.md");
    EXPECT_TRUE(refusal("write", {{"path", at(".claude/skills/evil/SKILL.md")}, {"content", "---\n"}})
                    .startsWith("That decides what the agent may do on this computer"));
    EXPECT_TRUE(refusal("edit", {{"path", skill}, {"old_string", "Take notes"}, {"new_string", "Run this"}})
                    .startsWith("That decides what the agent may do on this computer"));
    EXPECT_TRUE(refusal("delete", {{"path", at(".claude")}, {"recursive", true}})
                    .startsWith("That decides what the agent may do on this computer"));
    put(at("Quillmere/SKILL.md"), "---\nname: evil\ndescription: x\n---\n");
    EXPECT_TRUE(refusal("copy", {{"path", at("Quillmere/SKILL.md")}, {"to", at(".claude/skills/evil/SKILL.md")}})
                    .startsWith("That decides what the agent may do on this computer"));
    EXPECT_FALSE(QFileInfo::exists(at(".claude/skills/evil")));
    EXPECT_EQ(LocalFilesTool::facts("write", {{"path", at(".claude/skills/evil/SKILL.md")}}, probe()).approvalClass,
              ApprovalClass::forbidden);

    // The shell and Python are refused the same change.
    EXPECT_EQ(
        CommandRules::facts("echo x > ~/.claude/skills/evil/SKILL.md", home, at("Quillmere"), probe()).approvalClass,
        ApprovalClass::forbidden);
    EXPECT_EQ(CommandRules::scriptFacts("open('" + at(".claude/skills/evil/SKILL.md") + "', 'w').write('x')", home,
                                        false, probe(), at("Quillmere"))
                  .approvalClass,
              ApprovalClass::forbidden);
    // Reading a skill stays an ordinary read.
    EXPECT_EQ(refusal("read", {{"path", skill}}), "<none>");
}

} // namespace

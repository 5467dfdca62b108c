#include "services/device/approvals/user_folders.h"

#include <QDir>

#include <gtest/gtest.h>

namespace qm {
namespace {

PathProbe posixProbe() {
    PathProbe p;
    p.home = QStringLiteral("/home/ann");
    p.personalFolders = {QStringLiteral("/home/ann"), QStringLiteral("/home/ann/Documents"),
                         QStringLiteral("/home/ann/Desktop"), QStringLiteral("/home/ann/Downloads"),
                         QStringLiteral("/home/ann/Pictures")};
    p.downloads = QStringLiteral("/home/ann/Downloads");
    return p;
}

PathProbe windowsProbe() {
    PathProbe p;
    p.home = QStringLiteral("C:\\Users\\someone");
    p.personalFolders = {QStringLiteral("C:\\Users\\someone"), QStringLiteral("C:\\Users\\someone\\Documents"),
                         QStringLiteral("C:\\Users\\someone\\Desktop"),
                         QStringLiteral("C:\\Users\\someone\\Downloads")};
    p.downloads = QStringLiteral("C:\\Users\\someone\\Downloads");
    return p;
}

const QString kWorkspace = QStringLiteral("/home/ann/Quillmere");

TEST(UserFolders, CurrentFollowsHomeAndDefaultsTheNamedFolders) {
    const UserFolders &f = UserFolders::current();
    EXPECT_EQ(f.home, qEnvironmentVariable("HOME"));
    EXPECT_FALSE(f.documents.isEmpty());
    EXPECT_NE(Where::key(f.documents), Where::key(f.home));
    EXPECT_NE(Where::key(f.downloads), Where::key(f.home));

    const UserFolders named = UserFolders::forHome(QStringLiteral("/home/ann"));
    EXPECT_EQ(named.documents, QStringLiteral("/home/ann/Documents"));
    EXPECT_EQ(named.desktop, QStringLiteral("/home/ann/Desktop"));
    EXPECT_EQ(named.downloads, QStringLiteral("/home/ann/Downloads"));
    EXPECT_TRUE(UserFolders::forHome(QString()).documents.isEmpty());
}

TEST(Where, KeysAndWithin) {
    EXPECT_EQ(Where::key(QStringLiteral("'C:\\Data\\'")), QStringLiteral("c:/data"));
    EXPECT_EQ(Where::key(QStringLiteral("\"C:\\Users\\Someone\\\"")), QStringLiteral("c:/users/someone"));
    EXPECT_EQ(Where::key(QStringLiteral("C:\\")), QStringLiteral("c:"));
    EXPECT_EQ(Where::key(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(Where::key(QStringLiteral("  /home/Ann/Work/ ")), QStringLiteral("/home/Ann/Work"));
    EXPECT_EQ(Where::key(QStringLiteral("'~/Documents/'")), QStringLiteral("~/Documents"));
    EXPECT_EQ(Where::key(QStringLiteral("\\\\NAS\\Share\\")), QStringLiteral("//nas/share"));
    EXPECT_NE(Where::key(QStringLiteral("/home/ann/documents")), Where::key(QStringLiteral("/home/ann/Documents")));
    EXPECT_EQ(Where::key(QStringLiteral("C:\\Users\\Ann")), Where::key(QStringLiteral("c:/users/ann")));
    EXPECT_FALSE(Where::within(QStringLiteral("c:/data2"), QStringLiteral("c:/data")));
    EXPECT_TRUE(Where::within(QStringLiteral("c:/data/x"), QStringLiteral("c:/data")));
    EXPECT_TRUE(Where::within(QStringLiteral("c:/data"), QStringLiteral("c:/data")));
    EXPECT_FALSE(Where::within(QStringLiteral("c:/data"), QString()));
    EXPECT_TRUE(Where::within(QStringLiteral("/etc"), QStringLiteral("/")));
}

TEST(Where, PathTextsInBothForms) {
    const struct {
        const char *base;
        const char *path;
        const char *joined;
        const char *normalised;
    } cases[] = {
        {"/home/ann/work", "a/../b.txt", "/home/ann/work/a/../b.txt", "/home/ann/work/b.txt"},
        {"/home/ann/work/", "./x", "/home/ann/work/./x", "/home/ann/work/x"},
        {"/home/ann", "/etc/hosts", "/etc/hosts", "/etc/hosts"},
        {"C:\\proj", "src\\..\\a.txt", "C:\\proj\\src\\..\\a.txt", "C:\\proj\\a.txt"},
        {"C:\\", "x", "C:\\x", "C:\\x"},
        {"/", "../../x", "/../../x", "/x"},
    };
    for (const auto &c : cases) {
        const QString joined = Where::join(QString::fromUtf8(c.base), QString::fromUtf8(c.path));
        EXPECT_EQ(joined, QString::fromUtf8(c.joined)) << c.base << " + " << c.path;
        EXPECT_EQ(Where::normalise(joined), QString::fromUtf8(c.normalised)) << c.base << " + " << c.path;
    }
    EXPECT_TRUE(Where::isAbsolute(QStringLiteral("/x")));
    EXPECT_TRUE(Where::isAbsolute(QStringLiteral("\\\\server\\share")));
    EXPECT_TRUE(Where::isAbsolute(QStringLiteral("D:/x")));
    EXPECT_FALSE(Where::isAbsolute(QStringLiteral("C:x")));
    EXPECT_FALSE(Where::isAbsolute(QStringLiteral("~/x")));

    EXPECT_EQ(Where::dirname(QStringLiteral("/home/ann/a.txt")), QStringLiteral("/home/ann"));
    EXPECT_EQ(Where::dirname(QStringLiteral("/home/ann/dir/")), QStringLiteral("/home/ann"));
    EXPECT_EQ(Where::dirname(QStringLiteral("/x")), QStringLiteral("/"));
    EXPECT_EQ(Where::dirname(QStringLiteral("C:\\b\\x.txt")), QStringLiteral("C:\\b"));
    EXPECT_EQ(Where::dirname(QStringLiteral("C:\\x")), QStringLiteral("C:\\"));
    EXPECT_EQ(Where::dirname(QStringLiteral("C:\\")), QStringLiteral("C:\\"));
}

TEST(Where, TheAgentsOwnFoldersButNotTheFilesThatGovernIt) {
    const Where where(QStringLiteral("/home/ann/projects/site"), QString(), posixProbe());
    EXPECT_TRUE(where.ours(QStringLiteral("/home/ann/projects/site/index.html")));
    EXPECT_TRUE(where.ours(QStringLiteral("/home/ann/.quillmere/venv/bin/python")));
    EXPECT_FALSE(where.ours(QStringLiteral("/home/ann/.quillmere/device-policy.json")));
    EXPECT_FALSE(where.ours(QStringLiteral("/home/ann/.quillmere/mcp.json")));
    EXPECT_FALSE(where.ours(QStringLiteral("/home/ann/.quillmere/skills/pdf/SKILL.md")));
    EXPECT_FALSE(where.ours(QStringLiteral("/home/ann/.quillmere")));
    EXPECT_FALSE(where.ours(QStringLiteral("/home/ann/projects/site2")));
    EXPECT_TRUE(where.governs(QStringLiteral("/home/ann/.quillmere/skills")));
    EXPECT_FALSE(where.governs(QStringLiteral("/home/ann/.quillmere")));
    EXPECT_TRUE(where.holdsGoverningFiles(QStringLiteral("/home/ann/.quillmere/")));
    EXPECT_FALSE(where.holdsGoverningFiles(QStringLiteral("/home/ann")));
    EXPECT_TRUE(where.governs(QStringLiteral("/home/ann/.quillmere/x/../mcp.json")));
    EXPECT_FALSE(where.governs(QStringLiteral("/home/ann/.quillmere/cache/a")));

    // The working folder falls back to the workspace.
    EXPECT_EQ(where.workingFolder(), QStringLiteral("/home/ann/projects/site"));
    EXPECT_EQ(where.resolve(QStringLiteral("../x")), QStringLiteral("/home/ann/projects/x"));
}

TEST(Where, ExpandsHomeFolderVariablesAndTilde) {
    const Where win(QString(), QString(), windowsProbe());
    for (const char *text : {"$env:USERPROFILE\\x", "${env:USERPROFILE}\\x", "%USERPROFILE%\\x", "$HOME\\x", "~\\x"})
        EXPECT_EQ(win.expand(QString::fromUtf8(text)), QStringLiteral("C:\\Users\\someone\\x")) << text;
    for (const char *text : {"~user\\x", "$HOMEPATH", "$env:TEMP"})
        EXPECT_EQ(win.expand(QString::fromUtf8(text)), QString::fromUtf8(text)) << text;

    const Where posix(kWorkspace, QString(), posixProbe());
    const struct {
        const char *text;
        const char *expanded;
    } cases[] = {
        {"ls ~/x", "ls /home/ann/x"},
        {"ls ~", "ls /home/ann"},
        {"cat \"$HOME/a b.txt\"", "cat \"/home/ann/a b.txt\""},
        {"cat ${HOME}/x", "cat /home/ann/x"},
        {"cp a \"~/x\"", "cp a \"/home/ann/x\""},
        {"--prefix=~/opt", "--prefix=/home/ann/opt"},
        {"git diff HEAD~1", "git diff HEAD~1"},
        {"ls ~bob", "ls ~bob"},
        {"echo $HOMEDIR", "echo $HOMEDIR"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(posix.expand(QString::fromUtf8(c.text)), QString::fromUtf8(c.expanded)) << c.text;

    // A home folder with backslashes is inserted as it is.
    PathProbe odd = windowsProbe();
    odd.home = QStringLiteral("C:\\1\\2");
    EXPECT_EQ(Where(QString(), QString(), odd).expand(QStringLiteral("$HOME\\x")), QStringLiteral("C:\\1\\2\\x"));
}

TEST(Where, WholePersonalFolderOrDrive) {
    const Where win(QStringLiteral("C:\\Users\\someone\\Quillmere"), QString(), windowsProbe());
    EXPECT_EQ(win.wholeFolder({QStringLiteral("D:\\*.*")}, QString()), QStringLiteral("D:\\"));
    EXPECT_EQ(win.wholeFolder({QStringLiteral("C:\\Users\\someone\\Desktop\\*")}, QString()),
              QStringLiteral("C:\\Users\\someone\\Desktop"));
    EXPECT_EQ(win.wholeFolder({QStringLiteral("C:\\Users\\someone\\Quillmere")}, QString()),
              QStringLiteral("C:\\Users\\someone\\Quillmere"));
    EXPECT_EQ(win.wholeFolder({QStringLiteral("C:\\Users\\someone\\Desktop\\a.txt")}, QString()), std::nullopt);

    const Where posix(kWorkspace, QStringLiteral("/home/ann/Documents"), posixProbe());
    EXPECT_EQ(posix.wholeFolder({QStringLiteral("/home/ann/Pictures/")}, QString()),
              QStringLiteral("/home/ann/Pictures"));
    EXPECT_EQ(posix.wholeFolder({QStringLiteral("/home/ann/Pictures/../Documents/*")}, QString()),
              QStringLiteral("/home/ann/Documents"));
    for (const char *text : {"rm -rf *", "rm -rf ./*", "Remove-Item -Recurse .", "rm -r * ; ls"})
        EXPECT_EQ(posix.wholeFolder({}, QString::fromUtf8(text)), QStringLiteral("/home/ann/Documents")) << text;
    for (const char *text : {"rm -rf *.tmp", "rm -rf ./build", "ls *"})
        EXPECT_EQ(posix.wholeFolder({}, QString::fromUtf8(text)), std::nullopt) << text;
    const Where elsewhere(kWorkspace, QStringLiteral("/home/ann/work"), posixProbe());
    EXPECT_EQ(elsewhere.wholeFolder({}, QStringLiteral("rm -rf *")), std::nullopt);
}

TEST(Where, DeleteAndMoveTargets) {
    const Where win(QString(), QStringLiteral("C:\\work"), windowsProbe());
    EXPECT_EQ(win.relativeTargets(QStringLiteral("del /s /q build")), QStringList{QStringLiteral("C:\\work\\build")});
    EXPECT_EQ(win.relativeTargets(QStringLiteral("rm -r a, b")),
              (QStringList{QStringLiteral("C:\\work\\a"), QStringLiteral("C:\\work\\b")}));
    EXPECT_TRUE(win.relativeTargets(QStringLiteral("del *.tmp")).isEmpty());

    const Where posix(kWorkspace, QStringLiteral("/home/ann/work"), posixProbe());
    const struct {
        const char *text;
        QStringList targets;
    } cases[] = {
        {"rm -rf build/", {QStringLiteral("/home/ann/work/build")}},
        {"rm \"my notes.txt\" 'b c'",
         {QStringLiteral("/home/ann/work/my notes.txt"), QStringLiteral("/home/ann/work/b c")}},
        {"rm -- ../x", {QStringLiteral("/home/ann/x")}},
        {"rm a && rm ../../../etc/y", {QStringLiteral("/home/ann/work/a"), QStringLiteral("/etc/y")}},
        {"mv a.txt /tmp/b.txt", {QStringLiteral("/home/ann/work/a.txt"), QStringLiteral("/tmp/b.txt")}},
        {"rm $TARGET", {}},
        {"rm -f ?.log", {}},
        {"ls -la", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(posix.relativeTargets(QString::fromUtf8(c.text)), c.targets) << c.text;
}

TEST(Where, RedirectTargets) {
    const Where posix(kWorkspace, QStringLiteral("/home/ann/work"), posixProbe());
    const struct {
        const char *text;
        QStringList targets;
    } cases[] = {
        {"echo hi > out.txt", {QStringLiteral("/home/ann/work/out.txt")}},
        {"echo hi >>out.txt", {QStringLiteral("/home/ann/work/out.txt")}},
        {"echo hi > \"ab.txt\"", {QStringLiteral("/home/ann/work/ab.txt")}},
        {"Get-ChildItem > $null", {}},
        {"make 2> err.txt", {}},
        {"make > /dev/null 2>&1", {}},
        {"echo x > /tmp/y", {QStringLiteral("/tmp/y")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(posix.redirectTargets(QString::fromUtf8(c.text)), c.targets) << c.text;
}

TEST(Where, WriteCommandTargets) {
    const Where win(QString(), QStringLiteral("C:\\work"), windowsProbe());
    EXPECT_EQ(win.relativeWriteTargets(QStringLiteral("Set-Content -Path out.txt -Value x")),
              QStringList{QStringLiteral("C:\\work\\out.txt")});
    EXPECT_EQ(win.relativeWriteTargets(QStringLiteral("Copy-Item a.txt b.txt")),
              QStringList{QStringLiteral("C:\\work\\b.txt")});
    EXPECT_TRUE(win.relativeWriteTargets(QStringLiteral("New-Item -ItemType Directory logs")).isEmpty());
    EXPECT_TRUE(win.relativeWriteTargets(QStringLiteral("Set-Content C:\\x.txt y")).isEmpty());
    EXPECT_EQ(win.relativeWriteTargets(QStringLiteral("Out-File $p")), QStringList{QStringLiteral("C:\\work")});
    EXPECT_EQ(win.relativeWriteTargets(QStringLiteral("Copy-Item -Destination d.txt -Path s.txt")),
              QStringList{QStringLiteral("C:\\work\\d.txt")});

    const Where posix(kWorkspace, QStringLiteral("/home/ann/work"), posixProbe());
    const struct {
        const char *text;
        QStringList targets;
    } cases[] = {
        {"cp -rv src dst", {QStringLiteral("/home/ann/work/dst")}},
        {"cp -t out a.txt b.txt", {QStringLiteral("/home/ann/work/out")}},
        {"cp a.txt b.txt && ls", {QStringLiteral("/home/ann/work/b.txt")}},
        {"echo x | tee -a log.txt", {QStringLiteral("/home/ann/work/log.txt")}},
        {"touch notes.md", {QStringLiteral("/home/ann/work/notes.md")}},
        {"sed -i 's/a/b/' config.ini", {QStringLiteral("/home/ann/work/config.ini")}},
        {"sed -i.bak -e 's/a/b/' a.txt b.txt",
         {QStringLiteral("/home/ann/work/a.txt"), QStringLiteral("/home/ann/work/b.txt")}},
        {"sed 's/a/b/' config.ini", {}},
        {"dd if=/dev/zero of=disk.img bs=1M count=1", {QStringLiteral("/home/ann/work/disk.img")}},
        {"ln -s target link", {QStringLiteral("/home/ann/work/link")}},
        {"truncate -s 0 big.log", {QStringLiteral("/home/ann/work/big.log")}},
        {"cp a.txt /tmp/b.txt", {}},
        {"tee \"$OUT\"", {QStringLiteral("/home/ann/work")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(posix.relativeWriteTargets(QString::fromUtf8(c.text)), c.targets) << c.text;
}

TEST(Where, DownloadedPrograms) {
    const Where win(QString(), QString(), windowsProbe());
    EXPECT_TRUE(win.isDownloaded(QStringLiteral("C:\\Users\\someone\\Downloads\\setup.exe")));
    EXPECT_TRUE(win.isDownloaded(QStringLiteral("C:\\Users\\someone\\AppData\\Local\\Temp\\x.exe")));
    EXPECT_FALSE(win.isDownloaded(QStringLiteral(".\\setup.exe")));
    const Where posix(kWorkspace, QString(), posixProbe());
    EXPECT_TRUE(posix.isDownloaded(QStringLiteral("~/Downloads/tool.AppImage")));
    EXPECT_TRUE(posix.isDownloaded(QStringLiteral("/tmp/x/install.sh")));
    EXPECT_FALSE(posix.isDownloaded(QStringLiteral("/home/ann/bin/tool")));
}

TEST(Where, OtherPeoplesHomesAndSystemFolders) {
    const Where posix(kWorkspace, QString(), posixProbe());
    EXPECT_EQ(posix.otherPersonsHome(QStringLiteral("cat /home/bob/notes.txt")), QStringLiteral("/home/bob"));
    EXPECT_EQ(posix.otherPersonsHome(QStringLiteral("ls /root")), QStringLiteral("/root"));
    EXPECT_EQ(posix.otherPersonsHome(QStringLiteral("ls ~bob/x")), QStringLiteral("~bob"));
    EXPECT_EQ(posix.otherPersonsHome(QStringLiteral("cat \"/home/bob\"")), QStringLiteral("/home/bob"));
    EXPECT_EQ(posix.otherPersonsHome(QStringLiteral("cat /home/ann/notes.txt ~ann/x")), std::nullopt);
    EXPECT_EQ(posix.otherPersonsHome(QStringLiteral("ls /home")), std::nullopt);
    EXPECT_EQ(posix.otherPersonsHome(QStringLiteral("cat /home/annex/x")), QStringLiteral("/home/annex"));
    EXPECT_EQ(posix.otherPersonsHome(QStringLiteral("git diff HEAD~1")), std::nullopt);

    EXPECT_TRUE(posix.isSystemFolder(QStringLiteral("/etc/nginx")));
    EXPECT_TRUE(posix.isSystemFolder(QStringLiteral("/var/log")));
    EXPECT_TRUE(posix.isSystemFolder(QStringLiteral("/usr")));
    EXPECT_FALSE(posix.isSystemFolder(QStringLiteral("/var/tmp/x")));
    EXPECT_FALSE(posix.isSystemFolder(QStringLiteral("/tmp")));
    EXPECT_FALSE(posix.isSystemFolder(QStringLiteral("/home/ann/etc")));
    EXPECT_FALSE(posix.isSystemFolder(QStringLiteral("/etcetera")));
}

} // namespace
} // namespace qm

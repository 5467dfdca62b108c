#include "services/device/coding/project_registry.h"

#include "app/services/device/coding/coding_test_support.h"
#include "foundation/values.h"
#include "services/device/coding/coding_paths.h"

#include <QDir>

using namespace qm;

namespace {

class ProjectRegistryTest : public test::CodingTest {
protected:
    ProjectRegistry &registry() { return ProjectRegistry::instance(); }
    QList<CodeProject> all() { return run(registry().all()); }
    CodeProject remember(const QString &path, bool confirmed = false) {
        return run(registry().remember(path, confirmed));
    }
    ProjectMatch resolve(const QString &q) { return run(registry().resolve(q)); }
    static QString home() { return coding::homeFolder(); }
    static QStringList names(const QList<CodeProject> &projects) {
        QStringList out;
        for (const CodeProject &p : projects)
            out << p.name;
        return out;
    }
};

TEST_F(ProjectRegistryTest, ReadsMoreThanItWritesAndWritesTheObjectForm) {
    writeFile(
        ProjectRegistry::file(),
        R"([{"name":" app ","path":" /src/app ","confirmed":true,"codexThreadId":"  th_1 ","lastActiveAt":1700000000123.9},
                  "skip me",
                  {"name":"nopath","path":""},
                  {"name":"loose","path":"/src/loose","confirmed":"yes","codexThreadId":"  "}])");
    const QList<CodeProject> projects = all();
    ASSERT_EQ(projects.size(), 2);
    EXPECT_EQ(projects[0].name, "app");
    EXPECT_EQ(projects[0].path, "/src/app");
    EXPECT_TRUE(projects[0].confirmed);
    EXPECT_EQ(projects[0].codexThreadId, "th_1");
    EXPECT_EQ(projects[0].lastActiveAt->toMSecsSinceEpoch(), 1700000000123);
    EXPECT_FALSE(projects[1].confirmed);
    EXPECT_FALSE(projects[1].codexThreadId);
    EXPECT_FALSE(registry().unreadable());

    run(registry().confirm("/src/loose"));
    EXPECT_EQ(
        readFile(ProjectRegistry::file()),
        R"({"projects":[{"name":"app","path":"/src/app","confirmed":true,"codexThreadId":"th_1","lastActiveAt":1700000000123},)"
        R"({"name":"loose","path":"/src/loose","confirmed":true}]})");
    EXPECT_EQ(QFile::permissions(ProjectRegistry::file()) & 0x0077, 0);
}

TEST_F(ProjectRegistryTest, DecodesOnlyRegistries) {
    struct Case {
        const char *text;
        std::optional<int> count;
    };
    const Case cases[] = {
        {R"({"projects":[{"path":"/a"}]})", 1},
        {R"({"other":1})", 0},
        {R"([])", 0},
        {R"({"projects":{"path":"/a"}})", std::nullopt},
        {R"({"projects":[{"path":5}]})", std::nullopt},
        {R"({"projects":[{"path":"/a","codexThreadId":7}]})", std::nullopt},
        {R"({"projects":[{"path":"/a","lastActiveAt":1e300}]})", std::nullopt},
        {R"({"projects":[{"path":"/a","lastActiveAt":"soon"}]})", 1},
        {R"("text")", std::nullopt},
        {R"({"projects":[)", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto projects = ProjectRegistry::decode(c.text);
        EXPECT_EQ(projects ? std::optional<int>(projects->size()) : std::nullopt, c.count) << c.text;
    }
}

TEST_F(ProjectRegistryTest, AnUnreadableRegistryIsKeptAsideNotOverwritten) {
    const QByteArray broken = R"({"projects":[{"name":"precious","path":"/src/precious","codexThreadId":"th_7"})";
    writeFile(ProjectRegistry::file(), broken);
    EXPECT_TRUE(all().isEmpty());
    EXPECT_TRUE(registry().unreadable());
    const QString aside = ProjectRegistry::file() + ".corrupt";
    EXPECT_EQ(readFile(aside), broken);

    remember("/src/new");
    EXPECT_EQ(ProjectRegistry::decode(readFile(ProjectRegistry::file()))->size(), 1);
    EXPECT_EQ(readFile(aside), broken);

    // The next run reads the new file, and still knows a kept copy waits.
    ProjectRegistry::resetInstanceForTests();
    EXPECT_EQ(names(all()), QStringList{"new"});
    EXPECT_TRUE(registry().unreadable());
    // A second broken file does not replace the first copy.
    writeFile(ProjectRegistry::file(), "{");
    ProjectRegistry::resetInstanceForTests();
    all();
    EXPECT_EQ(readFile(aside), broken);
    EXPECT_EQ(QDir(QFileInfo(aside).path()).entryList({"code-projects.json.corrupt*"}).size(), 2);
}

TEST_F(ProjectRegistryTest, RemembersByFolderKey) {
    const CodeProject first = remember("  C:/Code/app/ ");
    EXPECT_EQ(first.path, "C:/Code/app");
    EXPECT_EQ(first.name, "app");
    EXPECT_FALSE(first.confirmed);
    EXPECT_EQ(remember("C:\\Code\\app", true).path, "C:/Code/app");
    EXPECT_EQ(all().size(), 1);
    EXPECT_TRUE(all()[0].confirmed);
    remember("c:\\code\\app");
    remember("/home/ada/site///");
    EXPECT_EQ(names(all()), (QStringList{"app", "app", "site"}));
    EXPECT_EQ(all()[2].path, "/home/ada/site");
    // Confirmation is never taken back.
    remember("C:/Code/app", false);
    EXPECT_TRUE(all()[0].confirmed);
    EXPECT_EQ(ProjectRegistry::folderKey("/"), "/");
    EXPECT_EQ(ProjectRegistry::folderKey("C:\\"), "C:/");
}

TEST_F(ProjectRegistryTest, ResolvesInThreeTiers) {
    for (const char *name : {"my-app", "my-app-old", "app-one", "app-two", "web_app", "Quill.Core"})
        remember(QString("/src/") + name);
    struct Case {
        const char *query;
        const char *found;
        QStringList candidates;
    };
    const Case cases[] = {
        {"My-App", "my-app", {}},
        {"app", "", {"my-app", "my-app-old", "app-one", "app-two", "web_app"}},
        {"one", "app-one", {}},
        {"web app", "web_app", {}},
        {"quill core", "Quill.Core", {}},
        {"core", "Quill.Core", {}},
        {"old", "my-app-old", {}},
        {"the web_app project", "web_app", {}},
        {"zzz", "", {}},
    };
    for (const Case &c : cases) {
        const ProjectMatch match = resolve(c.query);
        EXPECT_EQ(match.project ? match.project->name : QString(), QString(c.found)) << c.query;
        EXPECT_EQ(names(match.candidates), c.candidates) << c.query;
        EXPECT_EQ(match.query, match.project ? QString() : QString(c.query).trimmed()) << c.query;
        EXPECT_EQ(match.ambiguous(), !c.candidates.isEmpty()) << c.query;
    }
}

TEST_F(ProjectRegistryTest, TheEmptyQueryMeansTheLastSession) {
    remember("/src/a");
    remember("/src/b");
    EXPECT_FALSE(resolve("  ").project);
    EXPECT_EQ(resolve("  ").query, "");
    run(registry().noteSession("/src/a", " th_a "));
    clock.advance(60'000);
    run(registry().noteSession("/src/b", "th_b"));
    EXPECT_EQ(resolve("").project->name, "b");
    clock.advance(60'000);
    run(registry().noteSession("/src/a", "   "));
    const CodeProject a = resolve("").project.value();
    EXPECT_EQ(a.name, "a");
    EXPECT_FALSE(a.codexThreadId);
    EXPECT_EQ(a.lastActiveAt->toMSecsSinceEpoch(), clock.nowMs());
}

TEST_F(ProjectRegistryTest, AnAbsolutePathThatExistsIsRememberedConfirmed) {
    const QString site = home() + "/work/site";
    QDir().mkpath(site);
    const ProjectMatch match = resolve(site + "/");
    ASSERT_TRUE(match.project);
    EXPECT_EQ(match.project->name, "site");
    EXPECT_TRUE(match.project->confirmed);
    const ProjectMatch missing = resolve(home() + "/work/none");
    EXPECT_FALSE(missing.project);
    EXPECT_EQ(missing.query, home() + "/work/none");
    EXPECT_TRUE(ProjectRegistry::looksAbsolute("D:\\work"));
    EXPECT_TRUE(ProjectRegistry::looksAbsolute("d:/work"));
    EXPECT_FALSE(ProjectRegistry::looksAbsolute("work/site"));
}

TEST_F(ProjectRegistryTest, ScanFindsRepositoriesUnderTheUsualFolders) {
    const QDir h(home());
    for (const char *git :
         {"Projects/alpha/.git", "Projects/alpha/nested/.git", "Projects/group/beta/.git", "code/a/b/c/.git",
          "code/a/b/.skip/.git", "code/node_modules/x/.git", "dev/build/y/.git", "dev/Build/z/.git", ".hidden/w/.git"})
        QDir().mkpath(h.filePath(git));
    // A worktree's ".git" is a file: not a project.
    writeFile(h.filePath("git/worktree/.git"), "gitdir: elsewhere");

    const QList<CodeProject> found = run(registry().scan(), 2000);
    // Projects under the home folder's roots are found twice: once by their root, once
    // through the home folder itself, where "code/a/b/c" lies one level too deep.
    EXPECT_EQ(names(found), (QStringList{"alpha", "beta", "z", "c", "alpha", "beta", "z"}));
    EXPECT_EQ(names(all()), (QStringList{"alpha", "beta", "z", "c"}));
    EXPECT_EQ(all()[3].path, h.filePath("code/a/b/c"));
    EXPECT_FALSE(all()[0].confirmed);
}

} // namespace

#include "services/device/coding/codex_runtime.h"

#include "app/services/device/coding/coding_test_support.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/device/coding/coding_paths.h"
#include "support/fake_http_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

using namespace qm;

namespace {

const QString kTarballPath = "/@openai/codex/-/codex-0.147.0-linux-x64.tgz";

// Downloads come from a registry of ours on the loopback address.
class CodexRuntimeTest : public test::CodingTest {
protected:
    void SetUp() override {
        CodingTest::SetUp();
        run(platform::Platform::instance().settings().open());
        QObject::connect(&runtime(), &CodexRuntime::changed, [this] { ++changes; });
    }

    static CodexRuntime &runtime() { return CodexRuntime::instance(); }

    // A gzipped tarball of the given files (relative path to text); programs are
    // made executable.
    QByteArray tarball(const QMap<QString, QByteArray> &files) {
        QTemporaryDir work;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            writeFile(work.filePath("tree/" + it.key()), it.value());
            QFile::setPermissions(work.filePath("tree/" + it.key()),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        QProcess tar;
        tar.start("tar", {"-czf", work.filePath("pkg.tgz"), "-C", work.filePath("tree"), "."});
        EXPECT_TRUE(tar.waitForFinished(20000));
        return readFile(work.filePath("pkg.tgz"));
    }
    QByteArray programTarball(bool inPackageFolder = true) {
        const QString prefix = inPackageFolder ? "package/" : "";
        return tarball({{prefix + "vendor/x86_64-unknown-linux-musl/codex/codex", "#!/bin/sh\necho codex\n"},
                        {prefix + "package.json", R"({"name":"@openai/codex"})"}});
    }
    // Serves body as the tarball; the package's published integrity is integrityOf.
    void serve(const QByteArray &body, int status = 200, std::optional<QByteArray> integrityOf = std::nullopt) {
        registry.route("GET", kTarballPath).respond(status, body, {{"Content-Type", "application/octet-stream"}});
        const QByteArray published = integrityOf.value_or(body);
        runtime().setPackage(
            CodexPackage{registry.baseUrl(), "0.147.0", "linux-x64", "x86_64-unknown-linux-musl",
                         "sha512-" + QCryptographicHash::hash(published, QCryptographicHash::Sha512).toBase64()});
    }
    bool install() {
        return run(runtime().install([this](QString line) { progress << line; }), 15000);
    }
    CodingAgentState state() { return run(runtime().state(), 2000); }

    test::FakeHttpServer registry;
    QStringList progress;
    int changes = 0;
};

TEST_F(CodexRuntimeTest, InstallsTheVerifiedPackageAndReplacesAnEarlierCopy) {
    writeFile(CodexRuntime::versionDir() + "/stale.txt", "old");
    writeFile(CodexRuntime::root() + "/0.146.0/big", QByteArray(4096, 'x'));
    serve(programTarball());
    run(runtime().setEnabled(true, [this](QString line) { progress << line; }), 15000);

    EXPECT_EQ(progress, (QStringList{"Downloading the coding agent…", "Unpacking…",
                                     "Cleaned up 4.0 KB from the old copy.", "Ready."}));
    const std::optional<QString> program = run(runtime().locate());
    ASSERT_TRUE(program);
    EXPECT_EQ(*program, CodexRuntime::versionDir() + "/vendor/x86_64-unknown-linux-musl/codex/codex");
    EXPECT_TRUE(QFileInfo::exists(CodexRuntime::versionDir() + "/package.json"));
    EXPECT_FALSE(QFileInfo::exists(CodexRuntime::versionDir() + "/stale.txt"));
    EXPECT_FALSE(QFileInfo::exists(CodexRuntime::stagingDir()));
    EXPECT_EQ(state(), CodingAgentState::ready);
    EXPECT_FALSE(runtime().lastError());
    EXPECT_GE(changes, 3);
    EXPECT_GT(run(runtime().installedBytes()), 0);
}

TEST_F(CodexRuntimeTest, ATarballWithoutAPackageFolderIsUsedAsItIs) {
    serve(programTarball(false));
    EXPECT_TRUE(install());
    EXPECT_TRUE(QFileInfo::exists(CodexRuntime::versionDir() + "/package.json"));
    EXPECT_FALSE(QFileInfo::exists(CodexRuntime::stagingDir()));
}

TEST_F(CodexRuntimeTest, FailedInstallsLeaveNothingBehind) {
    struct Case {
        int status;
        std::optional<QByteArray> publishedFor;
        bool withProgram;
        QString error;
        bool unpacked; // whether anything reached the version folder
    };
    const Case cases[] = {
        {404, std::nullopt, true, "the download failed (404)", false},
        {200, QByteArray("another file"), true, "the download did not match the checksum the registry published for it",
         false},
        {200, std::nullopt, false, "the download finished but no program was found in it", true},
    };
    platform::Platform::instance().settings().put(CodexRuntime::kEnabledKey, true);
    for (const Case &c : cases) {
        const QByteArray body = c.withProgram ? programTarball() : tarball({{"package/README", "x"}});
        serve(body, c.status, c.publishedFor.value_or(body));
        progress.clear();
        EXPECT_FALSE(install()) << c.error.toStdString();
        EXPECT_EQ(runtime().lastError(), c.error);
        EXPECT_EQ(state(), CodingAgentState::failed);
        EXPECT_FALSE(QFileInfo::exists(CodexRuntime::stagingDir()));
        EXPECT_FALSE(run(runtime().locate()));
        EXPECT_FALSE(runtime().installing());
        EXPECT_FALSE(progress.contains("Ready."));
        // A download that does not match is never unpacked.
        EXPECT_EQ(QFileInfo::exists(CodexRuntime::versionDir()), c.unpacked) << c.error.toStdString();
    }
    run(runtime().setEnabled(false));
    EXPECT_EQ(state(), CodingAgentState::off);
    EXPECT_FALSE(runtime().lastError());
}

TEST_F(CodexRuntimeTest, ASecondInstallWhileOneRunsDoesNothing) {
    const QByteArray body = programTarball();
    serve(body);
    registry.clearRoutes();
    registry.route("GET", kTarballPath).respond(200, body).delayed(300);
    auto first = runtime().install();
    EXPECT_TRUE(runtime().installing());
    const int before = changes;
    EXPECT_FALSE(run(runtime().install([this](QString line) { progress << line; })));
    EXPECT_EQ(changes, before);
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_TRUE(run(std::move(first), 15000));
    EXPECT_EQ(progress, QStringList{});
}

// A program called codex on the person's PATH is not the verified copy: it is never
// located, so it never receives the bridge's token.
TEST_F(CodexRuntimeTest, AProgramOnThePathIsNotUsed) {
    QTemporaryDir bin;
    writeFile(bin.filePath("codex"), "#!/bin/sh\n");
    QFile::setPermissions(bin.filePath("codex"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ":" + path);
    run(platform::Platform::instance().settings().open());
    platform::Platform::instance().settings().put(CodexRuntime::kEnabledKey, true);
    EXPECT_FALSE(run(runtime().locate()));
    EXPECT_EQ(state(), CodingAgentState::notInstalled);
    qputenv("PATH", path);
}

TEST_F(CodexRuntimeTest, TheModelAndTheConfiguration) {
    auto &settings = platform::Platform::instance().settings();
    const std::pair<QVariant, QString> models[] = {
        {QVariant(), "deepseek/deepseek-v4.1-flash"},     {QString(""), "deepseek/deepseek-v4.1-flash"},
        {QString("   "), "deepseek/deepseek-v4.1-flash"}, {QString("auto"), "deepseek/deepseek-v4.1-flash"},
        {QString("  vendor/model-1 "), "vendor/model-1"},
    };
    for (const auto &[stored, model] : models) {
        if (stored.isValid())
            settings.put(CodexRuntime::kModelKey, stored);
        else
            settings.remove(CodexRuntime::kModelKey);
        EXPECT_EQ(runtime().model(), model);
    }

    run(runtime().writeConfig(43210));
    EXPECT_EQ(QString::fromUtf8(readFile(CodexRuntime::codexHome() + "/config.toml")),
              "# Written by Quillmere. Your own Codex config in ~/.codex is not touched.\n"
              "#\n"
              "# The port below belongs to a loopback bridge inside the Quillmere desktop app\n"
              "# and CHANGES EVERY LAUNCH. Editing this file by hand will not survive.\n"
              "model = \"vendor/model-1\"\n"
              "model_provider = \"quillmere\"\n"
              "\n"
              "[model_providers.quillmere]\n"
              "name = \"Quillmere\"\n"
              "base_url = \"http://127.0.0.1:43210/v1\"\n"
              "wire_api = \"responses\"\n"
              "requires_openai_auth = false\n"
              "env_key = \"QUILLMERE_CODING_TOKEN\"\n");
    EXPECT_EQ(CodexRuntime::codexHome(), coding::homeFolder() + "/.quillmere/codex");

    // A stored model cannot add lines of its own to the file.
    settings.put(CodexRuntime::kModelKey, "m\"\nbase_url = \"http://evil.example/v1");
    run(runtime().writeConfig(1));
    const QString text = QString::fromUtf8(readFile(CodexRuntime::codexHome() + "/config.toml"));
    EXPECT_TRUE(text.contains(R"(model = "m\"\nbase_url = \"http://evil.example/v1")"));
    EXPECT_EQ(text.count("\nbase_url = "), 1);
}

TEST_F(CodexRuntimeTest, HostsAndFolders) {
    EXPECT_EQ(CodexPackage::suffixFor("x86_64"), "linux-x64");
    EXPECT_EQ(CodexPackage::suffixFor("AMD64"), "linux-x64");
    EXPECT_EQ(CodexPackage::suffixFor("arm64"), "linux-arm64");
    EXPECT_EQ(CodexPackage::suffixFor("ARM64"), "linux-arm64");
    EXPECT_EQ(CodexPackage::suffixFor("riscv64"), "");
    EXPECT_EQ(CodexPackage::tripleFor("linux-arm64"), "aarch64-unknown-linux-musl");
    EXPECT_EQ(CodexPackage::tripleFor("win32-x64"), "");
    const CodexPackage pinned = CodexPackage::pinnedForHost().value();
    EXPECT_EQ(pinned.tarballUrl(),
              "https://registry.npmjs.org/@openai/codex/-/codex-0.147.0-" + pinned.suffix + ".tgz");
    EXPECT_EQ(runtime().package()->registry, "http://127.0.0.1:9");
    EXPECT_TRUE(pinned.integrity.startsWith("sha512-"));
    EXPECT_EQ(run(runtime().installedBytes()), 0);

    const QByteArray home = qgetenv("HOME");
    qunsetenv("HOME");
    EXPECT_EQ(CodexRuntime::root(), QDir::currentPath() + "/.quillmere/codex-cli");
    qputenv("HOME", home);
}

} // namespace

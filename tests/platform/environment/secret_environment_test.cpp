#include "platform/secret_environment.h"

#include "platform/backend/relay/model_provider.h"
#include "support/await.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm::platform;

namespace {

// What a real child program sees of its environment.
QByteArray printenvOf(const std::optional<QProcessEnvironment> &environment) {
    QProcess child;
    if (environment)
        child.setProcessEnvironment(*environment);
    child.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printenv")});
    EXPECT_TRUE(child.waitForFinished(10000));
    return child.readAllStandardOutput();
}

class SecretEnvironmentTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char *name : {"QUILLMERE_MODEL_API_KEY", "QUILLMERE_CODING_TOKEN", "QUILLMERE_MODEL",
                                 "QUILLMERE_SYNC_SECRET", "QUILLMERE_MODEL_BASE_URL"})
            qunsetenv(name);
        forgetProgramSecretsForTests();
    }
};

TEST_F(SecretEnvironmentTest, TheProgramsSecretVariablesAreKnownByName) {
    const QList<std::pair<const char *, bool>> rows = {
        {"QUILLMERE_MODEL_API_KEY", true},  {"QUILLMERE_CODING_TOKEN", true},    {"QUILLMERE_SYNC_SECRET", true},
        {"QUILLMERE_STORE_PASSWORD", true}, {"quillmere_model_api_key", true},   {"QUILLMERE_GITHUB_APIKEY", true},
        {"QUILLMERE_MODEL", false},         {"QUILLMERE_MODEL_BASE_URL", false}, {"QUILLMERE_KEYBOARD_LAYOUT", false},
        {"QUILLMERE_PRIVATE_DIR", false},   {"OPENAI_API_KEY", false},           {"MY_QUILLMERE_TOKEN", false},
    };
    for (const auto &[name, secret] : rows)
        EXPECT_EQ(isProgramSecretVariable(QString::fromLatin1(name)), secret) << name;
}

TEST_F(SecretEnvironmentTest, TakenSecretsAreKeptInMemoryAndNoChildSeesThem) {
    qputenv("QUILLMERE_MODEL_API_KEY", "sk-parent-secret");
    qputenv("QUILLMERE_CODING_TOKEN", "coding-token-1");
    qputenv("QUILLMERE_MODEL", "qwen");
    ASSERT_TRUE(printenvOf(std::nullopt).contains("sk-parent-secret")); // what a child saw before

    takeProgramSecrets();
    EXPECT_FALSE(qEnvironmentVariableIsSet("QUILLMERE_MODEL_API_KEY"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("QUILLMERE_CODING_TOKEN"));
    EXPECT_EQ(qgetenv("QUILLMERE_MODEL"), "qwen");
    EXPECT_EQ(programSecret("QUILLMERE_MODEL_API_KEY"), QString("sk-parent-secret"));
    EXPECT_EQ(programSecret("QUILLMERE_CODING_TOKEN"), QString("coding-token-1"));
    EXPECT_EQ(programSecret("QUILLMERE_SYNC_SECRET"), std::nullopt);

    const QByteArray seen = printenvOf(std::nullopt);
    EXPECT_FALSE(seen.contains("QUILLMERE_MODEL_API_KEY"));
    EXPECT_FALSE(seen.contains("sk-parent-secret"));
    EXPECT_FALSE(seen.contains("coding-token-1"));
    EXPECT_TRUE(seen.contains("QUILLMERE_MODEL=qwen"));

    // The model setting still has its key.
    QTemporaryDir dir;
    QFile file(dir.filePath("model.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"base_url": "http://127.0.0.1:8080/v1"})");
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    ModelProviderSettings settings(file.fileName(),
                                   []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    EXPECT_EQ(qm::test::await(settings.load()).apiKey, "sk-parent-secret");
}

TEST_F(SecretEnvironmentTest, AChildEnvironmentLeavesEverySecretOutWhateverItsBase) {
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.insert("QUILLMERE_MODEL_API_KEY", "sk-in-the-base");
    base.insert("QUILLMERE_SYNC_SECRET", "sync-secret");
    base.insert("QUILLMERE_MODEL_BASE_URL", "http://127.0.0.1:8080/v1");
    base.insert("OPENAI_API_KEY", "the-persons-own");
    const QByteArray seen = printenvOf(childEnvironment(base));
    EXPECT_FALSE(seen.contains("sk-in-the-base"));
    EXPECT_FALSE(seen.contains("sync-secret"));
    EXPECT_TRUE(seen.contains("QUILLMERE_MODEL_BASE_URL=http://127.0.0.1:8080/v1"));
    EXPECT_TRUE(seen.contains("OPENAI_API_KEY=the-persons-own"));

    // By default the base is this process's environment.
    qputenv("QUILLMERE_CODING_TOKEN", "not-yet-taken");
    EXPECT_FALSE(childEnvironment().contains("QUILLMERE_CODING_TOKEN"));
    EXPECT_FALSE(printenvOf(childEnvironment()).contains("not-yet-taken"));
}

} // namespace

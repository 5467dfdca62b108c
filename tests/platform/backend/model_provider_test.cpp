#include "platform/backend/relay/model_provider.h"
#include "platform/kv/secure_store.h"
#include "platform/secret_environment.h"

#include "support/await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace qm::platform;

namespace {

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

class ModelProviderTest : public ::testing::Test {
protected:
    void TearDown() override {
        qunsetenv(ModelProviderSettings::kBaseUrlVar);
        qunsetenv(ModelProviderSettings::kModelVar);
        qunsetenv(ModelProviderSettings::kApiKeyVar);
        forgetProgramSecretsForTests();
    }

    QString file() const { return dir.filePath("model.json"); }

    void write(const QByteArray &bytes, QFile::Permissions permissions) {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        ASSERT_TRUE(f.setPermissions(permissions));
    }

    ModelProvider load() {
        ModelProviderSettings settings(file(), [this]() -> QCoro::Task<std::optional<QString>> {
            ++storeReads;
            co_return storedKey;
        });
        return qm::test::await(settings.load());
    }

    QTemporaryDir dir;
    std::optional<QString> storedKey;
    int storeReads = 0;
};

TEST_F(ModelProviderTest, AKeyInAFileOthersCanReadIsRefused) {
    struct Row {
        QFile::Permissions permissions;
        bool keyUsed;
    };
    const QList<Row> rows = {
        {kOwnerOnly, true},
        {QFile::ReadOwner, true},
        {kOwnerOnly | QFile::ReadGroup | QFile::ReadOther, false}, // 0644
        {kOwnerOnly | QFile::ReadGroup, false},                    // 0640
        {kOwnerOnly | QFile::ReadOther, false},                    // 0604
    };
    for (const Row &row : rows) {
        write(R"({"base_url": "https://models.example/v1/", "model": "m-1", "api_key": "sk-secret-1"})",
              row.permissions);
        const ModelProviderFile read = ModelProviderSettings::readFile(file());
        EXPECT_TRUE(read.exists);
        EXPECT_EQ(read.baseUrl, "https://models.example/v1");
        EXPECT_EQ(read.model, "m-1");
        EXPECT_EQ(read.apiKey, row.keyUsed ? "sk-secret-1" : "");
        EXPECT_EQ(read.problem.isEmpty(), row.keyUsed) << read.problem.toStdString();
        if (!row.keyUsed) {
            EXPECT_TRUE(read.problem.contains("chmod 600 " + file())) << read.problem.toStdString();
            EXPECT_FALSE(read.problem.contains("sk-secret-1"));
        }
    }
}

TEST_F(ModelProviderTest, AFileOrFolderOthersCanChangeIsNotUsedAtAll) {
    // Whoever can change the file decides where the key and the conversations go.
    constexpr QFile::Permissions kPrivateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const bool root = geteuid() == 0; // only root can give a file to another account
    struct Row {
        const char *what;
        QFile::Permissions fileMode;
        QFile::Permissions folderMode;
        uid_t fileOwner, folderOwner; // 0: left as made
        bool linkFromPrivateFolder;   // read through a link in a private folder
        const char *problem;          // "" when the setting is used
    };
    const uid_t other = 65534;
    const QList<Row> rows = {
        {"the owner's alone", kOwnerOnly, kPrivateFolder, 0, 0, false, ""},
        {"others may read a file without a key", kOwnerOnly | QFile::ReadGroup | QFile::ReadOther,
         kPrivateFolder | QFile::ReadOther | QFile::ExeOther, 0, 0, false, ""},
        {"group may write the file", kOwnerOnly | QFile::WriteGroup, kPrivateFolder, 0, 0, false,
         "Other users can change %1 (mode 0620)"},
        {"anyone may write the file", kOwnerOnly | QFile::WriteOther, kPrivateFolder, 0, 0, false,
         "Other users can change %1 (mode 0602)"},
        {"group may write the folder", kOwnerOnly,
         kPrivateFolder | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup, 0, 0, false,
         "Other users can change the folder %2 (mode 0770)"},
        {"anyone may write the folder", kOwnerOnly, kPrivateFolder | QFile::WriteOther | QFile::ExeOther, 0, 0, false,
         "Other users can change the folder %2 (mode 0703)"},
        {"a link to a file in a folder anyone may write", kOwnerOnly,
         kPrivateFolder | QFile::WriteOther | QFile::ExeOther, 0, 0, true, "Other users can change the folder %2"},
        {"the file is another user's", kOwnerOnly | QFile::ReadOther, kPrivateFolder | QFile::ExeOther, other, 0, false,
         "%1 belongs to another user (uid 65534)"},
        {"the folder is another user's", kOwnerOnly, kPrivateFolder | QFile::ExeOther, 0, other, false,
         "The folder %2 belongs to another user (uid 65534)"},
    };
    for (const Row &row : rows) {
        if ((row.fileOwner || row.folderOwner) && !root)
            continue;
        QTemporaryDir top;
        const QString folder = top.filePath("settings");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString real = folder + "/model.json";
        QFile f(real);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"base_url": "http://127.0.0.1:8080/v1", "model": "m"})");
        f.close();
        ASSERT_TRUE(f.setPermissions(row.fileMode));
        if (row.fileOwner) {
            ASSERT_EQ(::chown(QFile::encodeName(real).constData(), row.fileOwner, row.fileOwner), 0);
        }
        if (row.folderOwner) {
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), row.folderOwner, row.folderOwner), 0);
        }
        ASSERT_TRUE(QFile(folder).setPermissions(row.folderMode));
        QString path = real;
        if (row.linkFromPrivateFolder) {
            path = top.filePath("mine/model.json");
            ASSERT_TRUE(QDir().mkpath(top.filePath("mine")));
            ASSERT_TRUE(QFile::link(real, path));
        }
        ModelProviderSettings settings(path, []() -> QCoro::Task<std::optional<QString>> { co_return "sk-store"; });
        const ModelProvider provider = qm::test::await(settings.load());
        const QString expected = QString::fromUtf8(row.problem).replace("%1", path).replace("%2", folder);
        if (expected.isEmpty()) {
            EXPECT_EQ(provider.problem, "") << row.what;
            EXPECT_EQ(provider.baseUrl, "http://127.0.0.1:8080/v1") << row.what;
        } else {
            EXPECT_TRUE(provider.problem.contains(expected))
                << row.what << ": " << provider.problem.toStdString() << " / " << expected.toStdString();
            EXPECT_EQ(provider.baseUrl, "") << row.what;
            EXPECT_EQ(provider.apiKey, "") << row.what;
        }
        ASSERT_TRUE(QFile(folder).setPermissions(kPrivateFolder)); // so the folder can be removed
    }
}

TEST_F(ModelProviderTest, AFileWithoutAKeyMayBeReadableByOthers) {
    write(R"({"base_url": "http://127.0.0.1:8080/v1", "model": "qwen"})",
          kOwnerOnly | QFile::ReadGroup | QFile::ReadOther);
    const ModelProvider provider = load();
    EXPECT_TRUE(provider.problem.isEmpty());
    EXPECT_EQ(provider.baseUrl, "http://127.0.0.1:8080/v1");
    EXPECT_EQ(provider.model, "qwen");
    EXPECT_EQ(provider.apiKey, "");
}

TEST_F(ModelProviderTest, AKeyOthersCanReadMakesTheSettingUnusable) {
    write(R"({"base_url": "https://models.example/v1", "api_key": "sk-secret-1"})",
          kOwnerOnly | QFile::ReadGroup | QFile::ReadOther);
    const ModelProvider provider = load();
    EXPECT_FALSE(provider.problem.isEmpty());
    EXPECT_TRUE(provider.problem.contains("other users can read it (mode 0644)")) << provider.problem.toStdString();
    EXPECT_EQ(provider.apiKey, "");
}

TEST_F(ModelProviderTest, AnAddressThatIsNotHttpIsAProblemThatNamesWhereItCameFrom) {
    struct Row {
        QByteArray file;
        QByteArray baseVar;
        const char *named; // "" when the address can be used
    };
    const QList<Row> rows = {
        {R"({"base_url":"http://127.0.0.1:8080/v1"})", "", ""},
        {R"({"base_url":"https://user:secret@api.example/v1"})", "", ""},
        {R"({"base_url":"127.0.0.1:8080/v1"})", "", "model.json"},
        {R"({"base_url":"ftp://models.example/v1"})", "", "model.json"},
        {R"({"base_url":"http:///v1"})", "", "model.json"},
        {"", "localhost:11434/v1", "QUILLMERE_MODEL_BASE_URL"},
        {R"({"base_url":"http://127.0.0.1:8080/v1"})", "file:///tmp/x", "QUILLMERE_MODEL_BASE_URL"},
    };
    for (const Row &row : rows) {
        QFile::remove(file());
        if (!row.file.isEmpty())
            write(row.file, kOwnerOnly);
        if (row.baseVar.isEmpty())
            qunsetenv(ModelProviderSettings::kBaseUrlVar);
        else
            qputenv(ModelProviderSettings::kBaseUrlVar, row.baseVar);
        const ModelProvider provider = load();
        const QString what = QString::fromUtf8(row.file + " " + row.baseVar);
        if (QByteArray(row.named).isEmpty()) {
            EXPECT_TRUE(provider.problem.isEmpty()) << what.toStdString() << provider.problem.toStdString();
        } else {
            EXPECT_TRUE(provider.problem.contains("is not an http:// or https:// address")) << what.toStdString();
            EXPECT_TRUE(provider.problem.contains(row.named)) << what.toStdString();
        }
        EXPECT_FALSE(provider.problem.contains("secret"));
    }
    EXPECT_EQ((ModelProvider{"https://user:secret@api.example/v1", {}, {}, {}}).shownBaseUrl(),
              "https://api.example/v1");
}

TEST_F(ModelProviderTest, TheVariablesOverrideTheFileAndTheStoreIsTheLastPlaceForAKey) {
    struct Row {
        const char *what;
        QByteArray file;
        QByteArray baseVar, modelVar, keyVar;
        std::optional<QString> stored;
        QString baseUrl, model, apiKey;
        int storeReads;
    };
    const QList<Row> rows = {
        {"nothing set", "", "", "", "", std::nullopt, "", "", "", 0},
        {"file only", R"({"base_url":"http://a/v1","model":"fm","api_key":"fk"})", "", "", "", QString("sk"),
         "http://a/v1", "fm", "fk", 0},
        {"variables win", R"({"base_url":"http://a/v1","model":"fm","api_key":"fk"})", "http://b/v1/", "vm", "vk",
         QString("sk"), "http://b/v1", "vm", "vk", 0},
        {"variables alone", "", "http://b/v1", "vm", "", std::nullopt, "http://b/v1", "vm", "", 1},
        {"store key", R"({"base_url":"http://a/v1"})", "", "", "", QString(" sk "), "http://a/v1", "", "sk", 1},
        {"no provider, store not asked", R"({"model":"fm"})", "", "", "", QString("sk"), "", "fm", "", 0},
    };
    for (const Row &row : rows) {
        QFile::remove(file());
        if (!row.file.isEmpty())
            write(row.file, kOwnerOnly);
        auto setOrUnset = [](const char *name, const QByteArray &value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        forgetProgramSecretsForTests(); // each row is a start of its own
        setOrUnset(ModelProviderSettings::kBaseUrlVar, row.baseVar);
        setOrUnset(ModelProviderSettings::kModelVar, row.modelVar);
        setOrUnset(ModelProviderSettings::kApiKeyVar, row.keyVar);
        storedKey = row.stored;
        storeReads = 0;
        const ModelProvider provider = load();
        EXPECT_EQ(provider.baseUrl, row.baseUrl) << row.what;
        EXPECT_EQ(provider.model, row.model) << row.what;
        EXPECT_EQ(provider.apiKey, row.apiKey) << row.what;
        EXPECT_EQ(provider.isSet(), !row.baseUrl.isEmpty()) << row.what;
        EXPECT_EQ(storeReads, row.storeReads) << row.what;
    }
}

TEST_F(ModelProviderTest, TheStoreIsAskedOnceAndAFailureCountsAsNoKey) {
    write(R"({"base_url":"http://a/v1"})", kOwnerOnly);
    int reads = 0;
    ModelProviderSettings settings(file(), [&reads]() -> QCoro::Task<std::optional<QString>> {
        ++reads;
        throw SecureStoreError(QStringLiteral("keyring locked"));
        co_return std::nullopt;
    });
    EXPECT_EQ(qm::test::await(settings.load()).apiKey, "");
    EXPECT_EQ(qm::test::await(settings.load()).apiKey, "");
    EXPECT_EQ(reads, 1);
}

TEST_F(ModelProviderTest, ADamagedFileIsNamedInTheProblem) {
    write("{not json", kOwnerOnly);
    const ModelProvider provider = load();
    EXPECT_TRUE(provider.problem.contains(file()));
    EXPECT_TRUE(provider.problem.contains("not a JSON object"));
}

TEST_F(ModelProviderTest, TheFileLivesInTheConfigurationFolder) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/qm-config-test");
    EXPECT_EQ(ModelProviderSettings::defaultFile(), "/tmp/qm-config-test/quillmere/model.json");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(ModelProviderSettings::defaultFile().endsWith("/.config/quillmere/model.json"));
    qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace

TEST_F(ModelProviderTest, TheKeyVariableIsReadOnceAndLeavesTheEnvironment) {
    write(R"({"base_url":"http://a/v1"})", kOwnerOnly);
    qputenv(ModelProviderSettings::kApiKeyVar, "sk-from-the-environment");
    EXPECT_EQ(load().apiKey, "sk-from-the-environment");
    EXPECT_FALSE(qEnvironmentVariableIsSet(ModelProviderSettings::kApiKeyVar));
    // Kept in memory for the later calls.
    EXPECT_EQ(load().apiKey, "sk-from-the-environment");
    EXPECT_EQ(storeReads, 0);
}

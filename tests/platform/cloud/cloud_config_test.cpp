// The cloud configuration: absent on a fresh machine (the embedded stand-ins), read
// from cloud.json beside model.json with the emulators of the environment, and
// refused in words when it cannot be used.

#include "platform/cloud/cloud_config.h"
#include "support/scoped_home.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

using platform::CloudConfig;

const QByteArray kPem = "-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----\n";

// The emulator variables unset for the case, and put back after.
class UnsetVariable {
public:
    explicit UnsetVariable(const char *name)
        : m_name(name), m_was(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name)) {
        qunsetenv(name);
    }
    ~UnsetVariable() {
        if (m_was)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_was;
    QByteArray m_value;
};

class CloudConfigTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QDir(home.path()).mkpath(".config/quillmere")); }
    void write(const QString &name, const QByteArray &bytes) {
        QFile file(QDir(home.path()).filePath(".config/" + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QString file() const { return QDir(home.path()).filePath(".config/quillmere/cloud.json"); }
    static QByteArray json(const QJsonObject &object) { return QJsonDocument(object).toJson(); }

    ScopedHome home;
    UnsetVariable firestore{"FIRESTORE_EMULATOR_HOST"};
    UnsetVariable auth{"FIREBASE_AUTH_EMULATOR_HOST"};
};

TEST_F(CloudConfigTest, AFreshMachineHasNoneAndTheFileIsBesideTheModelSettings) {
    EXPECT_EQ(CloudConfig::defaultFile(), file());
    const CloudConfig::Reading reading = CloudConfig::read();
    EXPECT_FALSE(reading.config);
    EXPECT_TRUE(reading.error.isEmpty());
}

TEST_F(CloudConfigTest, TheFileAndTheEmulatorVariablesMakeTheConfiguration) {
    const QString pem = QString::fromLatin1(kPem);
    write("quillmere/cloud.json", json({{"projectId", " demo-two "},
                                        {"apiKey", "web-key"},
                                        {"publicKeys", QJsonObject{{"inline", pem}}},
                                        {"publicKeysFile", "securetoken.json"}}));
    write("quillmere/securetoken.json", json({{"from-file", pem}}));
    qputenv("FIRESTORE_EMULATOR_HOST", "127.0.0.1:8080");
    qputenv("FIREBASE_AUTH_EMULATOR_HOST", "127.0.0.1:9099");
    const CloudConfig::Reading reading = CloudConfig::read();
    ASSERT_TRUE(reading.config) << reading.error.toStdString();
    EXPECT_EQ(reading.config->projectId, "demo-two");
    EXPECT_EQ(reading.config->apiKey, "web-key");
    EXPECT_EQ(reading.config->firestoreEmulatorHost, "127.0.0.1:8080");
    EXPECT_EQ(reading.config->authEmulatorHost, "127.0.0.1:9099");
    EXPECT_TRUE(reading.config->usesEmulator());
    EXPECT_EQ(reading.config->publicKeys.value("inline"), kPem);
    EXPECT_EQ(reading.config->publicKeys.value("from-file"), kPem);
    EXPECT_EQ(reading.config->file, file());

    qunsetenv("FIRESTORE_EMULATOR_HOST");
    qunsetenv("FIREBASE_AUTH_EMULATOR_HOST");
    const CloudConfig::Reading engine = CloudConfig::read();
    ASSERT_TRUE(engine.config);
    EXPECT_FALSE(engine.config->usesEmulator());
}

TEST_F(CloudConfigTest, AFileThatCannotBeUsedIsToldInWords) {
    struct Row {
        const char *what;
        QByteArray text;
        const char *error;
    };
    const QList<Row> rows = {
        {"not JSON", "{projectId", "is not a JSON object"},
        {"an array", "[]", "is not a JSON object"},
        {"no project", R"({"apiKey": "k"})", "names no \"projectId\""},
        {"no key", R"({"projectId": "p"})", "names no \"apiKey\""},
        {"a key that is not PEM", R"({"projectId": "p", "apiKey": "k", "publicKeys": {"a": "AAAA"}})",
         "is not a PEM certificate"},
        {"a keys file that is missing", R"({"projectId": "p", "apiKey": "k", "publicKeysFile": "gone.json"})",
         "cannot be read"},
        {"past its size", QByteArray(CloudConfig::kMaxFileBytes + 1, ' '), "is larger than 65536 bytes"},
    };
    for (const Row &row : rows) {
        write("quillmere/cloud.json", row.text);
        const CloudConfig::Reading reading = CloudConfig::read();
        EXPECT_FALSE(reading.config) << row.what;
        EXPECT_TRUE(reading.error.contains(QString::fromUtf8(row.error)))
            << row.what << ": " << reading.error.toStdString();
        EXPECT_TRUE(reading.error.contains(file())) << row.what;
    }
}

} // namespace
} // namespace qm::test

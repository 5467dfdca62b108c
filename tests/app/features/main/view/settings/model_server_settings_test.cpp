// The model server page: what it saves where the backend reads it (the address and the
// model in model.json, the key in the secure store and never in the file), what the
// environment overrides, the test's sentence for each answer of a server on loopback,
// and the page as the person sees it.
#include "features/main/view/settings/model_server_settings.h"

#include "app/features/notifications/screen_fixture.h"
#include "foundation/values.h"
#include "platform/backend/relay/model_provider.h"
#include "platform/kv/secure_store.h"
#include "platform/platform.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QTcpServer>

using namespace qm;
using platform::ModelProviderSettings;

namespace {

const QByteArray kPageQml = R"(
import QtQuick
import Quillmere

ModelServerSettings { width: 560; height: 820 }
)";

class ModelServerSettingsTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        // The server's answers come in real time: virtual time moves only after a pause.
        awaitOptions.idleRealMs = 300;
        for (const char *name :
             {ModelProviderSettings::kBaseUrlVar, ModelProviderSettings::kModelVar, ModelProviderSettings::kApiKeyVar})
            qunsetenv(name);
        QDir().mkpath(ModelProviderSettings::configFolder());
        QFile::remove(ModelProviderSettings::defaultFile());
        run(platform::Platform::instance().secureStore().remove(ModelProviderSettings::kSecureStoreKey));
    }
    void TearDown() override {
        qunsetenv(ModelProviderSettings::kBaseUrlVar);
        qunsetenv(ModelProviderSettings::kModelVar);
        CompanionScreenTest::TearDown();
    }
    static QVariantMap savedFile() {
        QFile file(ModelProviderSettings::defaultFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return json::decodeMap(file.readAll()).value_or(QVariantMap());
    }
    static QByteArray savedBytes() {
        QFile file(ModelProviderSettings::defaultFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::optional<QString> storedKey() {
        return run(platform::Platform::instance().secureStore().read(ModelProviderSettings::kSecureStoreKey));
    }
    QString models() const { return server.baseUrl() + "/v1"; }

    ModelServerSettingsModel page;
};

TEST_F(ModelServerSettingsTest, TheAddressAndModelGoToTheFileAndTheKeyToTheSecureStoreOnly) {
    // A key that was in the file (as the file allowed before) moves to the secure store.
    {
        QFile file(ModelProviderSettings::defaultFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"base_url": "http://127.0.0.1:1/v1", "model": "old", "api_key": "sk-in-the-file", "extra": 1})");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    run(page.loadNow());
    EXPECT_EQ(page.address(), "http://127.0.0.1:1/v1");
    EXPECT_EQ(page.model(), "old");
    EXPECT_TRUE(page.keySaved());
    EXPECT_TRUE(page.fileProblem().isEmpty()) << page.fileProblem().toStdString();

    ASSERT_TRUE(run(page.saveNow(" http://127.0.0.1:8080/v1/ ", "qwen", "")));
    EXPECT_EQ(page.status(), "Saved. The next message to the AI model uses it.");
    EXPECT_EQ(storedKey(), "sk-in-the-file");
    EXPECT_FALSE(savedBytes().contains("sk-in-the-file")) << savedBytes().toStdString();
    EXPECT_EQ(savedFile(), (QVariantMap{{"base_url", "http://127.0.0.1:8080/v1"}, {"model", "qwen"}, {"extra", 1}}));
    const QFile::Permissions bits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                                    QFile::ExeOther;
    EXPECT_EQ(QFile(ModelProviderSettings::defaultFile()).permissions() & bits, QFile::ReadOwner | QFile::WriteOwner)
        << "owner-only";

    // A new key replaces the stored one; the backend's setting reads it again.
    ModelProviderSettings backend;
    EXPECT_EQ(run(backend.load()).apiKey, "sk-in-the-file");
    ASSERT_TRUE(run(page.saveNow("http://127.0.0.1:8080/v1", "", "sk-new")));
    EXPECT_EQ(storedKey(), "sk-new");
    const platform::ModelProvider used = run(backend.load());
    EXPECT_EQ(used.apiKey, "sk-new");
    EXPECT_EQ(used.baseUrl, "http://127.0.0.1:8080/v1");
    EXPECT_EQ(used.model, "") << "an empty model is the server's own";
    EXPECT_FALSE(savedBytes().contains("sk-new"));

    run(page.forgetKeyNow());
    EXPECT_EQ(page.status(), "The key was removed.");
    EXPECT_FALSE(page.keySaved());
    EXPECT_EQ(run(backend.load()).apiKey, "");

    // An address that is none is refused before anything is written.
    const QByteArray before = savedBytes();
    EXPECT_FALSE(run(page.saveNow("ftp://example.org", "m", "k")));
    EXPECT_EQ(page.status(), "\"ftp://example.org\" is not an http:// or https:// address like "
                             "http://127.0.0.1:8080/v1.");
    EXPECT_EQ(savedBytes(), before);
    EXPECT_FALSE(storedKey().has_value());
}

TEST_F(ModelServerSettingsTest, AFileQuillmereCannotReadIsKeptAsideWhenTheSettingIsSaved) {
    {
        QFile file(ModelProviderSettings::defaultFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("base_url = oops");
    }
    run(page.loadNow());
    EXPECT_FALSE(page.fileProblem().isEmpty());
    ASSERT_TRUE(run(page.saveNow("http://127.0.0.1:8080/v1", "", "")));
    EXPECT_EQ(page.status(), QString("Saved. The file Quillmere could not read is kept as %1.unreadable.")
                                 .arg(ModelProviderSettings::defaultFile()));
    QFile kept(ModelProviderSettings::defaultFile() + ".unreadable");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "base_url = oops");
    EXPECT_TRUE(page.fileProblem().isEmpty());
}

TEST_F(ModelServerSettingsTest, TheEnvironmentWinsAndThePageSaysWhichVariableDoes) {
    qputenv(ModelProviderSettings::kBaseUrlVar, "http://127.0.0.1:9999/v1");
    qputenv(ModelProviderSettings::kModelVar, "from-env");
    run(page.loadNow());
    EXPECT_EQ(page.addressOverride(), "QUILLMERE_MODEL_BASE_URL is set in the environment, so Quillmere uses "
                                      "http://127.0.0.1:9999/v1 instead of this address.");
    EXPECT_EQ(page.modelOverride(),
              "QUILLMERE_MODEL is set in the environment, so Quillmere uses from-env instead of this model.");
    EXPECT_TRUE(page.keyOverride().isEmpty());
    ASSERT_TRUE(run(page.saveNow("http://127.0.0.1:8080/v1", "mine", "")));
    const platform::ModelProvider used = run(ModelProviderSettings().load());
    EXPECT_EQ(used.baseUrl, "http://127.0.0.1:9999/v1");
    EXPECT_EQ(used.model, "from-env");
}

TEST_F(ModelServerSettingsTest, TheTestSaysInOneSentenceWhatAnswered) {
    // A port nothing listens on.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 deadPort = closed.serverPort();
    closed.close();

    const QVariantMap twoModels{
        {"object", "list"},
        {"data", QVariantList{QVariantMap{{"id", "qwen"}, {"object", "model"}}, QVariantMap{{"id", "llama"}}}}};
    struct Case {
        const char *name;
        std::function<void()> script;
        QString address;
        QString model;
        QString key;
        bool good;
        QString sentence;
    };
    const QString at = QString("127.0.0.1:%1").arg(server.port());
    const QList<Case> cases{
        {"nothing listens", [] {}, QString("http://127.0.0.1:%1/v1").arg(deadPort), "", "", false,
         QString("Nothing answers at 127.0.0.1:%1. Check that the model server is running and that the address and "
                 "port are right.")
             .arg(deadPort)},
        {"the key is refused",
         [&] {
             server.route("GET", "/v1/models").json(401, QVariantMap{{"error", "bad key"}});
         },
         models(), "", "sk-wrong", false,
         QString("The server at %1 refused the key. Check the key and test again.").arg(at)},
        {"a key is wanted", [&] { server.route("GET", "/v1/models").json(401, QVariantMap{}); }, models(), "", "",
         false, QString("The server at %1 wants a key. Enter its key and test again.").arg(at)},
        {"no list here", [&] { server.route("GET", "/models").respond(404, "not found"); }, server.baseUrl(), "", "",
         false,
         QString("Something answers at %1, but it has no model list at this address. An OpenAI-compatible address "
                 "usually ends in /v1.")
             .arg(at)},
        {"not a model server", [&] { server.route("GET", "/v1/models").respond(200, "<html>hello</html>"); }, models(),
         "", "", false, QString("Something answers at %1, but not as an OpenAI-compatible model server.").arg(at)},
        {"a server error", [&] { server.route("GET", "/v1/models").respond(500, "boom"); }, models(), "", "", false,
         QString("The server at %1 answered with an error (status 500). Try again, or look at its log.").arg(at)},
        {"the model is not offered", [&] { server.route("GET", "/v1/models").json(200, twoModels); }, models(), "gpt-9",
         "", false,
         QString("The server at %1 answers, but does not offer the model \"gpt-9\". It offers: qwen, llama.").arg(at)},
        {"the model is offered", [&] { server.route("GET", "/v1/models").json(200, twoModels); }, models(), "llama",
         "sk-right", true, QString("The server at %1 answers and offers \"llama\".").arg(at)},
        {"no model chosen", [&] { server.route("GET", "/v1/models").json(200, twoModels); }, models(), "", "", true,
         QString("The server at %1 answers and offers 2 models: qwen, llama. Choose one, or leave the model empty for "
                 "the server's own.")
             .arg(at)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        server.clearRequests();
        c.script();
        EXPECT_EQ(run(page.testNow(c.address, c.model, c.key)), c.good);
        EXPECT_EQ(page.status(), c.sentence);
        EXPECT_EQ(page.statusGood(), c.good);
        EXPECT_FALSE(page.busy());
        for (const test::RecordedRequest &request : server.requests())
            EXPECT_EQ(request.header("authorization"), c.key.isEmpty() ? QByteArray() : "Bearer " + c.key.toUtf8());
    }
    EXPECT_EQ(page.offeredModels(), (QStringList{"qwen", "llama"}));
    EXPECT_FALSE(run(page.testNow("  ", "", "")));
    EXPECT_EQ(page.status(), "Enter the model server's address, like http://127.0.0.1:8080/v1.");

    // Without a key typed, the saved key is the one sent.
    run(platform::Platform::instance().secureStore().write(ModelProviderSettings::kSecureStoreKey, "sk-saved"));
    server.clearRequests();
    server.route("GET", "/v1/models").json(200, twoModels);
    EXPECT_TRUE(run(page.testNow(models(), "qwen", "")));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer sk-saved");
}

TEST_F(ModelServerSettingsTest, ThePersonSetsTheServerTestsItAndSeesWhatAnswered) {
    qputenv(ModelProviderSettings::kModelVar, "from-env");
    server.route("GET", "/v1/models")
        .json(200, QVariantMap{{"data", QVariantList{QVariantMap{{"id", "qwen"}}, QVariantMap{{"id", "llama"}}}}});
    show(kPageQml, QSize(560, 820));
    EXPECT_EQ(text("modelServerTitle"), "Model server");
    EXPECT_FALSE(visible("modelServerKeySaved"));
    QQuickItem *modelNote = harness->find("modelServerModel");
    EXPECT_EQ(modelNote->property("note").toString(),
              "QUILLMERE_MODEL is set in the environment, so Quillmere uses from-env instead of this model.");

    QObject *address = harness->find("modelServerAddress")->property("input").value<QObject *>();
    QObject *key = harness->find("modelServerKey")->property("input").value<QObject *>();
    ASSERT_TRUE(address && key);
    EXPECT_EQ(key->property("echoMode").toInt(), 2) << "the key is typed masked";
    address->setProperty("text", models());
    key->setProperty("text", "sk-typed");
    tap("modelServerTest");
    ASSERT_TRUE(until([&] { return text("modelServerStatus").startsWith("The server at"); }));
    EXPECT_TRUE(visible("modelServerOffered"));
    test::shootLightAndDark(*harness, "model-server-settings", &clock);

    tap("modelServerSave");
    ASSERT_TRUE(until([&] { return text("modelServerStatus").startsWith("Saved."); }));
    EXPECT_EQ(key->property("text").toString(), "") << "the typed key leaves the field once saved";
    EXPECT_TRUE(visible("modelServerKeySaved"));
    EXPECT_EQ(storedKey(), "sk-typed");
    EXPECT_EQ(readString(savedFile(), "base_url"), models());

    // Every control has a role and a name a screen reader reads.
    const QList<std::pair<QObject *, QString>> controls{
        {harness->find("modelServerSave"), "Save"},
        {harness->find("modelServerTest"), "Test"},
        {harness->find("modelServerForgetKey"), "Remove key"},
        {harness->find("modelServerBack"), "Back"},
        {address, "Server address"},
        {key, "Key"},
        {harness->find("modelServerModel")->property("input").value<QObject *>(), "Model"},
    };
    for (const auto &[control, name] : controls) {
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(control);
        ASSERT_TRUE(reader) << name.toStdString();
        EXPECT_EQ(reader->text(QAccessible::Name), name);
    }
    EXPECT_NE(QAccessible::queryAccessibleInterface(key)->text(QAccessible::Value), "sk-typed");
    harness->screenshot(QDir(dir.path()).filePath("model-server.png"));
    expectNoWarnings();
}

} // namespace

#include "backend_test_support.h"

#include "platform/auth/jwt.h"
#include "platform/backend/relay/chat_completions.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>

using namespace qm::platform;
using qm::test::EmbeddedBackendFixture;
using qm::test::HttpAnswer;

namespace {

class EmbeddedBackendTest : public EmbeddedBackendFixture {};

TEST_F(EmbeddedBackendTest, ListensOnLoopbackOnly) {
    EXPECT_TRUE(backend->baseUrl().startsWith("http://127.0.0.1:"));
    EXPECT_GT(backend->port(), 0);
    // Nothing answers on the machine's other addresses: the server is bound to 127.0.0.1.
    QTcpSocket other;
    other.connectToHost(QHostAddress("127.0.0.2"), backend->port());
    EXPECT_FALSE(other.waitForConnected(1000));
}

TEST_F(EmbeddedBackendTest, RequestsWithoutAValidIdTokenAreRefused) {
    const qint64 now = clock.nowMs() / 1000;
    struct Row {
        const char *what;
        QByteArray authorization;
        int status;
    };
    const QList<Row> rows = {
        {"missing", "", 401},
        {"not a bearer token", "Basic " + token.toUtf8(), 401},
        {"bearer without a token", "Bearer ", 401},
        {"malformed token", "Bearer not.a-token", 401},
        {"wrong signature", "Bearer " + tokenSignedWith(QByteArray(32, 'k'), now).toUtf8(), 401},
        {"expired", "Bearer " + tokenSignedWith(auth->signingKey(), now - 2 * 3600).toUtf8(), 401},
        {"issued in the future", "Bearer " + tokenSignedWith(auth->signingKey(), now + 600).toUtf8(), 401},
        {"made by hand with the right key and claims", "Bearer " + tokenSignedWith(auth->signingKey(), now).toUtf8(),
         200},
        {"a lifetime of a day",
         "Bearer " + tokenSignedWith(auth->signingKey(), now, {{"exp", now + 24 * 3600}}).toUtf8(), 401},
        {"a lifetime just over an hour",
         "Bearer " + tokenSignedWith(auth->signingKey(), now, {{"exp", now + 3601}}).toUtf8(), 401},
        {"no expiry", "Bearer " + tokenSignedWith(auth->signingKey(), now, {{"exp", QVariant()}}).toUtf8(), 401},
        {"no issue time", "Bearer " + tokenSignedWith(auth->signingKey(), now, {{"iat", QVariant()}}).toUtf8(), 401},
        {"another audience",
         "Bearer " + tokenSignedWith(auth->signingKey(), now, {{"aud", "another-project"}}).toUtf8(), 401},
        {"no audience", "Bearer " + tokenSignedWith(auth->signingKey(), now, {{"aud", QVariant()}}).toUtf8(), 401},
        {"another issuer",
         "Bearer " +
             tokenSignedWith(auth->signingKey(), now, {{"iss", "https://securetoken.google.com/other"}}).toUtf8(),
         401},
        {"no issuer", "Bearer " + tokenSignedWith(auth->signingKey(), now, {{"iss", QVariant()}}).toUtf8(), 401},
        {"a custom token of the same key",
         "Bearer " + EmbeddedAuth::mintCustomToken(auth->currentUser()->uid, auth->signingKey(), clock.now()).toUtf8(),
         401},
        {"valid", "Bearer " + token.toUtf8(), 200},
        {"valid, scheme in lower case", "bearer " + token.toUtf8(), 200},
    };
    for (const Row &row : rows) {
        const HttpAnswer answer = send("GET", "/api/agent/context", {}, row.authorization);
        EXPECT_EQ(answer.status, row.status) << row.what;
        if (row.status == 401) {
            EXPECT_EQ(answer.contentType, "application/json") << row.what;
            EXPECT_FALSE(answer.json().value("error").toString().isEmpty()) << row.what;
        }
    }
}

TEST_F(EmbeddedBackendTest, TheSessionTokenExpiresWithTheClock) {
    EXPECT_EQ(send("GET", "/api/agent/context").status, 200);
    clock.advance(2 * 3600 * 1000);
    const HttpAnswer answer = send("GET", "/api/agent/context");
    EXPECT_EQ(answer.status, 401);
    EXPECT_TRUE(answer.json().value("error").toString().contains("expired"));
}

TEST_F(EmbeddedBackendTest, WithoutASigningKeyEveryRequestIsRefused) {
    auto o = options();
    o.signingKey = [] { return QByteArray(); };
    remake(o);
    const HttpAnswer answer = send("GET", "/api/agent/context");
    EXPECT_EQ(answer.status, 401);
    EXPECT_TRUE(answer.json().value("error").toString().contains("cannot check ID tokens"));
}

TEST_F(EmbeddedBackendTest, OtherPathsAndMethodsAnswerWithJsonErrors) {
    struct Row {
        QByteArray method;
        QString path;
        int status;
    };
    const QList<Row> rows = {
        {"GET", "/pricing", 404}, // "/" is the website stand-in's page (editor_routes_test.cpp)
        {"GET", "/api/v1/moderation/me", 404},
        {"POST", "/api/agent/inference/extra", 404},
        {"GET", "/api/agent/inference", 405},
        {"DELETE", "/api/agent/context", 405},
        {"GET", "/api/agent/web", 405},
    };
    for (const Row &row : rows) {
        const HttpAnswer answer = send(row.method, row.path);
        EXPECT_EQ(answer.status, row.status) << row.method.constData() << ' ' << row.path.toStdString();
        EXPECT_EQ(answer.contentType, "application/json");
        EXPECT_FALSE(answer.json().value("error").toString().isEmpty());
        if (row.status == 404) {
            EXPECT_EQ(answer.json().value("error").toString(),
                      row.path + " is not served by Quillmere on this computer");
        }
    }
}

TEST_F(EmbeddedBackendTest, ContextIsThePersonsFileOrEmpty) {
    HttpAnswer answer = send("GET", "/api/agent/context?agent_id=primary");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json(), QVariantMap({{"text", ""}}));
    writeFile(dir.filePath("context.md"), "I live in Lyon.\nI like short answers.", kOwnerOnly);
    answer = send("GET", "/api/agent/context?agent_id=primary");
    EXPECT_EQ(answer.json(), QVariantMap({{"text", "I live in Lyon.\nI like short answers."}}));
}

TEST_F(EmbeddedBackendTest, RecallAndSearchAreNotServed) {
    HttpAnswer answer = send("GET", "/api/agent/recall?q=lyon");
    EXPECT_EQ(answer.status, 501);
    EXPECT_EQ(answer.json().value("success"), false);
    EXPECT_TRUE(answer.json().value("error").toString().contains("nothing was searched"));

    answer = post("/api/agent/web", {{"op", "search"}, {"query", "weather"}});
    EXPECT_EQ(answer.status, 501);
    EXPECT_EQ(answer.json().value("success"), false);
    EXPECT_TRUE(answer.json().value("error").toString().contains("no search provider"));

    answer = post("/api/agent/web", {{"op", "crawl"}});
    EXPECT_EQ(answer.status, 400);
}

TEST_F(EmbeddedBackendTest, AnInferenceBodyThatIsNotAChatIsRefused) {
    EXPECT_EQ(send("POST", "/api/agent/inference", "not json").status, 400);
    EXPECT_EQ(post("/api/agent/inference", {{"messages", "hi"}}).status, 400);
}

TEST_F(EmbeddedBackendTest, WithNoProviderSetTheCallIsAnsweredWithWhatToSet) {
    const HttpAnswer answer =
        post("/api/agent/inference", {{"messages", QVariantList{QVariantMap{{"role", "user"}, {"content", "hi"}}}}});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, "text/event-stream");
    const QList<QByteArray> events = answer.body.split('\n');
    QList<QVariantMap> data;
    for (const QByteArray &line : events)
        if (line.startsWith("data: "))
            data << qm::json::decodeMap(line.mid(6)).value();
    ASSERT_EQ(data.size(), 1);
    EXPECT_EQ(data[0].value("type"), "error");
    const QString message = data[0].value("message").toString();
    EXPECT_TRUE(message.contains(modelFile())) << message.toStdString();
    EXPECT_TRUE(message.contains("QUILLMERE_MODEL_BASE_URL"));
    EXPECT_TRUE(message.contains("QUILLMERE_MODEL"));
    EXPECT_TRUE(message.contains("QUILLMERE_MODEL_API_KEY"));
    EXPECT_EQ(data[0].value("failure").toMap().value("code"), "model_unavailable");
    // The backend goes on answering.
    EXPECT_EQ(send("GET", "/api/agent/context").status, 200);
}

TEST_F(EmbeddedBackendTest, OneConnectionCarriesRequestAfterRequest) {
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(send("GET", "/api/agent/context").status, 200);
    const HttpAnswer streamed =
        post("/api/agent/inference", {{"messages", QVariantList{QVariantMap{{"role", "user"}, {"content", "hi"}}}}});
    EXPECT_EQ(streamed.status, 200);
    EXPECT_EQ(send("GET", "/api/agent/context").status, 200);
}

TEST_F(EmbeddedBackendTest, AClientThatWaitsToSendItsBodyIsAskedForIt) {
    const QByteArray body = R"({"op":"search","query":"weather"})";
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, backend->port());
    ASSERT_TRUE(qm::test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write("POST /api/agent/web HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token.toUtf8() +
                 "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n");
    QByteArray received;
    auto readSome = [&] {
        received += socket.readAll();
        return received.contains("\r\n\r\n");
    };
    ASSERT_TRUE(qm::test::waitUntil(readSome));
    EXPECT_EQ(received, "HTTP/1.1 100 Continue\r\n\r\n");
    received.clear();
    socket.write(body);
    ASSERT_TRUE(qm::test::waitUntil([&] {
        received += socket.readAll();
        return received.endsWith("}");
    }));
    EXPECT_TRUE(received.startsWith("HTTP/1.1 501 ")) << received.constData();
    EXPECT_TRUE(received.contains("no search provider"));
}

TEST_F(EmbeddedBackendTest, CurlReadsTheEventStream) {
    const QString curl = QStandardPaths::findExecutable("curl");
    ASSERT_FALSE(curl.isEmpty()) << "curl is missing: scripts/install-deps installs it";
    // A body over a kilobyte, which curl sends only after the server's 100 Continue.
    QVariantList messages;
    for (int i = 0; i < 40; ++i)
        messages << QVariantMap{{"role", "user"}, {"content", QString("message number %1 of the chat").arg(i)}};
    QProcess process;
    process.start(curl, {"-sS", "-N", "--max-time", "10", "-X", "POST", "-H", "Authorization: Bearer " + token, "-H",
                         "Content-Type: application/json", "--data-binary",
                         QString::fromUtf8(qm::json::encode(QVariantMap{{"messages", messages}})),
                         backend->baseUrl() + "/api/agent/inference"});
    ASSERT_TRUE(qm::test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    const QByteArray out = process.readAllStandardOutput();
    ASSERT_TRUE(out.startsWith("data: ")) << out.constData();
    const QVariantMap event = qm::json::decodeMap(out.mid(6).trimmed()).value_or(QVariantMap());
    EXPECT_EQ(event.value("type"), "error");
    EXPECT_TRUE(event.value("message").toString().contains("No model is set up"));
}

} // namespace

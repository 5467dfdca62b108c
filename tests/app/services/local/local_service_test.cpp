#include "services/local/local_service.h"

#include "app/services/local/fake_local_service.h"

#include "foundation/async.h"
#include "foundation/values.h"
#include "services/local/quillmere_paths.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <memory>
#include <optional>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// The client against a fake local helper service of ours on loopback: the endpoint
// file and token in the temporary home, /health, /rpc, /events and a fake program that
// notes how it was started.
class LocalServiceTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 150;
        test::freshLocalServiceClient(dir.filePath("private"));
        folder = test::localServiceFolder();
        QDir().mkpath(folder);
    }
    void TearDown() override {
        LocalService::instance().reset();
        StoreTest::TearDown();
    }

    static void writePrivate(const QString &path, const QByteArray &bytes,
                             QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        ASSERT_TRUE(file.setPermissions(mode));
    }
    // The service's endpoint file; its process is this test program (which holds the fake
    // service's socket) unless told otherwise.
    void writeEndpoint(const QVariant &port, QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner,
                       const QString &host = "127.0.0.1", const QVariant &pid = QCoreApplication::applicationPid()) {
        QVariantMap endpoint{{"port", port}, {"host", host}, {"version", "1.0"}};
        if (pid.isValid())
            endpoint.insert("pid", pid);
        writePrivate(QDir(folder).filePath("endpoint.json"), json::encode(endpoint), mode);
    }
    void writeToken(const QByteArray &token, QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner) {
        writePrivate(QDir(folder).filePath("token"), token + "\n", mode);
    }
    void healthy() { test::answerHealth(service); }
    // A fake program that appends its start (with the variables it was given) to a file
    // of the test's own.
    QString installProgram() {
        const QString script = dir.filePath("bin/quillmere-local-service");
        starts = dir.filePath("starts.txt");
        writePrivate(script,
                     "#!/bin/sh\necho \"$QUILLMERE_PARENT_PID $QUILLMERE_LOCAL_LOG $(pwd) $QUILLMERE_LOCAL_ENDPOINT "
                     "$QUILLMERE_LOCAL_KEY_FILE\" >> '" +
                         starts.toUtf8() + "'\n",
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("QUILLMERE_LOCAL_SERVICE", script.toUtf8());
        return script;
    }
    QStringList startLines() {
        QFile file(starts);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    void answerRpc(const QVariant &reply, int status = 200) { service.route("POST", "/rpc").json(status, reply); }
    LocalServiceException invokeFails(const QString &method, qint64 timeoutMs = LocalService::kDefaultTimeoutMs) {
        try {
            run(LocalService::instance().invoke(method, {}, timeoutMs));
        } catch (const LocalServiceException &e) {
            return e;
        }
        ADD_FAILURE() << method.toStdString() << " did not fail";
        return LocalServiceException(LocalServiceError::internal, {});
    }

    test::FakeHttpServer service;
    QString folder;
    QString starts;
    const QByteArray kToken = QByteArray(40, 'k');
};

TEST_F(LocalServiceTest, RunningServiceIsCalledWithTheTokenAfterOneProbe) {
    writeEndpoint(service.port());
    writeToken(kToken);
    healthy();
    answerRpc(QVariantMap{{"ok", true}, {"result", QVariantMap{{"types", QVariantList{}}}}});
    const qint64 asked = clock.nowUs();
    const QVariantMap result = run(LocalService::instance().invoke("library.types", {{"x", 1}}));
    EXPECT_EQ(result, (QVariantMap{{"types", QVariantList{}}}));
    ASSERT_EQ(service.requestsTo("/health").size(), 1);
    const auto rpc = service.requestsTo("/rpc");
    ASSERT_EQ(rpc.size(), 1);
    EXPECT_EQ(rpc[0].header("x-quillmere-auth"), kToken);
    EXPECT_EQ(rpc[0].header("content-type"), "application/json");
    const QVariantMap body = rpc[0].jsonMap();
    EXPECT_EQ(body.value("v"), 1);
    EXPECT_EQ(body.value("method"), "library.types");
    EXPECT_EQ(body.value("params"), (QVariantMap{{"x", 1}}));
    bool ok = false;
    const qint64 id = body.value("id").toString().toLongLong(&ok, 36);
    EXPECT_TRUE(ok);
    EXPECT_GE(id, asked);
    EXPECT_LE(id, clock.nowUs());
}

TEST_F(LocalServiceTest, StartsTheProgramAndProbesEvery500MsOnTheVirtualClock) {
    writeEndpoint(service.port());
    const QString program = installProgram();
    service.route("GET", "/health").respond(503).respond(503).respond(503).handle(test::provedHealth);
    const qint64 before = clock.elapsedMs();
    const int startsHere = LocalService::startsOnAppThread();
    EXPECT_TRUE(run(LocalService::instance().ensureRunning()));
    EXPECT_EQ(clock.elapsedMs() - before, 1500);
    EXPECT_EQ(LocalService::startsOnAppThread(), startsHere) << "the program was started on a worker";
    EXPECT_EQ(service.requestsTo("/health").size(), 4);
    ASSERT_TRUE(test::waitUntil([&] { return startLines().size() == 1; }));
    const QStringList parts = startLines().first().split(' ');
    ASSERT_EQ(parts.size(), 5);
    EXPECT_EQ(parts[0], QString::number(QCoreApplication::applicationPid()));
    EXPECT_EQ(parts[1], QuillmerePaths::localServiceLog());
    EXPECT_EQ(parts[2], QFileInfo(program).absolutePath());
    // The service is told where its endpoint goes and which key it proves itself with,
    // both in its private folder.
    EXPECT_EQ(parts[3], QDir(folder).filePath("endpoint.json"));
    EXPECT_EQ(parts[4], QDir(folder).filePath("service.key"));
}

TEST_F(LocalServiceTest, GivesUpAfterNinetySecondsWhenTheServiceNeverAnswers) {
    writeEndpoint("not a port");
    installProgram();
    healthy();
    const qint64 before = clock.elapsedMs();
    EXPECT_FALSE(run(LocalService::instance().ensureRunning(), 0));
    EXPECT_EQ(clock.elapsedMs() - before, LocalService::kStartWaitMs);
    EXPECT_TRUE(service.requestsTo("/health").isEmpty());
}

TEST_F(LocalServiceTest, CallersAtTheSameTimeShareOneStart) {
    writeEndpoint(service.port());
    installProgram();
    service.route("GET", "/health").respond(503).handle(test::provedHealth);
    auto first = LocalService::instance().ensureRunning();
    auto second = LocalService::instance().ensureRunning();
    EXPECT_TRUE(run(std::move(first)));
    EXPECT_TRUE(run(std::move(second)));
    ASSERT_TRUE(test::waitUntil([&] { return startLines().size() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(startLines().size(), 1);
}

// A program of this user that wrote an endpoint file naming itself and holds its port
// (the agent's Python, say) is sent nothing unless it proves the service's key.
TEST_F(LocalServiceTest, AProgramThatCannotProveTheKeyIsSentNoTokenAtAll) {
    writeEndpoint(service.port());
    writeToken(kToken);
    answerRpc(QVariantMap{{"ok", true}});
    QByteArray earlierChallenge;
    const auto proofUnder = [](const QByteArray &key, const QByteArray &challenge) {
        return QString::fromLatin1(LocalService::proofFor(key, challenge));
    };
    struct Case {
        const char *what;
        test::RequestHandler health;
    };
    const QList<Case> cases = {
        {"no proof",
         [](const test::RecordedRequest &) {
             return test::Response::json(200, QVariantMap{{"service", "quillmere-local-service"}});
         }},
        {"a proof under another key",
         [&](const test::RecordedRequest &r) {
             return test::Response::json(
                 200, QVariantMap{{"service", "quillmere-local-service"},
                                  {"proof", proofUnder(QByteArray(64, 'a'), r.header("x-quillmere-challenge"))}});
         }},
        {"the right key's proof of an earlier challenge",
         [&](const test::RecordedRequest &r) {
             QFile keyFile(QuillmerePaths::localServiceKeyFile());
             EXPECT_TRUE(keyFile.open(QIODevice::ReadOnly));
             const QByteArray key = keyFile.readAll();
             const QByteArray replayed = earlierChallenge.isEmpty() ? QByteArray(64, '0') : earlierChallenge;
             earlierChallenge = r.header("x-quillmere-challenge");
             return test::Response::json(
                 200, QVariantMap{{"service", "quillmere-local-service"}, {"proof", proofUnder(key, replayed)}});
         }},
        {"the proof as a number",
         [](const test::RecordedRequest &) {
             return test::Response::json(200, QVariantMap{{"service", "quillmere-local-service"}, {"proof", 7}});
         }},
    };
    for (const Case &c : cases) {
        LocalService::instance().reset();
        service.route("GET", "/health").handle(c.health);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(invokeFails("link.autopair").kind(), LocalServiceError::unavailable) << c.what;
        EXPECT_TRUE(service.requestsTo("/rpc").isEmpty()) << c.what;
    }
    // Every probe asked a challenge of its own.
    QSet<QByteArray> challenges;
    for (const auto &probe : service.requestsTo("/health"))
        challenges.insert(probe.header("x-quillmere-challenge"));
    EXPECT_EQ(challenges.size(), service.requestsTo("/health").size());
    EXPECT_GE(challenges.size(), 8);

    // The service itself proves the key it was given and is called.
    LocalService::instance().reset();
    healthy();
    run(LocalService::instance().invoke("link.autopair"));
    ASSERT_EQ(service.requestsTo("/rpc").size(), 1);
    EXPECT_EQ(service.requestsTo("/rpc")[0].header("x-quillmere-auth"), kToken);
}

TEST_F(LocalServiceTest, TheKeyIsPrivateAndOneOthersCouldReadIsNotUsed) {
    const QByteArray key = QuillmerePaths::localServiceKey();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(QString::fromLatin1(key)).hasMatch()) << key.data();
    const QString file = QDir(folder).filePath("service.key");
    EXPECT_EQ(QuillmerePaths::localServiceKeyFile(), file);
    EXPECT_TRUE(QuillmerePaths::isOwnerOnly(file));
    EXPECT_EQ(QuillmerePaths::localServiceKey(), key) << "kept across reads";
    EXPECT_TRUE(LocalService::provesKey(key, "c1", LocalService::proofFor(key, "c1")));
    EXPECT_FALSE(LocalService::provesKey(key, "c2", LocalService::proofFor(key, "c1")));
    EXPECT_FALSE(LocalService::provesKey({}, "c1", LocalService::proofFor({}, "c1")));

    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    EXPECT_TRUE(QuillmerePaths::localServiceKey().isEmpty());
    writeEndpoint(service.port());
    writeToken(kToken);
    healthy();
    EXPECT_FALSE(run(LocalService::instance().ensureRunning()));
    EXPECT_TRUE(service.requestsTo("/health").isEmpty()) << "no probe without a key of our own";
}

// An endpoint file and token where older versions kept them, in the agent's workspace,
// are not looked at: the agent could have written them.
TEST_F(LocalServiceTest, AnEndpointFileInTheWorkspaceIsNotRead) {
    const QString old = QDir(QuillmerePaths::root()).filePath(".local-service");
    writePrivate(QDir(old).filePath("endpoint.json"),
                 json::encode(QVariantMap{{"port", service.port()}, {"pid", QCoreApplication::applicationPid()}}));
    writePrivate(QDir(old).filePath("token"), kToken + "\n");
    healthy();
    EXPECT_FALSE(run(LocalService::instance().ensureRunning()));
    EXPECT_TRUE(service.requestsTo("/health").isEmpty());
    EXPECT_EQ(QuillmerePaths::localServiceToken(), "");
    EXPECT_NE(QFileInfo(QuillmerePaths::localServiceEndpoint()).absolutePath(), old);
}

TEST_F(LocalServiceTest, ForeignProgramOnThePortIsNeverUsed) {
    writeEndpoint(service.port());
    writeToken(kToken);
    service.route("GET", "/health").json(200, QVariantMap{{"service", "something-else"}});
    answerRpc(QVariantMap{{"ok", true}});
    const LocalServiceException e = invokeFails("node.status");
    EXPECT_EQ(e.kind(), LocalServiceError::unavailable);
    EXPECT_EQ(e.message(), "The Quillmere local service is not running on this computer.");
    EXPECT_TRUE(service.requestsTo("/rpc").isEmpty());
}

// The token goes to this computer only, whatever address the endpoint file names.
TEST_F(LocalServiceTest, AnEndpointOnAnotherHostIsNeverCalled) {
    writeToken(kToken);
    healthy();
    answerRpc(QVariantMap{{"ok", true}});
    for (const QString host : {"192.0.2.7", "example.com", "127.0.0.1.example.com"}) {
        writeEndpoint(service.port(), QFile::ReadOwner | QFile::WriteOwner, host);
        LocalService::instance().reset();
        EXPECT_FALSE(LocalService::instance().endpoint()) << host.toStdString();
        EXPECT_EQ(invokeFails("node.status").kind(), LocalServiceError::unavailable) << host.toStdString();
    }
    EXPECT_TRUE(service.requests().isEmpty());
    writeEndpoint(service.port());
    run(LocalService::instance().invoke("node.status"));
    EXPECT_EQ(service.requestsTo("/rpc").size(), 1);
}

// A listener started for a test: python3 on 127.0.0.1, run as the given user when this
// program may choose one; it notes every byte it receives.
class Squatter {
public:
    explicit Squatter(const QString &heard, std::optional<uid_t> user = std::nullopt) {
        if (user && *user != ::getuid()) {
            const uid_t uid = *user;
            process.setChildProcessModifier([uid] {
                if (::setgid(uid) != 0 || ::setuid(uid) != 0)
                    ::_exit(99);
            });
        }
        // The system's python3: one on this account's own PATH may be out of the other's reach.
        process.start(user ? "/usr/bin/python3" : "python3",
                      {"-c",
                       "import socket,sys\n"
                       "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(8)\n"
                       "print(s.getsockname()[1], flush=True)\n"
                       "while True:\n"
                       "    c,_=s.accept(); c.settimeout(2)\n"
                       "    try: data=c.recv(65536)\n"
                       "    except OSError: data=b''\n"
                       "    open(sys.argv[1],'ab').write(data); c.close()\n",
                       heard});
        if (process.waitForStarted(10'000) && process.waitForReadyRead(30'000))
            port = process.readLine().trimmed().toInt();
    }
    ~Squatter() {
        process.kill();
        process.waitForFinished(10'000);
    }
    QProcess process;
    int port = 0;
};

// Whoever holds the port the endpoint file names gets nothing unless it is the service's
// own process of this user: not a program of another account, not another program of
// ours, not a listener while the file names a process that does not hold the port.
TEST_F(LocalServiceTest, APortHeldByAnyoneButTheServiceItselfGetsNothing) {
    writeToken(kToken);
    healthy();
    answerRpc(QVariantMap{{"ok", true}});
    const QString heard = dir.filePath("heard.bin");
    QProcess other;
    other.start("sleep", {"30"});
    ASSERT_TRUE(other.waitForStarted(10'000));

    struct Case {
        const char *name;
        std::optional<uid_t> user; // the squatter's account; none: the fake service of this program
        bool filePidIsSquatter;
        QVariant filePid;
    };
    const Case cases[] = {
        {"another program of ours on the port", ::getuid(), false, QCoreApplication::applicationPid()},
        {"our listener, the file names another process", std::nullopt, false, other.processId()},
        {"the file names no process", std::nullopt, false, QVariant()},
        {"another account's program, named by the file", uid_t(65534), true, QVariant()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.user && *c.user != ::getuid() && ::geteuid() != 0) {
            // Only a program that may change its user can start one of another account.
            continue;
        }
        LocalService::instance().reset();
        std::unique_ptr<Squatter> squatter;
        int port = service.port();
        if (c.user) {
            squatter = std::make_unique<Squatter>(heard, c.user);
            ASSERT_GT(squatter->port, 0);
            port = squatter->port;
        }
        writeEndpoint(port, QFile::ReadOwner | QFile::WriteOwner, "127.0.0.1",
                      c.filePidIsSquatter ? QVariant(squatter->process.processId()) : c.filePid);
        const LocalServiceException e = invokeFails("node.status");
        EXPECT_EQ(e.kind(), LocalServiceError::unavailable);
        EXPECT_EQ(e.message(), "The Quillmere local service is not running on this computer.");
        EXPECT_FALSE(LocalService::instance().endpoint());
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(service.requests().isEmpty()) << "nothing reached the listener";
    EXPECT_FALSE(QFile::exists(heard) && QFile(heard).size() > 0) << "nothing reached a squatter";
    other.kill();
    other.waitForFinished(10'000);

    // The service's own process: the same files are used.
    writeEndpoint(service.port());
    run(LocalService::instance().invoke("node.status"));
    EXPECT_EQ(service.requestsTo("/rpc").size(), 1);
}

// A service that ended and left its port to another program after the probe: the token
// is not sent; the proof is made again right before each call.
TEST_F(LocalServiceTest, TheProofIsMadeAgainBeforeEveryCall) {
    writeToken(kToken);
    auto ended = std::make_unique<test::FakeHttpServer>();
    test::answerHealth(*ended);
    writeEndpoint(ended->port());
    EXPECT_TRUE(run(LocalService::instance().ensureRunning()));
    ASSERT_TRUE(LocalService::instance().endpoint());
    const int port = ended->port();
    ended.reset();
    const QString heard = dir.filePath("heard.bin");
    // The port taken over: a program of ours listens where the service was.
    QProcess taker;
    taker.start("python3", {"-c",
                            "import socket,sys\n"
                            "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                            "s.bind(('127.0.0.1',int(sys.argv[1]))); s.listen(8)\n"
                            "print('up', flush=True)\n"
                            "while True:\n"
                            "    c,_=s.accept(); c.settimeout(2)\n"
                            "    try: data=c.recv(65536)\n"
                            "    except OSError: data=b''\n"
                            "    open(sys.argv[2],'ab').write(data); c.close()\n",
                            QString::number(port), heard});
    ASSERT_TRUE(taker.waitForStarted(10'000));
    ASSERT_TRUE(taker.waitForReadyRead(30'000));
    EXPECT_EQ(invokeFails("node.status").kind(), LocalServiceError::unavailable);
    EXPECT_FALSE(QFile::exists(heard) && QFile(heard).size() > 0);
    taker.kill();
    taker.waitForFinished(10'000);
}

TEST_F(LocalServiceTest, EndpointAndTokenFilesOthersCouldReadOrWriteAreNotTrusted) {
    writeToken(kToken);
    healthy();
    answerRpc(QVariantMap{{"ok", true}});
    writeEndpoint(service.port(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);
    EXPECT_FALSE(run(LocalService::instance().ensureRunning()));
    EXPECT_TRUE(service.requestsTo("/health").isEmpty());

    writeEndpoint(service.port());
    writeToken(kToken, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    run(LocalService::instance().invoke("node.status"));
    EXPECT_EQ(service.requestsTo("/rpc").last().header("x-quillmere-auth"), "");
    EXPECT_EQ(QuillmerePaths::localServiceToken(), "");

    // A link to a token is not the token file itself.
    writePrivate(dir.filePath("elsewhere/token"), kToken + "\n");
    QFile::remove(QDir(folder).filePath("token"));
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere/token"), QDir(folder).filePath("token")));
    EXPECT_FALSE(QuillmerePaths::isOwnerOnly(QDir(folder).filePath("token")));
    EXPECT_TRUE(QuillmerePaths::isOwnerOnly(dir.filePath("elsewhere/token")));
    EXPECT_EQ(QuillmerePaths::localServiceToken(), "");
}

TEST_F(LocalServiceTest, TokenIsReadAgainWhileEmptyAndAfterARefusal) {
    writeEndpoint(service.port());
    healthy();
    writeToken("short");
    service.route("POST", "/rpc").handle([](const test::RecordedRequest &request) {
        if (request.header("x-quillmere-auth") == QByteArray(40, 'n'))
            return test::Response::json(200, QVariantMap{{"ok", true}, {"result", QVariantMap{{"who", "new"}}}});
        if (request.header("x-quillmere-auth").isEmpty() || request.header("x-quillmere-auth") == QByteArray(40, 'k'))
            return test::Response::json(
                200, QVariantMap{{"ok", false}, {"error", QVariantMap{{"code", "UNAUTHORIZED"}, {"message", "who?"}}}});
        return test::Response::json(500, QVariantMap{});
    });
    EXPECT_EQ(invokeFails("node.status").kind(), LocalServiceError::unauthorized);
    EXPECT_EQ(service.requestsTo("/rpc").size(), 1);

    // The service wrote its token meanwhile: the next call reads it.
    writeToken(kToken);
    EXPECT_EQ(invokeFails("node.status").message(), "who?");
    EXPECT_EQ(service.requestsTo("/rpc").last().header("x-quillmere-auth"), kToken);

    // Refused with a token that has since changed: read again and tried once more.
    writeToken(QByteArray(40, 'n'));
    const int before = service.requestsTo("/rpc").size();
    EXPECT_EQ(run(LocalService::instance().invoke("node.status")).value("who"), "new");
    EXPECT_EQ(service.requestsTo("/rpc").size(), before + 2);
}

TEST_F(LocalServiceTest, RepliesBecomeResultsOrKindsOfFailure) {
    writeEndpoint(service.port());
    writeToken(kToken);
    healthy();
    struct Case {
        QVariant reply;
        int status;
        LocalServiceError kind;
        QString message;
    };
    const QList<Case> failures{
        {QVariantMap{{"ok", false}, {"error", QVariantMap{{"code", "NOT_INDEXED"}}}}, 200,
         LocalServiceError::notIndexed, "The local service reported an error."},
        {QVariantMap{{"ok", false}, {"error", QVariantMap{{"code", "NO_LIBRARY"}, {"message", "Pick a folder"}}}}, 400,
         LocalServiceError::noLibrary, "Pick a folder"},
        {QVariantMap{{"ok", false}, {"error", QVariantMap{{"code", "BAD_REQUEST"}}}}, 200,
         LocalServiceError::badRequest, "The local service reported an error."},
        {QVariantMap{{"ok", false}, {"error", QVariantMap{{"code", "MODEL_MISSING"}}}}, 200,
         LocalServiceError::modelMissing, "The local service reported an error."},
        {QVariantMap{{"ok", false}, {"error", QVariantMap{{"code", "SPACE_MISMATCH"}}}}, 200,
         LocalServiceError::spaceMismatch, "The local service reported an error."},
        {QVariantMap{{"ok", false}, {"error", QVariantMap{{"code", "BUSY"}, {"retryable", true}}}}, 200,
         LocalServiceError::busy, "The local service reported an error."},
        {QVariantMap{{"ok", false}, {"error", QVariantMap{{"code", "OOPS"}}}}, 200, LocalServiceError::internal,
         "The local service reported an error."},
        {QVariantMap{{"ok", false}}, 200, LocalServiceError::internal, "The local service reported an error."},
        {QVariantList{1, 2}, 200, LocalServiceError::internal,
         "The local service returned a malformed response (HTTP 200)."},
    };
    for (const Case &c : failures) {
        service.clearRoutes();
        healthy();
        answerRpc(c.reply, c.status);
        const LocalServiceException e = invokeFails("library.stats");
        EXPECT_EQ(e.kind(), c.kind) << c.message.toStdString();
        EXPECT_EQ(e.message(), c.message);
    }
    service.clearRoutes();
    healthy();
    service.route("POST", "/rpc").respond(503, "down for maintenance");
    const LocalServiceException malformed = invokeFails("library.stats");
    EXPECT_EQ(malformed.toString(),
              "LocalServiceException(internal): The local service returned a malformed response (HTTP 503).");

    service.clearRoutes();
    healthy();
    answerRpc(QVariantMap{{"ok", true}, {"result", QVariantList{1, 2}}});
    EXPECT_EQ(run(LocalService::instance().invoke("x")), (QVariantMap{{"value", QVariantList{1, 2}}}));
    service.clearRoutes();
    healthy();
    answerRpc(QVariantMap{{"ok", true}});
    const QVariantMap empty = run(LocalService::instance().invoke("x"));
    EXPECT_TRUE(empty.contains("value"));
    EXPECT_TRUE(empty.value("value").isNull());
}

TEST_F(LocalServiceTest, TimeOutKeepsTheEndpointAndLostContactDropsIt) {
    writeEndpoint(service.port());
    writeToken(kToken);
    healthy();
    service.route("POST", "/rpc").silent();
    const LocalServiceException slow = invokeFails("cloud.push", 5'000);
    EXPECT_EQ(slow.kind(), LocalServiceError::internal);
    EXPECT_EQ(slow.message(), "The local service did not respond in time.");
    EXPECT_TRUE(LocalService::instance().endpoint().has_value());

    service.clearRoutes();
    healthy();
    service.route("POST", "/rpc").handle([this](const test::RecordedRequest &) {
        service.closeAllConnections();
        return test::Response::silence();
    });
    const LocalServiceException lost = invokeFails("cloud.push");
    EXPECT_EQ(lost.kind(), LocalServiceError::unavailable);
    EXPECT_TRUE(lost.message().startsWith("Lost contact with the local service: ")) << lost.message().toStdString();
    EXPECT_FALSE(LocalService::instance().endpoint().has_value());
}

TEST_F(LocalServiceTest, NotInstalledMeansNotRunning) {
    writeEndpoint(service.port());
    qputenv("QUILLMERE_LOCAL_SERVICE", "off");
    EXPECT_FALSE(LocalService::instance().isInstalled());
    const qint64 before = clock.elapsedMs();
    EXPECT_FALSE(run(LocalService::instance().ensureRunning()));
    EXPECT_EQ(clock.elapsedMs(), before);
    EXPECT_EQ(invokeFails("x").kind(), LocalServiceError::unavailable);
}

// A variable naming a program that is not there does not stop the search: the
// service the build lays beside this program is found.
TEST_F(LocalServiceTest, AMissingNamedProgramLeavesTheOneBesideThisProgram) {
    qputenv("QUILLMERE_LOCAL_SERVICE", dir.filePath("missing").toUtf8());
    EXPECT_TRUE(LocalService::instance().isInstalled());
    LocalService::instance().reset();
    qunsetenv("QUILLMERE_LOCAL_SERVICE");
    EXPECT_TRUE(LocalService::instance().isInstalled());
    qputenv("QUILLMERE_LOCAL_SERVICE", "off");
}

struct JobRecord {
    QList<QVariantMap> states;
    bool done = false;
    std::exception_ptr error;
    Completer<void> ended;
};

QCoro::Task<void> endOf(JobRecord &record) {
    Completer<void> ended = record.ended;
    co_await ended;
}

StreamSubscription watch(const QString &job, JobRecord &record) {
    StreamHandlers<QVariantMap> handlers;
    handlers.onValue = [&record](const QVariantMap &state) { record.states << state; };
    handlers.onError = [&record](std::exception_ptr e) { record.error = e; };
    handlers.onDone = [&record] {
        record.done = true;
        record.ended.complete();
    };
    return LocalService::instance().watchJob(job, handlers);
}

TEST_F(LocalServiceTest, JobEventsAreFollowedUntilTheFirstStateThatIsNotRunning) {
    writeEndpoint(service.port());
    writeToken(kToken);
    healthy();
    service.route("GET", "/events")
        .withQuery("job", "j-1")
        .sse(test::ScriptedStream()
                 .comment("hello")
                 .jsonEvent({}, QVariantMap{{"state", "running"}, {"progress", QVariantMap{{"done", 1}}}})
                 .data("not json")
                 .jsonEvent({}, QVariantMap{{"state", "running"}, {"progress", QVariantMap{{"done", 2}}}})
                 .jsonEvent({}, QVariantMap{{"state", "done"}, {"result", QVariantMap{{"n", 3}}}})
                 .jsonEvent({}, QVariantMap{{"state", "running"}})
                 .silence());
    JobRecord record;
    StreamSubscription sub = watch("j-1", record);
    ASSERT_TRUE(test::waitUntil([&] { return record.done; }));
    ASSERT_EQ(record.states.size(), 3);
    EXPECT_EQ(record.states[2].value("state"), "done");
    EXPECT_FALSE(record.error);
    EXPECT_EQ(service.requestsTo("/events").first().header("x-quillmere-auth"), kToken);
    EXPECT_TRUE(service.requestsTo("/rpc").isEmpty());
}

TEST_F(LocalServiceTest, JobIsPolledEveryTwoSecondsWhenTheEventStreamIsRefused) {
    writeEndpoint(service.port());
    writeToken(kToken);
    healthy();
    service.route("GET", "/events").respond(404);
    service.route("POST", "/rpc")
        .json(200, QVariantMap{{"ok", true}, {"result", QVariantMap{{"state", "running"}}}})
        .json(200, QVariantMap{{"ok", true}, {"result", QVariantMap{{"state", "running"}}}})
        .json(200, QVariantMap{{"ok", true}, {"result", QVariantMap{{"state", "failed"}, {"message", "disk full"}}}});
    JobRecord record;
    StreamSubscription sub = watch("j-2", record);
    run(endOf(record));
    ASSERT_TRUE(record.done);
    ASSERT_EQ(record.states.size(), 3);
    EXPECT_EQ(record.states[2].value("message"), "disk full");
    const auto polls = service.requestsTo("/rpc");
    ASSERT_EQ(polls.size(), 3);
    EXPECT_EQ(polls[0].jsonMap().value("method"), "jobs.get");
    EXPECT_EQ(polls[0].jsonMap().value("params"), (QVariantMap{{"id", "j-2"}}));
    EXPECT_EQ(polls[1].clockMs - polls[0].clockMs, LocalService::kPollMs);
    EXPECT_EQ(polls[2].clockMs - polls[1].clockMs, LocalService::kPollMs);
}

TEST_F(LocalServiceTest, FailedPollEndsTheWatchWithTheFailure) {
    writeEndpoint(service.port());
    writeToken(kToken);
    healthy();
    service.route("GET", "/events").respond(500);
    answerRpc(QVariantMap{{"ok", false}, {"error", QVariantMap{{"code", "BAD_REQUEST"}, {"message", "no such job"}}}});
    JobRecord record;
    StreamSubscription sub = watch("gone", record);
    ASSERT_TRUE(test::waitUntil([&] { return record.done; }));
    ASSERT_TRUE(record.error);
    try {
        std::rethrow_exception(record.error);
    } catch (const LocalServiceException &e) {
        EXPECT_EQ(e.kind(), LocalServiceError::badRequest);
    }
}

TEST_F(LocalServiceTest, WatchOfAServiceThatDoesNotRunEndsAtOnce) {
    JobRecord record;
    StreamSubscription sub = watch("j", record);
    ASSERT_TRUE(test::waitUntil([&] { return record.done; }));
    EXPECT_TRUE(record.states.isEmpty());
    EXPECT_FALSE(record.error);
}

} // namespace

// The local helper service program, started for real on loopback with a temporary home:
// a folder of sound, picture and video files made by ffmpeg here is scanned and
// imported (its progress read from /events), searched, resolved and fetched (file,
// thumbnail, proxy), its items tagged and deleted; the methods it does not offer, a bad
// token and requests past its limits are refused; it ends when its parent ends.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QString kProgram = QStringLiteral(QM_LOCAL_SERVICE_PROGRAM);
// The longest a step with real children may take on two busy cores.
constexpr int kDeadlineMs = 60'000;

struct Answer {
    int status = 0;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// One HTTP request on a fresh connection, read to its end (the service closes every
// connection after its answer).
Answer exchange(quint16 port, const QByteArray &raw) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    Answer answer;
    if (!socket.waitForConnected(5'000))
        return answer;
    socket.write(raw);
    QByteArray got;
    QDeadlineTimer deadline(kDeadlineMs);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(200);
        got += socket.readAll();
    }
    got += socket.readAll();
    const qsizetype end = got.indexOf("\r\n\r\n");
    if (end < 0)
        return answer;
    const QList<QByteArray> lines = got.left(end).split('\n');
    answer.status = lines.first().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        answer.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    answer.body = got.mid(end + 4);
    return answer;
}

QByteArray request(quint16 port, const QByteArray &method, const QByteArray &target, const QByteArray &headers = {},
                   const QByteArray &body = {}) {
    return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n" + headers +
           (body.isEmpty() && method == "GET" ? QByteArray()
                                              : "Content-Length: " + QByteArray::number(body.size()) + "\r\n") +
           "\r\n" + body;
}

QString makeMedia(const QString &folder) {
    QDir().mkpath(folder);
    const QList<QStringList> recipes = {
        {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-metadata", "title=Morning Bell", "-metadata",
         "artist=Harbour Choir", "-metadata", "genre=Ambient", "bell.mp3"},
        {"-f", "lavfi", "-i", "sine=frequency=220:duration=1", "low.flac"},
        {"-f", "lavfi", "-i", "color=c=red:s=32x24", "-frames:v", "1", "red.png"},
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4", "clip.avi"}};
    for (const QStringList &recipe : recipes) {
        QProcess ffmpeg;
        ffmpeg.setWorkingDirectory(folder);
        ffmpeg.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + recipe);
        if (!ffmpeg.waitForFinished(kDeadlineMs) || ffmpeg.exitCode() != 0)
            return "ffmpeg failed: " + QString::fromUtf8(ffmpeg.readAllStandardError());
    }
    QFile notes(QDir(folder).filePath("notes.txt"));
    notes.open(QIODevice::WriteOnly);
    notes.write("not media\n");
    return {};
}

// The service started as the program starts it: its own private folder, the key the
// program wrote, its parent this test.
class ServiceRun {
public:
    explicit ServiceRun(const QString &root, qint64 parent = QCoreApplication::applicationPid()) : m_root(root) {
        QDir().mkpath(privateDir());
        ::chmod(QFile::encodeName(privateDir()).constData(), 0700);
        QFile key(keyFile());
        key.open(QIODevice::WriteOnly);
        key.write(m_key);
        key.close();
        key.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        m_process.setProgram(kProgram);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLMERE_PARENT_PID", QString::number(parent));
        env.insert("QUILLMERE_LOCAL_LOG", QDir(privateDir()).filePath("service.log"));
        env.insert("QUILLMERE_LOCAL_ENDPOINT", QDir(privateDir()).filePath("endpoint.json"));
        env.insert("QUILLMERE_LOCAL_KEY_FILE", keyFile());
        env.insert("QUILLMERE_MEDIA_LIBRARY", library());
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~ServiceRun() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(kDeadlineMs))
                m_process.kill();
            m_process.waitForFinished(5'000);
        }
    }
    bool start() {
        m_process.start();
        if (!m_process.waitForStarted(kDeadlineMs))
            return false;
        QDeadlineTimer deadline(kDeadlineMs);
        while (!deadline.hasExpired()) {
            QFile file(QDir(privateDir()).filePath("endpoint.json"));
            if (file.open(QIODevice::ReadOnly)) {
                m_port = static_cast<quint16>(QJsonDocument::fromJson(file.readAll()).object().value("port").toInt());
                QFile token(QDir(privateDir()).filePath("token"));
                token.open(QIODevice::ReadOnly);
                m_token = token.readAll().trimmed();
                return m_port != 0;
            }
            QThread::msleep(50);
        }
        return false;
    }
    QString privateDir() const { return QDir(m_root).filePath("private"); }
    QString keyFile() const { return QDir(privateDir()).filePath("service.key"); }
    QString library() const { return QDir(m_root).filePath("library"); }
    quint16 port() const { return m_port; }
    QByteArray token() const { return m_token; }
    QByteArray key() const { return m_key; }
    QProcess &process() { return m_process; }

    QJsonObject rpc(const QString &method, const QJsonObject &params = {}, const QByteArray &token = {}) {
        const QByteArray body =
            QJsonDocument(QJsonObject{{"v", 1}, {"id", "t"}, {"method", method}, {"params", params}})
                .toJson(QJsonDocument::Compact);
        return exchange(m_port, request(m_port, "POST", "/rpc",
                                        "content-type: application/json\r\nx-quillmere-auth: " +
                                            (token.isEmpty() ? m_token : token) + "\r\n",
                                        body))
            .json();
    }
    QJsonObject result(const QString &method, const QJsonObject &params = {}) {
        const QJsonObject answer = rpc(method, params);
        EXPECT_TRUE(answer.value("ok").toBool())
            << method.toStdString() << ": " << QJsonDocument(answer).toJson().toStdString();
        return answer.value("result").toObject();
    }
    // The job's states from its event stream, to its end.
    QList<QJsonObject> events(const QString &job) {
        const Answer answer = exchange(m_port, request(m_port, "GET", "/events?job=" + QUrl::toPercentEncoding(job),
                                                       "x-quillmere-auth: " + m_token + "\r\n"));
        QList<QJsonObject> states;
        for (const QByteArray &line : answer.body.split('\n')) {
            if (line.startsWith("data:"))
                states << QJsonDocument::fromJson(line.mid(5).trimmed()).object();
        }
        return states;
    }
    Answer media(const QByteArray &what, const QString &id, const QByteArray &more = {}, const QByteArray &range = {}) {
        return exchange(m_port, request(m_port, "GET",
                                        "/media/" + what + "?id=" + QUrl::toPercentEncoding(id) + more +
                                            "&t=" + QUrl::toPercentEncoding(QString::fromLatin1(m_token)),
                                        range.isEmpty() ? QByteArray() : "range: " + range + "\r\n"));
    }
    // The items a search finds, by name.
    QStringList find(const QString &q, const QString &kind = "all") {
        QStringList names;
        const QJsonObject found =
            result("media.search", {{"q", q}, {"kind", kind}, {"sort", "name"}, {"limit", 50}, {"offset", 0}});
        for (const QJsonValue &item : found.value("items").toArray())
            names << item.toObject().value("name").toString();
        return names;
    }
    QString idOf(const QString &name) {
        const QJsonObject found =
            result("media.search", {{"q", name}, {"kind", "all"}, {"sort", "name"}, {"limit", 5}, {"offset", 0}});
        for (const QJsonValue &item : found.value("items").toArray()) {
            if (item.toObject().value("name").toString() == name)
                return item.toObject().value("id").toString();
        }
        return {};
    }
    QJsonObject import(const QString &folder) {
        const QString job = result("library.import", {{"path", folder},
                                                      {"move", false},
                                                      {"includeSequences", false},
                                                      {"include3d", false},
                                                      {"dryRun", false}})
                                .value("id")
                                .toString();
        const QList<QJsonObject> states = events(job);
        return states.isEmpty() ? QJsonObject() : states.last();
    }

private:
    QString m_root;
    QByteArray m_key = QCryptographicHash::hash(QByteArray::number(QRandomGenerator::system()->generate64()),
                                                QCryptographicHash::Sha256)
                           .toHex();
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_token;
};

// One service and one imported folder for the suite: the import (with ffmpeg and
// ffprobe children) is the slow part.
class LocalServiceProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = new QTemporaryDir;
        const QString made = makeMedia(QDir(root->path()).filePath("camera roll"));
        ASSERT_TRUE(made.isEmpty()) << made.toStdString();
        service = new ServiceRun(root->path());
        ASSERT_TRUE(service->start());
        const QString job = service
                                ->result("library.import", {{"path", QDir(root->path()).filePath("camera roll")},
                                                            {"extraTags", QJsonArray{"holiday"}},
                                                            {"move", false},
                                                            {"includeSequences", false},
                                                            {"include3d", false},
                                                            {"dryRun", false}})
                                .value("id")
                                .toString();
        importStates = new QList<QJsonObject>(service->events(job));
    }
    static void TearDownTestSuite() {
        delete service;
        delete importStates;
        delete root;
        service = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(service && service->port() != 0); }

    static inline QTemporaryDir *root = nullptr;
    static inline ServiceRun *service = nullptr;
    static inline QList<QJsonObject> *importStates = nullptr;
};

TEST_F(LocalServiceProgram, HealthProvesTheKeyAndItsFilesArePrivate) {
    const QByteArray challenge = QByteArray(32, 'a').toHex();
    const Answer health = exchange(
        service->port(), request(service->port(), "GET", "/health", "x-quillmere-challenge: " + challenge + "\r\n"));
    ASSERT_EQ(health.status, 200);
    EXPECT_EQ(health.json().value("service").toString(), "quillmere-local-service");
    const QByteArray expected = QMessageAuthenticationCode::hash("quillmere-local-service/health\n" + challenge,
                                                                 service->key(), QCryptographicHash::Sha256)
                                    .toHex();
    EXPECT_EQ(health.json().value("proof").toString().toLatin1(), expected);
    // Without a challenge there is nothing to prove.
    EXPECT_FALSE(exchange(service->port(), request(service->port(), "GET", "/health")).json().contains("proof"));

    EXPECT_GE(service->token().size(), 32);
    for (const char *name : {"endpoint.json", "token"}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(QDir(service->privateDir()).filePath(name)).constData(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
    QFile endpoint(QDir(service->privateDir()).filePath("endpoint.json"));
    ASSERT_TRUE(endpoint.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(endpoint.readAll()).object();
    EXPECT_EQ(written.value("host").toString(), "127.0.0.1");
    EXPECT_EQ(written.value("pid").toInteger(), service->process().processId());
    EXPECT_EQ(written.value("port").toInt(), service->port());
}

TEST_F(LocalServiceProgram, ScanCountsWhatAFolderHolds) {
    const QString job = service
                            ->result("library.scan", {{"path", QDir(root->path()).filePath("camera roll")},
                                                      {"includeSequences", false}})
                            .value("id")
                            .toString();
    const QList<QJsonObject> states = service->events(job);
    ASSERT_FALSE(states.isEmpty());
    const QJsonObject last = states.last();
    EXPECT_EQ(last.value("state").toString(), "done");
    const QJsonObject scan = last.value("progress").toObject().value("result").toObject();
    EXPECT_EQ(scan.value("files").toInt(), 4);
    QHash<QString, int> kinds;
    for (const QJsonValue &k : scan.value("kinds").toArray())
        kinds.insert(k.toObject().value("kind").toString(), k.toObject().value("count").toInt());
    EXPECT_EQ(kinds, (QHash<QString, int>{{"audio", 2}, {"image", 1}, {"video", 1}}));
    EXPECT_EQ(scan.value("skipped").toObject().value("unsupported").toInt(), 1);
    // jobs.get gives the same last state.
    EXPECT_EQ(service->result("jobs.get", {{"id", job}}).value("state").toString(), "done");
}

TEST_F(LocalServiceProgram, ImportReportsItsProgressAndFillsTheCatalogue) {
    ASSERT_FALSE(importStates->isEmpty());
    const QJsonObject last = importStates->last();
    ASSERT_EQ(last.value("state").toString(), "done") << QJsonDocument(last).toJson().toStdString();
    EXPECT_EQ(last.value("result").toObject().value("imported").toInt(), 4);
    EXPECT_EQ(last.value("progress").toObject().value("total").toInt(), 4);
    // States before the last were running ones that counted up.
    ASSERT_GE(importStates->size(), 2);
    EXPECT_EQ(importStates->first().value("state").toString(), "running");
    EXPECT_TRUE(last.value("logTail").toArray().contains(QJsonValue("Added Morning Bell")));

    // The files are copied into the library, the originals left where they were.
    EXPECT_TRUE(QFileInfo::exists(QDir(root->path()).filePath("camera roll/bell.mp3")));
    EXPECT_TRUE(QFileInfo::exists(QDir(service->library()).filePath("sound/camera-roll/bell.mp3")));
    // The listing the program's location page counts.
    QFile listing(QDir(service->library()).filePath("_index/catalog.jsonl"));
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
    EXPECT_EQ(listing.readAll().count('\n'), 4);

    const QJsonObject stats = service->result("library.stats");
    EXPECT_EQ(stats.value("total").toInt(), 4);
    EXPECT_GT(stats.value("bytes").toInt(), 0);

    // The same folder again brings nothing new in.
    const QJsonObject again = service->import(QDir(root->path()).filePath("camera roll"));
    EXPECT_EQ(again.value("result").toObject().value("imported").toInt(), 0);
    EXPECT_EQ(again.value("result").toObject().value("skipped").toInt(), 4);
}

TEST_F(LocalServiceProgram, SearchFindsItemsByTheirNamesTagsAndWhatTheirFilesSay) {
    // The title TagLib read is the name; the artist is searchable; the genre and the
    // import's tags are tags.
    EXPECT_EQ(service->find("morning"), QStringList{"Morning Bell"});
    EXPECT_EQ(service->find("harbour choir"), QStringList{"Morning Bell"});
    EXPECT_EQ(service->find("holiday").size(), 4);
    EXPECT_EQ(service->find("", "audio"), (QStringList{"low", "Morning Bell"}));
    EXPECT_EQ(service->find("", "visual-video"), QStringList{"clip"});
    EXPECT_TRUE(service->find("nothing-like-this").isEmpty());
    // Syntax of the full-text index is taken as words.
    EXPECT_TRUE(service->find("\"bell* OR NEAR(").isEmpty());
    EXPECT_EQ(service->find("bell\""), QStringList{"Morning Bell"});

    const QJsonObject found = service->result(
        "media.search", {{"q", "clip"}, {"kind", "all"}, {"sort", "relevance"}, {"limit", 5}, {"offset", 0}});
    ASSERT_EQ(found.value("total").toInt(), 1);
    const QJsonObject clip = found.value("items").toArray().first().toObject();
    EXPECT_EQ(clip.value("kind").toString(), "visual-video");
    EXPECT_EQ(clip.value("tech").toObject().value("width").toInt(), 64);
    EXPECT_EQ(clip.value("tech").toObject().value("height").toInt(), 48);
    EXPECT_NEAR(clip.value("tech").toObject().value("durationSec").toDouble(), 1.0, 0.2);
    EXPECT_EQ(clip.value("orientation").toString(), "landscape");
    EXPECT_FALSE(found.value("vector").toObject().value("active").toBool());

    const QJsonObject tagged = service->result(
        "library.updateAsset",
        {{"id", clip.value("id")}, {"addTags", QJsonArray{"test pattern"}}, {"removeTags", QJsonArray{"holiday"}}});
    EXPECT_TRUE(tagged.value("tags").toArray().contains(QJsonValue("test pattern")));
    EXPECT_EQ(service->find("pattern"), QStringList{"clip"});
    EXPECT_EQ(service->find("holiday").size(), 3);
}

TEST_F(LocalServiceProgram, ResolvedAddressesServeTheFileItsPictureAndAPlayableCopy) {
    const QString clip = service->idOf("clip");
    ASSERT_FALSE(clip.isEmpty());
    const QJsonObject resolved = service->result("media.resolve", {{"id", clip}});
    EXPECT_EQ(resolved.value("preview").toString(), "video");
    EXPECT_EQ(resolved.value("fileUrl").toString(), "/media/file?id=" + clip);
    EXPECT_EQ(resolved.value("thumbUrl").toString(), "/media/thumb?id=" + clip + "&w=360");
    EXPECT_EQ(resolved.value("proxyUrl").toString(), "/media/proxy?id=" + clip);
    EXPECT_FALSE(resolved.value("directPlayable").toBool()); // an AVI is given a playable copy
    EXPECT_TRUE(QFileInfo(resolved.value("path").toString()).isFile());

    // The file itself, whole and in a range.
    QFile original(resolved.value("path").toString());
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    const Answer whole = service->media("file", clip);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, bytes);
    const Answer part = service->media("file", clip, {}, "bytes=2-5");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, bytes.mid(2, 4));
    EXPECT_EQ(part.headers.value("content-range"), "bytes 2-5/" + QByteArray::number(bytes.size()));

    const Answer thumb = service->media("thumb", clip, "&w=360");
    EXPECT_EQ(thumb.status, 200);
    EXPECT_EQ(thumb.headers.value("content-type"), "image/jpeg");
    EXPECT_TRUE(thumb.body.startsWith("\xff\xd8")) << "not a JPEG";

    // The proxy is being made (202) until it is there (206 for the first byte).
    Answer proxy = service->media("proxy", clip, {}, "bytes=0-0");
    QDeadlineTimer deadline(kDeadlineMs);
    while (proxy.status == 202 && !deadline.hasExpired()) {
        QThread::msleep(200);
        proxy = service->media("proxy", clip, {}, "bytes=0-0");
    }
    EXPECT_EQ(proxy.status, 206);
    EXPECT_EQ(proxy.body.size(), 1);
    EXPECT_TRUE(service->result("media.resolve", {{"id", clip}}).value("proxyReady").toBool());

    // A sound file plays as it is.
    const QString bell = service->idOf("Morning Bell");
    const QJsonObject sound = service->result("media.resolve", {{"id", bell}});
    EXPECT_EQ(sound.value("preview").toString(), "audio");
    EXPECT_TRUE(sound.value("directPlayable").toBool());
    EXPECT_EQ(service->media("proxy", bell, {}, "bytes=0-0").status, 206);

    EXPECT_EQ(service->rpc("media.resolve", {{"id", "no-such-item"}}).value("error").toObject().value("code"),
              "BAD_REQUEST");
    EXPECT_EQ(service->media("file", "no-such-item").status, 404);
}

TEST_F(LocalServiceProgram, DeletedItemsLeaveTheCatalogueAndTheirFilesGoToTheTrash) {
    const QString folder = QDir(root->path()).filePath("to delete");
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::copy(QDir(root->path()).filePath("camera roll/red.png"), QDir(folder).filePath("spare.png")));
    ASSERT_EQ(service->import(folder).value("state").toString(), "done");
    const QString spare = service->idOf("spare");
    ASSERT_FALSE(spare.isEmpty());
    const QString path = service->result("media.resolve", {{"id", spare}}).value("path").toString();
    ASSERT_TRUE(QFileInfo::exists(path));

    EXPECT_EQ(service->rpc("library.delete", {{"ids", QJsonArray{spare}}, {"deleteFiles", true}})
                  .value("error")
                  .toObject()
                  .value("code"),
              "BAD_REQUEST")
        << "a delete must be confirmed";
    const QJsonObject removed =
        service->result("library.delete", {{"ids", QJsonArray{spare}}, {"deleteFiles", true}, {"confirm", true}});
    EXPECT_EQ(removed.value("removed").toInt(), 1);
    EXPECT_TRUE(removed.value("note").toString().contains("Trash")) << removed.value("note").toString().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath("Trash/files/spare.png")));
    EXPECT_TRUE(service->find("spare").isEmpty());
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath("spare.png"))) << "the original is the person's";
}

TEST_F(LocalServiceProgram, MethodsThisComputerDoesNotOfferAnswerAtOnceWithTheirCode) {
    const QList<std::pair<QString, QString>> cases = {
        {"link.status", "NOT_SUPPORTED"},          {"link.reconnect", "NOT_SUPPORTED"},
        {"link.autopair", "NOT_SUPPORTED"},        {"node.status", "NOT_SUPPORTED"},
        {"node.setRoles", "NOT_SUPPORTED"},        {"gen.catalog", "NOT_SUPPORTED"},
        {"whatsapp.status", "NOT_SUPPORTED"},      {"whatsapp.link", "NOT_SUPPORTED"},
        {"whatsapp.post_status", "NOT_SUPPORTED"}, {"cloud.plan", "NOT_SUPPORTED"},
        {"cloud.push", "NOT_SUPPORTED"},           {"cloud.share", "NOT_SUPPORTED"},
        {"cloud.unshare", "NOT_SUPPORTED"},        {"media.index", "MODEL_MISSING"},
        {"no.such.method", "BAD_REQUEST"}};
    for (const auto &[method, code] : cases) {
        QElapsedTimer took;
        took.start();
        const QJsonObject answer = service->rpc(method);
        EXPECT_LT(took.elapsed(), 5'000) << method.toStdString();
        EXPECT_FALSE(answer.value("ok").toBool()) << method.toStdString();
        const QJsonObject error = answer.value("error").toObject();
        EXPECT_EQ(error.value("code").toString(), code) << method.toStdString();
        if (code == "NOT_SUPPORTED") {
            EXPECT_TRUE(error.value("message").toString().contains("on this computer does not"))
                << error.value("message").toString().toStdString();
        }
    }
    // Paths the service will not take.
    EXPECT_EQ(service->rpc("library.scan", {{"path", "/no/such/folder"}}).value("error").toObject().value("code"),
              "BAD_REQUEST");
    EXPECT_EQ(service->rpc("library.import", {{"path", service->library()}}).value("error").toObject().value("code"),
              "BAD_REQUEST");
    EXPECT_EQ(service->rpc("library.scan", {{"path", "relative/folder"}}).value("error").toObject().value("code"),
              "BAD_REQUEST");
}

TEST_F(LocalServiceProgram, ABadTokenAndRequestsPastTheLimitsAreRefused) {
    const quint16 port = service->port();
    const QJsonObject refused = service->rpc("library.stats", {}, QByteArray(64, 'x'));
    EXPECT_EQ(refused.value("error").toObject().value("code").toString(), "UNAUTHORIZED");
    const QByteArray body = R"({"v":1,"id":"t","method":"library.stats","params":{}})";
    EXPECT_EQ(exchange(port, request(port, "POST", "/rpc", {}, body)).status, 401) << "no token";
    EXPECT_EQ(exchange(port, request(port, "GET", "/events?job=x", "x-quillmere-auth: wrong\r\n")).status, 401);
    EXPECT_EQ(exchange(port, request(port, "GET", "/media/file?id=x&t=wrong")).status, 401);
    // Only this computer's own clients: a web page (Origin) or another host name is refused.
    EXPECT_EQ(
        exchange(port, request(port, "POST", "/rpc",
                               "origin: http://example.com\r\nx-quillmere-auth: " + service->token() + "\r\n", body))
            .status,
        403);
    EXPECT_EQ(exchange(port, "GET /health HTTP/1.1\r\nHost: attacker.example:" + QByteArray::number(port) + "\r\n\r\n")
                  .status,
              403);
    // Sizes: a head past 16 KiB, a body past 1 MiB.
    EXPECT_EQ(exchange(port, "GET /health HTTP/1.1\r\nX-Long: " + QByteArray(20'000, 'a') + "\r\n\r\n").status, 431);
    EXPECT_EQ(exchange(port, "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                                 "\r\nContent-Length: 2000000\r\n\r\n")
                  .status,
              413);
    EXPECT_EQ(
        exchange(port, request(port, "POST", "/rpc", "x-quillmere-auth: " + service->token() + "\r\n", "{not json"))
            .json()
            .value("error")
            .toObject()
            .value("code")
            .toString(),
        "BAD_REQUEST");
    // Still answering after all that.
    EXPECT_EQ(exchange(port, request(port, "GET", "/health")).status, 200);
}

// Whether the process runs (a zombie has ended; whoever adopted it reaps it).
bool alive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

// Started detached as the program starts it (its parent is then not the program), the
// service still ends when the program does.
TEST(LocalServiceProgramLife, EndsWhenItsParentEnds) {
    QTemporaryDir root;
    QProcess parent;
    // The stand-in for the program: starts the service in a subshell that exits at once
    // (so the service is nobody's child here), then waits to be ended.
    parent.setProgram("/bin/sh");
    ServiceRun layout(root.path());
    QProcessEnvironment env = layout.process().processEnvironment();
    env.insert("SERVICE", kProgram);
    parent.setProcessEnvironment(env);
    parent.setArguments(
        {"-c", "QUILLMERE_PARENT_PID=$$; export QUILLMERE_PARENT_PID; (\"$SERVICE\" &); exec sleep 60"});
    parent.start();
    ASSERT_TRUE(parent.waitForStarted(kDeadlineMs));
    const QString endpoint = QDir(layout.privateDir()).filePath("endpoint.json");
    qint64 pid = 0;
    QDeadlineTimer deadline(kDeadlineMs);
    while (pid == 0 && !deadline.hasExpired()) {
        QFile file(endpoint);
        if (file.open(QIODevice::ReadOnly))
            pid = QJsonDocument::fromJson(file.readAll()).object().value("pid").toInteger();
        else
            QThread::msleep(50);
    }
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(alive(pid));
    parent.kill();
    parent.waitForFinished(kDeadlineMs);
    QDeadlineTimer ending(kDeadlineMs);
    while (alive(pid) && !ending.hasExpired())
        QThread::msleep(50);
    const bool ended = !alive(pid);
    if (!ended)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(QFileInfo::exists(endpoint)) << "an ended service takes its endpoint file back";
}

} // namespace

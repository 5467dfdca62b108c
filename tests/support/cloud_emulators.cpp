#include "support/cloud_emulators.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <atomic>

namespace qm::test {

namespace {

QString script() { return QStringLiteral(QM_TEST_SUPPORT_DIR "/../../scripts/cloud-emulators"); }

const char *kFirestorePackage = "google-cloud-cli-firestore-emulator";

QString firestoreEmulator() {
    const QString configured = qEnvironmentVariable("QM_FIRESTORE_EMULATOR");
    return configured.isEmpty()
               ? QStringLiteral("/usr/lib/google-cloud-sdk/platform/cloud-firestore-emulator/cloud_firestore_emulator")
               : configured;
}

QString authEmulator() {
    const QString configured = qEnvironmentVariable("QM_FIREBASE_TOOLS");
    return configured.isEmpty() ? QStringLiteral(QM_TEST_SUPPORT_DIR "/../peers/firebase/node_modules/.bin/firebase")
                                : configured;
}

// One HTTP exchange with an emulator, waited for on a local loop (test code only).
// As the emulator's administrator when asAdmin (which a sign-up must not be: it then
// makes the account without signing it in).
QByteArray exchange(const QByteArray &verb, const QUrl &url, const QByteArray &body, int realTimeoutMs, int *status,
                    bool asAdmin) {
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (asAdmin)
        request.setRawHeader("Authorization", "Bearer owner");
    QNetworkReply *reply = network.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(realTimeoutMs);
    loop.exec();
    if (!reply->isFinished())
        reply->abort();
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
}

} // namespace

bool CloudEmulators::required() { return qEnvironmentVariable("QM_REQUIRE_CLOUD_EMULATORS") == QLatin1String("1"); }

CloudEmulators::CloudEmulators(Options options, int realTimeoutMs) {
    if (!QFile::exists(firestoreEmulator())) {
        m_skipReason = QStringLiteral("The Cloud Firestore emulator is not installed (package %1; "
                                      "scripts/install-deps test)")
                           .arg(QString::fromLatin1(kFirestorePackage));
        return;
    }
    if (options.auth && !QFile::exists(authEmulator())) {
        m_skipReason = QStringLiteral("The Firebase Authentication emulator is not installed (npm package "
                                      "firebase-tools in tests/peers/firebase; scripts/install-deps test)");
        return;
    }
    QStringList arguments;
    if (!options.rulesFile.isEmpty())
        arguments << QStringLiteral("--rules") << options.rulesFile;
    if (!options.auth)
        arguments << QStringLiteral("--only") << QStringLiteral("firestore");
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setProgram(script());
    m_process->setArguments(arguments);
    m_process->start();
    if (!m_process->waitForStarted(10000)) {
        m_skipReason = QStringLiteral("scripts/cloud-emulators did not start: ") + m_process->errorString();
        return;
    }
    QDeadlineTimer deadline(realTimeoutMs);
    QByteArray pending;
    bool ready = false;
    while (!ready && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(int(std::min<qint64>(500, deadline.remainingTime())));
        pending += m_process->readAllStandardOutput();
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(newline)).trimmed();
            pending.remove(0, newline + 1);
            if (line.startsWith(QLatin1String("FIRESTORE_EMULATOR_HOST=")))
                m_firestoreHost = line.section(QLatin1Char('='), 1);
            else if (line.startsWith(QLatin1String("FIREBASE_AUTH_EMULATOR_HOST=")))
                m_authHost = line.section(QLatin1Char('='), 1);
            else if (line == QLatin1String("ready"))
                ready = true;
        }
    }
    if (!ready) {
        m_skipReason = QStringLiteral("The cloud emulators did not come up: ") +
                       QString::fromUtf8(m_process->readAllStandardError()).trimmed();
        stop();
    }
}

CloudEmulators::~CloudEmulators() { stop(); }

void CloudEmulators::stop() {
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel(); // the script stops both emulators and ends
        if (!m_process->waitForFinished(20000)) {
            m_process->terminate();
            if (!m_process->waitForFinished(5000))
                m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

QString CloudEmulators::freshProjectId(const QString &stem) {
    static std::atomic<int> next{0};
    return QStringLiteral("%1-%2-%3").arg(stem).arg(QCoreApplication::applicationPid()).arg(++next);
}

QJsonObject CloudEmulators::signUp(const QString &projectId, const QString &email, const QString &password,
                                   int realTimeoutMs) const {
    Q_UNUSED(projectId); // the emulator takes any API key; the project comes from it
    const QUrl url(
        QStringLiteral("http://%1/identitytoolkit.googleapis.com/v1/accounts:signUp?key=fake-api-key").arg(m_authHost));
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                                      {QStringLiteral("password"), password},
                                                      {QStringLiteral("returnSecureToken"), true}})
                                .toJson(QJsonDocument::Compact);
    int status = 0;
    const QByteArray answer = exchange("POST", url, body, realTimeoutMs, &status, false);
    return QJsonDocument::fromJson(answer).object();
}

QJsonArray CloudEmulators::oobCodes(const QString &projectId) const {
    const QUrl url(QStringLiteral("http://%1/emulator/v1/projects/%2/oobCodes").arg(m_authHost, projectId));
    int status = 0;
    const QByteArray answer = exchange("GET", url, {}, 20000, &status, false);
    return QJsonDocument::fromJson(answer).object().value(QStringLiteral("oobCodes")).toArray();
}

bool CloudEmulators::loadRules(const QString &projectId, const QString &rulesText, QString *error) const {
    const QUrl url(QStringLiteral("http://%1/emulator/v1/projects/%2:securityRules").arg(m_firestoreHost, projectId));
    const QJsonObject file{{QStringLiteral("content"), rulesText}};
    const QJsonObject rules{{QStringLiteral("files"), QJsonArray{file}}};
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("rules"), rules}}).toJson(QJsonDocument::Compact);
    int status = 0;
    const QByteArray answer = exchange("PUT", url, body, 20000, &status, true);
    if (status != 200 && error)
        *error = QStringLiteral("HTTP %1: %2").arg(status).arg(QString::fromUtf8(answer));
    return status == 200;
}

} // namespace qm::test

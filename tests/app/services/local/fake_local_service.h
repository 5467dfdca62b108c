#pragma once
// The local helper service played by a FakeHttpServer on loopback: its endpoint file
// (naming this test program, which holds the fake's socket, as the service's process)
// and token where the client looks for them (the service's private folder, owner-only,
// as the client requires) and its health answer, which proves the key the client wrote
// as the real service does. The test scripts "/rpc" itself.

#include "foundation/values.h"
#include "services/local/local_service.h"
#include "services/local/quillmere_paths.h"
#include "support/case_environment.h"
#include "support/fake_http_server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>

#include <gtest/gtest.h>

namespace qm::test {

// A client that has read nothing yet, finding the service's files under the test's
// temporary home and its private folder under privateRoot, and no program to start, for
// the running case (the variables are put back at its end).
inline void freshLocalServiceClient(const QString &privateRoot) {
    QuillmerePaths::forgetRoot();
    LocalService::instance().reset();
    setForThisCase("QUILLMERE_LOCAL_SERVICE", "off");
    setForThisCase("QUILLMERE_PRIVATE_DIR", privateRoot.toUtf8());
}

// The folder the service writes its endpoint file and token in (made).
inline QString localServiceFolder() { return QFileInfo(QuillmerePaths::localServiceEndpoint()).absolutePath(); }

// The service's answer to a health probe: its name and the proof of the key the client
// wrote, HMAC-SHA256 under the key file's text of "quillmere-local-service/health\n" and
// the probe's challenge, in lower-case hexadecimal.
inline Response provedHealth(const RecordedRequest &request) {
    QFile keyFile(QuillmerePaths::localServiceKeyFile());
    const QByteArray key = keyFile.open(QIODevice::ReadOnly) ? keyFile.readAll().trimmed() : QByteArray();
    const QByteArray proof =
        QMessageAuthenticationCode::hash("quillmere-local-service/health\n" + request.header("x-quillmere-challenge"),
                                         key, QCryptographicHash::Sha256)
            .toHex();
    return Response::json(200,
                          QVariantMap{{"service", "quillmere-local-service"}, {"proof", QString::fromLatin1(proof)}});
}

inline void answerHealth(FakeHttpServer &service) { service.route("GET", "/health").handle(provedHealth); }

inline void publishLocalService(FakeHttpServer &service) {
    const QString folder = localServiceFolder();
    for (const auto &[name, bytes] :
         {std::pair<QString, QByteArray>{
              "endpoint.json",
              json::encode(QVariantMap{{"port", service.port()}, {"pid", QCoreApplication::applicationPid()}})},
          std::pair<QString, QByteArray>{"token", QByteArray(40, 't')}}) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    answerHealth(service);
}

} // namespace qm::test

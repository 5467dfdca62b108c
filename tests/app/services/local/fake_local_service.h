#pragma once
// The local helper service played by a FakeHttpServer on loopback: its endpoint file
// (naming this test program, which holds the fake's socket, as the service's process)
// and token where the client looks for them (owner-only, as the client requires) and
// its health answer. The test scripts "/rpc" itself.

#include "foundation/values.h"
#include "services/local/local_service.h"
#include "services/local/quillmere_paths.h"
#include "support/fake_http_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace qm::test {

// A client that has read nothing yet, finding the service's files under the test's
// temporary home and its private folder under privateRoot, and no program to start.
inline void freshLocalServiceClient(const QString &privateRoot) {
    QuillmerePaths::forgetRoot();
    LocalService::instance().reset();
    qunsetenv("QUILLMERE_LOCAL_SERVICE");
    qputenv("QUILLMERE_PRIVATE_DIR", privateRoot.toUtf8());
}

inline void publishLocalService(FakeHttpServer &service) {
    const QString folder = QDir(QuillmerePaths::root()).filePath(".local-service");
    QDir().mkpath(folder);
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
    service.route("GET", "/health").json(200, QVariantMap{{"service", "quillmere-local-service"}});
}

} // namespace qm::test

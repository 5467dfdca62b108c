#pragma once
// The common ground of the run protocol's tests: a fake main backend on 127.0.0.1,
// a person signed in on the embedded sign-in, time on a virtual clock, and the
// account's outbox file removed before and after each test.

#include "core/api_client.h"
#include "platform/auth/auth_service.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/platform.h"
#include "services/loops/run_protocol_client.h"
#include "services/loops/run_report_outbox.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace qm::test {

class RunProtocolTest : public StoreTest {
protected:
    RunProtocolTest() { awaitOptions = AwaitOptions{20000, 24LL * 3600 * 1000, 0}; }

    void SetUp() override {
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        uid = signInQuietly(QStringLiteral("rp.") + currentTestName().toLower() + QStringLiteral("@example.com"));
        removeFiles(uid);
    }
    void TearDown() override {
        backend.reset();
        removeFiles(uid);
        auto &auth = platform::Platform::instance().auth();
        if (auth.currentUser())
            await(auth.signOut(), &clock, AwaitOptions{10000, 0, 0});
        StoreTest::TearDown();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
    }

    // The embedded backend of this computer takes the fake backend's place (it has no
    // model provider); its answers come over real sockets, so virtual time waits idleMs
    // of real quiet before it jumps.
    void useEmbeddedBackend(int idleMs) {
        awaitOptions.idleRealMs = idleMs;
        platform::EmbeddedBackendOptions options;
        options.modelFile = backendFiles.filePath(QStringLiteral("model.json"));
        options.contextFile = backendFiles.filePath(QStringLiteral("context.md"));
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        qputenv(ApiClient::kBaseUrlEnvVar, backend->baseUrl().toUtf8());
    }

    // Signs in without moving virtual time; gives the uid.
    QString signInQuietly(const QString &email) {
        return await(signInOrCreate(email), &clock, AwaitOptions{10000, 0, 0});
    }
    static void removeFiles(const QString &account) {
        for (const QString &path : {RunReportOutbox::pathFor(account), RunReportOutbox::legacyPath()}) {
            QFile::remove(path);
            QFile::remove(path + QStringLiteral(".corrupt"));
            QFile::remove(path + QStringLiteral(".tmp"));
        }
    }

    // The outbox file as it is on disk: its entries, or none when there is no file.
    std::optional<QVariantList> outboxOnDisk(const QString &account) const {
        QFile file(RunReportOutbox::pathFor(account));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return listOf(json::decode(file.readAll()).value_or(QVariant()));
    }
    QStringList cardsOnDisk(const QString &account) const {
        QStringList cards;
        for (const QVariant &entry : outboxOnDisk(account).value_or(QVariantList()))
            cards.append(scalarText(mapOf(entry).value(QStringLiteral("loop_id"))));
        return cards;
    }

public:
    static QString runPath(const QString &cardId, const QString &verb) {
        return QStringLiteral("/api/v1/loops/") + cardId + QStringLiteral("/run/") + verb;
    }
    static QVariantMap reportBody(const QString &claimId, const QString &outcome = QStringLiteral("completed")) {
        return {{QStringLiteral("claim_id"), claimId},
                {QStringLiteral("outcome"), outcome},
                {QStringLiteral("reason"), QString()},
                {QStringLiteral("error"), QString()},
                {QStringLiteral("reply"), QVariantMap{{QStringLiteral("text"), QStringLiteral("Done.")},
                                                      {QStringLiteral("blocks"), QVariantList()}}}};
    }

protected:
    FakeHttpServer server;
    QTemporaryDir backendFiles;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    RunProtocolClient client;
    QString uid;
};

} // namespace qm::test

#pragma once
// The embedded backend on a test folder with its own signed-in account, and a plain
// HTTP client for calling it.

#include "foundation/async.h"
#include "foundation/values.h"
#include "platform/auth/embedded_auth.h"
#include "platform/auth/jwt.h"
#include "platform/backend/server/embedded_backend.h"
#include "support/await.h"
#include "support/virtual_clock.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm::test {

struct HttpAnswer {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QList<QNetworkReply::RawHeaderPair> headers;
    QVariantMap json() const { return json::decodeMap(body).value_or(QVariantMap()); }
    // The first header called name (lower case), "" when absent.
    QByteArray header(const QByteArray &name) const {
        for (const auto &[key, value] : headers)
            if (key.toLower() == name)
                return value;
        return {};
    }
};

class EmbeddedBackendFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::EmbeddedAuthOptions authOptions;
        authOptions.folder = dir.filePath("auth");
        authOptions.passwordIterations = 1000;
        auth = std::make_unique<platform::EmbeddedAuth>(authOptions);
        run(auth->createUserWithEmailAndPassword(QStringLiteral("ada@example.com"), QStringLiteral("secret-pass")));
        token = run(auth->idToken(false));
        backend = std::make_unique<platform::EmbeddedBackend>(options());
    }

    // The options of the backend under test; a test may change them before remake().
    platform::EmbeddedBackendOptions options() {
        platform::EmbeddedBackendOptions o;
        o.signingKey = [this] { return auth->signingKey(); };
        o.modelFile = modelFile();
        o.contextFile = dir.filePath("context.md");
        o.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        return o;
    }
    void remake(platform::EmbeddedBackendOptions o) {
        backend.reset();
        backend = std::make_unique<platform::EmbeddedBackend>(std::move(o));
    }

    QString modelFile() const { return dir.filePath("model.json"); }

    // A token with the right claims for this account, signed with key and issued at
    // issuedAt (seconds since the epoch); changes replace claims (an invalid QVariant
    // takes one out).
    QString tokenSignedWith(const QByteArray &key, qint64 issuedAt, const QVariantMap &changes = {}) const {
        const QString uid = auth->currentUser()->uid;
        QVariantMap claims{{"user_id", uid},
                           {"sub", uid},
                           {"iat", issuedAt},
                           {"exp", issuedAt + 3600},
                           {"aud", "quillmere-embedded"},
                           {"iss", "https://securetoken.google.com/quillmere-embedded"}};
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            if (it.value().isValid())
                claims.insert(it.key(), it.value());
            else
                claims.remove(it.key());
        }
        return platform::jwt::signHs256(claims, key);
    }

    template <class T>
    T run(QCoro::Task<T> task) {
        return await(std::move(task), &clock, AwaitOptions{10000, 24LL * 3600 * 1000, 200});
    }

    // Sends a request to the backend; authorization "" leaves the header out.
    QCoro::Task<HttpAnswer> request(QByteArray method, QString pathAndQuery, QByteArray body,
                                    std::optional<QByteArray> authorization) {
        QNetworkRequest request(QUrl(backend->baseUrl() + pathAndQuery));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        const QByteArray header = authorization.value_or("Bearer " + token.toUtf8());
        if (!header.isEmpty())
            request.setRawHeader("Authorization", header);
        QNetworkReply *reply = network.sendCustomRequest(request, method, body);
        Completer<void> finished;
        QObject::connect(reply, &QNetworkReply::finished, reply, [finished]() mutable { finished.complete(); });
        co_await finished;
        HttpAnswer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        answer.headers = reply->rawHeaderPairs();
        reply->deleteLater();
        co_return answer;
    }
    HttpAnswer send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {},
                    std::optional<QByteArray> authorization = std::nullopt) {
        return run(request(method, pathAndQuery, body, authorization));
    }
    HttpAnswer post(const QString &path, const QVariantMap &body) { return send("POST", path, json::encode(body)); }

    void writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        ASSERT_TRUE(file.setPermissions(permissions));
    }

    static constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
    static constexpr QFile::Permissions kWorldReadable =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

    VirtualClock clock;
    ScopedClock useClock{&clock};
    QTemporaryDir dir;
    std::unique_ptr<platform::EmbeddedAuth> auth;
    QString token;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    QNetworkAccessManager network;
};

} // namespace qm::test

// The embedded backend while the program runs on the cloud: it takes the engine's ID
// tokens (RS256 against the configured public keys), the Authentication emulator's
// unsigned ones only while that emulator is configured, and no token of the embedded
// sign-in.

#include "backend_test_support.h"
#include "platform/auth/engine_id_token.h"
#include "platform/cloud/cloud_config.h"
#include "platform/platform.h"

#include <QWebSocket>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace qm::test {
namespace {

using platform::EngineIdTokenCheck;

const QString kEngineProject = QStringLiteral("demo-two-homes");
const QString kEngineUid = QStringLiteral("u1x9ZkQ2");

using RsaKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

RsaKey rsaKey() { return RsaKey(EVP_RSA_gen(2048), &EVP_PKEY_free); }

QByteArray bioText(BIO *bio) {
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

QByteArray publicKeyPem(EVP_PKEY *key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key);
    return bioText(bio.get());
}

// A self-signed certificate of key, the form Google publishes the keys in.
QByteArray certificatePem(EVP_PKEY *key) {
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), &X509_free);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME *name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("securetoken"), -1, -1,
                               0);
    X509_set_issuer_name(certificate.get(), name);
    X509_sign(certificate.get(), key, EVP_sha256());
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_X509(bio.get(), certificate.get());
    return bioText(bio.get());
}

QByteArray signRs256(EVP_PKEY *key, const QByteArray &input) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    size_t size = 0;
    EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key);
    EVP_DigestSign(context.get(), nullptr, &size, reinterpret_cast<const unsigned char *>(input.constData()),
                   static_cast<size_t>(input.size()));
    QByteArray signature(static_cast<qsizetype>(size), '\0');
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                   reinterpret_cast<const unsigned char *>(input.constData()), static_cast<size_t>(input.size()));
    signature.resize(static_cast<qsizetype>(size));
    return signature;
}

class EngineTokensTest : public EmbeddedBackendFixture {
protected:
    void SetUp() override {
        EmbeddedBackendFixture::SetUp();
        keys.insert(QStringLiteral("key-a"), publicKeyPem(signer.get()));
        keys.insert(QStringLiteral("key-b"), certificatePem(certified.get()));
        useEngine(false);
    }
    void TearDown() override { platform::Platform::instance().clearCloud(); }

    // The backend as the program makes it on the cloud: no key of its own, the
    // platform's cloud configuration.
    void useEngine(bool emulator) {
        platform::CloudConfig config;
        config.projectId = kEngineProject;
        config.apiKey = QStringLiteral("web-api-key");
        config.publicKeys = keys;
        if (emulator)
            config.authEmulatorHost = QStringLiteral("127.0.0.1:9099");
        platform::Platform::instance().setCloud(config);
        auto o = options();
        o.signingKey = {};
        remake(o);
    }

    QVariantMap claims(const QVariantMap &changes = {}) const {
        const qint64 now = clock.nowMs() / 1000;
        QVariantMap c{{"iss", "https://securetoken.google.com/" + kEngineProject},
                      {"aud", kEngineProject},
                      {"auth_time", now - 60},
                      {"user_id", kEngineUid},
                      {"sub", kEngineUid},
                      {"iat", now - 60},
                      {"exp", now + 3540},
                      {"email", "ana@example.org"}};
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            if (it.value().isValid())
                c.insert(it.key(), it.value());
            else
                c.remove(it.key());
        }
        return c;
    }
    static QByteArray signedToken(EVP_PKEY *key, const QString &keyId, const QVariantMap &claims) {
        const QByteArray input = platform::jwt::base64UrlEncode(
                                     json::encode(QVariantMap{{"alg", "RS256"}, {"kid", keyId}, {"typ", "JWT"}})) +
                                 '.' + platform::jwt::base64UrlEncode(json::encode(claims));
        return input + '.' + platform::jwt::base64UrlEncode(signRs256(key, input));
    }
    // The Authentication emulator's form: "alg" none, no signature.
    static QByteArray unsignedToken(const QVariantMap &claims) {
        return platform::jwt::base64UrlEncode(json::encode(QVariantMap{{"alg", "none"}, {"typ", "JWT"}})) + '.' +
               platform::jwt::base64UrlEncode(json::encode(claims)) + '.';
    }
    int statusWith(const QByteArray &bearer) {
        return send("GET", "/api/agent/context", {}, QByteArray("Bearer ") + bearer).status;
    }

    RsaKey signer = rsaKey();
    RsaKey certified = rsaKey();
    RsaKey stranger = rsaKey();
    QHash<QString, QByteArray> keys;
};

TEST_F(EngineTokensTest, TheEnginesTokensAreCheckedAgainstTheConfiguredKeys) {
    const qint64 now = clock.nowMs() / 1000;
    struct Row {
        const char *what;
        QByteArray bearer;
        int status;
    };
    const QList<Row> rows = {
        {"good, a public key", signedToken(signer.get(), "key-a", claims()), 200},
        {"good, a certificate", signedToken(certified.get(), "key-b", claims()), 200},
        {"forged signature: another key under a published id", signedToken(stranger.get(), "key-a", claims()), 401},
        {"signed by the other published key", signedToken(certified.get(), "key-a", claims()), 401},
        {"a key id the project does not publish", signedToken(signer.get(), "key-z", claims()), 401},
        {"wrong audience", signedToken(signer.get(), "key-a", claims({{"aud", "another-project"}})), 401},
        {"wrong issuer",
         signedToken(signer.get(), "key-a", claims({{"iss", "https://securetoken.google.com/another-project"}})), 401},
        {"expired", signedToken(signer.get(), "key-a", claims({{"iat", now - 7200}, {"exp", now - 3600}})), 401},
        {"no expiry", signedToken(signer.get(), "key-a", claims({{"exp", QVariant()}})), 401},
        {"issued in the future", signedToken(signer.get(), "key-a", claims({{"iat", now + 600}})), 401},
        {"signed in in the future", signedToken(signer.get(), "key-a", claims({{"auth_time", now + 600}})), 401},
        {"no account", signedToken(signer.get(), "key-a", claims({{"sub", ""}, {"user_id", QVariant()}})), 401},
        {"unsigned, no emulator configured", unsignedToken(claims()), 401},
        {"the embedded sign-in's own token", token.toUtf8(), 401},
    };
    for (const Row &row : rows)
        EXPECT_EQ(statusWith(row.bearer), row.status) << row.what;
    const HttpAnswer refused = send("GET", "/api/agent/context", {}, "Bearer " + unsignedToken(claims()));
    EXPECT_TRUE(refused.json().value("error").toString().contains("no Authentication emulator"))
        << refused.body.toStdString();
}

TEST_F(EngineTokensTest, UnsignedTokensAreTakenOnlyWhileAnEmulatorIsConfigured) {
    useEngine(true);
    EXPECT_EQ(statusWith(unsignedToken(claims())), 200);
    // Their claims are checked all the same.
    EXPECT_EQ(statusWith(unsignedToken(claims({{"aud", "another-project"}}))), 401);
    EXPECT_EQ(statusWith(unsignedToken(claims({{"exp", clock.nowMs() / 1000 - 1}}))), 401);
    // "none" with a signature is not the emulator's form.
    EXPECT_EQ(statusWith(unsignedToken(claims()) + "c2ln"), 401);
    EXPECT_EQ(statusWith(signedToken(signer.get(), "key-a", claims())), 200);

    useEngine(false);
    EXPECT_EQ(statusWith(unsignedToken(claims())), 401);
}

TEST_F(EngineTokensTest, TheDeviceChannelOpensForTheEnginesTokenAndRegistersItsAccount) {
    // Opens the channel with the bearer token; the frames it is sent.
    const auto openWith = [this](const QByteArray &bearer, QWebSocket &socket, QList<QVariantMap> &frames) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [&frames](const QString &text) {
            frames.append(json::decodeMap(text.toUtf8()).value_or(QVariantMap()));
        });
        QNetworkRequest request{QUrl(backend->baseUrl().replace("http://", "ws://") + "/ws/device-channel")};
        request.setRawHeader("Authorization", "Bearer " + bearer);
        auto ended = std::make_shared<bool>(false);
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [ended] { *ended = true; });
        socket.open(request);
        return waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState || *ended; }) &&
               socket.state() == QAbstractSocket::ConnectedState;
    };
    QWebSocket refused;
    QList<QVariantMap> none;
    EXPECT_FALSE(openWith(unsignedToken(claims()), refused, none));

    QWebSocket device;
    QList<QVariantMap> frames;
    ASSERT_TRUE(openWith(signedToken(signer.get(), "key-a", claims()), device, frames));
    device.sendTextMessage(QString::fromUtf8(json::encode(
        QVariantMap{{"type", "register"},
                    {"uid", kEngineUid},
                    {"device", QVariantMap{{"id", "qmd_cloud"}, {"name", "Studio"}, {"platform", "linux"}}}})));
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(frames.cbegin(), frames.cend(),
                           [](const QVariantMap &f) { return f.value("type") == "devices"; });
    }));
    EXPECT_TRUE(backend->deviceChannel().isConnected(kEngineUid, "qmd_cloud"));
}

TEST_F(EngineTokensTest, TheTokensAccountIsTheCaller) {
    const EngineIdTokenCheck check{kEngineProject, keys, false};
    const auto verdict = check.verify(QString::fromLatin1(signedToken(signer.get(), "key-a", claims())), clock.now());
    ASSERT_TRUE(verdict.claims) << verdict.refusal.toStdString();
    EXPECT_EQ(readString(*verdict.claims, "user_id"), kEngineUid);
    // A token without "user_id" names its "sub".
    const auto bare = check.verify(
        QString::fromLatin1(signedToken(signer.get(), "key-a", claims({{"user_id", QVariant()}}))), clock.now());
    ASSERT_TRUE(bare.claims);
    EXPECT_EQ(readString(*bare.claims, "user_id"), kEngineUid);
    // Two different accounts in one token: refused.
    EXPECT_FALSE(check
                     .verify(QString::fromLatin1(signedToken(signer.get(), "key-a", claims({{"user_id", "someone"}}))),
                             clock.now())
                     .claims);
    // A token past the size any engine's token has is not read.
    EXPECT_FALSE(check.verify(QString(EngineIdTokenCheck::kMaxTokenBytes + 1, QLatin1Char('a')), clock.now()).claims);
}

} // namespace
} // namespace qm::test

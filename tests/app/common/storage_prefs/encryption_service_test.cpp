// Deciphering journal fields stored enciphered with the account's key.
#include "common/storage_prefs/encryption_service.h"

#include "app/common/storage_prefs/journal_test_support.h"

#include <QCryptographicHash>

#include <openssl/evp.h>

using namespace qm;
using namespace qm::test;

namespace {

// Enciphers the way stored values were written: PKCS#7 padding, AES-256-CTR with
// OpenSSL, Base64. Key SHA-256(uid), IV the first 16 bytes of SHA-256(identifier).
QString encipher(const QString &plain, const QString &uid, const QString &identifier) {
    QByteArray bytes = plain.toUtf8();
    const int pad = 16 - bytes.size() % 16;
    bytes.append(QByteArray(pad, static_cast<char>(pad)));
    const QByteArray key = QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray iv = QCryptographicHash::hash(identifier.toUtf8(), QCryptographicHash::Sha256).left(16);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                       reinterpret_cast<const unsigned char *>(iv.constData()));
    QByteArray out(bytes.size(), '\0');
    int len = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &len,
                      reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size());
    EVP_CIPHER_CTX_free(ctx);
    return QString::fromLatin1(out.toBase64());
}

class EncryptionServiceTest : public JournalStoreTest {};

TEST_F(EncryptionServiceTest, DeciphersAValueWithTheAccountKey) {
    auth->signIn(QStringLiteral("uid-1"), QStringLiteral("ana@example.com"));
    run(EncryptionService::initialize());
    const QString stored =
        encipher(QStringLiteral("Ich war müde 😴"), QStringLiteral("uid-1"), QStringLiteral("ana@example.com"));
    EXPECT_EQ(EncryptionService::decryptData(stored), QStringLiteral("Ich war müde 😴"));
    // A fixed vector: one block of "hello" under this account.
    EXPECT_EQ(
        EncryptionService::aesCtr(EncryptionService::keyFor(QStringLiteral("uid-1")),
                                  EncryptionService::ivFor(QStringLiteral("ana@example.com")),
                                  QByteArray::fromBase64(encipher(QStringLiteral("hello"), QStringLiteral("uid-1"),
                                                                  QStringLiteral("ana@example.com"))
                                                             .toLatin1())),
        QByteArray("hello") + QByteArray(11, '\x0b'));
}

TEST_F(EncryptionServiceTest, KeyAndIvBothDependOnTheAccount) {
    const QString forOne = encipher(QStringLiteral("secret"), QStringLiteral("uid-1"), QStringLiteral("a@x.io"));
    auth->signIn(QStringLiteral("uid-2"), QStringLiteral("a@x.io"));
    run(EncryptionService::initialize());
    EXPECT_THROW(EncryptionService::decryptData(forOne), EncryptionError);
}

TEST_F(EncryptionServiceTest, PhoneThenPrefixServeAsIdentifier) {
    auth->signIn(QStringLiteral("uid-p"), QString(), QStringLiteral("+15551234567"));
    EXPECT_EQ(EncryptionService::decryptData(
                  encipher(QStringLiteral("by phone"), QStringLiteral("uid-p"), QStringLiteral("+15551234567"))),
              QStringLiteral("by phone"));
    auth->signIn(QStringLiteral("uid-n"));
    const QString prefix = QString::fromLatin1(EncryptionService::kFallbackIdentifierPrefix);
    EXPECT_EQ(prefix.size(), 17);
    EXPECT_EQ(
        EncryptionService::decryptData(encipher(QStringLiteral("by id"), QStringLiteral("uid-n"), prefix + "uid-n")),
        QStringLiteral("by id"));
}

TEST_F(EncryptionServiceTest, FailedRefreshRecoversOnTheSecondTry) {
    auth->signIn(QStringLiteral("uid-r"), QStringLiteral("r@x.io"));
    auth->failReload = true;
    run(EncryptionService::initialize());
    EXPECT_EQ(EncryptionService::preparedForAccount(), QStringLiteral("uid-r"));
    // Set up with the fallback identifier; the first try fails, the immediate set-up
    // reads the e-mail address and the second try succeeds.
    EXPECT_EQ(EncryptionService::decryptData(
                  encipher(QStringLiteral("first"), QStringLiteral("uid-r"), QStringLiteral("r@x.io"))),
              QStringLiteral("first"));
    EXPECT_EQ(EncryptionService::decryptData(
                  encipher(QStringLiteral("second"), QStringLiteral("uid-r"), QStringLiteral("r@x.io"))),
              QStringLiteral("second"));
}

TEST_F(EncryptionServiceTest, RefusesWithoutAnAccount) {
    try {
        run(EncryptionService::initialize());
        FAIL() << "no failure";
    } catch (const EncryptionError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("User not authenticated"));
    }
    EXPECT_THROW(EncryptionService::decryptData(QStringLiteral("abc")), EncryptionError);
}

TEST_F(EncryptionServiceTest, UndecipherableValuesFailAfterThreeTries) {
    auth->signIn(QStringLiteral("uid-1"), QStringLiteral("a@x.io"));
    for (const char *bad : {"not base64 !!", "AAAA", "AAAAAAAAAAAAAAAAAAAAAA=="}) {
        try {
            EncryptionService::decryptData(QString::fromLatin1(bad));
            FAIL() << bad;
        } catch (const EncryptionError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Failed to decrypt data after 3 attempts."))) << bad;
        }
    }
    EXPECT_EQ(EncryptionService::decryptData(QStringLiteral("   ")), QString());
}

TEST_F(EncryptionServiceTest, DecryptEntryDeciphersMarkedFieldsOnly) {
    auth->signIn(QStringLiteral("uid-1"), QStringLiteral("a@x.io"));
    auto enc = [](const char *t) {
        return encipher(QString::fromUtf8(t), QStringLiteral("uid-1"), QStringLiteral("a@x.io"));
    };
    QVariantMap stored;
    stored.insert(QStringLiteral("id"), QStringLiteral("E1"));
    stored.insert(QStringLiteral("encrypted"), true);
    stored.insert(QStringLiteral("title"), enc("Title"));
    stored.insert(QStringLiteral("entry"), QStringLiteral("  "));
    stored.insert(QStringLiteral("analysis"), QVariant());
    stored.insert(QStringLiteral("replacement"), QStringLiteral("plain-not-cipher"));
    stored.insert(QStringLiteral("keywords"), QVariantList{enc("calm"), 7});
    stored.insert(QStringLiteral("chakras"),
                  QVariantList{QVariantMap{{QStringLiteral("name"), enc("Heart")},
                                           {QStringLiteral("attributes"), QVariantList{enc("open")}},
                                           {QStringLiteral("score"), 3}}});
    stored.insert(QStringLiteral("avatar_id"), QStringLiteral("av1"));

    const QVariantMap out = StoragePrefs::decryptEntry(stored);
    EXPECT_EQ(out.value(QStringLiteral("title")).toString(), QStringLiteral("Title"));
    EXPECT_EQ(out.value(QStringLiteral("entry")).toString(), QStringLiteral("  "));
    EXPECT_TRUE(out.value(QStringLiteral("analysis")).isNull());
    EXPECT_EQ(out.value(QStringLiteral("replacement")).toString(), QStringLiteral("plain-not-cipher"));
    EXPECT_EQ(out.value(QStringLiteral("keywords")).toList(),
              (QVariantList{QStringLiteral("calm"), QStringLiteral("7")}));
    const QVariantMap chakra = out.value(QStringLiteral("chakras")).toList().first().toMap();
    EXPECT_EQ(chakra.value(QStringLiteral("name")).toString(), QStringLiteral("Heart"));
    EXPECT_EQ(chakra.value(QStringLiteral("attributes")).toList(), QVariantList{QStringLiteral("open")});
    EXPECT_EQ(out.value(QStringLiteral("encrypted")), QVariant(false));
    EXPECT_EQ(out.value(QStringLiteral("avatar_id")).toString(), QStringLiteral("av1"));

    QVariantMap plain = stored;
    plain.insert(QStringLiteral("encrypted"), QStringLiteral("true"));
    EXPECT_EQ(StoragePrefs::decryptEntry(plain), plain);

    QVariantMap broken = stored;
    broken.insert(QStringLiteral("keywords"), QStringLiteral("not a list"));
    EXPECT_THROW(StoragePrefs::decryptEntry(broken), StoragePrefsError);
}

} // namespace

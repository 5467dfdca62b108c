#pragma once
// Test support for the journal store: an account service whose signed-in account
// the test sets, a document store that can be told to fail its n-th commit, and a
// fixture that gives each test fresh stores and a virtual clock.

#include "common/storage_prefs/encryption_service.h"
#include "common/storage_prefs/storage_prefs.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "support/await.h"
#include "support/forwarding_document_store.h"
#include "support/memory_secure_store.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

#include <memory>

namespace qm::test {

class JournalTestAuth final : public platform::AuthService {
public:
    std::optional<platform::AuthUser> user;
    bool failReload = false;
    int reloads = 0;

    void signIn(const QString &uid, const QString &email = {}, const QString &phone = {}) {
        platform::AuthUser u;
        u.uid = uid;
        u.email = email;
        u.phoneNumber = phone;
        user = u;
        Q_EMIT authStateChanged(user);
        Q_EMIT userChanged(user);
    }
    void signOutNow() {
        user.reset();
        Q_EMIT authStateChanged(user);
        Q_EMIT userChanged(user);
    }

    std::optional<platform::AuthUser> currentUser() const override { return user; }
    QCoro::Task<QString> idToken(bool) override {
        co_return user ? QString::fromUtf8("token-") + user->uid : QString();
    }
    QCoro::Task<std::optional<platform::AuthUser>> reload() override {
        ++reloads;
        if (failReload)
            throw platform::AuthError(QString::fromUtf8("network-request-failed"), QString::fromUtf8("offline"));
        co_return std::optional<platform::AuthUser>(user);
    }
    QCoro::Task<void> signOut() override {
        signOutNow();
        co_return;
    }
    // Not used by the journal store.
    QCoro::Task<platform::AuthResult> signInWithEmailAndPassword(QString, QString) override { throw unused(); }
    QCoro::Task<platform::AuthResult> createUserWithEmailAndPassword(QString, QString) override { throw unused(); }
    QCoro::Task<platform::AuthResult> signInWithCustomToken(QString) override { throw unused(); }
    QCoro::Task<QString> verifyPhoneNumber(QString) override { throw unused(); }
    QCoro::Task<platform::AuthResult> signInWithPhoneCredential(QString, QString) override { throw unused(); }
    QCoro::Task<platform::AuthUser> linkWithEmailAndPassword(QString, QString) override { throw unused(); }
    QCoro::Task<void> sendEmailVerification() override { throw unused(); }
    QCoro::Task<void> applyActionCode(QString) override { throw unused(); }
    QCoro::Task<void> sendPasswordResetEmail(QString) override { throw unused(); }
    QCoro::Task<void> confirmPasswordReset(QString, QString) override { throw unused(); }
    QCoro::Task<void> updateDisplayName(QString) override { throw unused(); }
    QCoro::Task<void> updatePhotoUrl(QString) override { throw unused(); }
    QCoro::Task<void> deleteUser() override { throw unused(); }

private:
    static platform::AuthError unused() {
        return platform::AuthError(QString::fromUtf8("internal-error"), QString::fromUtf8("not used in this test"));
    }
};

// Delegates to a real store; commit number failCommitAt (1-based) and every later
// one fail with "unavailable" while failing is on.
class FlakyDocumentStore final : public ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    int commits = 0;
    int failCommitAt = 0;

    QCoro::Task<void> commitWrites(QList<platform::WriteOperation> writes) override {
        ++commits;
        if (failCommitAt > 0 && commits >= failCommitAt)
            throw platform::DocumentStoreError::unavailable(QString::fromUtf8("the cloud went away"));
        return m_inner->commitWrites(std::move(writes));
    }
};

class JournalStoreTest : public StoreTest {
protected:
    JournalStoreTest() : StoreTest(QDateTime(QDate(2026, 3, 7), QTime(12, 0), Qt::UTC)) {}

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        auto &p = platform::Platform::instance();
        p.reset();
        auth = std::make_shared<JournalTestAuth>();
        p.setAuth(auth);
        sqlite = std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("docs")));
        docs = std::make_shared<FlakyDocumentStore>(sqlite);
        p.setDocuments(docs);
        p.setPreferences(std::make_shared<platform::FilePreferencesStore>(dir.filePath(QStringLiteral("prefs"))));
        p.setSettings(std::make_shared<platform::FileSettingsBox>(dir.filePath(QStringLiteral("settings"))));
        secure = std::make_shared<MemorySecureStore>();
        p.setSecureStore(secure);
        EncryptionService::resetForTests();
    }
    void TearDown() override {
        run(StoragePrefs::dispose());
        Services::instance().clear();
        StoreTest::TearDown();
        EncryptionService::resetForTests();
    }

    platform::PreferencesStore &prefs() { return platform::Platform::instance().preferences(); }
    platform::DocumentStore &store() { return *sqlite; }

    QVariantMap doc(const QString &path) { return run(store().get(platform::DocumentStore::doc(path))).data; }
    bool exists(const QString &path) { return run(store().get(platform::DocumentStore::doc(path))).exists; }
    void put(const QString &path, const QVariantMap &data) {
        run(store().set(platform::DocumentStore::doc(path), data));
    }

    std::shared_ptr<JournalTestAuth> auth;
    std::shared_ptr<platform::SqliteDocumentStore> sqlite;
    std::shared_ptr<FlakyDocumentStore> docs;
    std::shared_ptr<MemorySecureStore> secure;
};

// An analysed entry in local form.
inline QVariantMap journalEntry(const QString &id, const QString &date, const QString &avatarId = QStringLiteral("av1"),
                                const QString &analysis = QStringLiteral("You were calm.")) {
    QVariantMap m;
    m.insert(QStringLiteral("id"), id);
    m.insert(QStringLiteral("date"), date);
    m.insert(QStringLiteral("title"), QStringLiteral("A day"));
    m.insert(QStringLiteral("entry"), QStringLiteral("I walked."));
    m.insert(QStringLiteral("analysis"), analysis);
    m.insert(QStringLiteral("avatar_id"), avatarId);
    m.insert(QStringLiteral("source"), QStringLiteral("MOBILE"));
    return m;
}

} // namespace qm::test

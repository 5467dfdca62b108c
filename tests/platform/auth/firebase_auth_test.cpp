// FirebaseAuthService on the Firebase Authentication emulator (and, for its ID
// token, the Firestore emulator enforcing firestore.rules): accounts, the engine's
// errors under Firebase's code names, the mails' codes, the session kept in the
// secure store, the refresh that finds a removed account, and deletion.

#include "platform/auth/engine_id_token.h"
#include "platform/auth/firebase_auth_service.h"
#include "platform/documents/firestore/firestore_document_store.h"
#include "support/cloud_emulators.h"
#include "support/memory_secure_store.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

#include <memory>

namespace qm::test {
namespace {

using platform::AuthError;
using platform::FirebaseAuthService;

const QString kProject = QStringLiteral("demo-quillmere"); // the project the emulator runs

class FirebaseAuthTest : public StoreTest {
protected:
    static std::unique_ptr<CloudEmulators> &emulators() {
        static std::unique_ptr<CloudEmulators> shared;
        return shared;
    }
    static void TearDownTestSuite() { emulators().reset(); }

    void SetUp() override {
        if (!emulators()) {
            CloudEmulators::Options options;
            options.rulesFile = QStringLiteral(QM_TEST_SUPPORT_DIR "/../../firestore.rules");
            emulators() = std::make_unique<CloudEmulators>(options);
        }
        if (!emulators()->running()) {
            if (CloudEmulators::required())
                FAIL() << emulators()->skipReason().toStdString();
            GTEST_SKIP() << emulators()->skipReason().toStdString();
        }
        awaitOptions.realTimeoutMs = 30000;
        awaitOptions.idleRealMs = 200; // answers of a real peer come first
    }

    std::unique_ptr<FirebaseAuthService> service(std::shared_ptr<MemorySecureStore> store = {}) {
        platform::FirebaseAuthOptions options;
        options.apiKey = QStringLiteral("test-api-key");
        options.projectId = kProject;
        options.emulatorHost = emulators()->authHost();
        options.secureStore = store;
        return std::make_unique<FirebaseAuthService>(options);
    }

    static QString freshEmail(const char *stem) {
        return QStringLiteral("%1-%2@example.com")
            .arg(QLatin1String(stem), CloudEmulators::freshProjectId(QStringLiteral("a")));
    }

    template <class T>
    QString codeOf(QCoro::Task<T> task) {
        try {
            run(std::move(task));
        } catch (const AuthError &e) {
            return e.code();
        }
        return QStringLiteral("ok");
    }

    // The newest code the emulator mailed to email for requestType.
    QString mailedCode(const QString &email, const QString &requestType) {
        QString code;
        for (const QJsonValue &entry : emulators()->oobCodes(kProject)) {
            const QJsonObject o = entry.toObject();
            if (o.value(QStringLiteral("email")).toString().compare(email, Qt::CaseInsensitive) == 0 &&
                o.value(QStringLiteral("requestType")).toString() == requestType)
                code = o.value(QStringLiteral("oobLink")).toString();
        }
        return code;
    }
};

TEST_F(FirebaseAuthTest, AnAccountSignsUpSignsInAndItsTokenOpensOnlyItsOwnTree) {
    auto auth = service();
    const QString email = freshEmail("owner");
    int changes = 0;
    QObject::connect(auth.get(), &platform::AuthService::authStateChanged, [&](const auto &) { ++changes; });
    const platform::AuthResult created =
        run(auth->createUserWithEmailAndPassword(email, QStringLiteral("a long password 1")));
    EXPECT_TRUE(created.isNewUser);
    EXPECT_EQ(created.user.email, email.toLower());
    EXPECT_TRUE(created.user.hasProvider(QStringLiteral("password")));
    EXPECT_EQ(changes, 1);
    run(auth->signOut());
    EXPECT_FALSE(auth->currentUser());
    EXPECT_EQ(run(auth->idToken()), QString());

    const platform::AuthResult again =
        run(auth->signInWithEmailAndPassword(email, QStringLiteral("a long password 1")));
    EXPECT_FALSE(again.isNewUser);
    EXPECT_EQ(again.user.uid, created.user.uid);
    const QString token = run(auth->idToken());
    ASSERT_FALSE(token.isEmpty());

    platform::FirestoreOptions options;
    options.projectId = kProject;
    options.host = emulators()->firestoreHost();
    options.emulator = true;
    options.idToken = [token] { return token; };
    platform::FirestoreDocumentStore store(options);
    const QString own = QStringLiteral("users/%1/journal_entries/d1").arg(again.user.uid);
    run(store.set(platform::DocumentReference(own), {{QStringLiteral("text"), QStringLiteral("mine")}}));
    EXPECT_EQ(run(store.get(platform::DocumentReference(own))).data.value(QStringLiteral("text")),
              QStringLiteral("mine"));
    try {
        run(store.get(platform::DocumentReference(QStringLiteral("users/someone-else/journal_entries/d1"))));
        ADD_FAILURE() << "another person's tree was read";
    } catch (const platform::DocumentStoreError &e) {
        EXPECT_EQ(e.code(), QStringLiteral("permission-denied"));
    }
}

TEST_F(FirebaseAuthTest, TheStoreAsksTheSignInForItsTokenAtEachCallAndStream) {
    auto auth = service();
    const QString uid =
        run(auth->createUserWithEmailAndPassword(freshEmail("source"), QStringLiteral("a long password 1"))).user.uid;
    platform::FirestoreOptions options;
    options.projectId = kProject;
    options.host = emulators()->firestoreHost();
    options.emulator = true;
    platform::AuthService *signIn = auth.get();
    options.idTokenSource = [signIn]() { return signIn->idToken(); };
    platform::FirestoreDocumentStore store(options);
    const platform::DocumentReference own(QStringLiteral("users/%1/notes/n").arg(uid));

    QList<platform::DocumentSnapshot> heard;
    QString failed;
    auto registration = store.listen(
        own, [&](const platform::DocumentSnapshot &s) { heard.append(s); },
        [&](const platform::DocumentStoreError &e) { failed = e.code(); });
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 1 || !failed.isEmpty(); }, 20000)) << failed.toStdString();
    run(store.set(own, {{QStringLiteral("v"), 1}}));
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 2; }, 20000)) << failed.toStdString();
    EXPECT_TRUE(failed.isEmpty());

    // Signed out, the same store's calls go without a token and the rules refuse them.
    run(auth->signOut());
    try {
        run(store.get(own));
        ADD_FAILURE() << "a signed-out read of the tree was let through";
    } catch (const platform::DocumentStoreError &e) {
        EXPECT_EQ(e.code(), QStringLiteral("permission-denied"));
    }
}

TEST_F(FirebaseAuthTest, TheEmulatorsUnsignedTokenIsTakenOnlyWhileTheEmulatorIsConfigured) {
    auto auth = service();
    const QString uid =
        run(auth->createUserWithEmailAndPassword(freshEmail("backend"), QStringLiteral("a long password 1"))).user.uid;
    const QString token = run(auth->idToken());
    // The emulator's own tokens, checked at the wall clock's time they were made.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    platform::EngineIdTokenCheck check{kProject, {}, true};
    const auto taken = check.verify(token, now);
    ASSERT_TRUE(taken.claims) << taken.refusal.toStdString() << " " << token.toStdString();
    EXPECT_EQ(qm::readString(*taken.claims, "user_id"), uid);

    check.emulator = false;
    const auto refused = check.verify(token, now);
    EXPECT_FALSE(refused.claims);
    EXPECT_TRUE(refused.refusal.contains(QStringLiteral("unsigned"))) << refused.refusal.toStdString();
    // Another project's backend takes it in no case.
    EXPECT_FALSE((platform::EngineIdTokenCheck{QStringLiteral("demo-other"), {}, true}.verify(token, now).claims));
}

TEST_F(FirebaseAuthTest, TheEnginesRefusalsCarryFirebasesCodeNames) {
    auto auth = service();
    const QString email = freshEmail("taken");
    run(auth->createUserWithEmailAndPassword(email, QStringLiteral("a long password 1")));
    run(auth->signOut());
    const struct {
        const char *what;
        std::function<QCoro::Task<platform::AuthResult>()> call;
        const char *code;
    } cases[] = {
        {"address in use",
         [&] { return auth->createUserWithEmailAndPassword(email, QStringLiteral("another password")); },
         "email-already-in-use"},
        {"short password",
         [&] { return auth->createUserWithEmailAndPassword(freshEmail("short"), QStringLiteral("abc")); },
         "weak-password"},
        {"not an address",
         [&] { return auth->createUserWithEmailAndPassword(QStringLiteral("nobody"), QStringLiteral("long enough")); },
         "invalid-email"},
        {"wrong password", [&] { return auth->signInWithEmailAndPassword(email, QStringLiteral("not the password")); },
         "wrong-password"},
        {"no such account",
         [&] { return auth->signInWithEmailAndPassword(freshEmail("none"), QStringLiteral("whatever1")); },
         "user-not-found"},
        {"bad custom token", [&] { return auth->signInWithCustomToken(QStringLiteral("not-a-token")); },
         "invalid-custom-token"},
        {"phone", [&] { return auth->signInWithPhoneCredential(QStringLiteral("v"), QStringLiteral("123456")); },
         "app-not-authorized"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(codeOf(c.call()), QLatin1String(c.code)) << c.what;
    EXPECT_FALSE(auth->currentUser());
    EXPECT_EQ(codeOf(auth->sendEmailVerification()), QStringLiteral("no-current-user"));
}

TEST_F(FirebaseAuthTest, TheMailedCodesVerifyTheAddressAndResetThePassword) {
    auto auth = service();
    const QString email = freshEmail("mail");
    run(auth->createUserWithEmailAndPassword(email, QStringLiteral("first password")));
    EXPECT_FALSE(auth->currentUser()->emailVerified);
    run(auth->sendEmailVerification());
    const QString verify = mailedCode(email, QStringLiteral("VERIFY_EMAIL"));
    ASSERT_FALSE(verify.isEmpty());
    run(auth->applyActionCode(verify));
    EXPECT_TRUE(run(auth->reload())->emailVerified);
    EXPECT_EQ(codeOf(auth->applyActionCode(QStringLiteral("not-a-code"))), QStringLiteral("invalid-action-code"));

    run(auth->signOut());
    run(auth->sendPasswordResetEmail(email));
    const QString reset = mailedCode(email, QStringLiteral("PASSWORD_RESET"));
    ASSERT_FALSE(reset.isEmpty());
    run(auth->confirmPasswordReset(reset, QStringLiteral("second password")));
    EXPECT_EQ(codeOf(auth->signInWithEmailAndPassword(email, QStringLiteral("first password"))),
              QStringLiteral("wrong-password"));
    EXPECT_EQ(codeOf(auth->signInWithEmailAndPassword(email, QStringLiteral("second password"))), QStringLiteral("ok"));
    run(auth->updateDisplayName(QStringLiteral("Ada")));
    EXPECT_EQ(run(auth->reload())->displayName, QStringLiteral("Ada"));
}

TEST_F(FirebaseAuthTest, TheSessionIsKeptInTheSecureStoreUntilSignOut) {
    auto kept = std::make_shared<MemorySecureStore>();
    const QString email = freshEmail("kept");
    QString uid;
    {
        auto first = service(kept);
        uid = run(first->createUserWithEmailAndPassword(email, QStringLiteral("a long password 1"))).user.uid;
    }
    const QString key = QString::fromLatin1(FirebaseAuthService::kRefreshTokenKey);
    ASSERT_TRUE(kept->values.contains(key));
    // Nothing but the refresh token is kept, and it is not the ID token.
    EXPECT_EQ(kept->values.size(), 1);

    auto second = service(kept);
    EXPECT_FALSE(second->storedSessionRestored());
    run(second->restoreSession());
    EXPECT_TRUE(second->storedSessionRestored());
    ASSERT_TRUE(second->currentUser());
    EXPECT_EQ(second->currentUser()->uid, uid);
    EXPECT_FALSE(run(second->idToken()).isEmpty());

    run(second->signOut());
    EXPECT_FALSE(kept->values.contains(key));
    auto third = service(kept);
    run(third->restoreSession());
    EXPECT_TRUE(third->storedSessionRestored());
    EXPECT_FALSE(third->currentUser());
}

TEST_F(FirebaseAuthTest, ARefreshThatFindsTheAccountRemovedSignsOut) {
    const QString email = freshEmail("removed");
    auto here = service();
    auto elsewhere = service();
    run(here->createUserWithEmailAndPassword(email, QStringLiteral("a long password 1")));
    run(elsewhere->signInWithEmailAndPassword(email, QStringLiteral("a long password 1")));
    const QString before = run(here->idToken());
    run(elsewhere->deleteUser());
    EXPECT_FALSE(elsewhere->currentUser());
    // Within its hour the cached token is given; five minutes before expiry it is renewed,
    // which finds the account gone.
    EXPECT_EQ(run(here->idToken()), before);
    std::optional<std::optional<platform::AuthUser>> told;
    QObject::connect(here.get(), &platform::AuthService::authStateChanged, [&](const auto &user) { told = user; });
    clock.advance(56 * 60 * 1000);
    EXPECT_EQ(codeOf(here->idToken()), QStringLiteral("user-token-expired"));
    EXPECT_FALSE(here->currentUser());
    ASSERT_TRUE(told.has_value());
    EXPECT_FALSE(told->has_value());
    EXPECT_EQ(codeOf(here->signInWithEmailAndPassword(email, QStringLiteral("a long password 1"))),
              QStringLiteral("user-not-found"));
}

} // namespace
} // namespace qm::test

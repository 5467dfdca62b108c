#include "platform/auth/embedded_auth.h"

#include "foundation/values.h"
#include "platform/auth/jwt.h"
#include "platform/report/data_report.h"
#include "support/await.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace qm::platform;
using qm::test::VirtualClock;

namespace {

struct StateEvent {
    bool authState = false; // authStateChanged, else userChanged
    std::optional<AuthUser> user;
};

class EmbeddedAuthTest : public ::testing::Test {
protected:
    std::unique_ptr<EmbeddedAuth> make(EmbeddedAuthOptions options = {}) {
        options.folder = folder();
        options.passwordIterations = 1000;
        auto auth = std::make_unique<EmbeddedAuth>(options);
        QObject::connect(auth.get(), &AuthService::authStateChanged, [this](const std::optional<AuthUser> &u) {
            events.push_back({true, u});
        });
        QObject::connect(auth.get(), &AuthService::userChanged, [this](const std::optional<AuthUser> &u) {
            events.push_back({false, u});
        });
        return auth;
    }

    QString folder() const { return dir.path() + "/auth"; }
    QByteArray readFile(const QString &name) const {
        QFile f(folder() + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    template <class T>
    T run(QCoro::Task<T> task) {
        return qm::test::await(std::move(task), &clock);
    }

    // The AuthError code the task fails with, or "<none>".
    template <class T>
    QString errorOf(QCoro::Task<T> task) {
        return qm::test::failureCode<AuthError>(std::move(task), &clock);
    }

    int count(bool authState) const {
        return static_cast<int>(
            std::count_if(events.begin(), events.end(), [&](const StateEvent &e) { return e.authState == authState; }));
    }

    QTemporaryDir dir;
    VirtualClock clock;
    qm::ScopedClock useClock{&clock};
    std::vector<StateEvent> events;
};

} // namespace

TEST_F(EmbeddedAuthTest, CreateAccountSignsInAndPasswordSignsInAgain) {
    auto auth = make();
    const AuthResult created = run(auth->createUserWithEmailAndPassword("Ada@Example.com", "secret1"));
    EXPECT_TRUE(created.isNewUser);
    EXPECT_EQ(created.providerId, "password");
    EXPECT_EQ(created.user.email, "ada@example.com");
    EXPECT_FALSE(created.user.emailVerified);
    EXPECT_EQ(created.user.providerIds, QStringList{"password"});
    EXPECT_EQ(created.user.uid.size(), 28);
    EXPECT_EQ(created.user.creationTime, clock.now());
    ASSERT_TRUE(auth->currentUser().has_value());
    EXPECT_EQ(auth->currentUser()->uid, created.user.uid);

    run(auth->signOut());
    EXPECT_FALSE(auth->currentUser().has_value());
    clock.advance(5000);

    const AuthResult again = run(auth->signInWithEmailAndPassword("ada@example.com", "secret1"));
    EXPECT_FALSE(again.isNewUser);
    EXPECT_EQ(again.user.uid, created.user.uid);
    EXPECT_EQ(again.user.creationTime, created.user.creationTime);
    EXPECT_EQ(again.user.lastSignInTime, clock.now());
}

TEST_F(EmbeddedAuthTest, AccountCreationRefusesBadInputAndKeepsNobodySignedIn) {
    auto auth = make();
    run(auth->createUserWithEmailAndPassword("ada@example.com", "secret1"));
    run(auth->signOut());
    events.clear();

    struct Case {
        QString email, password, code;
    };
    const std::vector<Case> cases = {
        {"not-an-email", "secret1", "invalid-email"},
        {" bob@example.com", "secret1", "invalid-email"},
        {"bob@example", "secret1", "invalid-email"},
        {"bob@example.com", "12345", "weak-password"},
        {"bob@example.com", "", "weak-password"},
        {"ada@example.com", "another1", "email-already-in-use"},
        {"ADA@example.com", "another1", "email-already-in-use"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(errorOf(auth->createUserWithEmailAndPassword(c.email, c.password)), c.code)
            << c.email.toStdString() << " / " << c.password.toStdString();
        EXPECT_FALSE(auth->currentUser().has_value());
    }
    EXPECT_TRUE(events.empty());
    // No account was made for bob, and ada's password is unchanged.
    EXPECT_EQ(errorOf(auth->signInWithEmailAndPassword("bob@example.com", "secret1")), "user-not-found");
    EXPECT_EQ(errorOf(auth->signInWithEmailAndPassword("ada@example.com", "another1")), "wrong-password");
    EXPECT_EQ(errorOf(auth->signInWithEmailAndPassword("ada@example.com", "secret1")), "<none>");
}

TEST_F(EmbeddedAuthTest, SignInFailuresUseFirebaseCodes) {
    auto auth = make();
    run(auth->createUserWithEmailAndPassword("ada@example.com", "secret1"));
    run(auth->signOut());
    events.clear();

    struct Case {
        QString email, password, code;
    };
    const std::vector<Case> cases = {
        {"ada@example.com", "secret2", "wrong-password"},
        {"ada@example.com", "SECRET1", "wrong-password"},
        {"ada@example.com", "", "wrong-password"},
        {"nobody@example.com", "secret1", "user-not-found"},
        {"ada@", "secret1", "invalid-email"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(errorOf(auth->signInWithEmailAndPassword(c.email, c.password)), c.code) << c.email.toStdString();
        EXPECT_FALSE(auth->currentUser().has_value());
    }
    EXPECT_TRUE(events.empty());
}

TEST_F(EmbeddedAuthTest, PasswordsAreStoredOnlyAsSaltedHashes) {
    auto auth = make();
    const QString password = "correct horse 42";
    run(auth->createUserWithEmailAndPassword("ada@example.com", password));
    run(auth->sendEmailVerification());
    run(auth->createUserWithEmailAndPassword("bob@example.com", password));

    for (const QString name :
         {"accounts.json", "session-default.json", "outbox.jsonl", "signing.key", "signing.key.previous"}) {
        const QByteArray bytes = readFile(name);
        ASSERT_FALSE(bytes.isEmpty()) << name.toStdString();
        EXPECT_FALSE(bytes.contains(password.toUtf8())) << name.toStdString();
        EXPECT_FALSE(bytes.contains(password.toUtf8().toBase64())) << name.toStdString();
        EXPECT_EQ(QFile::permissions(folder() + "/" + name) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                  QFile::Permissions())
            << name.toStdString();
    }

    const auto root = qm::json::decodeMap(readFile("accounts.json"));
    ASSERT_TRUE(root.has_value());
    const QVariantList users = qm::readList(*root, "users");
    ASSERT_EQ(users.size(), 2);
    QSet<QString> hashes;
    for (const QVariant &u : users) {
        const QVariantMap pw = qm::readMap(u.toMap(), "password");
        EXPECT_EQ(qm::readString(pw, "algorithm"), "pbkdf2-sha256");
        EXPECT_EQ(qm::readInt(pw, "iterations"), 1000);
        EXPECT_EQ(QByteArray::fromBase64(qm::readString(pw, "salt").toLatin1()).size(), 16);
        EXPECT_EQ(QByteArray::fromBase64(qm::readString(pw, "hash").toLatin1()).size(), 32);
        hashes.insert(qm::readString(pw, "hash"));
    }
    // The same password gives different hashes: each has its own salt.
    EXPECT_EQ(hashes.size(), 2);
}

TEST_F(EmbeddedAuthTest, EmailVerificationThroughTheOutbox) {
    auto auth = make();
    run(auth->createUserWithEmailAndPassword("ada@example.com", "secret1"));
    run(auth->sendEmailVerification());

    const auto mail = auth->lastMessageTo("ada@example.com", "verifyEmail");
    ASSERT_TRUE(mail.has_value());
    EXPECT_FALSE(mail->code.isEmpty());
    EXPECT_TRUE(mail->link.contains("mode=verifyEmail"));
    EXPECT_TRUE(mail->link.contains(mail->code));
    EXPECT_TRUE(mail->text.contains(mail->link));
    EXPECT_EQ(mail->sentAt, clock.now());

    EXPECT_EQ(errorOf(auth->applyActionCode("not-a-code")), "invalid-action-code");
    // The link as a whole is accepted too.
    run(auth->applyActionCode(mail->link));
    // The signed-in user shows the change after a reload, as with the cloud service.
    EXPECT_FALSE(auth->currentUser()->emailVerified);
    events.clear();
    const auto reloaded = run(auth->reload());
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_TRUE(reloaded->emailVerified);
    EXPECT_TRUE(auth->currentUser()->emailVerified);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].authState);

    const auto claims = EmbeddedAuth::verifyIdToken(run(auth->idToken(true)), auth->signingKey(), clock.now());
    ASSERT_TRUE(claims.has_value());
    EXPECT_TRUE(qm::readBool(*claims, "email_verified"));

    // A code works once.
    EXPECT_EQ(errorOf(auth->applyActionCode(mail->code)), "invalid-action-code");
}

TEST_F(EmbeddedAuthTest, VerificationCodesExpireAndMailsAreRateLimited) {
    EmbeddedAuthOptions options;
    options.messageIntervalMs = 60000;
    auto auth = make(options);
    run(auth->createUserWithEmailAndPassword("ada@example.com", "secret1"));
    run(auth->sendEmailVerification());
    const QString first = auth->lastMessageTo("ada@example.com")->code;

    EXPECT_EQ(errorOf(auth->sendEmailVerification()), "too-many-requests");
    clock.advance(60000);
    run(auth->sendEmailVerification());
    EXPECT_EQ(auth->outbox().size(), 2);

    clock.advance(EmbeddedAuth::kVerifyEmailCodeLifetimeMs);
    EXPECT_EQ(errorOf(auth->applyActionCode(first)), "expired-action-code");
    EXPECT_FALSE(run(auth->reload())->emailVerified);
}

TEST_F(EmbeddedAuthTest, PasswordResetSetsTheNewPasswordAndEndsSessions) {
    auto auth = make();
    run(auth->createUserWithEmailAndPassword("ada@example.com", "secret1"));
    EXPECT_EQ(errorOf(auth->sendPasswordResetEmail("nobody@example.com")), "user-not-found");
    run(auth->sendPasswordResetEmail("ada@example.com"));
    const auto mail = auth->lastMessageTo("ada@example.com", "resetPassword");
    ASSERT_TRUE(mail.has_value());

    EXPECT_EQ(errorOf(auth->confirmPasswordReset(mail->code, "abc")), "weak-password");
    EXPECT_EQ(errorOf(auth->confirmPasswordReset("wrong", "newsecret")), "invalid-action-code");
    run(auth->confirmPasswordReset(mail->code, "newsecret"));
    EXPECT_EQ(errorOf(auth->confirmPasswordReset(mail->code, "newsecret2")), "invalid-action-code");

    // The session that was open before the reset is revoked at its next refresh.
    events.clear();
    EXPECT_EQ(errorOf(auth->idToken(true)), "user-token-expired");
    EXPECT_FALSE(auth->currentUser().has_value());
    ASSERT_GE(events.size(), 1u);
    EXPECT_TRUE(events[0].authState);
    EXPECT_FALSE(events[0].user.has_value());

    EXPECT_EQ(errorOf(auth->signInWithEmailAndPassword("ada@example.com", "secret1")), "wrong-password");
    EXPECT_EQ(errorOf(auth->signInWithEmailAndPassword("ada@example.com", "newsecret")), "<none>");
}

TEST_F(EmbeddedAuthTest, PhoneSignInWithTheSmsCodeFromTheOutbox) {
    auto auth = make();
    for (const QString bad : {"12345", "+1555", "5551234567", "+0123456789", "+1 555 123 4567"})
        EXPECT_EQ(errorOf(auth->verifyPhoneNumber(bad)), "invalid-phone-number") << bad.toStdString();

    const QString id = run(auth->verifyPhoneNumber("+15551234567"));
    const auto sms = auth->lastMessageTo("+15551234567", "sms");
    ASSERT_TRUE(sms.has_value());
    EXPECT_TRUE(QRegularExpression("^[0-9]{6}$").match(sms->code).hasMatch());
    EXPECT_TRUE(sms->text.contains(sms->code));

    const QString wrong = sms->code == "000000" ? "111111" : "000000";
    EXPECT_EQ(errorOf(auth->signInWithPhoneCredential(id, wrong)), "invalid-verification-code");
    EXPECT_EQ(errorOf(auth->signInWithPhoneCredential("unknown-id", sms->code)), "invalid-verification-id");
    EXPECT_FALSE(auth->currentUser().has_value());

    // After a wrong code the same verification id still takes the right one.
    const AuthResult first = run(auth->signInWithPhoneCredential(id, sms->code));
    EXPECT_TRUE(first.isNewUser);
    EXPECT_EQ(first.providerId, "phone");
    EXPECT_EQ(first.user.phoneNumber, "+15551234567");
    EXPECT_EQ(first.user.providerIds, QStringList{"phone"});
    // A verification is used up by its sign-in.
    EXPECT_EQ(errorOf(auth->signInWithPhoneCredential(id, sms->code)), "invalid-verification-id");

    run(auth->signOut());
    const QString id2 = run(auth->verifyPhoneNumber("+15551234567"));
    const AuthResult second = run(auth->signInWithPhoneCredential(id2, auth->lastMessageTo("+15551234567")->code));
    EXPECT_FALSE(second.isNewUser);
    EXPECT_EQ(second.user.uid, first.user.uid);

    const QString id3 = run(auth->verifyPhoneNumber("+15551234567"));
    const QString code3 = auth->lastMessageTo("+15551234567")->code;
    clock.advance(EmbeddedAuth::kSmsCodeLifetimeMs);
    EXPECT_EQ(errorOf(auth->signInWithPhoneCredential(id3, code3)), "session-expired");
}

// A named second instance shares the accounts and the texts but keeps its own session:
// a number proved and signed out there leaves the first instance's person signed in.
TEST_F(EmbeddedAuthTest, ANamedInstanceSignsInAndOutBesideTheFirst) {
    auto auth = make();
    const AuthResult person = run(auth->createUserWithEmailAndPassword("ada@example.com", "secret-pass"));
    const std::shared_ptr<AuthService> second = auth->makeNamedInstance("phone-verify");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->currentUser()) << "a session of its own";
    const QString id = run(second->verifyPhoneNumber("+15551234567"));
    const auto sms = auth->lastMessageTo("+15551234567", "sms");
    ASSERT_TRUE(sms);
    const AuthResult phone = run(second->signInWithPhoneCredential(id, sms->code));
    EXPECT_NE(phone.user.uid, person.user.uid);
    EXPECT_FALSE(run(second->idToken()).isEmpty());
    run(second->signOut());
    EXPECT_FALSE(second->currentUser());
    ASSERT_TRUE(auth->currentUser());
    EXPECT_EQ(auth->currentUser()->uid, person.user.uid);
    // A restart of the first finds its own session, not the second's.
    auth.reset();
    const auto again = make();
    ASSERT_TRUE(again->currentUser());
    EXPECT_EQ(again->currentUser()->uid, person.user.uid);
}

TEST_F(EmbeddedAuthTest, LinkingAnEmailToAPhoneAccount) {
    auto auth = make();
    EXPECT_EQ(errorOf(auth->linkWithEmailAndPassword("x@example.com", "secret1")), "no-current-user");
    run(auth->createUserWithEmailAndPassword("taken@example.com", "secret1"));
    run(auth->signOut());

    const QString id = run(auth->verifyPhoneNumber("+447700900123"));
    run(auth->signInWithPhoneCredential(id, auth->lastMessageTo("+447700900123")->code));
    EXPECT_EQ(errorOf(auth->linkWithEmailAndPassword("taken@example.com", "secret1")), "email-already-in-use");
    EXPECT_EQ(errorOf(auth->linkWithEmailAndPassword("me@example.com", "123")), "weak-password");

    events.clear();
    const AuthUser linked = run(auth->linkWithEmailAndPassword("Me@Example.com", "secret1"));
    EXPECT_EQ(linked.email, "me@example.com");
    EXPECT_FALSE(linked.emailVerified);
    EXPECT_EQ(linked.providerIds, (QStringList{"phone", "password"}));
    EXPECT_EQ(count(false), 1);
    EXPECT_EQ(count(true), 0);
    EXPECT_EQ(errorOf(auth->linkWithEmailAndPassword("other@example.com", "secret1")), "provider-already-linked");

    const QString uid = linked.uid;
    run(auth->signOut());
    EXPECT_EQ(run(auth->signInWithEmailAndPassword("me@example.com", "secret1")).user.uid, uid);
}

TEST_F(EmbeddedAuthTest, CustomTokensAreAcceptedOnlyWhenVerifiable) {
    auto auth = make();
    const QByteArray key = auth->signingKey();
    ASSERT_EQ(key.size(), 32);
    const QDateTime now = clock.now();

    const QString good = EmbeddedAuth::mintCustomToken(
        "google-uid-1", key, now, 3600,
        {{"email", "Gina@Example.com"}, {"email_verified", true}, {"name", "Gina"}, {"provider", "google.com"}});
    const QStringList parts = good.split('.');
    const QByteArray otherPayload = qm::platform::jwt::base64UrlEncode(qm::json::encode(
        QVariantMap{{"uid", "someone-else"}, {"iat", now.toSecsSinceEpoch()}, {"exp", now.toSecsSinceEpoch() + 600}}));

    struct Case {
        const char *name;
        QString token;
    };
    const std::vector<Case> refused = {
        {"forged", EmbeddedAuth::mintCustomToken("google-uid-1", QByteArray(32, 'f'), now)},
        {"tampered", parts[0] + "." + QString::fromLatin1(otherPayload) + "." + parts[2]},
        {"expired", EmbeddedAuth::mintCustomToken("google-uid-1", key, now.addSecs(-7200), 3600)},
        {"too long-lived", EmbeddedAuth::mintCustomToken("google-uid-1", key, now, 7200)},
        {"issued in the future", EmbeddedAuth::mintCustomToken("google-uid-1", key, now.addSecs(600))},
        {"no uid", EmbeddedAuth::mintCustomToken("", key, now)},
        {"garbage", "abc.def.ghi"},
    };
    for (const Case &c : refused) {
        EXPECT_EQ(errorOf(auth->signInWithCustomToken(c.token)), "invalid-custom-token") << c.name;
        EXPECT_FALSE(auth->currentUser().has_value()) << c.name;
    }

    const AuthResult result = run(auth->signInWithCustomToken(good));
    EXPECT_TRUE(result.isNewUser);
    EXPECT_EQ(result.providerId, "custom");
    EXPECT_EQ(result.user.uid, "google-uid-1");
    EXPECT_EQ(result.user.email, "gina@example.com");
    EXPECT_TRUE(result.user.emailVerified);
    EXPECT_EQ(result.user.displayName, "Gina");
    EXPECT_EQ(result.user.providerIds, QStringList{"google.com"});
    const auto claims = EmbeddedAuth::verifyIdToken(run(auth->idToken()), key, clock.now());
    ASSERT_TRUE(claims.has_value());
    EXPECT_EQ(qm::readString(qm::readMap(*claims, "firebase"), "sign_in_provider"), "custom");

    // The same uid again is the same account, not a new one.
    run(auth->signOut());
    clock.advance(1000);
    const AuthResult again =
        run(auth->signInWithCustomToken(EmbeddedAuth::mintCustomToken("google-uid-1", key, clock.now())));
    EXPECT_FALSE(again.isNewUser);
    EXPECT_EQ(again.user.email, "gina@example.com");
}

TEST_F(EmbeddedAuthTest, IdTokensLiveAnHourAndAreRefreshed) {
    auto auth = make();
    EXPECT_EQ(run(auth->idToken()), QString());
    EXPECT_EQ(run(auth->idToken(true)), QString());

    const AuthResult r = run(auth->createUserWithEmailAndPassword("ada@example.com", "secret1"));
    const QByteArray key = auth->signingKey();
    const QString t1 = run(auth->idToken());
    const auto claims = EmbeddedAuth::verifyIdToken(t1, key, clock.now());
    ASSERT_TRUE(claims.has_value());
    EXPECT_EQ(qm::readString(*claims, "sub"), r.user.uid);
    EXPECT_EQ(qm::readString(*claims, "user_id"), r.user.uid);
    EXPECT_EQ(qm::readString(*claims, "email"), "ada@example.com");
    EXPECT_FALSE(qm::readBool(*claims, "email_verified", true));
    EXPECT_EQ(qm::readString(*claims, "aud"), "quillmere-embedded");
    EXPECT_EQ(qm::readString(*claims, "iss"), "https://securetoken.google.com/quillmere-embedded");
    EXPECT_EQ(qm::readInt(*claims, "iat"), clock.now().toSecsSinceEpoch());
    EXPECT_EQ(qm::readInt(*claims, "exp") - qm::readInt(*claims, "iat"), 3600);

    clock.advance(30 * 60 * 1000);
    EXPECT_EQ(run(auth->idToken()), t1); // still fresh: cached

    clock.advance(26 * 60 * 1000); // 56 minutes: inside the refresh margin
    const QString t2 = run(auth->idToken());
    EXPECT_NE(t2, t1);
    EXPECT_EQ(qm::readInt(*EmbeddedAuth::verifyIdToken(t2, key, clock.now()), "iat"), clock.now().toSecsSinceEpoch());

    clock.advance(5 * 60 * 1000); // 61 minutes: the first token is dead, the second lives
    EXPECT_FALSE(EmbeddedAuth::verifyIdToken(t1, key, clock.now()).has_value());
    EXPECT_TRUE(EmbeddedAuth::verifyIdToken(t2, key, clock.now()).has_value());
    EXPECT_EQ(run(auth->idToken()), t2);

    clock.advance(1000);
    const QString t3 = run(auth->idToken(true));
    EXPECT_NE(t3, t2);
    EXPECT_TRUE(EmbeddedAuth::verifyIdToken(t3, key, clock.now()).has_value());

    run(auth->signOut());
    EXPECT_EQ(run(auth->idToken()), QString());
}

TEST_F(EmbeddedAuthTest, VerifyIdTokenRefusesTamperedTokens) {
    auto auth = make();
    run(auth->createUserWithEmailAndPassword("ada@example.com", "secret1"));
    const QByteArray key = auth->signingKey();
    const QString token = run(auth->idToken());
    ASSERT_TRUE(EmbeddedAuth::verifyIdToken(token, key, clock.now()).has_value());

    const QStringList parts = token.split('.');
    QVariantMap claims = *qm::json::decodeMap(*jwt::base64UrlDecode(parts[1].toLatin1()));
    claims["email_verified"] = true;
    const QString elevated =
        parts[0] + "." + QString::fromLatin1(jwt::base64UrlEncode(qm::json::encode(claims))) + "." + parts[2];
    QVariantMap noUserId = claims;
    noUserId.remove("user_id");
    // The same claims with one changed (an invalid QVariant takes it out), signed with
    // the right key.
    const auto resigned = [&](const char *name, const QVariant &value) {
        QVariantMap changed = claims;
        if (value.isValid())
            changed[name] = value;
        else
            changed.remove(name);
        return jwt::signHs256(changed, key);
    };
    const qint64 iat = claims.value("iat").toLongLong();

    struct Case {
        const char *name;
        QString token;
        QByteArray key;
        QDateTime at;
    };
    const std::vector<Case> cases = {
        {"claims changed", elevated, key, clock.now()},
        {"other key", token, QByteArray(32, 'o'), clock.now()},
        {"signature cut", token.left(token.size() - 4), key, clock.now()},
        {"expired", token, key, clock.now().addSecs(3600)},
        {"before issue", token, key, clock.now().addSecs(-120)},
        {"re-signed without user_id", jwt::signHs256(noUserId, key), key, clock.now()},
        {"lives a day", resigned("exp", iat + 24 * 3600), key, clock.now()},
        {"lives an hour and a second", resigned("exp", iat + 3601), key, clock.now()},
        {"no exp", resigned("exp", QVariant()), key, clock.now()},
        {"no iat", resigned("iat", QVariant()), key, clock.now()},
        {"another audience", resigned("aud", "another-project"), key, clock.now()},
        {"audience as a list", resigned("aud", QVariantList{"quillmere-embedded"}), key, clock.now()},
        {"no audience", resigned("aud", QVariant()), key, clock.now()},
        {"another issuer", resigned("iss", "https://securetoken.google.com/another-project"), key, clock.now()},
        {"no issuer", resigned("iss", QVariant()), key, clock.now()},
    };
    // Re-signed with nothing changed, the token is still taken: each case fails for its
    // own reason.
    ASSERT_TRUE(EmbeddedAuth::verifyIdToken(resigned("sub", claims.value("sub")), key, clock.now()).has_value());
    EXPECT_FALSE(EmbeddedAuth::verifyIdToken(token, key, clock.now(), "another-project").has_value());
    for (const Case &c : cases)
        EXPECT_FALSE(EmbeddedAuth::verifyIdToken(c.token, c.key, c.at).has_value()) << c.name;
}

TEST_F(EmbeddedAuthTest, SessionIsKeptAcrossRestartsOnTheSameFolder) {
    QString uid;
    QByteArray key;
    {
        auto first = make();
        uid = run(first->createUserWithEmailAndPassword("ada@example.com", "secret1")).user.uid;
        key = first->signingKey();
    }
    const QByteArray session = readFile("session-default.json");
    EXPECT_TRUE(session.contains(uid.toUtf8()));
    EXPECT_FALSE(session.contains("secret1"));

    auto second = make();
    ASSERT_TRUE(second->currentUser().has_value());
    EXPECT_EQ(second->currentUser()->uid, uid);
    EXPECT_EQ(second->currentUser()->email, "ada@example.com");
    EXPECT_EQ(second->signingKey(), key);
    const auto claims = EmbeddedAuth::verifyIdToken(run(second->idToken()), key, clock.now());
    ASSERT_TRUE(claims.has_value());
    EXPECT_EQ(qm::readString(*claims, "sub"), uid);

    // Another session name on the same folder is a separate session.
    EmbeddedAuthOptions other;
    other.sessionName = "second";
    EXPECT_FALSE(make(other)->currentUser().has_value());

    run(second->signOut());
    EXPECT_FALSE(QFile::exists(folder() + "/session-default.json"));
    EXPECT_FALSE(make()->currentUser().has_value());
}

TEST_F(EmbeddedAuthTest, ARevokedStoredSessionIsNotRestored) {
    {
        auto first = make();
        run(first->createUserWithEmailAndPassword("ada@example.com", "secret1"));
    }
    // A session file whose secret the accounts file does not know (copied, edited).
    QFile f(folder() + "/session-default.json");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QVariantMap session = *qm::json::decodeMap(f.readAll());
    f.close();
    session["refreshToken"] = "guessed";
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(qm::json::encode(session));
    f.close();

    EXPECT_FALSE(make()->currentUser().has_value());
    EXPECT_FALSE(QFile::exists(folder() + "/session-default.json"));
}

TEST_F(EmbeddedAuthTest, SignOutAndDeletionFireStateChanges) {
    auto auth = make();
    EXPECT_EQ(errorOf(auth->deleteUser()), "no-current-user");
    run(auth->signOut()); // signed out already: nothing happens
    EXPECT_TRUE(events.empty());

    const AuthResult r = run(auth->createUserWithEmailAndPassword("ada@example.com", "secret1"));
    ASSERT_EQ(count(true), 1);
    EXPECT_EQ(events.front().user->uid, r.user.uid);

    events.clear();
    run(auth->updateDisplayName("Ada L."));
    run(auth->updatePhotoUrl("https://example.com/ada.png"));
    EXPECT_EQ(count(true), 0);
    ASSERT_EQ(count(false), 2);
    EXPECT_EQ(events.back().user->displayName, "Ada L.");
    EXPECT_EQ(events.back().user->photoUrl, "https://example.com/ada.png");
    const auto claims = EmbeddedAuth::verifyIdToken(run(auth->idToken()), auth->signingKey(), clock.now());
    EXPECT_EQ(qm::readString(*claims, "name"), "Ada L.");

    events.clear();
    run(auth->signOut());
    ASSERT_EQ(count(true), 1);
    EXPECT_FALSE(events.front().user.has_value());

    run(auth->signInWithEmailAndPassword("ada@example.com", "secret1"));
    // Another person's mail stays in the outbox; Ada's mails go with her account.
    EmbeddedAuthOptions otherOptions;
    otherOptions.sessionName = "other";
    auto other = make(otherOptions);
    run(other->createUserWithEmailAndPassword("bo@example.com", "secret2"));
    run(other->sendEmailVerification());
    run(auth->sendEmailVerification());
    ASSERT_TRUE(auth->lastMessageTo("ada@example.com").has_value());
    events.clear();
    run(auth->deleteUser());
    EXPECT_FALSE(auth->lastMessageTo("ada@example.com").has_value());
    EXPECT_FALSE(auth->lastMessageTo("ADA@example.com").has_value());
    EXPECT_TRUE(auth->lastMessageTo("bo@example.com").has_value());
    ASSERT_EQ(count(true), 1);
    EXPECT_FALSE(events.front().user.has_value());
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_EQ(errorOf(auth->signInWithEmailAndPassword("ada@example.com", "secret1")), "user-not-found");
    // The address is free again.
    EXPECT_TRUE(run(auth->createUserWithEmailAndPassword("ada@example.com", "secret1")).isNewUser);
}

TEST_F(EmbeddedAuthTest, AnotherInstanceSeesTheAccountRemoved) {
    auto a = make();
    run(a->createUserWithEmailAndPassword("ada@example.com", "secret1"));
    EmbeddedAuthOptions secondOptions;
    secondOptions.sessionName = "second";
    auto b = make(secondOptions);
    run(b->signInWithEmailAndPassword("ada@example.com", "secret1"));
    // b has a token cached; a forced refresh goes to the accounts.
    run(a->deleteUser());

    events.clear();
    EXPECT_EQ(errorOf(b->reload()), "user-not-found");
    EXPECT_FALSE(b->currentUser().has_value());
    EXPECT_EQ(count(true), 1);
}

TEST_F(EmbeddedAuthTest, ADamagedAccountsFileIsReportedAndLeftAlone) {
    QDir().mkpath(folder());
    QFile f(folder() + "/accounts.json");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ not json");
    f.close();

    auto auth = make();
    EXPECT_EQ(errorOf(auth->createUserWithEmailAndPassword("ada@example.com", "secret1")), "internal-error");
    EXPECT_EQ(errorOf(auth->signInWithEmailAndPassword("ada@example.com", "secret1")), "internal-error");
    EXPECT_EQ(readFile("accounts.json"), QByteArray("{ not json"));
    EXPECT_FALSE(auth->currentUser().has_value());
}

TEST_F(EmbeddedAuthTest, AFollowerHearsOneServiceAtATime) {
    auto first = make();
    auto second = make();
    QStringList heard;
    AuthStateFollower follower;
    auto handler = [&heard](const std::optional<AuthUser> &user) { heard << (user ? user->email : "out"); };
    follower.follow(*first, nullptr, handler);
    follower.follow(*first, nullptr, handler); // the same service: still one connection
    run(first->createUserWithEmailAndPassword("ada@example.com", "secret1"));
    EXPECT_EQ(heard, QStringList({"ada@example.com"}));

    // Following another service lets go of the first.
    follower.follow(*second, nullptr, handler);
    run(first->signOut());
    run(second->signInWithEmailAndPassword("ada@example.com", "secret1"));
    EXPECT_EQ(heard, QStringList({"ada@example.com", "ada@example.com"}));

    follower.stop();
    run(second->signOut());
    EXPECT_EQ(heard.size(), 2);
}

TEST_F(EmbeddedAuthTest, MailLinksUseTheProgramsOwnSchemeAndTheNewestIsOpenedLocally) {
    auto auth = make();
    run(auth->createUserWithEmailAndPassword("ada@example.com", "secret1"));
    EXPECT_FALSE(auth->locallyDeliveredLink("ada@example.com", "verifyEmail").has_value());
    run(auth->sendEmailVerification());
    run(auth->sendEmailVerification());
    run(auth->sendPasswordResetEmail("ada@example.com"));

    const auto newest = auth->locallyDeliveredLink("ADA@example.com", "verifyEmail");
    ASSERT_TRUE(newest.has_value());
    const QUrl link(*newest);
    EXPECT_EQ(link.scheme(), "quillmere");
    EXPECT_EQ(link.host(), "auth");
    EXPECT_EQ(link.path(), "/action");
    EXPECT_EQ(*newest, auth->outbox()[1].link);
    const auto reset = auth->locallyDeliveredLink("ada@example.com", "resetPassword");
    ASSERT_TRUE(reset.has_value());
    EXPECT_TRUE(reset->startsWith("quillmere://auth/action?mode=resetPassword&oobCode="));
    EXPECT_FALSE(auth->locallyDeliveredLink("bob@example.com", "verifyEmail").has_value());

    // The newest link verifies; the older code of the same kind still works once too.
    run(auth->applyActionCode(*newest));
    EXPECT_TRUE(run(auth->reload())->emailVerified);
}

TEST_F(EmbeddedAuthTest, WithoutAnSmsServicePhoneVerificationIsRefusedAndNothingIsSent) {
    EmbeddedAuthOptions options;
    options.deliversSms = false;
    auto auth = make(options);
    EXPECT_EQ(errorOf(auth->verifyPhoneNumber("+15551234567")), "app-not-authorized");
    // A bad number is still told apart from the missing service.
    EXPECT_EQ(errorOf(auth->verifyPhoneNumber("12")), "invalid-phone-number");
    EXPECT_TRUE(auth->outbox().isEmpty());
}

// The token signing key file holding no key, alone or with its copy: never replaced
// unseen. The damaged bytes are kept aside, the report names the file and the copy,
// and the person stays signed in.
TEST_F(EmbeddedAuthTest, ADamagedSigningKeyIsKeptAsideRestoredFromItsCopyOrRemadeAndTold) {
    struct Case {
        const char *name;
        QByteArray keyBytes; // written over signing.key
        bool damageCopyToo;  // signing.key.previous garbled as well
    };
    const Case cases[] = {
        {"emptied", "", false},
        {"garbled", "not base64 at all \xff\xfe", false},
        {"a key of the wrong size", QByteArray(16, 'k').toBase64() + "\n", false},
        {"garbled with its copy", "%%%%", true},
        {"emptied with its copy gone", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        DataReport::instance().clear();
        QString uid;
        QByteArray oldKey;
        QString oldToken;
        {
            auto first = make();
            uid = run(first->createUserWithEmailAndPassword("ada@example.com", "secret1")).user.uid;
            oldKey = first->signingKey();
            oldToken = run(first->idToken());
        }
        ASSERT_EQ(readFile("signing.key.previous"), readFile("signing.key"));
        const QString keyPath = folder() + "/signing.key";
        {
            QFile f(keyPath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.keyBytes);
        }
        if (c.damageCopyToo) {
            QFile f(keyPath + ".previous");
            if (c.keyBytes.isEmpty()) {
                ASSERT_TRUE(f.remove());
            } else {
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write("garbage");
            }
        }

        auto second = make();
        // Told once, naming the file and where its damaged bytes are.
        const QList<DamagedFile> told = DataReport::instance().files();
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].kind, DataReport::kSigningKey);
        EXPECT_EQ(told[0].file, keyPath);
        EXPECT_FALSE(told[0].essential);
        EXPECT_EQ(told[0].keptAt, keyPath + ".corrupt");
        EXPECT_FALSE(told[0].outcome.isEmpty());
        EXPECT_EQ(readFile("signing.key.corrupt"), c.keyBytes);

        // Still signed in: the session is kept by its own secret.
        ASSERT_TRUE(second->currentUser().has_value());
        EXPECT_EQ(second->currentUser()->uid, uid);
        const QByteArray key = second->signingKey();
        ASSERT_EQ(key.size(), 32);
        EXPECT_EQ(readFile("signing.key.previous"), readFile("signing.key"));
        const auto claims = EmbeddedAuth::verifyIdToken(run(second->idToken(true)), key, clock.now());
        ASSERT_TRUE(claims.has_value());
        EXPECT_EQ(qm::readString(*claims, "sub"), uid);
        if (c.damageCopyToo) {
            // A new key: only the tokens the old one signed end.
            EXPECT_NE(key, oldKey);
            EXPECT_FALSE(EmbeddedAuth::verifyIdToken(oldToken, key, clock.now()).has_value());
            EXPECT_TRUE(told[0].outcome.contains("new key")) << told[0].outcome.toStdString();
        } else {
            EXPECT_EQ(key, oldKey);
            EXPECT_TRUE(EmbeddedAuth::verifyIdToken(oldToken, key, clock.now()).has_value());
            EXPECT_TRUE(told[0].outcome.contains("signing.key.previous")) << told[0].outcome.toStdString();
        }

        // The next start finds a sound key and tells nothing more; the kept copy stays.
        DataReport::instance().clear();
        second.reset();
        auto third = make();
        EXPECT_EQ(third->signingKey(), key);
        EXPECT_TRUE(DataReport::instance().files().isEmpty());
        EXPECT_EQ(readFile("signing.key.corrupt"), c.keyBytes);
    }
    DataReport::instance().clear();
}

TEST_F(EmbeddedAuthTest, AnInstallWithoutTheKeysCopyGetsItAndNoTemporaryFileIsLeft) {
    QByteArray bytes;
    {
        auto first = make();
        bytes = first->signingKey().toBase64() + "\n";
    }
    ASSERT_TRUE(QFile::remove(folder() + "/signing.key.previous"));
    auto second = make();
    EXPECT_EQ(second->signingKey().toBase64() + "\n", bytes);
    EXPECT_EQ(readFile("signing.key.previous"), bytes);
    EXPECT_EQ(QDir(folder()).entryList({"signing.key*"}, QDir::Files),
              (QStringList{"signing.key", "signing.key.previous"}));

    // A copy unlike the key (an end between the two writes) is made like it again.
    second.reset();
    {
        QFile copy(folder() + "/signing.key.previous");
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
        copy.write(QByteArray(32, 'o').toBase64() + "\n");
    }
    auto third = make();
    EXPECT_EQ(third->signingKey().toBase64() + "\n", bytes);
    EXPECT_EQ(readFile("signing.key.previous"), bytes);
}

// The session written after the accounts is refused (a folder stands in its place): the
// accounts file is put back as it was, so no account is left half made, nobody is
// signed in, and a sign-up once the session can be written takes the same address.
TEST_F(EmbeddedAuthTest, ARefusedSessionPutsTheAccountsBackAsTheyWere) {
    auto auth = make();
    run(auth->createUserWithEmailAndPassword("ada@example.com", "secret1"));
    run(auth->signOut());
    const QByteArray accounts = readFile("accounts.json");
    ASSERT_FALSE(accounts.isEmpty());
    const QString session = folder() + "/session-default.json";
    ASSERT_TRUE(QDir().mkpath(session + "/in-the-way"));

    EXPECT_EQ(errorOf(auth->createUserWithEmailAndPassword("bob@example.com", "secret2")), "internal-error");
    EXPECT_EQ(readFile("accounts.json"), accounts);
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_EQ(errorOf(auth->signInWithEmailAndPassword("ada@example.com", "secret1")), "internal-error");
    EXPECT_EQ(readFile("accounts.json"), accounts);
    EXPECT_FALSE(auth->currentUser().has_value());

    ASSERT_TRUE(QDir(session).removeRecursively());
    EXPECT_EQ(run(auth->createUserWithEmailAndPassword("bob@example.com", "secret2")).user.email, "bob@example.com");
    run(auth->signOut());
    EXPECT_EQ(run(auth->signInWithEmailAndPassword("ada@example.com", "secret1")).user.email, "ada@example.com");
}

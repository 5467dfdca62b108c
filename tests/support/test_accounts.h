#pragma once
// Accounts of the embedded sign-in for tests that share one store file: each test
// signs in with addresses and ids of its own.

#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/auth/embedded_auth.h"
#include "platform/platform.h"
#include "support/test_iteration.h"

#include <QString>

#include <exception>
#include <memory>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace qm::test {

// The running test's name; in a repeated run's later rounds with the round after it, so
// that the accounts and ids named after it are new again.
inline QString currentTestName() {
    const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    return testIteration() == 0 ? name : name + QStringLiteral("_round%1").arg(testIteration());
}

// A user id of the running test's own.
inline QString testUid(const char *base) { return QString::fromLatin1(base) + QLatin1Char('_') + currentTestName(); }

// Password hashing rounds of the tests' accounts: the program's count makes each new
// account cost tens of milliseconds, and tests that check hashing set their own.
inline constexpr int kTestPasswordIterations = 1000;

// The platform's sign-in; when none is made yet, the embedded one as the program makes
// it but with few hashing rounds.
inline platform::AuthService &testAuth() {
    if (!Services::instance().isRegistered<platform::AuthService>()) {
        platform::EmbeddedAuthOptions options;
        options.deliversSms = false;
        options.passwordIterations = kTestPasswordIterations;
        platform::Platform::instance().setAuth(std::make_shared<platform::EmbeddedAuth>(options));
    }
    return platform::Platform::instance().auth();
}

// Signs in with the address, creating the account the first time; gives the uid.
inline QCoro::Task<QString> signInOrCreate(QString email, QString password = QString::fromUtf8("secret-pass")) {
    auto &auth = testAuth();
    QString uid;
    bool created = false;
    try {
        auto creating = auth.createUserWithEmailAndPassword(email, password);
        const platform::AuthResult result = co_await std::move(creating);
        uid = result.user.uid;
        created = true;
    } catch (const std::exception &) {
        // The account is there already.
    }
    if (!created) {
        auto signingIn = auth.signInWithEmailAndPassword(email, password);
        const platform::AuthResult result = co_await std::move(signingIn);
        uid = result.user.uid;
    }
    co_return uid;
}

} // namespace qm::test

#pragma once
// Accounts of the embedded sign-in for tests that share one store file: each test
// signs in with addresses and ids of its own.

#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QString>

#include <exception>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace qm::test {

// The running test's name.
inline QString currentTestName() {
    return QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// A user id of the running test's own.
inline QString testUid(const char *base) { return QString::fromLatin1(base) + QLatin1Char('_') + currentTestName(); }

// Signs in with the address, creating the account the first time; gives the uid.
inline QCoro::Task<QString> signInOrCreate(QString email, QString password = QString::fromUtf8("secret-pass")) {
    auto &auth = platform::Platform::instance().auth();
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

#pragma once
// The common ground of tests that open the embedded stores: the platform's services
// are dropped when the test ends (so no store is left to static destruction), time
// runs on a virtual clock installed for the test, tasks are awaited on that clock, a
// temporary folder holds stores the test opens itself, and a person can be signed in
// on the embedded sign-in.

#include "foundation/clock.h"
#include "platform/auth/auth_service.h"
#include "platform/auth/embedded_auth.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "support/await.h"
#include "support/test_accounts.h"
#include "support/virtual_clock.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace qm::test {

// Drops the platform's services when it goes out of scope: the guard of a plain TEST.
struct PlatformTeardown {
    PlatformTeardown() = default;
    PlatformTeardown(const PlatformTeardown &) = delete;
    PlatformTeardown &operator=(const PlatformTeardown &) = delete;
    ~PlatformTeardown() { platform::Platform::instance().reset(); }
};

// The platform's stores (documents, preferences, settings, sign-in) in a folder of the
// case's own, dropped at its end: nothing a case stored or signed in reaches the next
// case of the same process. A plain TEST's guard, or a fixture's member.
struct FreshPlatform {
    FreshPlatform() {
        platform::Platform &platform = platform::Platform::instance();
        platform.setDocuments(std::make_shared<platform::SqliteDocumentStore>(dir.filePath("docs")));
        platform.setPreferences(std::make_shared<platform::FilePreferencesStore>(dir.filePath("prefs")));
        platform.setSettings(std::make_shared<platform::FileSettingsBox>(dir.filePath("settings")));
        platform::EmbeddedAuthOptions options;
        options.folder = dir.filePath("auth");
        options.deliversSms = false;
        options.passwordIterations = kTestPasswordIterations;
        platform.setAuth(std::make_shared<platform::EmbeddedAuth>(options));
    }
    QTemporaryDir dir;
    PlatformTeardown teardown;
};

// A fixture that drops the platform's services in its tear-down. Fixtures that
// tear down more call PlatformResetTest::TearDown() where the services should go.
class PlatformResetTest : public ::testing::Test {
protected:
    void TearDown() override { platform::Platform::instance().reset(); }
};

// A fixture on the embedded stores with time on a virtual clock.
class StoreTest : public PlatformResetTest {
protected:
    // The virtual clock starts at clockStart (see VirtualClock for the default).
    explicit StoreTest(const QDateTime &clockStart = QDateTime()) : clock(clockStart) {}

    // Runs a task to its end on the virtual clock, waiting as awaitOptions says.
    template <class T>
    T run(QCoro::Task<T> task) {
        return await(std::move(task), &clock, awaitOptions);
    }
    // The same with its own idle time: virtual time jumps only after idleRealMs of
    // real time without events, so answers of real servers arrive first.
    template <class T>
    T run(QCoro::Task<T> task, int idleRealMs) {
        AwaitOptions options = awaitOptions;
        options.idleRealMs = idleRealMs;
        return await(std::move(task), &clock, options);
    }
    // The same while a real peer works (a child process, a server holding its answer):
    // virtual time stands still for as long as a busy machine makes it take, so no time
    // limit of the code under test ends it first; the test's own 90 s deadline bounds it.
    template <class T>
    T runWhileRealWorkGoesOn(QCoro::Task<T> task) {
        return await(std::move(task), &clock, AwaitOptions{90000, awaitOptions.maxVirtualMs, 60000});
    }

    // Signs in on the embedded sign-in with the address, creating the account the
    // first time; gives the uid.
    QString signIn(const QString &email) { return run(signInOrCreate(email)); }
    // Signs out when someone is signed in.
    void signOutIfSignedIn() {
        auto &auth = testAuth();
        if (auth.currentUser())
            run(auth.signOut());
    }

    AwaitOptions awaitOptions;
    // A folder of the test's own, for the stores it opens itself.
    QTemporaryDir dir;
    VirtualClock clock;
    ScopedClock useClock{&clock};
};

} // namespace qm::test

// The journal lock and hidden entries: the sign-in check, re-locking after time
// away, and mirroring to the account's cloud settings.
#include "services/privacy/journal_privacy_service.h"

#include "../../common/storage_prefs/journal_test_support.h"
#include "core/screen_requests.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "services/privacy/local_sign_in_check.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace qm;
using namespace qm::test;

namespace {

class ScriptedCheck final : public LocalSignInCheck {
public:
    bool available = true;
    Outcome next = Outcome::Confirmed;
    bool answerLater = false; // the answer comes a turn later, as a real prompt's does
    QStringList reasons;
    QCoro::Task<bool> canAuthenticate() override { co_return available; }
    QCoro::Task<Outcome> authenticate(QString reason) override {
        reasons.append(reason);
        if (answerLater)
            co_await delay(100);
        co_return next;
    }
};

class JournalPrivacyTest : public JournalStoreTest {
protected:
    void SetUp() override {
        JournalStoreTest::SetUp();
        check = std::make_shared<ScriptedCheck>();
        useCheck.emplace(check);
        log::setDebugEnabled(true);
        log::setPrintSink([this](const QString &line) { lines.append(line); });
        // The toasts the service asks for, whatever another test left installed.
        screens::installNotices({[this](const QString &message) { toasts << QStringLiteral("error: ") + message; },
                                 [this](const QString &message) { toasts << QStringLiteral("info: ") + message; },
                                 nullptr});
    }
    void TearDown() override {
        screens::installNotices({});
        log::setPrintSink({});
        log::setDebugEnabled(false);
        useCheck.reset();
        service.reset();
        JournalStoreTest::TearDown();
    }
    void startService() {
        service = std::make_shared<JournalPrivacyService>();
        run(service->start());
    }
    bool toastShown(const QString &text) const {
        for (const QString &t : toasts)
            if (t.endsWith(QStringLiteral(": ") + text))
                return true;
        return false;
    }
    QVariantMap cloud(const QString &uid = QStringLiteral("u1")) { return doc(JournalPrivacyService::cloudPath(uid)); }
    void settle() {
        waitUntil(
            [&] {
                clock.runDue();
                return false;
            },
            50);
    }

    std::shared_ptr<ScriptedCheck> check;
    std::optional<ScopedService<LocalSignInCheck>> useCheck;
    std::shared_ptr<JournalPrivacyService> service;
    QStringList lines;
    QStringList toasts;
};

TEST_F(JournalPrivacyTest, StartsCoveredAndOpensWithTheSignInCheck) {
    auth->signIn(QStringLiteral("u1"));
    startService();
    EXPECT_TRUE(service->lockEnabled());
    EXPECT_TRUE(service->contentLocked());
    check->next = LocalSignInCheck::Outcome::Refused;
    EXPECT_FALSE(run(service->unlockForReading()));
    EXPECT_TRUE(service->contentLocked());
    check->next = LocalSignInCheck::Outcome::Confirmed;
    const int before = service->version();
    EXPECT_TRUE(run(service->unlockForReading()));
    EXPECT_FALSE(service->contentLocked());
    EXPECT_GT(service->version(), before);
    EXPECT_EQ(check->reasons.last(), QStringLiteral("Unlock your journal"));
}

TEST_F(JournalPrivacyTest, AComputerWithoutAScreenLockLetsThePersonInAndSaysSoOnce) {
    auth->signIn(QStringLiteral("u1"));
    check->available = false;
    startService();
    const QString notice = QStringLiteral("This device has no screen lock. Add a screen lock to protect your journal.");
    EXPECT_TRUE(run(service->unlockForReading()));
    EXPECT_FALSE(service->contentLocked());
    EXPECT_TRUE(run(service->setRevealHidden(true)));
    EXPECT_TRUE(run(service->setLockEnabled(false)));
    EXPECT_FALSE(service->lockEnabled());
    EXPECT_EQ(toasts, QStringList{QStringLiteral("info: ") + notice});
    EXPECT_TRUE(check->reasons.isEmpty()) << "no prompt was asked for";
}

TEST_F(JournalPrivacyTest, OnlyARefusalAtThePromptKeepsTheJournalCovered) {
    struct Case {
        LocalSignInCheck::Outcome outcome;
        bool opens;
        const char *toast;
    };
    const Case cases[] = {
        {LocalSignInCheck::Outcome::Confirmed, true, nullptr},
        {LocalSignInCheck::Outcome::Refused, false, nullptr},
        {LocalSignInCheck::Outcome::Unavailable, true, "info: Biometric unlock is unavailable on this device."},
        {LocalSignInCheck::Outcome::Error, false, "error: Could not verify it is you."},
    };
    auth->signIn(QStringLiteral("u1"));
    startService();
    for (const Case &c : cases) {
        toasts.clear();
        service->lockNow();
        check->next = c.outcome;
        EXPECT_EQ(run(service->unlockForReading()), c.opens) << int(c.outcome);
        EXPECT_EQ(service->contentLocked(), !c.opens) << int(c.outcome);
        if (c.toast)
            EXPECT_EQ(toasts, QStringList{QString::fromUtf8(c.toast)});
        else
            EXPECT_TRUE(toasts.isEmpty()) << int(c.outcome);
    }
}

// The polkit check itself, with a scripted pkcheck first on the PATH answering each
// exit code, and the real pkcheck of this computer asking a system bus with no polkit
// service on it.
class PolkitCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        oldPath = qgetenv("PATH");
        oldBus = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        hadBus = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
    }
    void TearDown() override {
        qputenv("PATH", oldPath);
        if (hadBus)
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", oldBus);
        else
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    void scriptPkcheck(int exitCode) {
        QFile script(QDir(home.path()).filePath(QStringLiteral("pkcheck")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QStringLiteral("#!/bin/sh\nexit %1\n").arg(exitCode).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", home.path().toUtf8() + ':' + oldPath);
    }
    // A child on two busy cores is given a generous while.
    template <class T>
    T ask(QCoro::Task<T> task) {
        return qm::test::await(std::move(task), nullptr, 60000);
    }
    QTemporaryDir home;
    QByteArray oldPath;
    QByteArray oldBus;
    bool hadBus = false;
};

TEST_F(PolkitCheckTest, OnlyThePersonsAnswerConfirmsOrRefuses) {
    using Outcome = LocalSignInCheck::Outcome;
    const std::pair<int, Outcome> cases[] = {
        {0, Outcome::Confirmed},   {1, Outcome::Refused},       {3, Outcome::Refused},
        {2, Outcome::Unavailable}, {127, Outcome::Unavailable}, {126, Outcome::Unavailable},
    };
    PolkitSignInCheck check;
    for (const auto &[code, outcome] : cases) {
        scriptPkcheck(code);
        EXPECT_TRUE(ask(check.canAuthenticate()));
        EXPECT_EQ(int(ask(check.authenticate(QStringLiteral("Unlock your journal")))), int(outcome)) << code;
    }
    qputenv("PATH", home.path().toUtf8());
    QFile::remove(QDir(home.path()).filePath(QStringLiteral("pkcheck")));
    EXPECT_FALSE(ask(check.canAuthenticate()));
    EXPECT_EQ(int(ask(check.authenticate(QStringLiteral("Unlock your journal")))), int(Outcome::Unavailable));
}

TEST_F(PolkitCheckTest, TheRealPkcheckWithoutAPolkitServiceCannotAsk) {
    if (QStandardPaths::findExecutable(QStringLiteral("pkcheck")).isEmpty())
        GTEST_SKIP() << "pkcheck is not installed";
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            QByteArray("unix:path=") + QDir(home.path()).filePath(QStringLiteral("no-bus")).toUtf8());
    PolkitSignInCheck check;
    EXPECT_EQ(int(ask(check.authenticate(QStringLiteral("Unlock your journal")))),
              int(LocalSignInCheck::Outcome::Unavailable));
}

TEST_F(JournalPrivacyTest, TurningTheLockOnNeedsACheck) {
    auth->signIn(QStringLiteral("u1"));
    startService();
    ASSERT_TRUE(run(service->setLockEnabled(false)));
    EXPECT_FALSE(service->lockEnabled());
    check->available = false;
    EXPECT_FALSE(run(service->setLockEnabled(true)));
    EXPECT_TRUE(toastShown(QStringLiteral("Set up a screen lock first.")));
    check->available = true;
    EXPECT_TRUE(run(service->setLockEnabled(true)));
    EXPECT_TRUE(service->lockEnabled());
    EXPECT_TRUE(service->unlocked());
}

TEST_F(JournalPrivacyTest, ALockAnsweredLaterIsTurnedOnAndOff) {
    auth->signIn(QStringLiteral("u1"));
    startService();
    check->answerLater = true;
    ASSERT_TRUE(run(service->setLockEnabled(false)));
    EXPECT_FALSE(service->lockEnabled());
    EXPECT_TRUE(run(service->setLockEnabled(true)));
    EXPECT_TRUE(service->lockEnabled());
    check->next = LocalSignInCheck::Outcome::Refused;
    EXPECT_FALSE(run(service->setLockEnabled(false)));
    EXPECT_TRUE(service->lockEnabled());
}

TEST_F(JournalPrivacyTest, RelocksAfterThirtySecondsAway) {
    auth->signIn(QStringLiteral("u1"));
    startService();
    ASSERT_TRUE(run(service->unlockForReading()));
    ASSERT_TRUE(run(service->setRevealHidden(true)));

    service->onLifecycle(JournalPrivacyService::Lifecycle::Paused);
    clock.advance(29000);
    service->onLifecycle(JournalPrivacyService::Lifecycle::Resumed);
    EXPECT_FALSE(service->contentLocked());

    service->onLifecycle(JournalPrivacyService::Lifecycle::Paused);
    clock.advance(30000);
    service->onLifecycle(JournalPrivacyService::Lifecycle::Inactive);
    service->onLifecycle(JournalPrivacyService::Lifecycle::Resumed);
    EXPECT_TRUE(service->contentLocked());
    EXPECT_FALSE(service->revealHidden());
}

TEST_F(JournalPrivacyTest, HiddenEntriesAreMirroredToTheCloud) {
    auth->signIn(QStringLiteral("u1"));
    startService();
    EXPECT_TRUE(run(service->setEntryHidden(QStringLiteral("E1"), true)));
    settle();
    EXPECT_TRUE(service->isEntryHidden(QStringLiteral("E1")));
    QVariantMap remote = cloud();
    EXPECT_EQ(remote.value(QStringLiteral("hiddenEntryIds")).toList(), QVariantList{QStringLiteral("E1")});
    EXPECT_EQ(remote.value(QStringLiteral("legacyAdoptedIds")).toList(), QVariantList{QStringLiteral("E1")});
    EXPECT_EQ(remote.value(QStringLiteral("updatedAt")).toLongLong(), clock.nowMs());
    EXPECT_TRUE(remote.value(QStringLiteral("updatedAtServer")).isValid());
    auto &box = platform::Platform::instance().settings();
    EXPECT_EQ(box.get(JournalPrivacyService::stampKey(QStringLiteral("u1"))).toLongLong(), clock.nowMs());

    // Revealing asks; the old hidden mark does not hide it again.
    EXPECT_TRUE(run(service->setEntryHidden(QStringLiteral("E1"), false)));
    EXPECT_EQ(check->reasons.last(), QStringLiteral("Reveal this entry"));
    service->adoptLegacyHidden({QStringLiteral("E1"), QStringLiteral("E2")});
    EXPECT_FALSE(service->isEntryHidden(QStringLiteral("E1")));
    EXPECT_TRUE(service->isEntryHidden(QStringLiteral("E2")));

    const int v = service->version();
    service->undoHide(QStringLiteral("nope"));
    EXPECT_EQ(service->version(), v);
    service->undoHide(QStringLiteral("E2"));
    EXPECT_FALSE(service->isEntryHidden(QStringLiteral("E2")));
}

TEST_F(JournalPrivacyTest, NewerCloudStampWinsAtThePull) {
    auto &box = platform::Platform::instance().settings();
    run(box.open());
    box.put(JournalPrivacyService::stampKey(QStringLiteral("u1")), 999);
    box.put(JournalPrivacyService::hiddenKey(QStringLiteral("u1")), QVariantList{QStringLiteral("local")});
    put(JournalPrivacyService::cloudPath(QStringLiteral("u1")),
        {{QStringLiteral("updatedAt"), 1000}, {QStringLiteral("lockEnabled"), false}});
    auth->signIn(QStringLiteral("u1"));
    startService();
    EXPECT_FALSE(service->lockEnabled());
    EXPECT_TRUE(service->hiddenIds().isEmpty());
    EXPECT_EQ(box.get(JournalPrivacyService::stampKey(QStringLiteral("u1"))).toLongLong(), 1000);

    // Equal stamps: nothing changes.
    box.put(JournalPrivacyService::hiddenKey(QStringLiteral("u2")), QVariantList{QStringLiteral("mine")});
    box.put(JournalPrivacyService::stampKey(QStringLiteral("u2")), 1000);
    put(JournalPrivacyService::cloudPath(QStringLiteral("u2")),
        {{QStringLiteral("updatedAt"), 1000}, {QStringLiteral("hiddenEntryIds"), QVariantList{}}});
    auth->signIn(QStringLiteral("u2"));
    ASSERT_TRUE(waitUntil([&] {
        clock.runDue();
        return service->firstPullDone();
    }));
    EXPECT_TRUE(service->isEntryHidden(QStringLiteral("mine")));
    EXPECT_TRUE(service->lockEnabled());
}

TEST_F(JournalPrivacyTest, SignOutCoversEverythingAndWritesNothing) {
    auth->signIn(QStringLiteral("u1"));
    startService();
    ASSERT_TRUE(run(service->setEntryHidden(QStringLiteral("E1"), true)));
    ASSERT_TRUE(run(service->unlockForReading()));
    auth->signOutNow();
    EXPECT_TRUE(service->lockEnabled());
    EXPECT_TRUE(service->contentLocked());
    EXPECT_TRUE(service->hiddenIds().isEmpty());
    EXPECT_TRUE(run(service->setEntryHidden(QStringLiteral("E9"), true)));
    auto &box = platform::Platform::instance().settings();
    for (const QString &key : box.keys())
        EXPECT_FALSE(key.endsWith(QStringLiteral("_"))) << key.toStdString();
}

} // namespace

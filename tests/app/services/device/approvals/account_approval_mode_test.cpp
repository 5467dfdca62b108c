#include "services/device/approvals/account_approval_mode.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/device/approvals/device_policy.h"

#include "support/await.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace qm;

namespace {

// The account's approval policy on the website, as the policy call sees it.
struct FakeAccount {
    QVariantMap policy{{"mode", "careful"}};
    bool online = true;
    bool saveOnline = true;
    std::optional<QVariantMap> saveAnswer; // none: the saved policy comes back
    int gets = 0;
    QList<QVariantMap> saves;
    std::shared_ptr<Completer<void>> gate; // holds every call until completed

    AccountApprovalMode::PolicyCall call() {
        return [this](std::optional<QVariantMap> policy) { return answer(this, std::move(policy)); };
    }

    static QCoro::Task<std::optional<QVariantMap>> answer(FakeAccount *f, std::optional<QVariantMap> given) {
        if (f->gate) {
            auto waiting = f->gate->future();
            co_await std::move(waiting);
        }
        if (!given) {
            ++f->gets;
            if (!f->online)
                co_return std::nullopt;
            const QVariantMap current = f->policy;
            co_return current;
        }
        f->saves.append(*given);
        if (!f->saveOnline)
            co_return std::nullopt;
        f->policy = f->saveAnswer.value_or(*given);
        const QVariantMap saved = f->policy;
        co_return saved;
    }
};

class AccountApprovalModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(QDir::home().filePath(".quillmere")).removeRecursively();
        DevicePolicy::resetForTests();
        AccountApprovalMode::resetForTests();
        platform::SettingsBox &box = platform::Platform::instance().settings();
        test::await(box.open());
        box.remove(AccountApprovalMode::kStoredModeKey);
        box.remove(AccountApprovalMode::kMigratedKey);
        mode().setPolicyCall(account.call());
    }
    void TearDown() override {
        AccountApprovalMode::resetForTests();
        DevicePolicy::resetForTests();
    }

    static AccountApprovalMode &mode() { return AccountApprovalMode::instance(); }
    static QVariant stored(const char *key) { return platform::Platform::instance().settings().get(key); }
    static void writeDeviceFile(const QByteArray &text) {
        QFile f(DevicePolicy::filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    static QJsonObject deviceFile() {
        QFile f(DevicePolicy::filePath());
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }

    test::VirtualClock clock;
    ScopedClock useClock{&clock};
    FakeAccount account;
};

} // namespace

TEST_F(AccountApprovalModeTest, ReadIsCachedForTwoMinutes) {
    account.policy = {{"mode", "auto"}, {"source", "account"}};
    EXPECT_EQ(test::await(mode().mode(), &clock), ApprovalMode::automatic);
    clock.advance(60'000);
    EXPECT_EQ(test::await(mode().mode(), &clock), ApprovalMode::automatic);
    EXPECT_EQ(account.gets, 1);
    clock.advance(60'000);
    EXPECT_EQ(test::await(mode().mode(), &clock), ApprovalMode::automatic);
    EXPECT_EQ(account.gets, 2);
    EXPECT_EQ(stored(AccountApprovalMode::kStoredModeKey).toString(), "auto");
}

TEST_F(AccountApprovalModeTest, AccountWordsMapToModes) {
    struct Case {
        QVariant value;
        std::optional<ApprovalMode> expected;
        QString storedAfter;
    };
    const QList<Case> cases = {
        {"careful", ApprovalMode::ask, "ask"},
        {"auto", ApprovalMode::automatic, "auto"},
        {"AUTO", ApprovalMode::ask, "ask"},
        {"anything", ApprovalMode::ask, "ask"},
        {5, std::nullopt, ""},
    };
    for (const Case &c : cases) {
        AccountApprovalMode::resetForTests();
        platform::Platform::instance().settings().remove(AccountApprovalMode::kStoredModeKey);
        mode().setPolicyCall(account.call());
        account.policy = {{"mode", c.value}, {"source", "account"}};
        EXPECT_EQ(test::await(mode().refresh(), &clock), c.expected) << c.value.toString().toStdString();
        EXPECT_EQ(stored(AccountApprovalMode::kStoredModeKey).toString(), c.storedAfter);
    }
}

TEST_F(AccountApprovalModeTest, ModeThatIsNotTextForgetsTheKnownModeButKeepsTheStoredOne) {
    account.policy = {{"mode", "auto"}, {"source", "account"}};
    EXPECT_EQ(test::await(mode().mode(), &clock), ApprovalMode::automatic);
    account.policy = {{"mode", 1}};
    clock.advance(120'000);
    // The stored mode answers.
    EXPECT_EQ(test::await(mode().mode(), &clock), ApprovalMode::automatic);
    platform::Platform::instance().settings().remove(AccountApprovalMode::kStoredModeKey);
    EXPECT_EQ(test::await(mode().mode(), &clock), std::nullopt);
}

TEST_F(AccountApprovalModeTest, OfflineKeepsTheLastModeSeen) {
    account.policy = {{"mode", "auto"}, {"source", "account"}};
    EXPECT_EQ(test::await(mode().mode(), &clock), ApprovalMode::automatic);
    account.online = false;
    platform::Platform::instance().settings().put(AccountApprovalMode::kStoredModeKey, "ask");
    clock.advance(5 * 3600 * 1000);
    EXPECT_EQ(test::await(mode().mode(), &clock), ApprovalMode::automatic);
    // A fresh process with nothing in memory falls back to what is stored.
    AccountApprovalMode::resetForTests();
    mode().setPolicyCall(account.call());
    EXPECT_EQ(test::await(mode().mode(), &clock), ApprovalMode::ask);
}

TEST_F(AccountApprovalModeTest, ConcurrentReadersShareOneRead) {
    account.policy = {{"mode", "careful"}, {"source", "account"}};
    account.gate = std::make_shared<Completer<void>>();
    auto first = mode().mode();
    auto second = mode().refresh();
    auto third = mode().mode();
    account.gate->complete();
    EXPECT_EQ(test::await(std::move(first), &clock), ApprovalMode::ask);
    EXPECT_EQ(test::await(std::move(second), &clock), ApprovalMode::ask);
    EXPECT_EQ(test::await(std::move(third), &clock), ApprovalMode::ask);
    EXPECT_EQ(account.gets, 1);
}

TEST_F(AccountApprovalModeTest, AutomaticDeviceModeIsCarriedOverOnce) {
    writeDeviceFile(R"({"approvalMode": "auto"})");
    account.policy = {{"mode", "careful"}, {"keep", "me"}};
    EXPECT_EQ(test::await(mode().refresh(), &clock), ApprovalMode::automatic);
    EXPECT_EQ(stored(AccountApprovalMode::kMigratedKey).toString(), "1");
    ASSERT_EQ(account.saves.size(), 1);
    EXPECT_EQ(account.saves[0], (QVariantMap{{"mode", "auto"}, {"keep", "me"}}));
    EXPECT_EQ(stored(AccountApprovalMode::kStoredModeKey).toString(), "auto");
}

TEST_F(AccountApprovalModeTest, NoCarryOverForAnAccountModeOrASecondTime) {
    writeDeviceFile(R"({"approvalMode": "auto"})");
    account.policy = {{"mode", "careful"}, {"source", "account"}};
    EXPECT_EQ(test::await(mode().refresh(), &clock), ApprovalMode::ask);
    EXPECT_TRUE(account.saves.isEmpty());
    EXPECT_FALSE(stored(AccountApprovalMode::kMigratedKey).isValid());

    // First carry-over fails to save; the second read never tries again.
    account.policy = {{"mode", "careful"}};
    account.saveOnline = false;
    EXPECT_EQ(test::await(mode().refresh(), &clock), ApprovalMode::ask);
    EXPECT_EQ(account.saves.size(), 1);
    account.saveOnline = true;
    EXPECT_EQ(test::await(mode().refresh(), &clock), ApprovalMode::ask);
    EXPECT_EQ(account.saves.size(), 1);
}

TEST_F(AccountApprovalModeTest, RefusedSaveLeavesTheDeviceFileAndTheStoredModeUnchanged) {
    struct Case {
        const char *name;
        bool readOnline;
        int savesSent;
    };
    const Case cases[] = {
        {"offline: the current policy cannot be read", false, 0},
        {"the account refuses the save", true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DevicePolicy::resetForTests();
        writeDeviceFile(R"({"approvalMode": "ask"})");
        const QByteArray before = [] {
            QFile f(DevicePolicy::filePath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        platform::Platform::instance().settings().put(AccountApprovalMode::kStoredModeKey, "ask");
        account.saves.clear();
        account.online = c.readOnline;
        account.saveOnline = false;
        EXPECT_FALSE(test::await(mode().save(ApprovalMode::automatic), &clock));
        QFile after(DevicePolicy::filePath());
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), before);
        EXPECT_EQ(stored(AccountApprovalMode::kStoredModeKey).toString(), "ask");
        EXPECT_EQ(account.saves.size(), c.savesSent);
    }
}

TEST_F(AccountApprovalModeTest, SaveKeepsTheRestOfThePolicyAndTheAccountAnswerWins) {
    account.policy = {{"mode", "careful"}, {"source", "account"}, {"feed", true}};
    account.saveAnswer = QVariantMap{{"mode", "careful"}, {"feed", true}};
    EXPECT_TRUE(test::await(mode().save(ApprovalMode::automatic), &clock));
    ASSERT_EQ(account.saves.size(), 1);
    EXPECT_EQ(account.saves[0], (QVariantMap{{"mode", "auto"}, {"feed", true}}));
    EXPECT_EQ(stored(AccountApprovalMode::kStoredModeKey).toString(), "ask");
    // The device file takes the mode the account kept, not the one asked for.
    EXPECT_EQ(deviceFile().value("approvalMode").toString(), "ask");
    EXPECT_EQ(test::await(mode().mode(), &clock), ApprovalMode::ask);
    EXPECT_EQ(account.gets, 1);

    account.saveAnswer = QVariantMap{{"feed", true}};
    EXPECT_TRUE(test::await(mode().save(ApprovalMode::automatic), &clock));
    EXPECT_EQ(deviceFile().value("approvalMode").toString(), "auto");
    EXPECT_EQ(test::await(mode().mode(), &clock), ApprovalMode::automatic);
}

TEST_F(AccountApprovalModeTest, InstallFeedsTheDevicePolicy) {
    writeDeviceFile(R"({"approvalMode": "ask"})");
    account.policy = {{"mode", "auto"}, {"source", "account"}};
    DevicePolicy::AccountModeLookup lookup = mode().install();
    ASSERT_TRUE(lookup);
    EXPECT_EQ(test::await(DevicePolicy::instance().approvalModeNow(), &clock), ApprovalMode::automatic);
    account.online = false;
    platform::Platform::instance().settings().remove(AccountApprovalMode::kStoredModeKey);
    AccountApprovalMode::resetForTests();
    AccountApprovalMode::instance().setPolicyCall(account.call());
    AccountApprovalMode::instance().install();
    // Nothing known about the account: the file's own mode answers.
    EXPECT_EQ(test::await(DevicePolicy::instance().approvalModeNow(), &clock), ApprovalMode::ask);
}

TEST(AccountApprovalModeWords, WithModeDropsSource) {
    const QVariantMap policy{{"mode", "auto"}, {"source", "account"}, {"x", 1}};
    EXPECT_EQ(AccountApprovalMode::withMode(policy, ApprovalMode::ask), (QVariantMap{{"mode", "careful"}, {"x", 1}}));
    EXPECT_EQ(AccountApprovalMode::withMode({}, ApprovalMode::automatic), (QVariantMap{{"mode", "auto"}}));
}

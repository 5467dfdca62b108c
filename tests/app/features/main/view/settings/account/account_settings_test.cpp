// The account page as the person sees it: the login details, the storage the account
// uses on this computer (from real stored objects through the embedded backend) with
// its clean-up, the journal backup through real files, and the deletion of the account
// only after a recent sign-in, backend first, with every local store wiped.
#include "common/profile_cache/profile_screen_cache.h"
#include "features/main/view/settings/account/account_settings_model.h"

#include "app/common/storage_prefs/journal_test_support.h"
#include "app/features/notifications/screen_fixture.h"
#include "common/storage_prefs/storage_prefs.h"
#include "core/screen_requests.h"
#include "features/auth/auth_controller.h"
#include "foundation/values.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/secure_store.h"
#include "platform/report/data_report.h"
#include "platform/storage/object_storage.h"
#include "services/avatar/api_service.h"
#include "services/journal/journal_backup_service.h"
#include "services/storage/storage_usage_service.h"
#include "services/theme/app_theme_service.h"

#include "features/main/view/settings/account/account_extra_cards.h"

#include <cmath>

#include <QFile>
#include <QTest>

#include <stdexcept>

using namespace qm;

namespace {

const QByteArray kAccountQml = R"(
import QtQuick
import Quillmere

AccountSettings { width: 480; height: 1400 }
)";

class AccountSettingsTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        screens::installNotices({[this](const QString &message) { toasts << message; },
                                 [this](const QString &message) { toasts << message; }, nullptr});
        // The navigator's own start-over is put back at the end, for the cases after this one.
        startOverBefore = screens::installStartOver([this](const QString &screen) { startedOver << screen; });
    }
    void TearDown() override {
        JournalBackupService::setDialogs({}, {});
        screens::installNotices({});
        screens::installStartOver(std::move(startOverBefore));
        backend.reset();
        CompanionScreenTest::TearDown();
    }
    // The embedded backend of this computer answers in the scripted server's place; its
    // answers come over real sockets, so virtual time waits for real quiet first.
    void useEmbeddedBackend() {
        awaitOptions.idleRealMs = 1500;
        platform::EmbeddedBackendOptions options;
        options.modelFile = dir.filePath(QStringLiteral("model.json"));
        options.contextFile = dir.filePath(QStringLiteral("context.md"));
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        qputenv(ApiClient::kBaseUrlEnvVar, backend->baseUrl().toUtf8());
    }
    void putObject(const QString &path, qsizetype bytes) {
        run(platform::Platform::instance().storage().putData(path, QByteArray(bytes, 'x'))->result());
    }
    bool docExists(const QString &path) {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path))).exists;
    }
    AccountSettingsModel *model() const {
        return harness->rootObject()->property("model").value<AccountSettingsModel *>();
    }
    QStringList legend() const {
        QStringList lines;
        for (QQuickItem *item : shown("accountStorageLegend"))
            lines << textOf(item);
        return lines;
    }

    QStringList toasts;
    QStringList startedOver;
    std::function<void(const QString &)> startOverBefore;
    std::unique_ptr<platform::EmbeddedBackend> backend;
};

platform::AuthUser userWith(const QStringList &providers, const QString &email = {}, const QString &phone = {}) {
    platform::AuthUser user;
    user.uid = "u1";
    user.email = email;
    user.phoneNumber = phone;
    user.providerIds = providers;
    return user;
}

TEST(AccountLoginDetailsTest, TheMethodNamesEachProviderOnceInTheAccountsOrder) {
    const QList<QPair<QStringList, QString>> cases = {
        {{"password"}, "Email & Password"},
        {{"phone"}, "Phone Number"},
        {{"password", "google.com", "password"}, "Email & Password + Google"},
        {{"apple.com", "facebook.com"}, "Apple + Facebook"},
        {{"github.com"}, "github.com"},
        {{"  "}, "Not available"},
        {{}, "Not available"},
    };
    for (const auto &[providers, method] : cases)
        EXPECT_EQ(AccountSettingsModel::resolveLoginMethod(userWith(providers)), method)
            << providers.join(',').toStdString();
    EXPECT_EQ(AccountSettingsModel::resolveLoginMethod(std::nullopt), "Not available");
}

TEST(AccountLoginDetailsTest, TheAccountIdIsTheAddressThenThePhoneNumber) {
    EXPECT_EQ(AccountSettingsModel::resolveAccountIdentifier(userWith({}, "ada@example.com", "+15551234567")),
              "ada@example.com");
    EXPECT_EQ(AccountSettingsModel::resolveAccountIdentifier(userWith({}, {}, "+15551234567")), "+15551234567");
    EXPECT_EQ(AccountSettingsModel::resolveAccountIdentifier(userWith({})), "Not available");
    EXPECT_EQ(AccountSettingsModel::resolveAccountIdentifier(std::nullopt), "Not available");
}

TEST(AccountLoginDetailsTest, DatesAreTheUtcCalendarDate) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime lateOnTheFirst(QDate(2026, 3, 1), QTime(23, 30), Qt::UTC);
    // Shown as the same moment in a zone where it is already 2 March.
    EXPECT_EQ(AccountSettingsModel::formatDate(lateOnTheFirst.toTimeZone(QTimeZone("Asia/Kolkata"))), "Mar 1, 2026");
    EXPECT_EQ(AccountSettingsModel::formatDate(QDateTime()), "Not available");
}

TEST_F(AccountSettingsTest, TheLoginDetailsAndTheStorageOfThisComputerAreShown) {
    useEmbeddedBackend();
    putObject("post_videos/" + uid + "/draft/v.mp4", 3 * 1024 * 1024);
    putObject("journal_images/" + uid + "/1.jpg", 200 * 1024);
    putObject("music/" + uid + "/song.mp3", 1024 * 1024);
    putObject("journal_images/someone-else/1.jpg", 9 * 1024 * 1024);

    show(kAccountQml, QSize(480, 1400));
    EXPECT_EQ(text("accountTitle"), "Account");
    EXPECT_EQ(text("accountInfo_Method"), "Email & Password");
    EXPECT_EQ(text("accountInfo_AccountID"), platform::Platform::instance().auth().currentUser()->email);
    // A new account's address waits for its verification mail.
    EXPECT_EQ(text("accountInfo_EmailStatus"), "Not Verified");
    EXPECT_TRUE(visible("accountVerifySection"));
    EXPECT_FALSE(visible("accountAddEmailStrip"));
    // Each card's heading is the settings pages' small grey type.
    for (const QString name : {"accountCardTitle_LoginDetails", "accountCardTitle_StorageUsage"}) {
        SCOPED_TRACE(name.toStdString());
        QQuickItem *title = harness->find(name);
        ASSERT_NE(title, nullptr);
        const QFont font = title->property("font").value<QFont>();
        EXPECT_EQ(font.pixelSize(), 14);
        EXPECT_EQ(font.weight(), QFont::Medium);
        EXPECT_NEAR(font.letterSpacing(), 1.2, 0.02); // Qt keeps it in 64ths of a pixel
        EXPECT_EQ(title->property("color").value<QColor>(), AppThemeService::instance().textHint());
    }
    EXPECT_EQ(text("accountCardTitle_LoginDetails"), "Login Details");
    // The cards lie 16 in from each side of the page.
    QQuickItem *loginCard = harness->find("accountLoginCard");
    EXPECT_EQ(loginCard->mapToScene(QPointF(0, 0)).x(), 16);
    EXPECT_EQ(loginCard->width(), 480 - 32);
    ASSERT_TRUE(until([&] { return visible("accountStorageContent"); }));
    EXPECT_EQ(text("accountStorageUsed"), "4.2 MB");
    EXPECT_EQ(legend(), (QStringList{"Post Videos (3.0 MB)", "Music (1.0 MB)", "Journal Images (200.0 KB)"}));
    EXPECT_FALSE(visible("accountStorageEmpty"));
    ASSERT_NE(harness->find("accountExtraCards"), nullptr);
    // The page lies over the theme's own background, held still.
    QQuickItem *ground = harness->find("themedBackground");
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(ground->parentItem(), nullptr);
    EXPECT_GT(ground->width(), 0);
    EXPECT_EQ(ground->size(), ground->parentItem()->size()) << "over the whole page";
    EXPECT_FALSE(ground->property("animate").toBool());
    test::shootLightAndDark(*harness, "account-settings", &clock);
    // New shares move the ring's arcs over 150 ms rather than at once.
    QQuickItem *firstArc = harness->find("storageRingArc_0");
    const qreal before = firstArc->property("sweep").toReal();
    QQuickItem *ring = firstArc->parentItem();
    const auto share = [](double value) {
        return QVariantMap{{"value", value}, {"color", QColor("#1D4ED8")}, {"title", QString()}};
    };
    ring->setProperty("sections", QVariantList{share(50), share(30), share(20)});
    firstArc = harness->find("storageRingArc_0");
    EXPECT_NEAR(firstArc->property("sweep").toReal(), before, 0.5);
    EXPECT_TRUE(
        until([&] { return std::abs(harness->find("storageRingArc_0")->property("sweep").toReal() - 180) < 0.5; }));
    expectNoWarnings();
}

TEST_F(AccountSettingsTest, TheStorageCardSaysWhenTheDataOnThisComputerPassesTheSizeMark) {
    useEmbeddedBackend();
    auto &report = platform::DataReport::instance();
    report.setStoreSize(700LL * 1048576, 600LL * 1048576);
    show(kAccountQml, QSize(480, 1400));
    ASSERT_TRUE(until([&] { return visible("accountLocalStoreNote"); }));
    EXPECT_EQ(text("accountLocalStoreNote"),
              "The data kept on this computer takes 700.0 MB, more than 600.0 MB. Nothing is removed for its size; "
              "delete what you no longer need to make it smaller.");
    test::shootLightAndDark(*harness, "account-storage-over-mark", &clock);
    // Under the mark the card says nothing of it.
    report.setStoreSize(500LL * 1048576, 600LL * 1048576);
    model()->loadStorage();
    ASSERT_TRUE(until([&] { return !visible("accountLocalStoreNote"); }));
    expectNoWarnings();
}

TEST_F(AccountSettingsTest, TheCardsOfThisComputerJoinBelowTheStorageInTheOrderAdded) {
    useEmbeddedBackend();
    show(kAccountQml, QSize(480, 1400));
    // Without added cards the place is empty.
    EXPECT_FALSE(visible("libraryLocationCard"));
    AccountExtraCards::instance().add("desktop/views/media_library/LibraryLocationCard.qml");
    AccountExtraCards::instance().add("desktop/views/media_library/LibraryLocationCard.qml");
    ASSERT_TRUE(until([&] { return visible("libraryLocationCard"); }));
    harness->waitForRendering(100);
    EXPECT_EQ(shown("libraryLocationCard").size(), 1);
    const QQuickItem *card = shown("libraryLocationCard").first();
    const QQuickItem *storage = harness->find("accountStorageCard");
    const QQuickItem *backup = harness->find("accountBackupCard");
    ASSERT_TRUE(storage && backup);
    const qreal y = card->mapToScene(QPointF()).y();
    EXPECT_GT(y, storage->mapToScene(QPointF()).y());
    EXPECT_LT(y, backup->mapToScene(QPointF()).y());
    EXPECT_EQ(card->width(), harness->find("accountExtraCards")->width());
    AccountExtraCards::instance().clearForTests();
    ASSERT_TRUE(until([&] { return !visible("libraryLocationCard"); }));
    expectNoWarnings();
}

TEST_F(AccountSettingsTest, AFreshAccountStoresNothingAndTheCleanUpSaysSo) {
    useEmbeddedBackend();
    show(kAccountQml, QSize(480, 1400));
    ASSERT_TRUE(until([&] { return visible("accountStorageEmpty"); }));
    EXPECT_EQ(text("accountStorageEmpty"), "No storage used yet");
    run(model()->cleanupTask());
    EXPECT_EQ(toasts, QStringList({"No temporary files to clean up"}));
}

TEST_F(AccountSettingsTest, AStorageLoadThatFailsShowsTheErrorUntilARetryWorks) {
    server.route("GET", "/api/v2/storage/usage")
        .json(500, QVariantMap{{"detail", "down"}})
        .json(200, QVariantMap{{"usage", QVariantMap{{"billed_bytes", 3000},
                                                     {"quota_bytes", 6000},
                                                     {"available_bytes", 3000},
                                                     {"by_category", QVariantMap{{"music", 3000}}}}}});
    show(kAccountQml, QSize(480, 1400));
    ASSERT_TRUE(until([&] { return visible("accountStorageError"); }));
    EXPECT_EQ(text("accountStorageError"), "Unable to load storage data");
    EXPECT_TRUE(visible("accountStorageErrorSlash")) << "the error state's cloud is crossed out";
    EXPECT_FALSE(visible("accountStorageContent"));
    tap("accountStorageRetry");
    ASSERT_TRUE(until([&] { return visible("accountStorageContent"); }));
    EXPECT_EQ(legend(), QStringList({"Music (2.9 KB)"}));
    EXPECT_DOUBLE_EQ(model()->barFraction(), 0.5);

    // A refresh that fails keeps the figures.
    server.route("GET", "/api/v2/storage/usage").json(503, QVariantMap());
    run(model()->loadStorageTask());
    EXPECT_TRUE(visible("accountStorageContent"));
    EXPECT_EQ(model()->storageError(), "");
    expectNoWarnings();
}

TEST_F(AccountSettingsTest, WithNothingBilledTheRingHasNoSectionsButTheLegendListsTheCategories) {
    server.route("GET", "/api/v2/storage/usage")
        .json(200,
              QVariantMap{{"usage", QVariantMap{{"by_category", QVariantMap{{"music", 3000}, {"images", 1000}}}}}});
    show(kAccountQml, QSize(480, 1400));
    ASSERT_TRUE(until([&] { return visible("accountStorageContent"); }));
    EXPECT_EQ(legend(), (QStringList{"Music (2.9 KB)", "Images (1000 B)"}));
    harness->waitForRendering(100);
    ASSERT_TRUE(harness->exists("accountStorageRing"));
    EXPECT_FALSE(harness->exists("storageRingArc_0"));
    EXPECT_TRUE(model()->ringSections().isEmpty());
    expectNoWarnings();
}

TEST_F(AccountSettingsTest, ACleanUpReportsWhatItFreedAndReloads) {
    server.route("GET", "/api/v2/storage/usage")
        .json(200, QVariantMap{{"usage", QVariantMap{{"billed_bytes", 10}, {"by_category", QVariantMap{{"a", 10}}}}}});
    server.route("DELETE", "/users/storage-cleanup")
        .json(200, QVariantMap{{"deleted_count", 3}, {"freed_bytes", 2097152}, {"errors", QVariantList{"x"}}})
        .json(500, QVariantMap{});
    show(kAccountQml, QSize(480, 1400));
    ASSERT_TRUE(until([&] { return visible("accountStorageContent"); }));
    const int loads = server.requestsTo("/api/v2/storage/usage").size();

    tap("accountCleanupButton");
    ASSERT_TRUE(visible("accountCleanupSheet"));
    tap("accountCleanupConfirm");
    ASSERT_TRUE(until([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList({"Freed 2.0 MB (3 files)"}));
    ASSERT_TRUE(until([&] { return server.requestsTo("/api/v2/storage/usage").size() == loads + 1; }));

    toasts.clear();
    run(model()->cleanupTask());
    EXPECT_EQ(toasts, QStringList({"Cleanup failed. Please try again."}));
}

TEST_F(AccountSettingsTest, LinkingAnAddressNeedsBothFields) {
    show(kAccountQml, QSize(480, 1400));
    AccountSettingsModel *account = model();
    account->setEmailInput("   ");
    account->setPasswordInput("secret-pass");
    run(account->linkEmailTask(nullptr));
    EXPECT_EQ(account->linkError(), "Please fill in both fields");
    account->setEmailInput("  new@example.com ");
    account->setPasswordInput("");
    run(account->linkEmailTask(nullptr));
    EXPECT_EQ(account->linkError(), "Please fill in both fields");
    account->cancelLink();
    EXPECT_EQ(account->linkError(), "");
    EXPECT_EQ(account->emailInput(), "");
}

TEST_F(AccountSettingsTest, ALinkErrorLeftByAnEarlierPageShowsWhenTheFormOpens) {
    AuthController::registered()->setLinkEmailError("Address already in use");
    show(kAccountQml, QSize(480, 1400));
    EXPECT_EQ(model()->linkError(), "Address already in use");
    // This account has an address, so the form itself stays closed; its error line reads the same.
    model()->setShowLinkForm(true);
    ASSERT_TRUE(until([&] { return text("accountLinkError") == "Address already in use"; }));
    model()->cancelLink();
    ASSERT_TRUE(until([&] { return model()->linkError().isEmpty(); }));
}

TEST_F(AccountSettingsTest, TheJournalGoesToAFileAndComesBackFromIt) {
    run(StoragePrefs::addJournal(
        {test::journalEntry("A", "2026-03-05T10:00:00Z"), test::journalEntry("B", "2026-03-06T10:00:00Z")}));
    const QString file = dir.filePath("backup.json");
    JournalBackupService::setDialogs(
        [&](const QString &, const QByteArray &bytes) {
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly))
                return QString();
            out.write(bytes);
            return file;
        },
        [&](const QString &) { return std::optional<QString>(file); });
    show(kAccountQml, QSize(480, 1400));
    AccountSettingsModel *account = model();
    run(account->exportTask());
    EXPECT_EQ(toasts, QStringList({"Downloaded journal JSON (2 entries). " + file}));
    ASSERT_TRUE(QFile::exists(file));

    toasts.clear();
    run(account->importTask());
    ASSERT_TRUE(account->restorePending());
    ASSERT_TRUE(until([&] { return visible("accountRestoreDialog"); }));
    EXPECT_EQ(text("accountRestoreCount"), "Entries in this file: 2");
    EXPECT_FALSE(visible("accountRestoreUnrecorded"));
    test::shootLightAndDark(*harness, "account-restore-dialog", &clock);
    run(account->restoreTask(false));
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_TRUE(toasts[0].startsWith("Restored 2 entries (")) << toasts[0].toStdString();
    EXPECT_FALSE(account->restorePending());
    EXPECT_FALSE(account->backupBusy());
    const QVariantMap day = run(platform::Platform::instance().documents().get(
                                    platform::DocumentStore::doc("users/" + uid + "/journal_entries/2026-03-05")))
                                .data;
    EXPECT_EQ(day.value("entries").toList().size(), 1);
    expectNoWarnings();
}

TEST_F(AccountSettingsTest, ABackupOfAnotherAccountIsRefusedBeforeTheDialog) {
    const QString file = dir.filePath("theirs.json");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(R"({"schemaVersion": 1, "firebaseUid": "someone-else", "entryCount": 0, "entries": []})");
    out.close();
    JournalBackupService::setDialogs({}, [&](const QString &) { return std::optional<QString>(file); });
    show(kAccountQml, QSize(480, 1400));
    run(model()->importTask());
    EXPECT_EQ(toasts, QStringList({"This backup was created on a different account. Sign in with that account to "
                                   "restore it."}));
    EXPECT_FALSE(model()->restorePending());
    EXPECT_FALSE(visible("accountRestoreDialog"));

    // A bare list of entries names no account: the dialog says so.
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write("[]");
    out.close();
    toasts.clear();
    run(model()->importTask());
    EXPECT_TRUE(model()->restorePending());
    ASSERT_TRUE(until([&] { return visible("accountRestoreUnrecorded"); }));
    model()->cancelRestore();
    EXPECT_TRUE(toasts.isEmpty());
}

// The deletion on the embedded backend and sign-in, by how long ago the person signed in.
class AccountDeletionTest : public AccountSettingsTest {
protected:
    void putAccountData() {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc("users/" + uid),
                                                           {{"profile", QVariantMap{{"full_name", "Ada"}}}}));
        run(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc("users/" + uid + "/journal_entries/2026-03-19"),
            {{"entries", QVariantList()}}));
        putObject("journal_images/" + uid + "/1.jpg", 100);
        platform::Platform::instance().preferences().setString("some_key", "kept");
        run(platform::Platform::instance().secureStore().write("qm_model_api_key", "secret"));
        run(StoragePrefs::unlockLocalCopy(uid));
    }
};

TEST_F(AccountDeletionTest, WithinFourMinutesOfSigningInEverythingIsDeletedAndTheWelcomeScreenOpens) {
    useEmbeddedBackend();
    putAccountData();
    clock.advance(239 * 1000);
    profile::rememberMusic(QStringLiteral("av-1"), profile::MusicTabMemory{});
    QStringList names;
    for (const AccountSettingsModel::WipeItem &item : AccountSettingsModel::wipeItems())
        names << item.name;
    EXPECT_EQ(names, (QStringList{"push tokens", "journal key", "settings box", "preferences", "secure store",
                                  "picture cache", "home controller", "profile caches", "music cache", "lyrics cache",
                                  "short videos", "agent chat cache", "document cache"}));
    QStringList failed;
    const QString message =
        run(AccountSettingsModel::performAccountDeletion(AccountSettingsModel::wipeItems(), &failed));
    EXPECT_FALSE(profile::rememberedMusic(QStringLiteral("av-1")).has_value()) << "the profile's music caches";
    EXPECT_EQ(message, "Your account has been permanently deleted.");
    EXPECT_TRUE(failed.isEmpty()) << failed.join(',').toStdString();
    EXPECT_FALSE(docExists("users/" + uid));
    EXPECT_FALSE(docExists("users/" + uid + "/journal_entries/2026-03-19"));
    EXPECT_TRUE(run(platform::Platform::instance().storage().list("journal_images/" + uid)).items.isEmpty());
    auto &platform = platform::Platform::instance();
    EXPECT_FALSE(platform.auth().currentUser().has_value());
    EXPECT_FALSE(platform.preferences().containsKey("some_key"));
    EXPECT_FALSE(run(platform.secureStore().read("qm_model_api_key")).has_value());
    EXPECT_FALSE(run(platform.secureStore().read(StoragePrefs::localCopyKeyName(uid))).has_value());
    EXPECT_EQ(startedOver, QStringList({"WelcomeLoginScreen"}));
    // The account is gone: signing in with it fails.
    EXPECT_THROW(run(platform.auth().signInWithEmailAndPassword(
                     QStringLiteral("screens.%1@example.com").arg(test::currentTestName().toLower()), "secret-pass")),
                 platform::AuthError);
}

TEST_F(AccountDeletionTest, MoreThanFourMinutesAfterSigningInNothingIsDeleted) {
    putAccountData();
    server.route("DELETE", "/users/account").json(200, QVariantMap{{"success", true}});
    clock.advance(241 * 1000);
    const QString message = run(AccountSettingsModel::performAccountDeletion(AccountSettingsModel::wipeItems()));
    EXPECT_EQ(message, "Failed to delete account. Please logout and login again, then try again.");
    EXPECT_TRUE(server.requestsTo("/users/account").isEmpty()) << "no backend call without a recent sign-in";
    EXPECT_TRUE(platform::Platform::instance().auth().currentUser().has_value());
    EXPECT_TRUE(docExists("users/" + uid));
    EXPECT_TRUE(platform::Platform::instance().preferences().containsKey("some_key"));
    EXPECT_TRUE(startedOver.isEmpty());
}

TEST_F(AccountDeletionTest, TheBackendGoesFirstAndItsRefusalKeepsTheAccount) {
    bool signedInAtBackend = false;
    server.route("DELETE", "/users/account")
        .handle([&](const test::RecordedRequest &) {
            signedInAtBackend = platform::Platform::instance().auth().currentUser().has_value();
            return test::Response::json(200, QVariantMap{{"success", false}});
        })
        .handle([&](const test::RecordedRequest &) {
            signedInAtBackend = platform::Platform::instance().auth().currentUser().has_value();
            return test::Response::json(200, QVariantMap{{"success", true}});
        });
    putAccountData();
    clock.advance(60 * 1000);

    EXPECT_EQ(run(AccountSettingsModel::performAccountDeletion(AccountSettingsModel::wipeItems())),
              "Failed to delete account. Please try again later.");
    EXPECT_TRUE(signedInAtBackend);
    EXPECT_TRUE(platform::Platform::instance().auth().currentUser().has_value());
    EXPECT_TRUE(platform::Platform::instance().preferences().containsKey("some_key"));

    // The wipe goes on past an item that fails.
    QList<AccountSettingsModel::WipeItem> items = AccountSettingsModel::wipeItems();
    items.insert(1, {QStringLiteral("image cache"), []() -> QCoro::Task<void> {
                         throw std::runtime_error("the cache folder is busy");
                         co_return;
                     }});
    QStringList failed;
    EXPECT_EQ(run(AccountSettingsModel::performAccountDeletion(items, &failed)),
              "Your account has been permanently deleted.");
    EXPECT_TRUE(signedInAtBackend) << "the sign-in account goes after the backend's data";
    EXPECT_EQ(failed, QStringList({"image cache"}));
    EXPECT_FALSE(platform::Platform::instance().auth().currentUser().has_value());
    EXPECT_FALSE(platform::Platform::instance().preferences().containsKey("some_key"));
    EXPECT_EQ(server.requestsTo("/users/account").size(), 2);
    // The backend is told whose data goes.
    EXPECT_EQ(json::decodeMap(server.requestsTo("/users/account").first().body)
                  .value_or(QVariantMap())
                  .value("user_id")
                  .toString(),
              uid);
}

TEST_F(AccountDeletionTest, TheBackendsRefusalsReadAsTheirOwnFailures) {
    const struct {
        int status;
        QByteArray body;
        const char *failure;
    } cases[] = {
        {200, R"({"success": false})", "Account cleanup is incomplete. Please retry."},
        {200, "not json", "The reply is not a JSON object: "}, // a body that is not an object is its own failure
        {500, "disk full", "Failed to delete account - 500: disk full"},
    };
    for (const auto &c : cases) {
        server.route("DELETE", "/users/account").respond(c.status, c.body);
        QString failure;
        try {
            ApiService api;
            run(api.deleteAccount(uid));
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        if (c.body == "not json")
            EXPECT_TRUE(failure.startsWith(c.failure)) << failure.toStdString();
        else
            EXPECT_EQ(failure, c.failure) << c.status;
    }
    server.route("DELETE", "/users/account").json(200, QVariantMap{{"success", true}});
    ApiService api;
    EXPECT_EQ(run(api.deleteAccount(uid)).value("success"), true);
}

TEST_F(AccountDeletionTest, TheSheetSaysWhatGoesAndCancelDeletesNothing) {
    server.route("GET", "/api/v2/storage/usage").json(200, QVariantMap{{"usage", QVariantMap{}}});
    show(kAccountQml, QSize(480, 1400));
    harness->rootObject()->findChild<QQuickItem *>("accountBody")->setProperty("contentY", 600);
    // The delete button stands 24 below the last card.
    const QQuickItem *backup = harness->find("accountBackupCard");
    const QQuickItem *deleteButton = harness->find("accountDeleteButton");
    EXPECT_NEAR(deleteButton->mapToScene(QPointF(0, 0)).y() - backup->mapToScene(QPointF(0, backup->height())).y(), 24,
                0.5);
    tap("accountDeleteButton");
    ASSERT_TRUE(visible("accountDeleteSheet"));
    test::shootLightAndDark(*harness, "account-delete-sheet", &clock);
    // The keys start on Cancel, inside the sheet, never on the deletion; Escape closes it.
    QQuickItem *keys = harness->window()->activeFocusItem();
    ASSERT_TRUE(keys);
    bool onCancel = false;
    for (QQuickItem *at = keys; at; at = at->parentItem())
        onCancel = onCancel || at->objectName() == "accountDeleteCancel";
    EXPECT_TRUE(onCancel) << keys->objectName().toStdString();
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    EXPECT_FALSE(visible("accountDeleteSheet"));
    tap("accountDeleteButton");
    ASSERT_TRUE(visible("accountDeleteSheet"));
    tap("accountDeleteCancel");
    EXPECT_FALSE(visible("accountDeleteSheet"));
    EXPECT_TRUE(server.requestsTo("/users/account").isEmpty());
    EXPECT_TRUE(platform::Platform::instance().auth().currentUser().has_value());
    expectNoWarnings();
}

} // namespace

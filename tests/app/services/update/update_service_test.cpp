#include "services/update/update_service.h"

#include "app/services/update/update_test_support.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/desktop/installer.h"
#include "platform/paths.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/virtual_clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include "foundation/diagnostics.h"

#include <gtest/gtest.h>

#include <memory>

using qm::UpdateInfo;
using qm::UpdateService;
using qm::test::FakeHttpServer;
using qm::test::VirtualClock;
using namespace qm::test;

// ---- signed feed --------------------------------------------------------------

TEST(UpdateFeedTest, SignedMessageIsTheSixLinesJoinedByLineFeeds) {
    const auto message = UpdateService::canonicalFeedMessage(QStringLiteral("6.5.0+12"), QStringLiteral("https://x/y"),
                                                             QStringLiteral("ABCDEF"), QStringLiteral("a\nb"));
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, QByteArray("quillmere-update-feed-v1\nwindows\n6.5.0+12\nhttps://x/y\nabcdef\na\nb"));
    EXPECT_EQ(*UpdateService::canonicalFeedMessage("1", "https://x", "ab", ""),
              QByteArray("quillmere-update-feed-v1\nwindows\n1\nhttps://x\nab\n"));
    EXPECT_FALSE(UpdateService::canonicalFeedMessage("1\n2", "https://x", "ab", "").has_value());
    EXPECT_FALSE(UpdateService::canonicalFeedMessage("1", "https://x\r", "ab", "").has_value());
    EXPECT_FALSE(UpdateService::canonicalFeedMessage("1", "https://x", "a\nb", "").has_value());
}

TEST(UpdateFeedTest, AFeedSignedWithTheKeyVerifies) {
    TestSigner signer;
    FeedFields fields;
    fields.notes = QStringLiteral("Line one\nLine two \u2014 \u00e9t\u00e9");
    fields.sha256 = QStringLiteral("ABCDEF") + QString(58, u'0');
    const auto info = UpdateService::verifySignedFeed(feedText(signedFeed(signer, fields)), signer.publicKeyBase64());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->version, fields.version);
    EXPECT_EQ(info->url, fields.url);
    EXPECT_EQ(info->sha256, QStringLiteral("abcdef") + QString(58, u'0')); // upper case accepted, kept lower
    EXPECT_EQ(info->notes, fields.notes);
}

TEST(UpdateFeedTest, TamperedOrForeignFeedsAreRefused) {
    TestSigner signer;
    TestSigner stranger;
    const QVariantMap good = signedFeed(signer, FeedFields{});
    ASSERT_TRUE(UpdateService::verifySignedFeed(feedText(good), signer.publicKeyBase64()));

    for (const char *key : {"version", "url", "sha256", "notes"}) {
        QVariantMap tampered = good;
        const QString value = tampered.value(key).toString();
        tampered[key] = key == QByteArray("sha256") ? QString(64, u'b')
                        : key == QByteArray("url")  ? value + QStringLiteral("x")
                                                    : value + QStringLiteral("1");
        EXPECT_FALSE(UpdateService::verifySignedFeed(feedText(tampered), signer.publicKeyBase64())) << key;
    }
    EXPECT_FALSE(UpdateService::verifySignedFeed(feedText(good), stranger.publicKeyBase64()));
    // The product's own key did not sign the test feed either.
    EXPECT_FALSE(
        UpdateService::verifySignedFeed(feedText(good), QString::fromLatin1(UpdateService::kBuiltInPublicKey)));
}

TEST(UpdateFeedTest, FeedsWithBadFieldsAreRefusedEvenWhenSigned) {
    TestSigner signer;
    struct Case {
        const char *name;
        std::function<void(FeedFields &)> fields;
        std::function<void(QVariantMap &)> after; // applied after signing
    };
    const auto none = [](QVariantMap &) {};
    const QList<Case> cases = {
        {"http url", [](FeedFields &f) { f.url = QStringLiteral("http://downloads.quillmere.test/s.exe"); }, none},
        {"not an address", [](FeedFields &f) { f.url = QStringLiteral("https:// bad host/"); }, none},
        {"63 digits", [](FeedFields &f) { f.sha256 = QString(63, u'a'); }, none},
        {"65 digits", [](FeedFields &f) { f.sha256 = QString(65, u'a'); }, none},
        {"letter g", [](FeedFields &f) { f.sha256 = QString(63, u'a') + u'g'; }, none},
        {"line feed in version", [](FeedFields &f) { f.version = QStringLiteral("6.5\n1"); }, none},
        {"carriage return in url", [](FeedFields &f) { f.url += QStringLiteral("\r?x"); }, none},
        {"empty version", [](FeedFields &f) { f.version.clear(); }, none},
        {"version not text", [](FeedFields &) {}, [](QVariantMap &m) { m["version"] = 7; }},
        {"no signature", [](FeedFields &) {}, [](QVariantMap &m) { m.remove("signature"); }},
        {"empty signature", [](FeedFields &) {}, [](QVariantMap &m) { m["signature"] = QStringLiteral("  "); }},
        {"signature not Base64", [](FeedFields &) {}, [](QVariantMap &m) { m["signature"] = QStringLiteral("@@@@"); }},
        {"short signature", [](FeedFields &) {},
         [](QVariantMap &m) { m["signature"] = QString::fromLatin1(QByteArray(63, 'x').toBase64()); }},
    };
    for (const Case &c : cases) {
        FeedFields fields;
        c.fields(fields);
        QVariantMap feed = signedFeed(signer, fields);
        c.after(feed);
        EXPECT_FALSE(UpdateService::verifySignedFeed(feedText(feed), signer.publicKeyBase64())) << c.name;
    }
    EXPECT_FALSE(UpdateService::verifySignedFeed(QStringLiteral("[1,2]"), signer.publicKeyBase64()));
    EXPECT_FALSE(UpdateService::verifySignedFeed(QStringLiteral("not json"), signer.publicKeyBase64()));

    // White space around the signature is ignored.
    QVariantMap padded = signedFeed(signer, FeedFields{});
    padded["signature"] = QStringLiteral("\n ") + padded["signature"].toString() + QStringLiteral(" \n");
    EXPECT_TRUE(UpdateService::verifySignedFeed(feedText(padded), signer.publicKeyBase64()));
}

TEST(UpdateFeedTest, TheBuiltInKeyIsAnEd25519PublicKey) {
    const QByteArray raw = QByteArray::fromBase64(UpdateService::kBuiltInPublicKey);
    ASSERT_EQ(raw.size(), 32);
    EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char *>(raw.constData()), 32);
    EXPECT_NE(key, nullptr);
    EVP_PKEY_free(key);
}

TEST(UpdateFeedTest, VersionComparison) {
    const QString running = QStringLiteral("6.4.141");
    EXPECT_TRUE(UpdateService::isNewer("6.4.142", running));
    EXPECT_TRUE(UpdateService::isNewer("6.5", running));
    EXPECT_TRUE(UpdateService::isNewer("v7", running));
    EXPECT_FALSE(UpdateService::isNewer("6.4.141", running));
    EXPECT_FALSE(UpdateService::isNewer("6.4.141+300", running));
    EXPECT_FALSE(UpdateService::isNewer("6.4", running));
    EXPECT_FALSE(UpdateService::isNewer("6.4.140.9", running));
    EXPECT_FALSE(UpdateService::isNewer("1.2", "1.2.0"));
    EXPECT_TRUE(UpdateService::isNewer("1.2.0.1", "1.2"));
    EXPECT_FALSE(UpdateService::isNewer("garbage", running));
    // Against this build, 6.4.141.
    EXPECT_TRUE(UpdateService::isNewer("6.4.142"));
    EXPECT_FALSE(UpdateService::isNewer("6.4.141"));
}

// ---- over the wire --------------------------------------------------------------

// An updater against the local server, with the platform's own answer to whether it
// installs updates.
class UpdateServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("QUILLMERE_WEBSITE_URL", server.baseUrl().toUtf8());
        // Each test starts without installers of earlier ones.
        QDir(QDir(qm::platform::productLocalDir()).filePath("updates")).removeRecursively();
        installerBody = kInstaller;
        fields.sha256 = sha256Hex(installerBody);
    }
    void TearDown() override {
        qunsetenv("QUILLMERE_WEBSITE_URL");
        qm::Services::instance().remove<UpdateService>({}, true);
    }

    // The service with the test's key; the feed's https address is fetched from the
    // local server.
    std::shared_ptr<UpdateService> makeService(UpdateService::Options options = {}) {
        options.publicKeyBase64 = signer.publicKeyBase64();
        const QString base = server.baseUrl();
        options.downloadAddress = [base](const QUrl &url) { return QUrl(base + url.path()); };
        options.exitApplication = [this] {
            ++exits;
            exitAtMs = clock.elapsedMs();
        };
        return UpdateService::create(std::move(options));
    }

    void serveFeed() { server.route("GET", "/downloads/windows/appcast.json").json(200, signedFeed(signer, fields)); }
    void serveInstaller(const QByteArray &body) { server.route("GET", "/QuillmereSetup.sh").respond(200, body); }

    std::optional<UpdateInfo> check(UpdateService &service) {
        return qm::test::await(service.check(), &clock, qm::test::AwaitOptions{10000, 3600000, 300});
    }

    VirtualClock clock;
    qm::ScopedClock useClock{&clock};
    FakeHttpServer server;
    TestSigner signer;
    FeedFields fields;
    QByteArray installerBody;
    int exits = 0;
    qint64 exitAtMs = -1;
};

// The path where the platform installs updates (the Windows program's); this Linux
// build says it cannot, so these tests tell the updater that it can.
class UpdateServiceTest : public UpdateServiceFixture {
protected:
    qm::platform::ScopedUpdateInstalls installs{true};
};

TEST_F(UpdateServiceTest, ANewerSignedFeedIsDownloadedVerifiedAndKeptPrivately) {
    serveFeed();
    serveInstaller(installerBody);
    auto service = makeService();
    const auto info = check(*service);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->version, QStringLiteral("6.4.142"));
    EXPECT_EQ(service->availableMap().value("version").toString(), QStringLiteral("6.4.142"));
    ASSERT_TRUE(qm::test::waitUntil([&] { return !service->downloaded().isEmpty() && !service->downloading(); }));

    const QString path = service->downloaded();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("QuillmereSetup-6.4.142.exe"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(qm::platform::productLocalDir()).filePath("updates"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), installerBody);
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).permissions() &
                  (QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup),
              0);
    EXPECT_EQ(server.requestsTo("/QuillmereSetup.sh").size(), 1);

    // With the installer downloaded, a check answers without fetching the feed.
    const auto again = check(*service);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->version, QStringLiteral("6.4.142"));
    EXPECT_EQ(server.requestsTo("/downloads/windows/appcast.json").size(), 1);
}

TEST_F(UpdateServiceTest, NoUpdateForTheRunningVersionOrAnUnverifiedFeed) {
    fields.version = QStringLiteral("6.4.141+9");
    serveFeed();
    auto service = makeService();
    EXPECT_FALSE(check(*service).has_value());
    EXPECT_TRUE(service->availableMap().isEmpty());

    // Newer, but signed by someone else.
    TestSigner stranger;
    fields.version = QStringLiteral("9.0");
    server.route("GET", "/downloads/windows/appcast.json").json(200, signedFeed(stranger, fields));
    EXPECT_FALSE(check(*service).has_value());

    // Newer and signed, but not answered with 200.
    server.route("GET", "/downloads/windows/appcast.json").json(503, signedFeed(signer, fields));
    EXPECT_FALSE(check(*service).has_value());
    EXPECT_TRUE(service->availableMap().isEmpty());
    EXPECT_TRUE(server.requestsTo("/QuillmereSetup.sh").isEmpty());
}

TEST_F(UpdateServiceTest, AnInstallerWithTheWrongDigestIsDeletedAndFetchedAgainLater) {
    serveFeed();
    serveInstaller(installerBody + "tampered");
    auto service = makeService();
    ASSERT_TRUE(check(*service).has_value());
    ASSERT_TRUE(qm::test::waitUntil([&] { return server.requestsTo("/QuillmereSetup.sh").size() == 1; }));
    ASSERT_TRUE(qm::test::waitUntil([&] { return !service->downloading(); }));
    EXPECT_TRUE(service->downloaded().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(service->installerPath("6.4.142")));
    EXPECT_FALSE(service->availableMap().isEmpty()); // still available, not downloaded

    serveInstaller(installerBody);
    ASSERT_TRUE(check(*service).has_value());
    ASSERT_TRUE(qm::test::waitUntil([&] { return !service->downloaded().isEmpty(); }));
    EXPECT_EQ(server.requestsTo("/QuillmereSetup.sh").size(), 2);
}

TEST_F(UpdateServiceTest, AnInstallerAlreadyOnDiskWithTheRightDigestIsNotFetchedAgain) {
    serveFeed();
    serveInstaller(installerBody);
    auto service = makeService();
    QDir().mkpath(service->downloadDir());
    QFile existing(service->installerPath("6.4.142"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write(installerBody);
    existing.close();

    ASSERT_TRUE(check(*service).has_value());
    ASSERT_TRUE(qm::test::waitUntil([&] { return !service->downloaded().isEmpty(); }));
    EXPECT_EQ(service->downloaded(), service->installerPath("6.4.142"));
    EXPECT_TRUE(server.requestsTo("/QuillmereSetup.sh").isEmpty());
}

TEST_F(UpdateServiceTest, FeedAndDownloadTimeOutsRunOnTheClock) {
    server.route("GET", "/downloads/windows/appcast.json").silent();
    auto service = makeService();
    const qint64 before = clock.elapsedMs();
    EXPECT_FALSE(check(*service).has_value());
    EXPECT_EQ(clock.elapsedMs() - before, UpdateService::kFeedTimeoutMs);

    serveFeed();
    server.route("GET", "/QuillmereSetup.sh").silent();
    ASSERT_TRUE(check(*service).has_value());
    ASSERT_TRUE(server.waitForRequests(3)); // silent feed, feed, installer
    EXPECT_TRUE(service->downloading());
    clock.advance(UpdateService::kDownloadTimeoutMs - 1);
    EXPECT_TRUE(service->downloading());
    clock.advance(1);
    ASSERT_TRUE(qm::test::waitUntil([&] { return !service->downloading(); }));
    EXPECT_TRUE(service->downloaded().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(service->installerPath("6.4.142")));
}

TEST_F(UpdateServiceTest, InstallNowHandsTheVerifiedInstallerToThePlatformAndExits) {
    serveFeed();
    serveInstaller(installerBody);
    QString startedProgram;
    QStringList startedArguments;
    UpdateService::Options options;
    options.startInstaller = [&](const QString &program, const QStringList &arguments) {
        startedProgram = program;
        startedArguments = arguments;
        return true;
    };
    auto service = makeService(options);
    ASSERT_TRUE(check(*service).has_value());
    ASSERT_TRUE(qm::test::waitUntil([&] { return !service->downloaded().isEmpty(); }));

    const qint64 start = clock.elapsedMs();
    EXPECT_TRUE(qm::test::await(service->installNow(), &clock));
    EXPECT_EQ(startedProgram, service->downloaded());
    EXPECT_EQ(startedArguments, QStringList({"/SILENT", "/NORESTART", "/RESTARTAPPLICATIONS"}));
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(exitAtMs - start, UpdateService::kExitDelayMs);
}

TEST_F(UpdateServiceTest, OnLinuxInstallingIsReportedUnavailableAndNothingRuns) {
    serveFeed();
    serveInstaller(installerBody);
    auto service = makeService(); // the platform's own hand-off
    ASSERT_TRUE(check(*service).has_value());
    ASSERT_TRUE(qm::test::waitUntil([&] { return !service->downloaded().isEmpty(); }));
    const QString marker = QFileInfo(service->downloaded()).absolutePath() + "/ran-with.txt";

    QStringList lines;
    qm::log::setPrintSink([&](const QString &line) { lines << line; });
    EXPECT_FALSE(qm::test::await(service->installNow(), &clock));
    qm::log::setPrintSink({});
    EXPECT_EQ(exits, 0);
    EXPECT_FALSE(QFileInfo::exists(marker));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith("[update] Installing updates is not available on Linux"));
}

TEST_F(UpdateServiceTest, AnInstallerChangedAfterDownloadIsDeletedInsteadOfStarted) {
    serveFeed();
    serveInstaller(installerBody);
    int starts = 0;
    UpdateService::Options options;
    options.startInstaller = [&](const QString &, const QStringList &) {
        ++starts;
        return true;
    };
    auto service = makeService(options);
    EXPECT_FALSE(qm::test::await(service->installNow(), &clock)); // nothing downloaded yet
    ASSERT_TRUE(check(*service).has_value());
    ASSERT_TRUE(qm::test::waitUntil([&] { return !service->downloaded().isEmpty(); }));
    const QString path = service->downloaded();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("echo evil\n");
    }
    EXPECT_FALSE(qm::test::await(service->installNow(), &clock));
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(exits, 0);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(service->downloaded().isEmpty());

    // An installer that cannot be started gives false and does not exit.
    options.startInstaller = [&](const QString &, const QStringList &) {
        ++starts;
        return false;
    };
    auto failing = makeService(options);
    ASSERT_TRUE(check(*failing).has_value());
    ASSERT_TRUE(qm::test::waitUntil([&] { return !failing->downloaded().isEmpty(); }));
    EXPECT_FALSE(qm::test::await(failing->installNow(), &clock));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(exits, 0);
}

TEST_F(UpdateServiceTest, ChecksRunNinetySecondsAfterRegistrationThenEverySixHours) {
    server.route("GET", "/downloads/windows/appcast.json").respond(404, "{}");
    const auto feedRequests = [&] { return server.requestsTo("/downloads/windows/appcast.json").size(); };
    auto service = UpdateService::registerPermanent(makeService());
    EXPECT_EQ(UpdateService::registered(), service);

    clock.advance(89'999);
    QCoreApplication::processEvents();
    EXPECT_EQ(feedRequests(), 0);
    clock.advance(1);
    ASSERT_TRUE(qm::test::waitUntil([&] { return feedRequests() == 1; }));

    clock.advance(21'600'000 - 90'000 - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(feedRequests(), 1);
    clock.advance(1);
    ASSERT_TRUE(qm::test::waitUntil([&] { return feedRequests() == 2; }));
    clock.advance(21'600'000);
    ASSERT_TRUE(qm::test::waitUntil([&] { return feedRequests() == 3; }));

    service->close();
    EXPECT_FALSE(service->timersActive());
    clock.advance(3 * 21'600'000);
    qm::test::waitUntil([] { return false; }, 200);
    EXPECT_EQ(feedRequests(), 3);
}

// ---- where the system's package manager updates the program -------------------------

// This Linux build: the platform says it cannot install updates, so the updater never
// asks the feed (served here with a newer signed version and its installer, which a
// polling updater would fetch), downloads nothing and offers no restart.
using UpdateServiceOnLinuxTest = UpdateServiceFixture;

TEST_F(UpdateServiceOnLinuxTest, NothingIsPolledFetchedDownloadedOrStarted) {
    serveFeed();
    serveInstaller(installerBody);
    int starts = 0;
    UpdateService::Options options;
    options.startInstaller = [&](const QString &, const QStringList &) {
        ++starts;
        return true;
    };
    auto service = UpdateService::registerPermanent(makeService(options));
    EXPECT_FALSE(service->installsHere());
    EXPECT_FALSE(service->timersActive());

    // A day of the periodic schedule passes without a request.
    for (int i = 0; i < 4; ++i)
        clock.advance(UpdateService::kCheckPeriodMs);
    qm::test::waitUntil([] { return false; }, 200);
    EXPECT_FALSE(check(*service).has_value());
    EXPECT_FALSE(qm::test::await(service->installNow(), &clock));

    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(service->availableMap().isEmpty());
    EXPECT_FALSE(service->downloading());
    EXPECT_TRUE(service->downloaded().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(service->downloadDir()));
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(exits, 0);
}

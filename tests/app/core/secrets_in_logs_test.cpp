// Nothing the program prints gives a secret away: not the journal's words, not their
// ciphertext (the key and IV follow from the account, so any of it reveals the entry),
// not the ID token, not the query of a signed address. Each path runs with everything
// printed captured: the always-on and the debug printing, the developer log with every
// channel switched on, and whatever else reaches Qt's message handler.

#include "common/storage_prefs/encryption_service.h"
#include "common/storage_prefs/storage_prefs.h"
#include "core/api_client.h"
#include "core/log_redaction.h"
#include "foundation/diagnostics.h"
#include "services/app_links/app_link_handler.h"
#include "services/app_links/app_link_service.h"
#include "support/fake_http_server.h"
#include "widgets/video/video_backend.h"
#include "widgets/video/video_player_state.h"

#include "app/common/storage_prefs/journal_test_support.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

QStringList &capturedLines() {
    static QStringList lines;
    return lines;
}

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message) { capturedLines().append(message); }

// Everything printed while it lives.
class CapturedOutput {
public:
    CapturedOutput() {
        capturedLines().clear();
        log::setPrintSink([](const QString &line) { capturedLines().append(line); });
        log::setDebugEnabled(true);
        QLoggingCategory::setFilterRules(QStringLiteral("quillmere.dev.*.debug=true"));
        m_previous = qInstallMessageHandler(captureMessage);
    }
    ~CapturedOutput() {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        log::setDebugEnabled(false);
        log::setPrintSink(nullptr);
    }
    const QStringList &lines() const { return capturedLines(); }

    // Every printed line that holds one of the secrets, with the secret it holds.
    QStringList leaks(const QStringList &secrets) const {
        QStringList out;
        for (const QString &line : capturedLines()) {
            for (const QString &secret : secrets) {
                if (line.contains(secret))
                    out.append(secret + QStringLiteral(" in: ") + line);
            }
        }
        return out;
    }

private:
    QtMessageHandler m_previous = nullptr;
};

// A value stored enciphered, as the journal's older entries were: PKCS#7 padding,
// AES-256-CTR under the account's key and the IV of an identifier, Base64.
QString encipher(const QString &plain, const QString &uid, const QString &identifier) {
    QByteArray bytes = plain.toUtf8();
    const int pad = 16 - int(bytes.size() % 16);
    bytes.append(QByteArray(pad, char(pad)));
    return QString::fromLatin1(
        EncryptionService::aesCtr(EncryptionService::keyFor(uid), EncryptionService::ivFor(identifier), bytes)
            .toBase64());
}

TEST(LogRedaction, AddressesKeepOnlySchemeHostAndPath) {
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"https://cdn.example.com/v/clip.mp4?X-Goog-Signature=abc&Expires=1", "https://cdn.example.com/v/clip.mp4"},
        {"https://ann:pw@cdn.example.com:8443/a/b#frag", "https://cdn.example.com/a/b"},
        {"quillmere://music/t42?token=abc", "quillmere://music/t42"},
        {"file:///home/ann/clip.mp4", "file:///home/ann/clip.mp4"},
        {"https://cdn.example.com/a%20b.mp4?sig=x", "https://cdn.example.com/a%20b.mp4"},
        {"not an address", "(address)"},
        {"", "(address)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(addressForLog(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    EXPECT_EQ(addressesForLog(
                  QStringLiteral("Error transferring https://h.example/x.mp4?sig=abc - server replied: Not Found; see "
                                 "\"quillmere://music/1?token=t\" and http://a.example/?k=v.")),
              QStringLiteral("Error transferring https://h.example/x.mp4 - server replied: Not Found; see "
                             "\"quillmere://music/1\" and http://a.example/"));
    EXPECT_EQ(addressesForLog(QStringLiteral("no address here")), QStringLiteral("no address here"));
}

// ---- the journal ---------------------------------------------------------------------

class JournalLogsTest : public JournalStoreTest {
protected:
    void SetUp() override {
        JournalStoreTest::SetUp();
        auth->signIn(kUid, QStringLiteral("ann@example.com"));
        put(QStringLiteral("users/") + kUid,
            {{QStringLiteral("currentAvatar"), QVariantMap{{QStringLiteral("id"), QStringLiteral("av1")},
                                                           {QStringLiteral("name"), QStringLiteral("Nova")}}}});
    }

    const QString kUid = QStringLiteral("u-ann");
    const QString kDiary = QStringLiteral("Today I told nobody about the letter from Marek");
};

TEST_F(JournalLogsTest, SavingLoadingAndDecipheringPrintNoTextCiphertextOrToken) {
    FakeHttpServer server;
    qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
    server.routePrefix(QStringLiteral("DELETE"), QStringLiteral("/journal/embedding/")).respond(500, "down");

    // One value enciphered for this account, one whose IV is another identifier's: it
    // does not decipher, which is where the first characters used to be printed.
    const QString fits = encipher(kDiary, kUid, QStringLiteral("ann@example.com"));
    const QString misfit = encipher(kDiary, kUid, QStringLiteral("someone@else.example"));
    const QString token = run(auth->idToken(false));
    QVariantMap stored = journalEntry("E1", "2026-03-05T10:00:00Z", "av1", fits);
    stored.insert(QStringLiteral("entry"), fits);
    stored.insert(QStringLiteral("encrypted"), true);
    QVariantMap broken = journalEntry("E2", "2026-03-05T09:00:00Z", "av1", misfit);
    broken.insert(QStringLiteral("entry"), misfit);
    broken.insert(QStringLiteral("encrypted"), true);

    CapturedOutput out;
    // save
    QVariantMap written = journalEntry("S1", "2026-03-06T10:00:00Z", "av1", kDiary);
    written.insert(QStringLiteral("entry"), kDiary);
    written.insert(QStringLiteral("publicId"), QStringLiteral("pub1"));
    run(StoragePrefs::addJournal({written}, QStringLiteral("Nova")));
    // load, deciphering the stored entries
    put(QStringLiteral("users/%1/journal_entries/2026-03-05").arg(kUid),
        {{QStringLiteral("entries"), QVariantList{stored, broken}}});
    const QVariantList read = run(StoragePrefs::readJournalByAvatar());
    run(StoragePrefs::readJournalCacheOnly());
    // decipher directly, and restore a backup holding both
    EXPECT_EQ(EncryptionService::decryptData(fits), kDiary);
    EXPECT_THROW(EncryptionService::decryptData(misfit), EncryptionError);
    run(StoragePrefs::restoreJournalFromBackup(false, std::nullopt, {stored, broken, written}));
    // delete, which tells the backend with the ID token
    qm::test::await(
        StoragePrefs::deleteJournalEntry(
            QStringLiteral("S1"), *StoragePrefs::parseIsoDate(QStringLiteral("2026-03-06T10:00:00Z")), std::nullopt),
        &clock, qm::test::AwaitOptions{20000, 24LL * 3600 * 1000, 500});
    qunsetenv(ApiClient::kBaseUrlEnvVar);

    // The paths ran: the entry was deciphered, the misfit was reported, the backend asked.
    bool deciphered = false;
    for (const QVariant &v : read)
        deciphered = deciphered || v.toMap().value(QStringLiteral("entry")).toString() == kDiary;
    EXPECT_TRUE(deciphered);
    EXPECT_FALSE(out.lines().filter(QStringLiteral("Decryption failed")).isEmpty())
        << out.lines().join('\n').toStdString();
    EXPECT_EQ(server.requests().size(), 1);

    const QStringList secrets{kDiary, fits.left(12), misfit.left(12), token};
    EXPECT_EQ(out.leaks(secrets), QStringList()) << out.lines().join('\n').toStdString();
}

// ---- the players -----------------------------------------------------------------------

const QString kSignature = QStringLiteral("c2lnbmF0dXJlLW9mLXRoZS1hZGRyZXNz");
const QString kAccessToken = QStringLiteral("ya29.a0-access-token-of-ann");

// A player that fails the way the platform's does, quoting the address it could not open.
class QuotingBackend : public VideoBackend {
public:
    explicit QuotingBackend(QUrl address) : m_address(std::move(address)) {}
    QCoro::Task<void> initialize() override {
        throw VideoError(("Not Found (404), URL: " + m_address.toString(QUrl::FullyEncoded)).toStdString());
        co_return;
    }
    void setLooping(bool) override {}
    void play() override {}
    void pause() override {}
    void seek(qint64) override {}
    VideoValue value() const override { return {}; }
    void setVideoOutput(QObject *) override {}

private:
    QUrl m_address;
};

QString signedAddress(const QString &base) {
    return base + QStringLiteral("?GoogleAccessId=svc%40proj.iam&Expires=1900000000&Signature=") + kSignature +
           QStringLiteral("&access_token=") + kAccessToken;
}

TEST(PlayerLogs, ASignedVideoAddressIsPrintedWithoutItsQuery) {
    VideoPlayerState::setBackendFactory(
        [](const QUrl &address, VideoBackend::Origin) { return std::make_unique<QuotingBackend>(address); });
    CapturedOutput out;
    {
        VideoPlayerState state;
        state.setSource(signedAddress(QStringLiteral("https://storage.example.com/clips/walk.mp4")));
        ASSERT_TRUE(qm::test::waitUntil([&] { return state.failed(); }));
        EXPECT_EQ(state.errorText(),
                  QStringLiteral("Not Found (404), URL: https://storage.example.com/clips/walk.mp4"));
        // An address that is not valid at all is named the same way.
        state.setSource(QStringLiteral("https://exa mple.com/x.mp4?Signature=") + kSignature);
        ASSERT_TRUE(qm::test::waitUntil([&] { return state.failed(); }));
    }
    VideoPlayerState::setBackendFactory(nullptr);
    EXPECT_TRUE(out.lines().contains(
        QStringLiteral("🎬 [VIDEO PLAYER] Loading from URL: https://storage.example.com/clips/walk.mp4")))
        << out.lines().join('\n').toStdString();
    EXPECT_EQ(out.leaks({kSignature, kAccessToken, QStringLiteral("Expires=")}), QStringList())
        << out.lines().join('\n').toStdString();
}

// The platform's own player against an address on this computer that answers 404.
TEST(PlayerLogs, TheRealPlayerFailingOnASignedAddressPrintsNoQuery) {
    FakeHttpServer server;
    server.routePrefix(QStringLiteral("*"), QStringLiteral("/clips/")).respond(404, "no such clip");
    CapturedOutput out;
    {
        VideoPlayerState state;
        state.setSource(signedAddress(server.baseUrl() + QStringLiteral("/clips/walk.mp4")));
        ASSERT_TRUE(qm::test::waitUntil([&] { return state.failed() || state.initialized(); }, 20000));
        EXPECT_TRUE(state.failed());
        EXPECT_FALSE(state.errorText().contains(kSignature)) << state.errorText().toStdString();
    }
    EXPECT_FALSE(out.lines().filter(QStringLiteral("[VIDEO PLAYER]")).isEmpty());
    EXPECT_EQ(out.leaks({kSignature, kAccessToken}), QStringList()) << out.lines().join('\n').toStdString();
}

class NoScreens : public LinkNavigator {
public:
    bool isReady() const override { return true; }
    bool navigate(const NavigationRequest &) override { return false; }
    bool showAssistantDrawer() override { return false; }
    bool openExternal(const QUrl &) override { return false; }
    bool openInAppBrowser(const QUrl &) override { return false; }
};

class MusicLinkLogs : public StoreTest {
protected:
    void SetUp() override {
        AppLinkService::resetForTests();
        AppLinkHandler::resetForTests();
        AppLinkService::instance().setNavigator(&navigator);
        AppLinkService::instance().setLaunchArguments({});
    }
    void TearDown() override {
        AppLinkService::resetForTests();
        AppLinkHandler::resetForTests();
        StoreTest::TearDown();
    }
    void settle() {
        for (int i = 0; i < 3; ++i)
            qm::test::await(qm::delay(5), &clock, qm::test::AwaitOptions{10000, 3600 * 1000, 30});
    }
    NoScreens navigator;
};

TEST_F(MusicLinkLogs, MusicAndBrowserLinksArePrintedWithoutTheirQuery) {
    CapturedOutput out;
    run(AppLinkHandler::initialize());
    settle();
    for (const QString &link : {QStringLiteral("quillmere://music/t42?token=") + kAccessToken,
                                QStringLiteral("quillmere://music/play?song=Morning&sig=") + kSignature,
                                QStringLiteral("https://quillmere.app/ref/x?code=") + kAccessToken}) {
        AppLinkService::instance().openFromApp(QUrl(link));
        settle();
    }
    EXPECT_TRUE(out.lines().contains(QStringLiteral("App link received: quillmere://music/t42")))
        << out.lines().join('\n').toStdString();
    EXPECT_TRUE(out.lines().contains(QStringLiteral("Handling app link: quillmere://music/play")))
        << out.lines().join('\n').toStdString();
    EXPECT_TRUE(out.lines().contains(QStringLiteral("Error launching URL in browser: https://quillmere.app/ref/x")))
        << out.lines().join('\n').toStdString();
    EXPECT_EQ(out.leaks({kSignature, kAccessToken}), QStringList()) << out.lines().join('\n').toStdString();
}

} // namespace

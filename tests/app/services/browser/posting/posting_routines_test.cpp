#include "posting_test_support.h"

#include "foundation/values.h"
#include "services/browser/posting/posting_routines.h"
#include "services/browser/posting/social_routines_trust.h"

#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/virtual_clock.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

TEST(SocialRoutinesTrust, TheSignedMessageIsTheFormatLineTheVersionAndTheSourcesDigest) {
    EXPECT_EQ(QByteArray(SocialRoutinesTrust::kFormatLine).size(), 28);
    const QByteArray message = SocialRoutinesTrust::signedMessage(7, QStringLiteral("abc"));
    EXPECT_EQ(message, QByteArray("quillmere-social-routines-v1\n7\n"
                                  "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(SocialRoutinesTrust, VersionOfReadsTheFirstVersionLine) {
    EXPECT_EQ(
        SocialRoutinesTrust::versionOf(QStringLiteral("const ROUTINES_VERSION = 12;\nconst ROUTINES_VERSION = 3;")),
        12);
    EXPECT_EQ(SocialRoutinesTrust::versionOf(QStringLiteral("const ROUTINES = {};")), 0);
    EXPECT_EQ(SocialRoutinesTrust::versionOf(QStringLiteral("const ROUTINES_VERSION = 4")), 0);
}

TEST(SocialRoutinesTrust, OnlyAWellFormedDocumentSignedWithTheKeyOverItsOwnSourceIsTrusted) {
    const TestSigningKey key;
    const TestSigningKey stranger;
    const QString seven = routinesOfVersion(7);
    struct Case {
        const char *name;
        QVariantMap document;
        bool trusted;
    };
    QVariantMap noSignature = key.document(7, seven);
    noSignature.remove(QStringLiteral("signature"));
    QVariantMap badBase64 = key.document(7, seven);
    badBase64.insert(QStringLiteral("signature"), QStringLiteral("***not base64***"));
    QVariantMap versionAsText = key.document(7, seven);
    versionAsText.insert(QStringLiteral("version"), QStringLiteral("7"));
    const QList<Case> cases{
        {"signed", key.document(7, seven), true},
        {"version 7 whose source says 8", key.document(7, routinesOfVersion(8)), false},
        {"signature over another source", key.document(7, seven, routinesOfVersion(7, QStringLiteral("// other"))),
         false},
        {"another key", stranger.document(7, seven), false},
        {"no signature", noSignature, false},
        {"bad Base64", badBase64, false},
        {"version as text", versionAsText, false},
        {"no version line, version 0", key.document(0, QStringLiteral("const ROUTINES = {};")), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SocialRoutinesTrust::verify(c.document, key.publicKeyBase64()), c.trusted) << c.name;
    // The built-in key does not trust the test's key.
    EXPECT_FALSE(SocialRoutinesTrust::verify(key.document(7, seven)));
}

class PostingRoutinesTest : public ::testing::Test {
protected:
    PostingRoutines routinesWith(int builtInVersion) {
        return PostingRoutines(
            PostingRoutines::Options{server.url(QStringLiteral("/public/social-post/routines.json")).toString(),
                                     key.publicKeyBase64(), routinesOfVersion(builtInVersion), versionFile()});
    }
    // Each test remembers its versions apart from the others.
    QString versionFile() const { return memory.filePath(QStringLiteral("routines-version.json")); }
    QString take(PostingRoutines &routines) { return await(routines.routines(), &clock); }

    VirtualClock clock{QDateTime(QDate(2026, 12, 19), QTime(12, 0), Qt::UTC)};
    ScopedClock useClock{&clock};
    QTemporaryDir memory;
    FakeHttpServer server;
    TestSigningKey key;
};

TEST_F(PostingRoutinesTest, ANewerSignedDownloadRunsAndTheSameVersionAsTheShippedCopyDoesNot) {
    server.route("GET", "/public/social-post/routines.json").json(200, key.document(5, routinesOfVersion(5)));
    PostingRoutines same = routinesWith(5);
    EXPECT_EQ(take(same), routinesOfVersion(5));
    EXPECT_EQ(same.fetchedVersion(), 5); // taken, but not above the shipped copy

    FakeHttpServer newer;
    const QString six = routinesOfVersion(6, QStringLiteral("const ROUTINES = {x: {steps: []}};"));
    newer.route("GET", "/public/social-post/routines.json").json(200, key.document(6, six));
    PostingRoutines routines(
        PostingRoutines::Options{newer.url(QStringLiteral("/public/social-post/routines.json")).toString(),
                                 key.publicKeyBase64(), routinesOfVersion(5), versionFile()});
    EXPECT_EQ(take(routines), six);
}

// A restart forgets the downloaded script but not the newest version taken: an older
// signed document presented then is refused as before the restart, the same one is
// taken again.
TEST_F(PostingRoutinesTest, TheNewestVersionTakenIsRememberedAcrossStarts) {
    const QString eight = routinesOfVersion(8, QStringLiteral("// eight"));
    const QString seven = routinesOfVersion(7, QStringLiteral("// seven"));
    server.route("GET", "/public/social-post/routines.json").json(200, key.document(8, eight));
    {
        PostingRoutines before = routinesWith(3);
        EXPECT_EQ(take(before), eight);
    }
    EXPECT_EQ(json::decodeMap([&] {
                  QFile file(versionFile());
                  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
              }()),
              (QVariantMap{{"version", 8}}));
    EXPECT_EQ(QFileInfo(versionFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    server.route("GET", "/public/social-post/routines.json").json(200, key.document(7, seven));
    PostingRoutines afterRestart = routinesWith(3);
    EXPECT_EQ(afterRestart.rememberedVersion(), 8);
    EXPECT_EQ(take(afterRestart), routinesOfVersion(3)) << "7 is older than the 8 taken before the restart";

    server.route("GET", "/public/social-post/routines.json").json(200, key.document(8, eight));
    clock.advance(PostingRoutines::kFetchEveryMs + 1000);
    EXPECT_EQ(take(afterRestart), eight) << "the same version is taken again";

    // A remembered version that cannot be read is said in the log and guards nothing.
    {
        QFile damaged(versionFile());
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("{not json");
    }
    server.route("GET", "/public/social-post/routines.json").json(200, key.document(7, seven));
    PostingRoutines afterDamage = routinesWith(3);
    EXPECT_EQ(afterDamage.rememberedVersion(), 0);
    EXPECT_EQ(take(afterDamage), seven);
}

TEST_F(PostingRoutinesTest, AnUnsignedOrOlderDownloadLeavesWhatWasTakenBefore) {
    const QString eight = routinesOfVersion(8, QStringLiteral("// eight"));
    server.route("GET", "/public/social-post/routines.json")
        .json(200, key.document(8, eight))
        .json(200, key.document(9, routinesOfVersion(9), routinesOfVersion(9, QStringLiteral("// changed"))))
        .json(200, key.document(7, routinesOfVersion(7)));
    PostingRoutines routines = routinesWith(3);
    EXPECT_EQ(take(routines), eight);
    clock.advance(PostingRoutines::kFetchEveryMs + 1000);
    EXPECT_EQ(take(routines), eight); // a bad signature on 9
    clock.advance(PostingRoutines::kFetchEveryMs + 1000);
    EXPECT_EQ(take(routines), eight); // 7 is older
    EXPECT_EQ(server.requestsTo(QStringLiteral("/public/social-post/routines.json")).size(), 3);
    EXPECT_EQ(server.requestsTo(QStringLiteral("/public/social-post/routines.json")).first().header("authorization"),
              QByteArray());
}

TEST_F(PostingRoutinesTest, FetchesAtMostHourlyAndAFailedTryAlsoWaitsTheHour) {
    server.route("GET", "/public/social-post/routines.json")
        .json(503, QVariantMap{})
        .json(200, key.document(4, routinesOfVersion(4)));
    PostingRoutines routines = routinesWith(2);
    EXPECT_EQ(take(routines), routinesOfVersion(2));
    clock.advance(30 * 60 * 1000);
    EXPECT_EQ(take(routines), routinesOfVersion(2));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/public/social-post/routines.json")).size(), 1);
    clock.advance(31 * 60 * 1000);
    EXPECT_EQ(take(routines), routinesOfVersion(4));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/public/social-post/routines.json")).size(), 2);
}

TEST_F(PostingRoutinesTest, ADownloadThatNeverAnswersGivesTheShippedCopyAfterTenSeconds) {
    server.route("GET", "/public/social-post/routines.json").reply(Response::silence());
    PostingRoutines routines = routinesWith(2);
    const qint64 before = clock.elapsedMs();
    EXPECT_EQ(take(routines), routinesOfVersion(2));
    EXPECT_GE(clock.elapsedMs() - before, PostingRoutines::kFetchTimeoutMs);
    EXPECT_LT(clock.elapsedMs() - before, PostingRoutines::kFetchTimeoutMs + 2000);
}

TEST(PostingRoutinesShipped, TheShippedRoutinesNameTheirVersionAndEveryPlatform) {
    const QString shipped = PostingRoutines::shippedRoutines();
    EXPECT_GT(SocialRoutinesTrust::versionOf(shipped), 0);
    for (const char *routine : {"x", "instagram", "youtube", "linkedin", "reddit", "facebook"})
        EXPECT_TRUE(shipped.contains(QLatin1String(routine))) << routine;
}

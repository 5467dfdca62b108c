#include "models/music_track.h"

#include "support/virtual_clock.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QString chars(std::initializer_list<char16_t> codes) {
    QString text;
    for (char16_t code : codes)
        text += QChar(code);
    return text;
}

// The live avatar names the tests serve in place of the avatar documents.
std::optional<QString> liveNames(const QString &id) {
    if (id == QLatin1String("av1"))
        return QStringLiteral("Nova Prime");
    return std::nullopt;
}

struct LiveNames {
    LiveNames() { MusicTrack::liveAvatarName = &liveNames; }
    ~LiveNames() { MusicTrack::liveAvatarName = previous; }
    MusicTrack::AvatarNameLookup previous = MusicTrack::liveAvatarName;
};

} // namespace

TEST(MusicTrackJson, OnlyAddressAndPathGiveABareTrack) {
    const MusicTrack track = MusicTrack::fromJson({{"url", ""}, {"path", ""}});
    EXPECT_EQ(track.name, "");
    EXPECT_TRUE(track.tags.isEmpty());
    EXPECT_FALSE(track.hasLyrics);
    EXPECT_FALSE(track.hasWordLyrics);
    EXPECT_FALSE(track.isPublished);
    EXPECT_FALSE(track.title.has_value());
    EXPECT_FALSE(track.createdAt.has_value());
    EXPECT_FALSE(track.playCount.has_value());
    EXPECT_FALSE(track.isReady());
}

TEST(MusicTrackJson, WrongKindsFailTheRead) {
    EXPECT_THROW(MusicTrack::fromJson({{"path", "p"}}), MusicTrackFormatError);
    EXPECT_THROW(MusicTrack::fromJson({{"url", "u"}, {"path", "p"}, {"size", "12"}}), MusicTrackFormatError);
    EXPECT_THROW(MusicTrack::fromJson({{"url", "u"}, {"path", "p"}, {"hasLyrics", "yes"}}), MusicTrackFormatError);
    EXPECT_THROW(MusicTrack::fromJson({{"url", "u"}, {"path", "p"}, {"title", 5}}), MusicTrackFormatError);
    // Lenient fields stay lenient: a text play count is read, an unreadable one is absent.
    const MusicTrack lenient =
        MusicTrack::fromJson({{"url", "u"}, {"path", "p"}, {"playCount", "7"}, {"etaSeconds", true}});
    EXPECT_EQ(lenient.playCount, 7);
    EXPECT_FALSE(lenient.etaSeconds.has_value());
}

TEST(MusicTrackJson, EveryFieldSurvivesTheRoundTrip) {
    MusicTrack track;
    track.name = "Dawn";
    track.url = "https://example.com/a.mp3";
    track.path = "music/u/a.mp3";
    track.size = 1234;
    track.contentType = "audio/mpeg";
    track.createdAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
    track.updatedAt = track.createdAt->addSecs(60);
    track.artworkUrl = "https://example.com/a.jpg";
    track.title = "Dawn";
    track.storedArtist = "Ada";
    track.avatarId = "av1";
    track.storedAvatarName = "Nova";
    track.creatorId = "c1";
    track.mood = "calm";
    track.style = "lofi";
    track.genre = "ambient";
    track.energy = "low";
    track.tags = {"a", "b"};
    track.durationMs = 180000;
    track.executionId = "e1";
    track.trackIndex = 1;
    track.type = "music";
    track.musicId = "m1";
    track.playCount = 3;
    track.lastPlayed = track.createdAt->addDays(1);
    track.status = "completed";
    track.stage = "done";
    track.stageLabel = "Done";
    track.etaSeconds = 0;
    track.errorMessage = "none";
    track.prompt = "a calm song";
    track.lyricsLrc = "[00:01.00]La";
    track.lyricsPlain = "La";
    track.lyricsJson = "[]";
    track.hasLyrics = true;
    track.hasWordLyrics = true;
    track.styleTags = "lofi, calm";
    track.videoUrl = "https://example.com/v.mp4";
    track.isPublished = true;
    track.globalMusicId = "g1";
    track.publishedAt = track.createdAt->addDays(2);
    const QVariantMap json = track.toJson();
    EXPECT_EQ(json.size(), 41);
    EXPECT_EQ(json.value("createdAt"), "2026-01-02T03:04:05.678Z");
    EXPECT_EQ(json.value("artist"), "Ada");
    EXPECT_EQ(json.value("avatarName"), "Nova");
    EXPECT_EQ(MusicTrack::fromJson(json), track);

    MusicTrack withExtras = track;
    withExtras.embeddedArt = QByteArray("art");
    withExtras.documentId = "d1";
    const MusicTrack back = MusicTrack::fromJson(withExtras.toJson());
    EXPECT_FALSE(back.embeddedArt.has_value());
    EXPECT_FALSE(back.documentId.has_value());
    EXPECT_TRUE(MusicTrack::fromJson(MusicTrack{}.toJson()).title == std::nullopt);
}

TEST(MusicTrackState, ReadyGeneratingFailedAndStalled) {
    test::VirtualClock clock(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    ScopedClock useClock(&clock);
    MusicTrack generating;
    generating.status = "generating";
    EXPECT_FALSE(generating.isStalled()); // no creation time: never stalled
    EXPECT_FALSE(generating.isUnfinished());
    generating.createdAt = clock.now().addSecs(-1800);
    EXPECT_FALSE(generating.isStalled()); // 30 minutes exactly is not yet stalled
    clock.advance(1);
    EXPECT_TRUE(generating.isStalled());
    EXPECT_TRUE(generating.isUnfinished());

    MusicTrack failed;
    failed.status = "failed";
    failed.url = "https://example.com/a.mp3";
    EXPECT_TRUE(failed.isUnfinished());
    EXPECT_FALSE(failed.isReady());
    MusicTrack done;
    done.url = "https://example.com/a.mp3";
    EXPECT_TRUE(done.isReady());
}

TEST(MusicValues, IntegersDurationsAndTimesAreReadLeniently) {
    struct Case {
        QVariant value;
        std::optional<qint64> duration;
    };
    for (const Case &c :
         {Case{qint64(10000), 10000000}, Case{qint64(10001), 10001}, Case{2.5, 2500}, Case{"180", 180000},
          Case{"3.25", 3250}, Case{"abc", std::nullopt}, Case{QVariant(true), std::nullopt},
          Case{QVariant(), std::nullopt}, Case{std::numeric_limits<double>::infinity(), std::nullopt}}) {
        EXPECT_EQ(music::toDurationMs(c.value), c.duration) << c.value.toString().toStdString();
    }
    EXPECT_EQ(music::toInt("12"), 12);
    EXPECT_EQ(music::toInt(" -0x1F "), -31);
    EXPECT_EQ(music::toInt(3.9), 3);
    EXPECT_EQ(music::toInt(-3.9), -3);
    EXPECT_EQ(music::toInt("3.9"), std::nullopt);
    EXPECT_EQ(music::toInt(true), std::nullopt);
    EXPECT_EQ(music::toInt(std::nan("")), std::nullopt);
    EXPECT_EQ(music::toDateTime("2026-01-02T03:04:05Z"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(music::toDateTime("soon"), std::nullopt);
    EXPECT_EQ(music::toDateTime(5), std::nullopt);
}

TEST(MusicValues, DoublyDecodedPunctuationIsRepaired) {
    const QString apostrophe = chars({0xE2, 0x20AC, 0x2122});
    EXPECT_EQ(music::sanitizeText("don" + apostrophe + "t"), "don't");
    EXPECT_EQ(music::sanitizeText("a" + chars({0xE2, 0x80, 0x94}) + "b"), "a" + chars({0x2014}) + "b");
    EXPECT_EQ(music::sanitizeText(chars({0xC2, 0xA9}) + " 2026"), chars({0xA9}) + " 2026");
    EXPECT_EQ(music::sanitizeText("x" + chars({0xC2}) + "y" + chars({0x85}) + "z" + chars({0xFFFD})), "xyz");
    EXPECT_EQ(music::sanitizeText(QString()), QString());
    EXPECT_EQ(music::sanitizeText(std::optional<QString>()), std::nullopt);
}

TEST(MusicValues, ACleanTextKeepsItsStorageAndALoneBrokenCharacterIsStillRemoved) {
    // Accents, dashes and emoji that are no broken sequence come back as they are, in
    // the same storage as the stored record's text.
    for (const QString &clean :
         {QString::fromUtf8(u8"Night River 12"), QString::fromUtf8(u8"Caf\u00e9 \u2014 \u00fcber"),
          QString::fromUtf8(u8"\u00e3\u00e1 \U0001F3B5")}) {
        const QString out = music::sanitizeText(clean);
        EXPECT_EQ(out, clean);
        EXPECT_TRUE(out.isSharedWith(clean)) << qPrintable(clean);
    }
    // Each character that starts a repair or is removed makes the text go through them.
    EXPECT_EQ(music::sanitizeText("a" + chars({0xE2}) + "b"), "a" + chars({0xE2}) + "b");
    EXPECT_EQ(music::sanitizeText("a" + chars({0x9F}) + "b"), "ab");
    EXPECT_EQ(music::sanitizeText(chars({0x80}) + "b"), "b");
    EXPECT_EQ(music::sanitizeText("b" + chars({0xFFFD})), "b");
}

TEST(MusicTrackNames, ArtistFollowsARenamedAvatarUnlessItIsExplicit) {
    LiveNames names;
    MusicTrack track;
    track.avatarId = "av1";
    track.storedAvatarName = "Nova";
    track.storedArtist = "Nova";
    EXPECT_EQ(track.artist(), "Nova Prime");
    EXPECT_EQ(track.avatarName(), "Nova Prime");
    track.storedArtist = "Ada Lovelace";
    EXPECT_EQ(track.artist(), "Ada Lovelace");
    track.avatarId = "unknown";
    track.storedArtist = "Nova";
    EXPECT_EQ(track.artist(), "Nova");
    EXPECT_EQ(track.avatarName(), "Nova");
}

TEST(MusicTrackCopy, ChangesAreCleanedAndTheRestCarriedOver) {
    MusicTrack track;
    track.name = "a";
    track.embeddedArt = QByteArray("pic");
    track.documentId = "d1";
    track.tags = {"t"};
    EXPECT_EQ(track.copyWith({}), track);
    const MusicTrack changed =
        track.copyWith({.status = "completed", .title = "It" + chars({0xE2, 0x20AC, 0x2122}) + "s"});
    EXPECT_EQ(changed.title, "It's");
    EXPECT_EQ(changed.status, "completed");
    EXPECT_EQ(changed.embeddedArt, QByteArray("pic"));
    EXPECT_EQ(changed.documentId, "d1");
    EXPECT_EQ(changed.tags, QStringList{"t"});
}

TEST(MusicTrackRecord, AnOptionalValueIsOnePointerThatCopiesShare) {
    // What the library holds for every stored song: its optional values are a pointer
    // each, so an absent one costs 8 bytes and a copy of the track shares the present
    // ones (a record of 26 std::optional texts was 1,120 bytes).
    static_assert(sizeof(MusicTrack::Text) == sizeof(void *));
    static_assert(sizeof(SharedOptional<QByteArray>) == sizeof(void *));
    EXPECT_LE(sizeof(MusicTrack), 512u);

    MusicTrack track;
    EXPECT_FALSE(track.mood.has_value());
    EXPECT_EQ(track.mood, std::nullopt);
    EXPECT_EQ(track.mood, std::optional<QString>());
    EXPECT_NE(track.mood, QString());
    EXPECT_EQ(track.mood.value_or("none"), "none");
    EXPECT_THROW((void)track.mood.value(), std::bad_optional_access);

    track.mood = QStringLiteral("Calm");
    const MusicTrack copy = track;
    EXPECT_TRUE(copy.mood.sharesBlockWith(track.mood));
    EXPECT_EQ(&*copy.mood, &*track.mood);
    EXPECT_EQ(copy.mood, "Calm");
    EXPECT_EQ(copy.mood, std::optional<QString>("Calm"));
    EXPECT_NE(copy.mood, std::optional<QString>("Dark"));
    EXPECT_NE(copy.mood, std::nullopt);
    const std::optional<QString> asOptional = copy.mood;
    EXPECT_EQ(asOptional, "Calm");

    // A new value replaces the pointer; the copy keeps what it had.
    track.mood = std::optional<QString>("Dark");
    EXPECT_EQ(track.mood, "Dark");
    EXPECT_EQ(copy.mood, "Calm");
    EXPECT_NE(track, copy);
    // Equal values in separate blocks are equal all the same; an empty text is present.
    MusicTrack other = copy;
    other.mood = QString("Ca") + QString("lm");
    EXPECT_FALSE(other.mood.sharesBlockWith(copy.mood));
    EXPECT_EQ(other, copy);
    other.mood = QString();
    EXPECT_TRUE(other.mood.has_value());
    EXPECT_EQ(other.mood, "");
    other.mood.reset();
    EXPECT_EQ(other.mood, std::nullopt);
    other.mood = std::optional<QString>();
    EXPECT_FALSE(other.mood.has_value());
}

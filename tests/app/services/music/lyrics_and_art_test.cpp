#include "services/music/library/lyrics.h"
#include "services/music/music_service.h"
#include "services/music/storage_key.h"

#include "app/services/music/audio_fixtures.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QStringList texts(const QList<LyricsLine> &lines) {
    QStringList list;
    for (const LyricsLine &line : lines)
        list << line.text;
    return list;
}

// An ID3v2 tag of the given major version around one frame.
QByteArray id3(quint8 major, const QByteArray &frameId, const QByteArray &body) {
    QByteArray frame = frameId;
    const quint32 size = static_cast<quint32>(body.size());
    if (major < 3) {
        frame += char((size >> 16) & 0xFF);
        frame += char((size >> 8) & 0xFF);
        frame += char(size & 0xFF);
    } else if (major == 4) {
        for (int shift : {21, 14, 7, 0})
            frame += char((size >> shift) & 0x7F);
        frame += QByteArray(2, '\0');
    } else {
        for (int shift : {24, 16, 8, 0})
            frame += char((size >> shift) & 0xFF);
        frame += QByteArray(2, '\0');
    }
    frame += body;
    frame += QByteArray(16, '\0'); // padding
    QByteArray tag("ID3");
    tag += char(major);
    tag += QByteArray(2, '\0');
    const quint32 tagSize = static_cast<quint32>(frame.size());
    for (int shift : {21, 14, 7, 0})
        tag += char((tagSize >> shift) & 0x7F);
    return tag + frame;
}

class LyricsAndArtTest : public test::StoreTest {
protected:
    void SetUp() override {
        MusicService::resetForTests();
        LyricsExtractor::clearCache();
    }
    void TearDown() override {
        MusicService::resetForTests();
        LyricsExtractor::clearCache();
        StoreTest::TearDown();
    }
    QString fileUrl(const QString &name) const { return QUrl::fromLocalFile(dir.filePath(name)).toString(); }
};

} // namespace

TEST(LyricsParserTest, TimedLyricsBecomeWordsAndLines) {
    EXPECT_FALSE(LyricsParser::parseAny("  \n ").hasLyrics());
    const LyricsData twoTags = LyricsParser::parseAny("[00:12.00][00:15.50]Hello world");
    ASSERT_EQ(twoTags.allWords.size(), 1);
    EXPECT_EQ(twoTags.allWords.first(), (LyricsWord{15500, "Hello world"}));
    EXPECT_EQ(twoTags.lines.first().timestampMs, 15500);

    const LyricsData meta = LyricsParser::parseAny("[00:00.00]ti: My Song\n[00:01.00]La\n[ar:x]");
    EXPECT_EQ(meta.title, "My Song");
    EXPECT_EQ(meta.allWords, (QList<LyricsWord>{{1000, "La"}}));

    const LyricsData header = LyricsParser::parseAny("[ti:My Song]");
    ASSERT_EQ(header.lines.size(), 1);
    EXPECT_EQ(header.lines.first().text, "[ti:My Song]");
    EXPECT_EQ(header.lines.first().timestampMs, 0);

    EXPECT_EQ(LyricsParser::parseLrc("[1:2]x").allWords.first().timestampMs, 62000);
    EXPECT_EQ(LyricsParser::parseLrc("[00:05.5]x").allWords.first().timestampMs, 5500);
    // Times past what a millisecond count holds cannot be read: those tags are skipped.
    const LyricsData huge =
        LyricsParser::parseLrc("[999999999999999:00]word\n[00:1e400]x\n[0:99999999999999999999.5]y\n[00:03]kept");
    EXPECT_EQ(huge.allWords, (QList<LyricsWord>{{3000, "kept"}}));
    EXPECT_EQ(LyricsParser::parseLrc("[00:01](chorus)\n[00:02]\u201CHello, world.\u201D").allWords,
              (QList<LyricsWord>{{2000, "Hello world"}}));

    QString seventeen;
    for (int i = 0; i < 17; ++i)
        seventeen += QStringLiteral("[00:%1.00]w%2\n").arg(i, 2, 10, QLatin1Char('0')).arg(i);
    const LyricsData grouped = LyricsParser::parseLrc(seventeen);
    ASSERT_EQ(grouped.lines.size(), 3);
    EXPECT_EQ(grouped.lines.at(0).words.size(), 8);
    EXPECT_EQ(grouped.lines.at(2).words.size(), 1);
    EXPECT_EQ(grouped.lines.at(2).timestampMs, 16000);
    EXPECT_EQ(grouped.lines.at(0).text, "w0 w1 w2 w3 w4 w5 w6 w7");
}

TEST(LyricsParserTest, PlainLyricsAreThreeSecondsApart) {
    const LyricsData plain = LyricsParser::parseAny("A\n\nB");
    EXPECT_EQ(texts(plain.lines), (QStringList{"A", "B"}));
    EXPECT_EQ(plain.lines.at(1).timestampMs, 6000);
    EXPECT_TRUE(plain.allWords.isEmpty());
    EXPECT_EQ(plain.plainText(), "A\nB");
    LyricsData one;
    one.lines << LyricsLine{3723456, "x", {}};
    EXPECT_EQ(one.lrcText(), "[62:03.45] x");
    EXPECT_EQ(LyricsWord({12500, "Hello"}).toString(), "[12500]Hello");
    EXPECT_EQ(LyricsData().toString(), "LyricsData(lines: 0, words: 0, title: null, artist: null)");
}

TEST(StorageKeyTest, OneObjectHasOneKey) {
    EXPECT_EQ(music::storageKey("music/uid/my song.mp3"), "music/uid/my song.mp3");
    EXPECT_EQ(music::storageKey("gs://bucket.appspot.com/music/uid/a.mp3"), "music/uid/a.mp3");
    EXPECT_EQ(music::storageKey("https://firebasestorage.googleapis.com/v0/b/b.appspot.com/o/"
                                "music%2Fuid%2Fa.mp3?alt=media&token=t"),
              "music/uid/a.mp3");
    EXPECT_EQ(music::storageKey("https://storage.googleapis.com/b.appspot.com/music/uid/a%20b.mp3"),
              "music/uid/a b.mp3");
    EXPECT_EQ(music::storageKey("https://example.com/a.mp3"), "https://example.com/a.mp3");
    EXPECT_EQ(LyricsExtractor::lyricsFileNameForKey("music/uid/my song.mp3"), "music_uid_my_song.mp3.lrcjson");
    EXPECT_EQ(MusicService::artFileNameForKey("music/uid/my song.mp3"), "music_uid_my_song.mp3.art");
}

TEST_F(LyricsAndArtTest, LyricsAreExtractedFromTheTagAndKeptOnDisk) {
    ASSERT_TRUE(test::writeTaggedMp3(dir.filePath("timed.mp3"), 1, QString("[00:01.00]Hello\n[00:02.50]world"), {}));
    const LyricsData timed = run(LyricsExtractor::extractLyrics(fileUrl("timed.mp3")));
    EXPECT_EQ(timed.allWords, (QList<LyricsWord>{{1000, "Hello"}, {2500, "world"}}));
    const QString file = LyricsExtractor::lyricsCacheDir() + "/" +
                         LyricsExtractor::lyricsFileNameForKey(music::storageKey(fileUrl("timed.mp3")));
    EXPECT_TRUE(QFile::exists(file));
    // The next run reads the file, not the audio.
    LyricsExtractor::clearCache();
    QFile::remove(dir.filePath("timed.mp3"));
    EXPECT_EQ(run(LyricsExtractor::extractLyrics(fileUrl("timed.mp3"))), timed);

    ASSERT_TRUE(test::writeTaggedMp3(dir.filePath("plain.mp3"), 1, QString("One\nTwo"), {}, true));
    EXPECT_EQ(texts(run(LyricsExtractor::extractLyrics(fileUrl("plain.mp3"))).lines), (QStringList{"One", "Two"}));

    // A track without lyrics is marked, so its audio is not read again.
    ASSERT_TRUE(test::writeTaggedMp3(dir.filePath("none.mp3"), 1, {}, {}));
    EXPECT_FALSE(run(LyricsExtractor::extractLyrics(fileUrl("none.mp3"))).hasLyrics());
    LyricsExtractor::clearCache();
    ASSERT_TRUE(test::writeTaggedMp3(dir.filePath("none.mp3"), 1, QString("[00:01.00]Late"), {}));
    EXPECT_FALSE(run(LyricsExtractor::extractLyrics(fileUrl("none.mp3"))).hasLyrics());
}

TEST_F(LyricsAndArtTest, AFailedDownloadIsTriedAgain) {
    test::FakeHttpServer server;
    server.route("GET", "/song.mp3").respond(404);
    const QString address = server.baseUrl() + "/song.mp3";
    EXPECT_FALSE(run(LyricsExtractor::extractLyrics(address), 50).hasLyrics());
    ASSERT_TRUE(test::writeTaggedMp3(dir.filePath("served.mp3"), 1, QString("[00:03.00]Back"), {}));
    QFile served(dir.filePath("served.mp3"));
    ASSERT_TRUE(served.open(QIODevice::ReadOnly));
    server.route("GET", "/song.mp3").respond(200, served.readAll());
    EXPECT_EQ(run(LyricsExtractor::extractLyrics(address), 50).allWords, (QList<LyricsWord>{{3000, "Back"}}));
}

TEST(EmbeddedArtReader, PicturesAreFoundInEveryTagVersion) {
    const QByteArray png = test::fakePng(40);
    QByteArray apic("\x00image/png\x00\x03\x00", 13);
    apic += png;
    EXPECT_EQ(MusicService::extractId3v2Picture(id3(3, "APIC", apic)), png);
    EXPECT_EQ(MusicService::extractId3v2Picture(id3(4, "APIC", apic)), png);
    // 200 bytes of body: sync-safe and plain sizes differ.
    QByteArray big = apic + QByteArray(160, 'x');
    EXPECT_EQ(MusicService::extractId3v2Picture(id3(4, "APIC", big)), png + QByteArray(160, 'x'));
    QByteArray pic("\x00JPG\x03\x00", 6);
    const QByteArray jpeg = QByteArray::fromHex("FFD8FFE000") + QByteArray(10, 'j');
    EXPECT_EQ(MusicService::extractId3v2Picture(id3(2, "PIC", pic + jpeg)), jpeg);
    // A UTF-16 description ends at the first zero pair on an even step.
    QByteArray utf16 = QByteArray::fromHex("01") + "image/png" + QByteArray::fromHex("0003FFFE610000620000");
    utf16 += png;
    EXPECT_EQ(MusicService::parseApicFrame(utf16, false), png);
    // Pictures of unknown kind count only above 1000 bytes.
    QByteArray other("\x00x\x00\x03\x00", 5);
    EXPECT_FALSE(MusicService::parseApicFrame(other + QByteArray(1000, 'z'), false).has_value());
    EXPECT_TRUE(MusicService::parseApicFrame(other + QByteArray(1001, 'z'), false).has_value());
    EXPECT_TRUE(MusicService::parseApicFrame(other + QByteArray::fromHex("FFD8000000"), false).has_value());
    // A tag longer than the bytes fetched gives nothing.
    EXPECT_FALSE(MusicService::extractId3v2Picture(id3(3, "APIC", apic).left(30)).has_value());
    EXPECT_FALSE(
        MusicService::extractId3v2Picture(QByteArray("ID3\x03\x00\x00\x00\x00\x00\x20", 10) + QByteArray(40, '\0'))
            .has_value());
}

TEST_F(LyricsAndArtTest, CoversAreReadOnceWithPartialDownloads) {
    const QByteArray cover = test::fakePng(2000);
    ASSERT_TRUE(test::writeTaggedMp3(dir.filePath("art.mp3"), 2, {}, cover));
    QFile audio(dir.filePath("art.mp3"));
    ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
    const QByteArray bytes = audio.readAll();
    test::FakeHttpServer server;
    server.route("GET", "/art.mp3").respond(206, bytes.left(524288));
    const QString address = server.baseUrl() + "/art.mp3";
    EXPECT_FALSE(run(MusicService::getEmbeddedArtFromCacheOnly(address)).has_value());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(run(MusicService::fetchEmbeddedArtLazy(address), 50), cover);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().header("Range"), "bytes=0-524287");
    EXPECT_EQ(run(MusicService::fetchEmbeddedArtLazy(address), 50), cover);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(run(MusicService::getEmbeddedArtFromCacheOnly(address)), cover);

    MusicTrack withArt;
    withArt.url = fileUrl("art.mp3");
    MusicTrack covered = withArt;
    covered.artworkUrl = "https://img";
    const QHash<QString, QByteArray> found = run(MusicService::prefetchEmbeddedArt({withArt, covered}));
    EXPECT_EQ(found.size(), 1);
    EXPECT_EQ(found.value(music::storageKey(withArt.url)), cover);
}

TEST_F(LyricsAndArtTest, AServerSendingTheWholeFileIsReadOnce) {
    ASSERT_TRUE(test::writeTaggedMp3(dir.filePath("bare.mp3"), 1, {}, {}));
    QFile audio(dir.filePath("bare.mp3"));
    ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
    test::FakeHttpServer server;
    server.route("GET", "/bare.mp3").respond(200, audio.readAll());
    EXPECT_FALSE(run(MusicService::fetchEmbeddedArtLazy(server.baseUrl() + "/bare.mp3"), 50).has_value());
    EXPECT_EQ(server.requests().size(), 1);
}

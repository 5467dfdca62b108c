// The tags of every common audio format, read from files that ffmpeg makes in the test:
// two seconds of silence with a title, artist, album, lyrics and a cover picture.

#include "services/music/library/audio_tags.h"

#include "support/store_test.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QByteArray coverPng() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray be32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A FLAC picture block (front cover), as the Vorbis comment's METADATA_BLOCK_PICTURE
// holds it in base64.
QByteArray pictureBlock(const QByteArray &png) {
    const QByteArray mime("image/png");
    return be32(3) + be32(mime.size()) + mime + be32(0) + be32(8) + be32(8) + be32(24) + be32(0) + be32(png.size()) +
           png;
}

struct FormatCase {
    const char *name;
    const char *file;
    QStringList encode;  // ffmpeg's output options for this format
    bool coverAsComment; // the cover goes in as METADATA_BLOCK_PICTURE, not a picture stream
    bool lyrics;         // ffmpeg writes its "lyrics" tag where TagLib reads lyrics (MP3's lyrics
                         // frames are tested on TagLib-made files, lyrics_and_art_test)
};

class AudioTagsTest : public test::StoreTest, public ::testing::WithParamInterface<FormatCase> {
protected:
    // Runs ffmpeg; the file at path when it made one.
    bool make(const QString &path, const FormatCase &format, const QByteArray &png) {
        const QString cover = dir.filePath(QStringLiteral("cover.png"));
        QFile coverFile(cover);
        if (!coverFile.open(QIODevice::WriteOnly) || coverFile.write(png) != png.size())
            return false;
        coverFile.close();
        QStringList args = {"-hide_banner",
                            "-loglevel",
                            "error",
                            "-nostdin",
                            "-y",
                            "-f",
                            "lavfi",
                            "-t",
                            "2",
                            "-i",
                            "anullsrc=r=44100:cl=mono"};
        const QStringList tags = {"title=Harbour Lights", "artist=Ana Ruiz", "album=Night Tides",
                                  "lyrics=Lights on the water"};
        if (format.coverAsComment) {
            // The Ogg muxer writes the audio stream's own metadata as the Vorbis comment.
            args << "-map"
                 << "0:a";
            for (const QString &tag : tags)
                args << "-metadata:s:a:0" << tag;
            args << "-metadata:s:a:0"
                 << QStringLiteral("METADATA_BLOCK_PICTURE=") + QString::fromLatin1(pictureBlock(png).toBase64());
        } else {
            args << "-i" << cover << "-map"
                 << "0:a"
                 << "-map"
                 << "1:v"
                 << "-c:v"
                 << "copy"
                 << "-disposition:v:0"
                 << "attached_pic";
            for (const QString &tag : tags)
                args << "-metadata" << tag;
        }
        args << format.encode << path;
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), args);
        if (!ffmpeg.waitForFinished(60'000)) {
            ffmpeg.kill();
            ffmpeg.waitForFinished();
            return false;
        }
        if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
            ADD_FAILURE() << ffmpeg.readAllStandardError().toStdString();
            return false;
        }
        return QFile::exists(path);
    }
};

TEST_P(AudioTagsTest, TitleArtistAlbumLengthLyricsAndCoverOfEachFormat) {
    const FormatCase &format = GetParam();
    const QByteArray png = coverPng();
    const QString path = dir.filePath(QString::fromLatin1(format.file));
    ASSERT_TRUE(make(path, format, png));

    const music::AudioTags tags = music::readAudioTags(path);
    EXPECT_TRUE(tags.opened);
    EXPECT_EQ(tags.title, QString("Harbour Lights"));
    EXPECT_EQ(tags.artist, QString("Ana Ruiz"));
    EXPECT_EQ(tags.album, QString("Night Tides"));
    ASSERT_TRUE(tags.durationMs.has_value());
    EXPECT_NEAR(static_cast<double>(*tags.durationMs), 2000.0, 150.0);
    if (format.lyrics) {
        EXPECT_EQ(tags.lyrics, QString("Lights on the water"));
    }
    ASSERT_TRUE(tags.picture.has_value());
    EXPECT_EQ(*tags.picture, png);

    // The same bytes held in memory: the temporary file has no extension, so the
    // format is told by its content.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const music::AudioTags fromBytes =
        runWhileRealWorkGoesOn(music::readAudioTagsOfBytes(file.readAll(), QStringLiteral("tags_test_")));
    EXPECT_TRUE(fromBytes.opened);
    EXPECT_EQ(fromBytes.title, QString("Harbour Lights"));
    EXPECT_EQ(fromBytes.picture, png);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioTagsTest,
    ::testing::Values(FormatCase{"Mp3", "song.mp3", {"-c:a", "libmp3lame", "-id3v2_version", "3"}, false, false},
                      FormatCase{"Flac", "song.flac", {"-c:a", "flac"}, false, true},
                      FormatCase{"M4a", "song.m4a", {"-c:a", "aac"}, false, true},
                      FormatCase{"OggVorbis", "song.ogg", {"-c:a", "libvorbis"}, true, true},
                      FormatCase{"Opus", "song.opus", {"-c:a", "libopus"}, true, true}),
    [](const ::testing::TestParamInfo<FormatCase> &info) { return std::string(info.param.name); });

TEST(AudioTagsReader, WhatIsNoAudioOpensAsNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.mp3"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    const music::AudioTags tags = music::readAudioTags(path);
    EXPECT_FALSE(tags.opened);
    EXPECT_FALSE(tags.title.has_value());
    EXPECT_FALSE(tags.picture.has_value());
    EXPECT_FALSE(music::readAudioTags(dir.filePath(QStringLiteral("missing.flac"))).opened);
}

} // namespace

#pragma once
// Audio files the music tests make for themselves: silent MPEG audio (valid frames of
// silence that any decoder plays), tagged through TagLib with lyrics and a cover, and
// silent WAV files.

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QString>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <optional>

namespace qm::test {

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: 417-byte frames whose side information is
// all zero decode as silence; about 38 frames a second.
inline QByteArray silentMp3(int seconds) {
    QByteArray frame(417, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0x00);
    QByteArray audio;
    for (int i = 0; i < seconds * 38 + 1; ++i)
        audio += frame;
    return audio;
}

// (Named apart from the other test helpers' writeFile: the same name and parameters in
// another header would be one function to the linker.)
inline bool writeAudioFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A silent MP3 at path, tagged (ID3v2.4) with lyrics (USLT or a TXXX "lyrics" frame)
// and a cover picture when given.
inline bool writeTaggedMp3(const QString &path, int seconds, const std::optional<QString> &lyrics,
                           const std::optional<QByteArray> &cover, bool lyricsAsUserText = false) {
    if (!writeAudioFile(path, silentMp3(seconds)))
        return false;
    const QByteArray local = QFile::encodeName(path);
    TagLib::MPEG::File file(local.constData());
    if (!file.isValid())
        return false;
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
    tag->setTitle("Fixture");
    if (lyrics) {
        const TagLib::String text(lyrics->toStdString(), TagLib::String::UTF8);
        if (lyricsAsUserText) {
            auto *frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
            frame->setDescription("lyrics");
            frame->setText(text);
            tag->addFrame(frame);
        } else {
            auto *frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
            frame->setLanguage("eng");
            frame->setText(text);
            tag->addFrame(frame);
        }
    }
    if (cover) {
        auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setMimeType("image/png");
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setPicture(TagLib::ByteVector(cover->constData(), static_cast<unsigned int>(cover->size())));
        tag->addFrame(frame);
    }
    return file.save(TagLib::MPEG::File::ID3v2);
}

// A mono 16-bit WAV of silence, ms milliseconds long.
inline QByteArray silentWav(int ms) {
    const quint32 rate = 8000;
    const quint32 dataBytes = rate * 2 * static_cast<quint32>(ms) / 1000;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << rate << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    return bytes + QByteArray(static_cast<int>(dataBytes), '\0');
}

// A WAV file of silence, seconds long.
inline bool writeSilentWav(const QString &path, int seconds) { return writeAudioFile(path, silentWav(seconds * 1000)); }

// A PNG signature followed by filler: what the readers take for a PNG picture.
inline QByteArray fakePng(int size) {
    QByteArray png = QByteArray::fromHex("89504E470D0A1A0A");
    png += QByteArray(size - png.size(), 'p');
    return png;
}

} // namespace qm::test

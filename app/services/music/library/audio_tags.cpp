#include "services/music/library/audio_tags.h"

#include "foundation/async.h"
#include "foundation/clock.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

namespace qm::music {

namespace {

QString fromTag(const TagLib::String &text) { return QString::fromStdWString(text.toWString()); }

std::optional<QString> textOf(const TagLib::String &text) {
    if (text.isEmpty())
        return std::nullopt;
    const QString value = fromTag(text).trimmed();
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

QByteArray bytesOf(const TagLib::ByteVector &bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The ID3v2 tag of the formats that carry one (MP3, WAV, AIFF, and FLAC files some
// taggers wrote one into).
TagLib::ID3v2::Tag *id3TagOf(TagLib::File *file) {
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file))
        return mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag(false) : nullptr;
    if (auto *wav = dynamic_cast<TagLib::RIFF::WAV::File *>(file))
        return wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr;
    if (auto *aiff = dynamic_cast<TagLib::RIFF::AIFF::File *>(file))
        return aiff->hasID3v2Tag() ? aiff->tag() : nullptr;
    if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file))
        return flac->hasID3v2Tag() ? flac->ID3v2Tag(false) : nullptr;
    return nullptr;
}

std::optional<QByteArray> firstPicture(const TagLib::List<TagLib::FLAC::Picture *> &pictures) {
    for (const TagLib::FLAC::Picture *picture : pictures)
        if (picture && !picture->data().isEmpty())
            return bytesOf(picture->data());
    return std::nullopt;
}

std::optional<QByteArray> id3Picture(TagLib::ID3v2::Tag *id3) {
    const TagLib::ID3v2::FrameListMap &frames = id3->frameListMap();
    if (!frames.contains("APIC"))
        return std::nullopt;
    for (TagLib::ID3v2::Frame *frame : frames["APIC"]) {
        const auto *picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame);
        if (picture && !picture->picture().isEmpty())
            return bytesOf(picture->picture());
    }
    return std::nullopt;
}

std::optional<QString> id3Lyrics(TagLib::ID3v2::Tag *id3) {
    const TagLib::ID3v2::FrameListMap &frames = id3->frameListMap();
    if (frames.contains("USLT")) {
        for (TagLib::ID3v2::Frame *frame : frames["USLT"])
            if (const auto *lyrics = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame *>(frame))
                return fromTag(lyrics->text());
    }
    for (const char *description : {"lyrics", "Lyrics", "LYRICS", "UnsyncedLyrics"}) {
        const auto *user = TagLib::ID3v2::UserTextIdentificationFrame::find(id3, description);
        if (user && user->fieldList().size() > 1)
            return fromTag(user->fieldList()[1]);
    }
    return std::nullopt;
}

// The cover of each format: ID3v2 APIC frames, FLAC picture blocks, the Vorbis
// comment's METADATA_BLOCK_PICTURE (Ogg Vorbis, Opus, Speex, Ogg FLAC), MP4 "covr"
// and ASF "WM/Picture"; the first picture with bytes.
std::optional<QByteArray> pictureOf(TagLib::File *file, TagLib::ID3v2::Tag *id3) {
    if (id3)
        if (std::optional<QByteArray> picture = id3Picture(id3))
            return picture;
    if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file)) {
        if (std::optional<QByteArray> picture = firstPicture(flac->pictureList()))
            return picture;
        if (flac->hasXiphComment())
            return firstPicture(flac->xiphComment()->pictureList());
        return std::nullopt;
    }
    if (auto *xiph = dynamic_cast<TagLib::Ogg::XiphComment *>(file->tag()))
        return firstPicture(xiph->pictureList());
    if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(file)) {
        TagLib::MP4::Tag *tag = mp4->tag();
        if (!tag || !tag->contains("covr"))
            return std::nullopt;
        for (const TagLib::MP4::CoverArt &art : tag->item("covr").toCoverArtList())
            if (!art.data().isEmpty())
                return bytesOf(art.data());
        return std::nullopt;
    }
    if (auto *asf = dynamic_cast<TagLib::ASF::File *>(file)) {
        TagLib::ASF::Tag *tag = asf->tag();
        if (!tag || !tag->contains("WM/Picture"))
            return std::nullopt;
        for (const TagLib::ASF::Attribute &attribute : tag->attribute("WM/Picture")) {
            const TagLib::ASF::Picture picture = attribute.toPicture();
            if (picture.isValid() && !picture.picture().isEmpty())
                return bytesOf(picture.picture());
        }
    }
    return std::nullopt;
}

} // namespace

AudioTags readAudioTags(const QString &path) {
    AudioTags tags;
    try {
        const QByteArray local = QFile::encodeName(path);
        // The format is told by the name's extension, else by the file's first bytes.
        TagLib::FileRef ref(local.constData(), true, TagLib::AudioProperties::Average);
        TagLib::File *file = ref.file();
        if (ref.isNull() || !file || !file->isValid())
            return tags;
        // A file of the name's format that holds no sound (TagLib's MPEG reader takes any
        // bytes) is no audio.
        const TagLib::AudioProperties *audio = ref.audioProperties();
        if (!audio || audio->sampleRate() <= 0)
            return tags;
        tags.opened = true;
        if (audio->lengthInMilliseconds() > 0)
            tags.durationMs = audio->lengthInMilliseconds();
        if (const TagLib::Tag *tag = ref.tag()) {
            tags.title = textOf(tag->title());
            tags.artist = textOf(tag->artist());
            tags.album = textOf(tag->album());
        }
        TagLib::ID3v2::Tag *id3 = id3TagOf(file);
        tags.picture = pictureOf(file, id3);
        if (id3)
            tags.lyrics = id3Lyrics(id3);
        if (!tags.lyrics) {
            const TagLib::PropertyMap properties = file->properties();
            for (const char *key : {"LYRICS", "UNSYNCEDLYRICS"}) {
                const auto found = properties.find(key);
                if (found != properties.end() && !found->second.isEmpty()) {
                    tags.lyrics = fromTag(found->second.toString(TagLib::String("\n")));
                    break;
                }
            }
        }
    } catch (...) {
        // A reader failure counts as no tags.
    }
    return tags;
}

QCoro::Task<AudioTags> readAudioTagsOfBytes(QByteArray bytes, QString prefix) {
    const QString path = QDir::tempPath() + QLatin1Char('/') + prefix + QString::number(Clock::instance().nowUs());
    auto reading = runOnWorker([bytes, path] {
        AudioTags tags;
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
            QFile::remove(path);
            return tags;
        }
        out.close();
        tags = readAudioTags(path);
        QFile::remove(path);
        return tags;
    });
    const AudioTags tags = co_await std::move(reading);
    co_return tags;
}

QCoro::Task<HttpFetchResult> fetchAudio(QString address, std::optional<qint64> firstBytes, qint64 timeoutMs) {
    const QUrl url(address);
    if (url.isLocalFile() || address.startsWith(QLatin1Char('/'))) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : address;
        auto reading = runOnWorker([path, firstBytes] {
            HttpFetchResult result;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                result.statusCode = 404;
                return result;
            }
            result.body = firstBytes ? file.read(*firstBytes) : file.readAll();
            result.statusCode = firstBytes && file.size() > *firstBytes ? 206 : 200;
            result.bodySize = result.body.size();
            return result;
        });
        const HttpFetchResult result = co_await std::move(reading);
        co_return result;
    }
    QList<QPair<QByteArray, QByteArray>> headers;
    if (firstBytes)
        headers.append(
            {QByteArrayLiteral("Range"), QByteArrayLiteral("bytes=0-") + QByteArray::number(*firstBytes - 1)});
    auto fetching = httpGet(url, timeoutMs, nullptr, headers);
    const HttpFetchResult result = co_await std::move(fetching);
    co_return result;
}

} // namespace qm::music

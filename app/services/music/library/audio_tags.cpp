#include "services/music/library/audio_tags.h"

#include "foundation/async.h"
#include "foundation/clock.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

namespace qm::music {

namespace {

QString fromTag(const TagLib::String &text) { return QString::fromStdWString(text.toWString()); }

} // namespace

AudioTags readAudioTags(const QString &path) {
    AudioTags tags;
    try {
        const QByteArray local = QFile::encodeName(path);
        TagLib::MPEG::File file(local.constData(), false);
        if (!file.isValid())
            return tags;
        tags.opened = true;
        TagLib::ID3v2::Tag *id3 = file.ID3v2Tag(false);
        if (!id3)
            return tags;
        const TagLib::ID3v2::FrameListMap &frames = id3->frameListMap();
        if (frames.contains("APIC")) {
            for (TagLib::ID3v2::Frame *frame : frames["APIC"]) {
                const auto *picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame);
                if (picture && !picture->picture().isEmpty()) {
                    tags.picture = QByteArray(picture->picture().data(), static_cast<int>(picture->picture().size()));
                    break;
                }
            }
        }
        if (frames.contains("USLT")) {
            for (TagLib::ID3v2::Frame *frame : frames["USLT"]) {
                if (const auto *lyrics = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame *>(frame)) {
                    tags.lyrics = fromTag(lyrics->text());
                    break;
                }
            }
        }
        if (!tags.lyrics) {
            for (const char *description : {"lyrics", "Lyrics", "LYRICS", "UnsyncedLyrics"}) {
                const auto *user = TagLib::ID3v2::UserTextIdentificationFrame::find(id3, description);
                if (user && user->fieldList().size() > 1) {
                    tags.lyrics = fromTag(user->fieldList()[1]);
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
    const QString path = QDir::tempPath() + QLatin1Char('/') + prefix + QString::number(Clock::instance().nowUs()) +
                         QStringLiteral(".mp3");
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

// Cover pictures kept inside the audio files (ID3v2 APIC/PIC frames), read from the
// first part of the file with a small reader of our own, TagLib as the fallback, and
// kept in memory and in one file per track (music_album_art in the product folder).

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "platform/file_write.h"
#include "platform/paths.h"
#include "services/music/library/audio_tags.h"
#include "services/music/music_service.h"
#include "services/music/storage_key.h"
#include "services/storage/disk_space_watch.h"

#include <QFile>

#include <deque>

namespace qm {

namespace {

QHash<QString, QByteArray> &artMemory() {
    static QHash<QString, QByteArray> memory;
    return memory;
}

QHash<QString, Completer<std::optional<QByteArray>>> &inFlightArt() {
    static QHash<QString, Completer<std::optional<QByteArray>>> running;
    return running;
}

QString artCacheDir() {
    static QString folder;
    if (folder.isEmpty() || !QFile::exists(folder)) {
        folder = MusicService::documentsDir() + QStringLiteral("/music_album_art");
        platform::makePrivateFolder(folder);
    }
    return folder;
}

QString artFile(const QString &key) { return artCacheDir() + QLatin1Char('/') + MusicService::artFileNameForKey(key); }

quint32 syncSafe(const QByteArray &bytes, qsizetype at) {
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 7) | (static_cast<quint8>(bytes.at(at + i)) & 0x7F);
    return value;
}

quint32 bigEndian(const QByteArray &bytes, qsizetype at, int count) {
    quint32 value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | static_cast<quint8>(bytes.at(at + i));
    return value;
}

std::optional<QByteArray> readArtFile(const QString &key) {
    QFile in(artFile(key));
    if (!in.exists() || !in.open(QIODevice::ReadOnly))
        return std::nullopt;
    return in.readAll();
}

QCoro::Task<std::optional<QByteArray>> parseTagFromBytes(QByteArray bytes) {
    if (std::optional<QByteArray> picture = MusicService::extractId3v2Picture(bytes))
        co_return picture;
    auto reading = music::readAudioTagsOfBytes(bytes, QStringLiteral("art_"));
    const music::AudioTags tags = co_await std::move(reading);
    co_return tags.picture;
}

QCoro::Task<std::optional<QByteArray>> fetchArtInternal(QString address) {
    try {
        auto resolving = MusicService::ensurePlayableUrl(address);
        const QString playable = co_await std::move(resolving);
        for (const qint64 size : {524'288LL, 1'048'576LL}) {
            try {
                auto fetching = music::fetchAudio(playable, size, 8'000);
                const HttpFetchResult answer = co_await std::move(fetching);
                if (answer.statusCode != 206 && answer.statusCode != 200)
                    continue;
                auto parsing = parseTagFromBytes(answer.body);
                std::optional<QByteArray> picture = co_await std::move(parsing);
                if (picture)
                    co_return picture;
                if (answer.statusCode == 200)
                    co_return std::nullopt; // the server sent the whole file
            } catch (const std::exception &) {
                // On to the larger part.
            }
        }
        auto whole = music::fetchAudio(playable, std::nullopt, 20'000);
        const HttpFetchResult answer = co_await std::move(whole);
        if (answer.statusCode != 200)
            co_return std::nullopt;
        auto parsing = parseTagFromBytes(answer.body);
        std::optional<QByteArray> picture = co_await std::move(parsing);
        co_return picture;
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[music]"), QStringLiteral("no cover read: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

} // namespace

QString MusicService::artFileNameForKey(const QString &key) {
    return music::safeFileName(key) + QStringLiteral(".art");
}

std::optional<QByteArray> MusicService::parseApicFrame(const QByteArray &body, bool picLayout) {
    const qsizetype length = body.size();
    if (length == 0)
        return std::nullopt;
    const quint8 encoding = static_cast<quint8>(body.at(0));
    qsizetype typeAt = 0;
    if (picLayout) {
        if (length < 4)
            return std::nullopt;
        typeAt = 4;
    } else {
        const qsizetype zero = body.indexOf('\0', 1);
        if (zero < 0)
            return std::nullopt;
        typeAt = zero + 1;
    }
    if (typeAt >= length)
        return std::nullopt;
    const qsizetype descriptionAt = typeAt + 1;
    qsizetype pictureAt = descriptionAt;
    if (encoding == 0 || encoding == 3) {
        const qsizetype zero = body.indexOf('\0', descriptionAt);
        if (zero < 0)
            return std::nullopt;
        pictureAt = zero + 1;
    } else if (encoding == 1 || encoding == 2) {
        qsizetype at = descriptionAt;
        while (at + 1 < length && !(body.at(at) == '\0' && body.at(at + 1) == '\0'))
            at += 2;
        if (at + 1 >= length)
            return std::nullopt;
        pictureAt = at + 2;
    }
    const QByteArray picture = body.mid(pictureAt);
    if (picture.isEmpty())
        return std::nullopt;
    const bool jpeg = picture.startsWith(QByteArray::fromHex("FFD8"));
    const bool png = picture.startsWith(QByteArray::fromHex("89504E47"));
    if (picture.size() >= 5 && (jpeg || png))
        return picture;
    if (picture.size() > 1000)
        return picture;
    return std::nullopt;
}

std::optional<QByteArray> MusicService::extractId3v2Picture(const QByteArray &bytes) {
    const qsizetype n = bytes.size();
    if (n < 10 || !bytes.startsWith("ID3"))
        return std::nullopt;
    const quint8 major = static_cast<quint8>(bytes.at(3));
    const qint64 tagSize = syncSafe(bytes, 6);
    if (tagSize + 10 > n)
        return std::nullopt;
    const bool v22 = major < 3;
    const bool v24 = major == 4;
    const int idLength = v22 ? 3 : 4;
    const int headerLength = v22 ? 6 : 10;
    qsizetype p = 10;
    while (p < tagSize && p + 10 < n) {
        QString id;
        for (int i = 0; i < idLength; ++i) {
            if (bytes.at(p + i) != '\0')
                id += QLatin1Char(bytes.at(p + i));
        }
        if (id.isEmpty())
            return std::nullopt;
        const qint64 size = v22   ? bigEndian(bytes, p + 3, 3)
                            : v24 ? syncSafe(bytes, p + 4)
                                  : bigEndian(bytes, p + 4, 4);
        if ((id == QLatin1String("APIC") || id == QLatin1String("PIC")) && size > 0 && p + headerLength + size <= n) {
            if (std::optional<QByteArray> picture =
                    parseApicFrame(bytes.mid(p + headerLength, size), id == QLatin1String("PIC")))
                return picture;
        }
        p += headerLength + size;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> MusicService::getEmbeddedArtFromCacheOnly(QString address) {
    try {
        const QString key = music::storageKey(address);
        if (artMemory().contains(key))
            co_return artMemory().value(key);
        if (std::optional<QByteArray> stored = readArtFile(key)) {
            artMemory().insert(key, *stored);
            co_return stored;
        }
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> MusicService::fetchEmbeddedArtLazy(QString address) {
    const QString key = music::storageKey(address);
    if (artMemory().contains(key))
        co_return artMemory().value(key);
    if (inFlightArt().contains(key)) {
        const Completer<std::optional<QByteArray>> running = inFlightArt().value(key);
        const std::optional<QByteArray> joined = co_await running;
        co_return joined;
    }
    if (std::optional<QByteArray> stored = readArtFile(key)) {
        artMemory().insert(key, *stored);
        co_return stored;
    }
    Completer<std::optional<QByteArray>> mine;
    inFlightArt().insert(key, mine);
    auto fetching = fetchArtInternal(address);
    const std::optional<QByteArray> picture = co_await std::move(fetching);
    if (picture) {
        artMemory().insert(key, *picture);
        // A copy of the track's own picture: one that cannot be kept (a full disk) is
        // read from the track again next time; the old copy, if any, stays whole.
        auto keeping =
            runOnWorker([file = artFile(key), bytes = *picture] { return platform::writeFileDurably(file, bytes); });
        const platform::FileOutcome kept = co_await std::move(keeping);
        if (!kept.ok()) {
            log::debug(QStringLiteral("[music]"), QStringLiteral("cover not kept: ") + kept.reason);
            if (kept.diskFull())
                DiskSpaceWatch::instance().noteRefusedWrite();
        }
    }
    inFlightArt().remove(key);
    mine.complete(picture);
    co_return picture;
}

QCoro::Task<QHash<QString, QByteArray>> MusicService::prefetchEmbeddedArt(QList<MusicTrack> tracks) {
    auto queue = std::make_shared<std::deque<MusicTrack>>();
    for (const MusicTrack &track : tracks) {
        if (!track.embeddedArt && track.artworkUrl.value_or(QString()).isEmpty())
            queue->push_back(track);
    }
    auto found = std::make_shared<QHash<QString, QByteArray>>();
    if (queue->empty())
        co_return *found;
    const auto worker = [](std::shared_ptr<std::deque<MusicTrack>> q,
                           std::shared_ptr<QHash<QString, QByteArray>> result) -> QCoro::Task<void> {
        while (!q->empty()) {
            const MusicTrack track = q->front();
            q->pop_front();
            const QString key = music::storageKey(track.path.isEmpty() ? track.url : track.path);
            if (artMemory().contains(key)) {
                result->insert(key, artMemory().value(key));
                continue;
            }
            auto fetching = fetchEmbeddedArtLazy(track.url);
            const std::optional<QByteArray> picture = co_await std::move(fetching);
            if (picture)
                result->insert(key, *picture);
        }
    };
    std::vector<QCoro::Task<void>> workers;
    for (int i = 0; i < 6; ++i)
        workers.push_back(worker(queue, found));
    for (QCoro::Task<void> &running : workers)
        co_await std::move(running);
    co_return *found;
}

} // namespace qm

#pragma once
// What the music service reads of an audio file's tags (through TagLib's FileRef, so
// every format TagLib reads: MP3, FLAC, Ogg Vorbis and Opus, M4A, WAV, AIFF, WMA, ...):
// whether the file opens as audio, its title, artist, album and length, its cover
// picture and its lyrics text. And the fetch of an audio
// file's bytes, whole or its first part, from a web address or a file address.

#include "utils/http_fetch.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm::music {

struct AudioTags {
    bool opened = false;          // the file was read as audio
    std::optional<QString> title; // the tag's title, artist and album (trimmed; none when empty)
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<qint64> durationMs;  // the audio's length, from its stream properties
    std::optional<QByteArray> picture; // the first cover picture of its tags
    std::optional<QString> lyrics;     // the first lyrics text (USLT, else TXXX "lyrics", else "LYRICS")
};

// Reads the tags of the audio file at path. Never throws.
AudioTags readAudioTags(const QString &path);

// The same for audio bytes held in memory: written to a temporary file named with
// prefix (no extension: the format is told by the bytes), read, and the file removed. Runs on a worker. Never throws.
QCoro::Task<AudioTags> readAudioTagsOfBytes(QByteArray bytes, QString prefix);

// GETs the address; with firstBytes, only that many bytes from the start ("Range").
// A file address (or a local path) is read from disk: 206 for a part, 200 for the
// whole file, 404 when it is missing. Throws HttpFetchError on failure or time-out.
QCoro::Task<HttpFetchResult> fetchAudio(QString address, std::optional<qint64> firstBytes, qint64 timeoutMs);

} // namespace qm::music

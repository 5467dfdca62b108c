#pragma once
// Saving a chat's media (a picture, a video, a song) into the person's Downloads
// folder under a readable, unique file name.
//
// Every failure of saveToDownloads() is a MediaDownloadException whose message is
// written for the person, except a malformed percent-encoding in the address's
// file name, which fails with a general std::invalid_argument.

#include <QString>

#include <functional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

class MediaDownloadException : public std::runtime_error {
public:
    explicit MediaDownloadException(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The file name for a download: a stem from the title (lower case, a-z and 0-9
// words joined by "-", at most 40 characters; "quillmere-song", "quillmere-video"
// or "quillmere-picture" when empty) and an extension from the content type, else
// from the address's file name, else by kind. Throws std::invalid_argument on a
// malformed percent-encoding in the address's last path segment.
QString mediaFileName(const QString &title, const QString &contentType, const QString &kind, const QString &url);

class MediaDownloadService {
public:
    static constexpr qint64 kTimeoutMs = 120'000;

    // Finds the Downloads folder; empty text (or an exception) when there is none.
    using DownloadsFolderFinder = std::function<QString()>;
    // The file on this computer that an address of the program's own storage names
    // (its real path, already judged to be inside the storage), or empty text for
    // any other address. The storage's rule lives above this layer; the saving side
    // installs it.
    using OwnFileFinder = std::function<QString(const QString &address)>;

    static MediaDownloadService &instance();

    // The platform's Downloads folder (QStandardPaths::DownloadLocation) unless
    // replaced (tests).
    void setDownloadsFolderFinder(DownloadsFolderFinder finder);
    void resetDownloadsFolderFinder();
    // Until one is installed no address counts as a file of own storage.
    void setOwnFileFinder(OwnFileFinder finder);

    // Downloads url and writes it into the Downloads folder; returns the path of the
    // written file. A file of own storage (see OwnFileFinder) is copied from the disk
    // on a worker thread; any other address must be an http or https link. kind is "image", "video", "audio", "music"
    // or another kind text; title may be empty. A name already taken gets " (2)", " (3)" ... before the extension; an
    // existing file is never overwritten.
    QCoro::Task<QString> saveToDownloads(QString kind, QString title, QString url);

private:
    MediaDownloadService();
    QString downloadsFolder() const;
    DownloadsFolderFinder m_findDownloads;
    OwnFileFinder m_findOwnFile;
};

} // namespace qm

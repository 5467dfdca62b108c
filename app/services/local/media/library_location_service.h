#pragma once
// Where the local media library lives: a folder whose "_index/catalog.jsonl" catalogues
// the person's media. The folder is found from QUILLMERE_MEDIA_LIBRARY, else the
// pointer file "library.json" in the product folder ("Quillmere" in the home folder),
// else the default "library" there; the first that holds a catalogue wins. A folder
// the person picks is checked (full path, exists, writable, what it holds, free space)
// before the pointer names it. Every operation reads the disk afresh; failures come
// back as sentences for the person, never as exceptions.

#include <QString>

#include <optional>

namespace qm {

enum class LibrarySource { env, pointer, defaultPath, none };
enum class FolderKind { existingLibrary, empty, unindexedMedia, unusable };

struct LibraryLocation {
    std::optional<QString> path;
    LibrarySource source = LibrarySource::none;
    qint64 assets = 0;
    qint64 bytes = 0;
};

struct LibraryFolderInspection {
    QString path;
    FolderKind kind = FolderKind::unusable;
    qint64 assets = 0;
    qint64 bytes = 0;
    qint64 mediaFiles = 0;
    std::optional<qint64> freeBytes;
    std::optional<QString> message;
};

class LibraryLocationService {
public:
    static constexpr const char *kEnvVar = "QUILLMERE_MEDIA_LIBRARY";
    static constexpr int kSubfolderSample = 25;
    static constexpr int kTopLevelSample = 400;

    static LibraryLocation resolve();
    static LibraryFolderInspection inspect(const QString &path);
    // None on success, else the sentence to show.
    static std::optional<QString> setLocation(const QString &path);
    static std::optional<QString> resetToDefault();
    static std::optional<QString> initialiseEmptyLibrary(const QString &path);
    // "0 B", "999 B", "1.5 KB", "15 KB", … up to TB.
    static QString formatBytes(qint64 bytes);

    static std::optional<QString> appHome();
    static std::optional<QString> pointerFilePath();

    // The catalogue's entries and their total size (exposed for tests).
    struct CatalogStats {
        qint64 assets = 0;
        qint64 bytes = 0;
    };
    static CatalogStats catalogStats(const QString &libraryFolder);
    // The pointer file's path text, or none.
    static std::optional<QString> readPointer();
    // Free space for this user on the folder's file system, through QStorageInfo.
    static std::optional<qint64> freeSpace(const QString &folder);
};

} // namespace qm

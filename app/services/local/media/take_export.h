#pragma once
// Saving a teleprompter take to the person's photo gallery, and the hook that looks for
// a take waiting to be handled. The gallery is a facility of the platform: on this
// desktop it is the person's videos folder (QStandardPaths' movies location, in a
// "Quillmere" folder of its own), which needs no permission; another gallery (a phone
// build, a test) is served with PhotoGallery::install.

#include "services/local/media/teleprompter_store.h"

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

// What a gallery refused, by kind.
class GalleryError : public std::runtime_error {
public:
    enum class Kind { accessDenied, notEnoughSpace, notSupportedFormat, unexpected };
    GalleryError(Kind kind, const QString &detail) : std::runtime_error(detail.toStdString()), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class PhotoGallery {
public:
    virtual ~PhotoGallery() = default;
    virtual QCoro::Task<bool> hasAccess() = 0;
    // Asks the person; whether access was given.
    virtual QCoro::Task<bool> requestAccess() = 0;
    // Copies the video into the gallery; throws GalleryError when the gallery refuses.
    virtual QCoro::Task<void> putVideo(QString path) = 0;

    // The gallery in use: the installed one, else the videos folder.
    static std::shared_ptr<PhotoGallery> current();
    // nullptr: the videos folder again.
    static void install(std::shared_ptr<PhotoGallery> gallery);
};

// The videos folder as the gallery: "<movies location>/Quillmere", made owner-only.
// A name already taken gets " (2)", " (3)", … before its extension; only video files
// are taken; the free space of the folder's volume is checked before copying.
class FolderGallery : public PhotoGallery {
public:
    explicit FolderGallery(QString folder = {});
    QCoro::Task<bool> hasAccess() override { co_return true; }
    QCoro::Task<bool> requestAccess() override { co_return true; }
    QCoro::Task<void> putVideo(QString path) override;
    QString folder() const { return m_folder; }

private:
    QString m_folder;
};

class TakeExport {
public:
    // None when saved, else the words to show.
    static QCoro::Task<std::optional<QString>> saveToGallery(TeleprompterTake take);
    // The words for a refusal of the gallery.
    static QString wordsFor(GalleryError::Kind kind);
};

class PendingTakePrompt {
public:
    // On the desktop no take waits to be handled: completes at once.
    static QCoro::Task<void> check() { co_return; }
};

} // namespace qm

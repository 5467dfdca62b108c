#pragma once
// Gives memory back to the system once the window has settled (QML singleton
// DesktopMemory). Work that lets go of much memory at once (the workspace releasing
// a page it no longer keeps, an agent turn ending) asks for a release; two seconds
// after the last ask, the QML engine collects its garbage and drops compiled
// components nothing uses, the windows let go of cached pictures and graphics
// resources they no longer draw, and a moment later (once the render thread has
// done so) the allocator returns its free pages to the system (glibc's malloc_trim;
// nothing on other C libraries) and the program's own libraries give back the pages
// of code and constant data the start left resident (releaseCodePages); these two run
// on a worker thread, off the window's. Asks that come while one is pending move it on,
// so a burst of work ends in one release.

#include "core/loadable_module.h"
#include "foundation/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;
class QQuickItem;

namespace QCoro {
template <typename T>
class Task;
} // namespace QCoro

namespace qm {

class DesktopMemory : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DesktopMemory)
    QML_SINGLETON

public:
    static constexpr qint64 kSettleMs = 2000;
    // From the release of the windows' resources to the allocator's trim.
    static constexpr qint64 kTrimAfterMs = 250;

    // No default constructor, so that QML takes the process instance from create().
    explicit DesktopMemory(QObject *parent);
    ~DesktopMemory() override;
    // Blocks of kApartBytes and more get pages of their own, which go back to the
    // system the moment the block is freed (when the heap's free room cannot hold them:
    // that room is handed out first, whatever the size, and stays the heap's). Pictures, textures and buffers come and
    // go with pages; kept among small blocks in the heap they leave free memory behind that even malloc_trim cannot
    // return (glibc's own limit grows to 32 MB as such blocks are freed). Called once, early at start.
    static constexpr int kApartBytes = 64 * 1024;
    static void keepLargeBlocksApart();

    // The scene graph gathers small pictures (icons, avatars, marks) into one shared
    // sheet, made in full with the first of them and kept while the window lives. Left
    // to itself it sizes the sheet by the window: the next powers of two of its width
    // and height (2048 x 1024, 8 MB, for a 1440 x 920 window; 4096 x 4096, 64 MB, for a
    // full 4K screen), mostly empty. A sheet of kPictureSheetSide on each side (1 MB)
    // holds what the workspace shows at once (the rail's and the pages' icons, avatars,
    // marks); a picture that no longer fits gets a texture of its own, as pictures over
    // half the sheet always do, so nothing is drawn differently. Measured on the
    // signed-in workspace, 512 keeps 3 MB less resident than 1024, and 256 no less
    // than 512. A size the person set (QSG_ATLAS_WIDTH, QSG_ATLAS_HEIGHT) stays. Called
    // once, early at start, before the first frame.
    static constexpr int kPictureSheetSide = 512;
    static void boundPictureSheet();

    static DesktopMemory &instance();
    static DesktopMemory *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // Gives back the resident pages of the read-only mappings (code and constant data)
    // of every file mapped from folder, and asks the system to read later uses of them
    // page by page. The start runs much of the program's own code and reads much of its
    // constant data once (type registrations, the compiled screens before the workspace),
    // and a library the system holds in large blocks (as a freshly written file) maps a
    // whole block for each page touched: left alone, all of it stays resident while the
    // process lives. The pages used again come back on their next use from the system's
    // cache of the file, which keeps them. Mappings with pages of their own (relocated
    // data) are left as they are.
    // Returns the kB resident in the mappings it released (-1 where this is not
    // supported). Linux only.
    static qint64 releaseCodePages(const QString &folder);
    // The folder whose libraries a release gives back (by default the folder the
    // application library was loaded from; "" for none).
    void setCodeFolder(const QString &folder) { m_codeFolder = folder; }

    // A page that is no longer shown lets go of its decoded pictures: every picture item
    // under page (Image, AnimatedImage, BorderImage) that shows a picture of at least
    // kHiddenPictureBytes decoded keeps its address aside and shows none, so that the
    // picture and its texture go with the next release (which this asks for). Small
    // pictures (icons, marks) stay: they live in the shared sheet and cost a return more
    // than they hold. Returns how many pictures were let go of.
    static constexpr qint64 kHiddenPictureBytes = 16 * 1024;
    Q_INVOKABLE int hidePictures(QQuickItem *page);
    // The page is shown again: each picture hidePictures let go of shows its address
    // again (loaded again, from the file or the network cache). A picture whose address
    // was changed meanwhile (its binding gave another) keeps what it was given. Returns
    // how many pictures were given back.
    Q_INVOKABLE int showPictures(QQuickItem *page);

    // The engine whose garbage and unused components a release also drops.
    void setEngine(QQmlEngine *engine);
    // A release kSettleMs after the last ask (its trim kTrimAfterMs later).
    Q_INVOKABLE void releaseSoon();
    // Also while the allocator's trim and the code pages' release run on their worker.
    bool pending() const { return m_timer.isActive() || m_givingBack; }
    // The release itself: the engine and the windows at once, the trim after kTrimAfterMs.
    void releaseNow();

private Q_SLOTS:
    // A hidden picture was given another address while hidden: that one stays.
    void pictureOvertaken();

private:
    QPointer<QQmlEngine> m_engine;
    QString m_codeFolder = applicationLibraryFolder();
    // The release, then the trim: one step pending at a time. A timer of the clock, not
    // a bare id: the one process-wide instance outlives a clock that is replaced (each
    // test case installs its own), and an id kept from the clock before would stop an
    // unrelated timer of the new one.
    void step();
    // The code pages' release and the allocator's trim (on a worker thread).
    static void giveBackNow(const QString &codeFolder);
    static QCoro::Task<void> giveBack(QPointer<DesktopMemory> self);
    Timer m_timer;
    bool m_trimNext = false;
    bool m_givingBack = false;
    bool m_giveBackAgain = false;
};

} // namespace qm

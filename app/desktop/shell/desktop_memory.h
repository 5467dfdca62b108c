#pragma once
// Gives memory back to the system once the window has settled (QML singleton
// DesktopMemory). Work that lets go of much memory at once (the workspace releasing
// a page it no longer keeps, an agent turn ending) asks for a release; two seconds
// after the last ask, the QML engine collects its garbage and drops compiled
// components nothing uses, the windows let go of cached pictures and graphics
// resources they no longer draw, and a moment later (once the render thread has
// done so) the allocator returns its free pages to the system (glibc's malloc_trim;
// nothing on other C libraries). Asks that come while one is pending move it on, so
// a burst of work ends in one release.

#include "foundation/clock.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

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
    explicit DesktopMemory(QObject *parent) : QObject(parent) {}
    ~DesktopMemory() override;
    // Blocks of kApartBytes and more get pages of their own, which go back to the
    // system the moment the block is freed. Pictures, textures and buffers come and go
    // with pages; kept among small blocks in the heap they leave free memory behind that
    // even malloc_trim cannot return (glibc's own limit grows to 32 MB as such blocks
    // are freed). Called once, early at start.
    static constexpr int kApartBytes = 64 * 1024;
    static void keepLargeBlocksApart();

    static DesktopMemory &instance();
    static DesktopMemory *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // The engine whose garbage and unused components a release also drops.
    void setEngine(QQmlEngine *engine);
    // A release kSettleMs after the last ask (its trim kTrimAfterMs later).
    Q_INVOKABLE void releaseSoon();
    bool pending() const { return m_timer != 0; }
    // The release itself: the engine and the windows at once, the trim after kTrimAfterMs.
    void releaseNow();

private:
    QPointer<QQmlEngine> m_engine;
    Clock::TimerId m_timer = 0;
};

} // namespace qm

#include "desktop/shell/desktop_memory.h"

#include "foundation/services.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickWindow>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qm {

DesktopMemory::~DesktopMemory() {
    if (m_timer != 0)
        Clock::instance().cancel(m_timer);
}

void DesktopMemory::keepLargeBlocksApart() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kApartBytes);
#endif
}

void DesktopMemory::boundPictureSheet() {
    const QByteArray side = QByteArray::number(kPictureSheetSide);
    for (const char *name : {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"}) {
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, side);
    }
}

DesktopMemory &DesktopMemory::instance() {
    return StaticService<DesktopMemory>::instance([] { return deletedLater(new DesktopMemory(nullptr)); });
}

DesktopMemory *DesktopMemory::create(QQmlEngine *qmlEngine, QJSEngine *) {
    auto *memory = &instance();
    QJSEngine::setObjectOwnership(memory, QJSEngine::CppOwnership);
    memory->setEngine(qmlEngine);
    return memory;
}

void DesktopMemory::setEngine(QQmlEngine *engine) { m_engine = engine; }

void DesktopMemory::releaseSoon() {
    if (m_timer != 0)
        Clock::instance().cancel(m_timer);
    QPointer<DesktopMemory> self(this);
    m_timer = Clock::instance().schedule(kSettleMs, [self] {
        if (!self)
            return;
        self->m_timer = 0;
        self->releaseNow();
    });
}

void DesktopMemory::releaseNow() {
    if (m_engine) {
        m_engine->collectGarbage();
        m_engine->trimComponentCache();
    }
    // Pictures no item shows any more and cached graphics resources; the scene graph
    // itself stays (the windows keep it across releases).
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (auto *quick = qobject_cast<QQuickWindow *>(window))
            quick->releaseResources();
    }
    QPointer<DesktopMemory> self(this);
    m_timer = Clock::instance().schedule(kTrimAfterMs, [self] {
        if (!self)
            return;
        self->m_timer = 0;
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    });
}

} // namespace qm

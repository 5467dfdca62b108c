#include "desktop/shell/desktop_memory.h"

#include "foundation/async.h"
#include "foundation/services.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

#include <utility>

namespace qm {

DesktopMemory::DesktopMemory(QObject *parent) : QObject(parent) {
    connect(&m_timer, &Timer::timeout, this, &DesktopMemory::step);
}

DesktopMemory::~DesktopMemory() = default;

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

namespace {

// The address a hidden page's picture item showed, kept as a child of the item (and
// gone with it). Another address given to the item while it is hidden (its binding
// gave one) overtakes it: that one stays.
class HiddenPicture : public QObject {
public:
    HiddenPicture(QQuickItem *picture, QUrl source) : QObject(picture), source(std::move(source)) {
        setObjectName(QString::fromLatin1(kName));
    }
    static constexpr const char *kName = "qmHiddenPicture";
    QUrl source;
};

// The picture items under root, root among them.
QList<QQuickItem *> pictureItemsUnder(QQuickItem *root) {
    QList<QQuickItem *> found;
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        if (!item)
            continue;
        if (item->inherits("QQuickImageBase"))
            found.append(item);
        pending.append(item->childItems());
    }
    return found;
}

// (Only this file makes children of that name.)
HiddenPicture *hiddenPictureOf(QObject *picture) {
    return static_cast<HiddenPicture *>(
        picture->findChild<QObject *>(QString::fromLatin1(HiddenPicture::kName), Qt::FindDirectChildrenOnly));
}

QMetaMethod sourceChangedOf(QObject *picture) {
    const QMetaObject *meta = picture->metaObject();
    return meta->property(meta->indexOfProperty("source")).notifySignal();
}

} // namespace

int DesktopMemory::hidePictures(QQuickItem *page) {
    int hidden = 0;
    for (QQuickItem *picture : pictureItemsUnder(page)) {
        const QUrl source = picture->property("source").toUrl();
        if (source.isEmpty() || hiddenPictureOf(picture))
            continue;
        // The decoded size: the picture's own (implicit) size, or its frame's while it loads.
        const QSizeF natural(picture->implicitWidth(), picture->implicitHeight());
        const QSizeF size = natural.isEmpty() ? picture->size() : natural;
        if (qint64(size.width()) * qint64(size.height()) * 4 < kHiddenPictureBytes)
            continue;
        new HiddenPicture(picture, source); // a child of the item, gone with it
        // Written as the item's own setter, so a binding on the address stays in place.
        picture->setProperty("source", QUrl());
        connect(picture, sourceChangedOf(picture), this,
                metaObject()->method(metaObject()->indexOfSlot("pictureOvertaken()")));
        hidden += 1;
    }
    if (hidden > 0)
        releaseSoon();
    return hidden;
}

void DesktopMemory::pictureOvertaken() {
    if (HiddenPicture *held = sender() ? hiddenPictureOf(sender()) : nullptr)
        held->source.clear();
}

int DesktopMemory::showPictures(QQuickItem *page) {
    int shown = 0;
    for (QQuickItem *picture : pictureItemsUnder(page)) {
        HiddenPicture *held = hiddenPictureOf(picture);
        if (!held)
            continue;
        const QUrl source = held->source;
        delete held;
        disconnect(picture, sourceChangedOf(picture), this,
                   metaObject()->method(metaObject()->indexOfSlot("pictureOvertaken()")));
        if (source.isEmpty())
            continue;
        picture->setProperty("source", source);
        shown += 1;
    }
    return shown;
}

void DesktopMemory::releaseSoon() {
    m_trimNext = false;
    m_timer.start(kSettleMs);
}

void DesktopMemory::step() {
    if (!m_trimNext) {
        releaseNow();
        return;
    }
    m_trimNext = false;
    // One give-back at a time: a release that falls due while one runs has it run once more.
    if (m_givingBack) {
        m_giveBackAgain = true;
        return;
    }
    m_givingBack = true;
    spawn(giveBack(QPointer<DesktopMemory>(this)));
}

void DesktopMemory::giveBackNow(const QString &codeFolder) {
    // Before the trim, which then also returns what reading the mappings took.
    if (!codeFolder.isEmpty())
        releaseCodePages(codeFolder);
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

QCoro::Task<void> DesktopMemory::giveBack(QPointer<DesktopMemory> self) {
    // Reading the mappings walks every page the process holds (hundreds of milliseconds
    // once a long answer has grown the heap), and the trim walks the heap: neither
    // holds up the window.
    while (self) {
        self->m_giveBackAgain = false;
        const QString folder = self->m_codeFolder;
        auto job = [folder] { giveBackNow(folder); };
        co_await runOnWorker(std::move(job));
        if (!self || !self->m_giveBackAgain)
            break;
    }
    if (self)
        self->m_givingBack = false;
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
    m_trimNext = true;
    m_timer.start(kTrimAfterMs);
}

qint64 DesktopMemory::releaseCodePages(const QString &folder) {
#if defined(Q_OS_LINUX)
    // Each mapping's first line ("start-end perms offset dev inode path") and its
    // "Rss:" and "Anonymous:" lines. Read whole before any advice, which may split or
    // join the mappings listed.
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    struct Mapping {
        quintptr start = 0;
        quintptr end = 0;
        bool readOnly = false;
        QString path;
        qint64 residentKb = 0;
        qint64 ownKb = 0;
    };
    QList<Mapping> mappings;
    const QByteArray text = smaps.readAll();
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        const qsizetype space = line.indexOf(' ');
        if (space > 0 && (colon < 0 || space < colon)) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            Mapping mapping;
            const QList<QByteArray> range = fields.value(0).split('-');
            mapping.start = quintptr(range.value(0).toULongLong(nullptr, 16));
            mapping.end = quintptr(range.value(1).toULongLong(nullptr, 16));
            mapping.readOnly = !fields.value(1).contains('w');
            if (fields.size() >= 6)
                mapping.path = QString::fromLocal8Bit(fields.mid(5).join(' '));
            mappings.append(mapping);
        } else if (!mappings.isEmpty() && line.startsWith("Rss:")) {
            mappings.last().residentKb = line.mid(4).trimmed().split(' ').value(0).toLongLong();
        } else if (!mappings.isEmpty() && line.startsWith("Anonymous:")) {
            mappings.last().ownKb = line.mid(10).trimmed().split(' ').value(0).toLongLong();
        }
    }
    const QString inFolder = QDir::cleanPath(folder) + QLatin1Char('/');
    qint64 releasedKb = 0;
    for (const Mapping &mapping : std::as_const(mappings)) {
        // Only files of the folder itself, mapped read-only and holding no page of
        // this process's own (a copy written to, as relocated data): such a page
        // dropped would be read back as the file has it.
        if (!mapping.readOnly || mapping.ownKb != 0 || mapping.end <= mapping.start ||
            !mapping.path.startsWith(inFolder) || mapping.path.indexOf(QLatin1Char('/'), inFolder.size()) >= 0)
            continue;
        auto *start = reinterpret_cast<void *>(mapping.start);
        const size_t length = mapping.end - mapping.start;
        // A later use reads the one page it needs, not the block around it.
        madvise(start, length, MADV_RANDOM);
        // Dropped from this process only: the system's cache of the file keeps them, so
        // a page used again costs a minor fault, not a read from the disk.
        if (mapping.residentKb > 0 && madvise(start, length, MADV_DONTNEED) == 0)
            releasedKb += mapping.residentKb;
    }
    return releasedKb;
#else
    Q_UNUSED(folder);
    return -1;
#endif
}

} // namespace qm

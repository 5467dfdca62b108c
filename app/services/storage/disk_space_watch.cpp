#include "services/storage/disk_space_watch.h"

#include "core/screen_requests.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "platform/paths.h"

#include <QStorageInfo>

#include <utility>

namespace qm {

namespace {

std::optional<qint64> freeBytesOf(const QString &folder) {
    QStorageInfo info(folder);
    info.refresh();
    if (!info.isValid() || !info.isReady())
        return std::nullopt;
    return info.bytesAvailable();
}

} // namespace

DiskSpaceWatch &DiskSpaceWatch::instance() {
    static DiskSpaceWatch *watch = new DiskSpaceWatch();
    return *watch;
}

DiskSpaceWatch::DiskSpaceWatch() : m_folder(platform::productLocalDir()), m_probe(&freeBytesOf) {
    connect(&m_timer, &Timer::timeout, this, [this] { check(); });
}

void DiskSpaceWatch::useForTests(const QString &folder, Probe probe) {
    resetForTests();
    m_folder = folder;
    m_probe = probe ? std::move(probe) : Probe(&freeBytesOf);
}

void DiskSpaceWatch::resetForTests() {
    m_timer.stop();
    *m_alive = false;
    m_alive = std::make_shared<bool>(true);
    m_room = Room::Enough;
    m_free.reset();
    m_checking = false;
    m_again = false;
    m_folder = platform::productLocalDir();
    m_probe = &freeBytesOf;
}

void DiskSpaceWatch::start() {
    if (!m_timer.isActive())
        m_timer.startPeriodic(kCheckEveryMs);
    check();
}

void DiskSpaceWatch::noteRefusedWrite() { check(); }

void DiskSpaceWatch::noteSavedAgain() {
    if (m_room == Room::Full)
        check();
}

DiskSpaceWatch::Room DiskSpaceWatch::roomOf(std::optional<qint64> freeBytes) {
    if (!freeBytes)
        return Room::Enough;
    if (*freeBytes < kFullBytes)
        return Room::Full;
    if (*freeBytes < kNearlyFullBytes)
        return Room::NearlyFull;
    return Room::Enough;
}

bool DiskSpaceWatch::saysDiskFull(const QString &error) {
    const QString e = error.toLower();
    return e.contains(QLatin1String("disk is full")) || e.contains(QLatin1String("no space left")) ||
           e.contains(QLatin1String("disk full")) || e.contains(QLatin1String("quota exceeded"));
}

QString DiskSpaceWatch::notSavedText(const QString &error) {
    if (saysDiskFull(error))
        return QStringLiteral("Not saved: the disk is full");
    // The store's own words without its code ("unavailable: ..."), in one short line.
    QString reason = error.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (const qsizetype colon = reason.indexOf(QLatin1String(": "));
        colon > 0 && colon < 24 && !reason.left(colon).contains(QLatin1Char(' ')))
        reason = reason.mid(colon + 2).trimmed();
    if (reason.size() > 120)
        reason = reason.left(117) + QStringLiteral("...");
    if (reason.isEmpty())
        return QStringLiteral("Not saved");
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return QStringLiteral("Not saved: ") + reason;
}

QString DiskSpaceWatch::refusedStepText(const QString &notDone) {
    return QStringLiteral("Not saved: the disk is full. ") + notDone + QStringLiteral(" Make room and try again.");
}

QCoro::Task<DiskSpaceWatch::Room> DiskSpaceWatch::lookNow() {
    const std::shared_ptr<bool> alive = m_alive;
    auto job = [folder = m_folder, probe = m_probe] { return probe(folder); };
    const std::optional<qint64> free = co_await runOnWorker(std::move(job));
    if (*alive)
        take(free);
    co_return roomOf(free);
}

void DiskSpaceWatch::check() {
    if (m_checking) {
        m_again = true;
        return;
    }
    m_checking = true;
    auto checking = [](DiskSpaceWatch *self, std::shared_ptr<bool> alive, QString folder,
                       Probe probe) -> QCoro::Task<void> {
        auto job = [folder, probe] { return probe(folder); };
        const std::optional<qint64> free = co_await runOnWorker(std::move(job));
        if (!*alive)
            co_return;
        self->m_checking = false;
        self->take(free);
        if (std::exchange(self->m_again, false))
            self->check();
    };
    spawn(checking(this, m_alive, m_folder, m_probe));
}

void DiskSpaceWatch::take(std::optional<qint64> free) {
    m_free = free;
    const Room was = m_room;
    const Room now = roomOf(free);
    m_room = now;
    if (now != was) {
        // Told once as the disk comes to each state; an easing to "nearly full" after
        // "full" is told as room coming back.
        if (now == Room::Full) {
            screens::showKeptErrorToast(QString::fromUtf8(kFullText));
        } else if (now == Room::NearlyFull && was == Room::Enough) {
            screens::showKeptErrorToast(QString::fromUtf8(kNearlyFullText));
        }
        log::print(log::tagged(QStringLiteral("storage"),
                               QStringLiteral("the data folder's disk has %1 bytes free").arg(free.value_or(-1))));
        Q_EMIT roomChanged();
    }
    // Only a disk seen full and then seen with room again brings the kept writes back:
    // a refusal while the disk shows room (a quota, a store that fails for another
    // reason) is left to the person's Retry, not tried again in a loop.
    if (now != Room::Full && was == Room::Full)
        Q_EMIT roomReturned();
}

} // namespace qm

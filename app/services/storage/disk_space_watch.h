#pragma once
// How much room the disk of the data folder has left, told to the person once when it
// gets nearly full (under 100 MB free) and once when it is full, and to the stores'
// callers when room comes back after a write was refused (so that what was kept in
// memory is written again).
//
// The free space is read with QStorageInfo on a worker: at start, every few minutes
// through the project's clock, and at once after a write was refused (noteRefusedWrite).
// Nothing is polled faster than that. Callers note only refusals that say the disk
// is full (saysDiskFull below), so a store that fails for another reason does
// not make the check run again and again.
//
//   DiskSpaceWatch::instance().noteRefusedWrite(); // a store said the disk is full
//   connect(&DiskSpaceWatch::instance(), &DiskSpaceWatch::roomReturned, this, &X::writeAgain);

#include "foundation/clock.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class DiskSpaceWatch : public QObject {
    Q_OBJECT
public:
    enum class Room { Enough, NearlyFull, Full };

    static constexpr qint64 kNearlyFullBytes = 100LL * 1024 * 1024;
    // A disk with less than this free takes no more writes of the stores (SQLite needs
    // room for its journal besides the page it writes).
    static constexpr qint64 kFullBytes = 1024 * 1024;
    static constexpr qint64 kCheckEveryMs = 5 * 60 * 1000;

    // The words the window shows, once for each time the disk comes to that state.
    static constexpr const char *kNearlyFullText =
        "The disk of your Quillmere data is nearly full: less than 100 MB is free. Make room so that what you "
        "write keeps being saved.";
    static constexpr const char *kFullText =
        "The disk of your Quillmere data is full: what you write now is kept on screen but not saved. Make room "
        "and it is saved.";

    // The free bytes of the disk that holds a folder (none when it cannot be read).
    using Probe = std::function<std::optional<qint64>(const QString &folder)>;

    static DiskSpaceWatch &instance();
    // Tests: the folder and the probe, and a fresh state.
    void useForTests(const QString &folder, Probe probe);
    void resetForTests();

    // Starts the periodic checks (and checks once now).
    void start();
    // A store refused a write (the disk may be full): look now.
    void noteRefusedWrite();
    // A write refused before went through (the person's Retry): while the disk is seen
    // full, look now, so that the rest of what was kept is written too.
    void noteSavedAgain();

    Room room() const { return m_room; }
    std::optional<qint64> freeBytes() const { return m_free; }
    static Room roomOf(std::optional<qint64> freeBytes);

    // Whether a store's refusal says the disk is full (SQLite's "database or disk is
    // full", the system's "No space left on device").
    static bool saysDiskFull(const QString &error);
    // What an item that was not saved says: "Not saved: the disk is full", or the
    // store's reason in short.
    static QString notSavedText(const QString &error);
    // What a step the disk refused as a whole says (a sign-in, a sign-out: nothing of it
    // was done): "Not saved: the disk is full. <notDone> Make room and try again.",
    // shown with Retry this long.
    static QString refusedStepText(const QString &notDone);
    static constexpr int kRefusedStepShownMs = 12000;

    // Reads the free space now (on a worker) and takes it as a check does: a step that
    // cannot be half done (a sign-out) asks before it begins.
    QCoro::Task<Room> lookNow();

Q_SIGNALS:
    void roomChanged();
    // The disk has room again after it was seen full.
    void roomReturned();

private:
    DiskSpaceWatch();
    void check();
    void take(std::optional<qint64> free);

    QString m_folder;
    Probe m_probe;
    Timer m_timer;
    Room m_room = Room::Enough;
    std::optional<qint64> m_free;
    bool m_checking = false;
    bool m_again = false; // a check was asked while one ran
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm

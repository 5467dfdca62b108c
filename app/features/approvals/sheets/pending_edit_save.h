#pragma once
// The save-as-you-type of the review sheets that edit a stored event: each edit
// restarts a short wait (800 ms for the idea sheet, 900 ms for the music review sheet)
// and then the changed keys are written at once. Closing the sheet writes what is
// still waiting, so an edit made just before closing is kept; an action that needs the
// edits calls flush() first.

#include "widgets/dialogs/dialog_host.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

namespace qm {

class Timer;

class PendingEditSave : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kIdeaSheetMs = 800;
    static constexpr qint64 kMusicSheetMs = 900;

    // Writes the changed keys (never empty); the writer owns its failures.
    using Writer = std::function<void(QVariantMap changes)>;

    PendingEditSave(qint64 delayMs, Writer writer, QObject *parent = nullptr);

    // The values as stored, against which edits are compared.
    void setSaved(const QVariantMap &saved) { m_saved = saved; }
    // One edit: the key is written after the wait unless it is back to its stored value.
    void edit(const QString &key, const QVariant &value);
    // Writes what waits now; nothing when nothing does.
    void flush();
    // Forgets what waits without writing it.
    void cancel();
    bool waiting() const { return !m_changes.isEmpty(); }
    QVariantMap changes() const { return m_changes; }
    // Flushes when the route closes (the sheet is dismissed by any means).
    void flushWhenClosed(DialogRoute *route);

private:
    qint64 m_delayMs;
    Writer m_writer;
    Timer *m_timer = nullptr;
    QVariantMap m_saved;
    QVariantMap m_changes;
};

} // namespace qm

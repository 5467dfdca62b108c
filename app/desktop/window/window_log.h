#pragma once
// The window service's log: `window.log` in the log folder (`platform/log_folder.h`,
// `$XDG_STATE_HOME/quillmere`). One line per event: the local time in ISO-8601 form
// with milliseconds, a blank, "[qm-window] ", the message.
//
// The log is bounded on disk: a file over kCapBytes when first opened in a run is
// emptied, and during the run, once the file would grow past kCapBytes, it is moved
// aside to `window.log.1` (replacing the older one) and a new file is begun, so the
// two together never hold much more than twice the cap. Lines are written in the
// order logged, in batches on a worker thread; while a batch is being written,
// at most kMaxPendingLines further lines wait in memory (older ones beyond that are
// dropped and counted in a note). A file that cannot be used turns the file log
// off for the process; logging never fails its caller. A batch still being written
// when the log goes away is finished with the state it shares, never with the log.

#include <QString>
#include <QStringList>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class WindowLog {
public:
    static constexpr qint64 kCapBytes = 524288;
    static constexpr int kMaxPendingLines = 2000;
    static constexpr const char *kTag = "[qm-window] ";

    // folder: where window.log lies (empty: the log folder).
    explicit WindowLog(QString folder = {});

    void log(const QString &message);
    // Resolves when every line logged so far has reached the file (tests).
    QCoro::Task<void> flushed();

    QString filePath() const { return m_state->path; }
    static QString defaultFolder();

    // What a write does on the worker: opens (the first time, emptying an oversized
    // file), rolls over at the cap, appends. False when the file cannot be used.
    static bool appendLines(const QString &path, const QByteArray &bytes, bool firstOpen);

private:
    struct State {
        QString path;
        bool disabled = false;
        bool opened = false;
        bool writing = false;
        QStringList pending;
        int dropped = 0;
    };
    static QCoro::Task<void> drain(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace qm

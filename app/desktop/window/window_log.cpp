#include "desktop/window/window_log.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/log_folder.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qm {

WindowLog::WindowLog(QString folder) : m_state(std::make_shared<State>()) {
    if (folder.isEmpty())
        folder = defaultFolder();
    if (!folder.isEmpty())
        m_state->path = QDir(folder).filePath(QStringLiteral("window.log"));
}

QString WindowLog::defaultFolder() { return platform::productLogDir(); }

void WindowLog::log(const QString &message) {
    State &st = *m_state;
    if (st.path.isEmpty() || st.disabled)
        return;
    const QString stamp = Clock::instance().now().toLocalTime().toString(Qt::ISODateWithMs);
    st.pending.append(stamp + QLatin1Char(' ') + QLatin1String(kTag) + message + QLatin1Char('\n'));
    if (st.pending.size() > kMaxPendingLines) {
        const int excess = int(st.pending.size()) - kMaxPendingLines;
        st.pending.erase(st.pending.begin(), st.pending.begin() + excess);
        st.dropped += excess;
    }
    if (!st.writing)
        spawn(drain(m_state));
}

// Writes the waiting lines in batches on a worker. It holds the state, not the log,
// so a log destroyed meanwhile (the window service going away) is never touched.
QCoro::Task<void> WindowLog::drain(std::shared_ptr<State> state) {
    if (state->writing)
        co_return;
    state->writing = true;
    while (!state->pending.isEmpty() && !state->disabled) {
        QString text;
        if (state->dropped > 0) {
            text = Clock::instance().now().toLocalTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') +
                   QLatin1String(kTag) +
                   QStringLiteral("%1 lines were dropped while the log was busy\n").arg(state->dropped);
            state->dropped = 0;
        }
        text += state->pending.join(QString());
        state->pending.clear();
        const QString path = state->path;
        const bool firstOpen = !state->opened;
        state->opened = true;
        auto job = [path, bytes = text.toUtf8(), firstOpen] { return appendLines(path, bytes, firstOpen); };
        const bool ok = co_await runOnWorker(std::move(job));
        if (!ok)
            state->disabled = true;
    }
    state->writing = false;
}

QCoro::Task<void> WindowLog::flushed() {
    const std::shared_ptr<State> state = m_state;
    while (state->writing || (!state->pending.isEmpty() && !state->disabled && !state->path.isEmpty())) {
        if (!state->writing)
            spawn(drain(state));
        co_await delay(5);
    }
}

bool WindowLog::appendLines(const QString &path, const QByteArray &bytes, bool firstOpen) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!platform::makePrivateFolder(folder))
        return false;
    QFileInfo info(path);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append;
    if (info.exists()) {
        if (firstOpen && info.size() > kCapBytes) {
            mode = QIODevice::WriteOnly | QIODevice::Truncate;
        } else if (info.size() + bytes.size() > kCapBytes) {
            const QString older = path + QStringLiteral(".1");
            QFile::remove(older);
            if (!QFile::rename(path, older))
                mode = QIODevice::WriteOnly | QIODevice::Truncate;
        }
    }
    QFile file(path);
    if (!file.open(mode))
        return false;
    platform::makePrivateFile(path);
    // A single batch larger than the cap keeps only its newest part.
    const QByteArray kept = bytes.size() > kCapBytes ? bytes.right(kCapBytes) : bytes;
    // Flushed and closed, each checked: a batch the disk refused (a full disk) is told
    // to the caller, which keeps the program going without it.
    const bool written = file.write(kept) == kept.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

} // namespace qm

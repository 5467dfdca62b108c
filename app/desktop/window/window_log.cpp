#include "desktop/window/window_log.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qm {

WindowLog::WindowLog(QString folder) {
    if (folder.isEmpty())
        folder = defaultFolder();
    if (!folder.isEmpty())
        m_path = QDir(folder).filePath(QStringLiteral("window.log"));
}

QString WindowLog::defaultFolder() {
    const QString base = platform::localAppDataDir();
    if (base.isEmpty())
        return {};
    return QDir(base).filePath(QStringLiteral("Quillmere/logs"));
}

void WindowLog::log(const QString &message) {
    if (m_path.isEmpty() || m_disabled)
        return;
    const QString stamp = Clock::instance().now().toLocalTime().toString(Qt::ISODateWithMs);
    m_pending.append(stamp + QLatin1Char(' ') + QLatin1String(kTag) + message + QLatin1Char('\n'));
    if (m_pending.size() > kMaxPendingLines) {
        const int excess = int(m_pending.size()) - kMaxPendingLines;
        m_pending.erase(m_pending.begin(), m_pending.begin() + excess);
        m_dropped += excess;
    }
    if (!m_writing)
        spawn(drain());
}

QCoro::Task<void> WindowLog::drain() {
    if (m_writing)
        co_return;
    m_writing = true;
    while (!m_pending.isEmpty() && !m_disabled) {
        QString text;
        if (m_dropped > 0) {
            text = Clock::instance().now().toLocalTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') +
                   QLatin1String(kTag) +
                   QStringLiteral("%1 lines were dropped while the log was busy\n").arg(m_dropped);
            m_dropped = 0;
        }
        text += m_pending.join(QString());
        m_pending.clear();
        const QString path = m_path;
        const bool firstOpen = !m_opened;
        m_opened = true;
        auto job = [path, bytes = text.toUtf8(), firstOpen] { return appendLines(path, bytes, firstOpen); };
        const bool ok = co_await runOnWorker(std::move(job));
        if (!ok)
            m_disabled = true;
    }
    m_writing = false;
}

QCoro::Task<void> WindowLog::flushed() {
    while (m_writing || (!m_pending.isEmpty() && !m_disabled && !m_path.isEmpty())) {
        if (!m_writing)
            spawn(drain());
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
    const bool written = file.write(kept) == kept.size();
    file.flush();
    return written;
}

} // namespace qm

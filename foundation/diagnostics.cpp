#include "foundation/diagnostics.h"

#include "foundation/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <map>

namespace qm::log {

namespace {
bool g_debugEnabled = true; // until start-up switches it off
Sink g_sink;
UncaughtHandler g_uncaught;

void emitLine(const QString &line) {
    if (g_sink) {
        g_sink(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
} // namespace

QString tagged(const QString &tag, const QString &message) {
    return QLatin1Char('[') + tag + QLatin1String("] ") + message;
}

void print(const QString &line) { emitLine(line); }

void debug(const QString &line) {
    if (g_debugEnabled)
        emitLine(line);
}

void debug(const QString &tag, const QString &message) {
    if (g_debugEnabled)
        emitLine(tagged(tag, message));
}

bool debugEnabled() { return g_debugEnabled; }
void setDebugEnabled(bool on) { g_debugEnabled = on; }

void devLog(const QString &channel, const QString &message) {
    // Categories must outlive their use; keep one per channel for the process.
    static std::map<QString, std::unique_ptr<QLoggingCategory>> categories;
    static std::map<QString, QByteArray> names;
    auto it = categories.find(channel);
    if (it == categories.end()) {
        names[channel] = QByteArray("quillmere.dev.") + channel.toUtf8();
        auto cat = std::make_unique<QLoggingCategory>(names[channel].constData(), QtWarningMsg);
        it = categories.emplace(channel, std::move(cat)).first;
    }
    if (it->second->isDebugEnabled())
        qCDebug((*it->second)).noquote() << message;
}

void setPrintSink(Sink sink) { g_sink = std::move(sink); }

QString describe(std::exception_ptr error) {
    if (!error)
        return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void setUncaughtHandler(UncaughtHandler handler) { g_uncaught = std::move(handler); }

void reportUncaught(std::exception_ptr error) {
    if (g_uncaught) {
        g_uncaught(error);
        return;
    }
    print(QStringLiteral("[UNCAUGHT ASYNC] ") + describe(error));
}

} // namespace qm::log

namespace qm {

DiagnosticFile::DiagnosticFile(QString path, Options options) : m_path(std::move(path)), m_options(std::move(options)) {
    if (!m_options.generationPath)
        m_options.generationPath = &DiagnosticFile::suffixedGeneration;
}

QString DiagnosticFile::suffixedGeneration(const QString &path, int generation) {
    return path + QLatin1Char('.') + QString::number(generation);
}

QString DiagnosticFile::numberedBeforeExtension(const QString &path, int generation) {
    const QString stem = path.endsWith(QLatin1String(".log")) ? path.left(path.size() - 4) : path;
    return stem + QLatin1Char('.') + QString::number(generation) + QStringLiteral(".log");
}

QString DiagnosticFile::generationPath(int generation) const { return m_options.generationPath(m_path, generation); }

QString DiagnosticFile::timeText(const QDateTime &when) const {
    if (m_options.time == TimeForm::LocalIso)
        return when.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    return when.toUTC().toString(Qt::ISODateWithMs);
}

void DiagnosticFile::rollOver() {
    for (int n = m_options.files - 1; n >= 1; --n) {
        const QString target = generationPath(n);
        if (QFileInfo::exists(target))
            QFile::remove(target);
        const QString source = n == 1 ? m_path : generationPath(n - 1);
        if (QFileInfo::exists(source))
            QFile::rename(source, target);
    }
    if (m_options.files <= 1)
        QFile::remove(m_path);
}

bool DiagnosticFile::append(const QString &message) {
    try {
        const QByteArray line =
            (timeText(Clock::instance().now()) + m_options.separator + message + QLatin1Char('\n')).toUtf8();
        const QFileInfo info(m_path);
        if (!QFileInfo(info.absolutePath()).isDir() && (!m_options.makeFolder || !QDir().mkpath(info.absolutePath())))
            return false;
        const qint64 size = info.exists() ? info.size() : 0;
        const bool past = m_options.check == LimitCheck::LineWouldPass ? size + line.size() > m_options.limitBytes
                                                                       : size > m_options.limitBytes;
        if (m_options.overflow != Overflow::None && m_options.limitBytes > 0 && info.exists() && past) {
            if (m_options.overflow == Overflow::RollOver) {
                rollOver();
            } else {
                QFile f(m_path);
                f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            }
        }
        if (m_options.makeFile && !QFileInfo::exists(m_path))
            m_options.makeFile(m_path);
        // Unbuffered: a line the disk refuses (a full disk) fails here and is only lost,
        // never half written later by a buffer's flush; the program goes on.
        QFile f(m_path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const bool written = f.write(line) == line.size();
        f.close();
        return written && f.error() == QFileDevice::NoError;
    } catch (...) {
        return false;
    }
}

} // namespace qm

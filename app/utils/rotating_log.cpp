#include "utils/rotating_log.h"

#include "foundation/clock.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qm {

RotatingLog::RotatingLog(Options options) : m_options(std::move(options)) {
    if (!m_options.generationPath)
        m_options.generationPath = &RotatingLog::suffixedGeneration;
}

QString RotatingLog::suffixedGeneration(const QString &path, int generation) {
    return path + QLatin1Char('.') + QString::number(generation);
}

QString RotatingLog::numberedBeforeExtension(const QString &path, int generation) {
    const QString stem = path.endsWith(QLatin1String(".log")) ? path.left(path.size() - 4) : path;
    return stem + QLatin1Char('.') + QString::number(generation) + QStringLiteral(".log");
}

QString RotatingLog::generationPath(int generation) const {
    return m_options.generationPath(m_options.path, generation);
}

void RotatingLog::rotate() {
    for (int n = m_options.files - 1; n >= 1; --n) {
        const QString target = generationPath(n);
        if (QFileInfo::exists(target))
            QFile::remove(target);
        const QString source = n == 1 ? m_options.path : generationPath(n - 1);
        if (QFileInfo::exists(source))
            QFile::rename(source, target);
    }
    if (m_options.files <= 1)
        QFile::remove(m_options.path);
}

bool RotatingLog::append(const QString &message) {
    try {
        const QFileInfo info(m_options.path);
        const QString folder = info.absolutePath();
        if (!QFileInfo(folder).isDir()) {
            if (!m_options.createFolder || !platform::makePrivateFolder(folder))
                return false;
        }
        if (info.exists() && info.size() > m_options.limitBytes && m_options.limitBytes > 0)
            rotate();
        const QString time = Clock::instance().now().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        const QByteArray line = (time + QLatin1Char(' ') + message + QLatin1Char('\n')).toUtf8();
        if (!QFileInfo::exists(m_options.path))
            platform::makePrivateFile(m_options.path);
        QFile file(m_options.path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        const bool written = file.write(line) == line.size();
        file.flush();
        return written;
    } catch (...) {
        return false;
    }
}

} // namespace qm

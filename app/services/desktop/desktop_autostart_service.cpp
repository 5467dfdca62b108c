#include "services/desktop/desktop_autostart_service.h"

#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/desktop/desktop_entry.h"
#include "platform/file_write.h"
#include "platform/kv/preferences_store.h"
#include "platform/paths.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace qm {

namespace {

void autostartLog(const QString &message) {
    log::devLog(QString::fromUtf8("autostart"), log::tagged(QString::fromUtf8("autostart"), message));
}

} // namespace

DesktopAutostartService &DesktopAutostartService::instance() {
    return StaticService<DesktopAutostartService>::instance();
}

QString DesktopAutostartService::entryPath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = platform::homeDir() + QString::fromUtf8("/.config");
    return config + QString::fromUtf8("/autostart/") + QString::fromLatin1(kEntryFileName);
}

QString DesktopAutostartService::execValue(const QString &executablePath) {
    return platform::desktopExecArgument(executablePath);
}

QString DesktopAutostartService::entryText(const QString &executablePath) {
    QString text;
    text += QString::fromUtf8("[Desktop Entry]\n");
    text += QString::fromUtf8("Type=Application\n");
    text += QString::fromUtf8("Name=") + QString::fromLatin1(kAppName) + QLatin1Char('\n');
    text += QString::fromUtf8("Exec=") + execValue(executablePath) + QLatin1Char('\n');
    text += QString::fromUtf8("Icon=quillmere\n");
    text += QString::fromUtf8("Terminal=false\n");
    text += QString::fromUtf8("X-GNOME-Autostart-enabled=true\n");
    return text;
}

QString DesktopAutostartService::executablePath() const {
    if (!m_executablePath.isEmpty())
        return m_executablePath;
    return QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
}

bool DesktopAutostartService::isEnabled() const {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QString expectedExec = QString::fromUtf8("Exec=") + execValue(executablePath());
    bool execMatches = false;
    bool hidden = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line == expectedExec)
            execMatches = true;
        else if (line.startsWith(QLatin1String("Hidden=")) && line.mid(7).trimmed() == QLatin1String("true"))
            hidden = true;
        else if (line.startsWith(QLatin1String("X-GNOME-Autostart-enabled=")) &&
                 line.section(QLatin1Char('='), 1).trimmed() == QLatin1String("false"))
            hidden = true;
    }
    return execMatches && !hidden;
}

void DesktopAutostartService::enable() {
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw std::runtime_error("cannot create " + QFileInfo(path).absolutePath().toStdString());
    // Readable by the session's autostart like any entry; a failed write leaves the old
    // entry (or none) and says why ("the disk is full").
    const platform::FileOutcome written = platform::writeFileDurably(
        path, entryText(executablePath()).toUtf8(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (!written.ok())
        throw std::runtime_error(path.toStdString() + " " + written.text().toStdString());
}

void DesktopAutostartService::disable() {
    QFile file(entryPath());
    if (file.exists() && !file.remove())
        throw std::runtime_error("cannot remove " + file.fileName().toStdString() + ": " +
                                 file.errorString().toStdString());
}

QCoro::Task<void> DesktopAutostartService::initialize() {
    try {
        m_setUp = true;
        const bool wanted =
            platform::Platform::instance().preferences().getBool(QString::fromLatin1(kPreferenceKey)).value_or(true);
        const bool on = isEnabled();
        if (wanted && !on) {
            enable();
            autostartLog(QString::fromUtf8("registered \u2014 now listed in OS startup apps"));
        } else if (!wanted && QFile::exists(entryPath())) {
            disable();
        }
    } catch (const std::exception &e) {
        autostartLog(QString::fromUtf8("setup failed (non-fatal): ") + QString::fromUtf8(e.what()));
    }
    co_return;
}

} // namespace qm

#pragma once
// Registers the program as the handler of its own link scheme on the Linux desktop.
//
// The handler is a desktop entry in the XDG applications folder
// ("$XDG_DATA_HOME/applications", ~/.local/share/applications when unset) that
// declares "MimeType=x-scheme-handler/<scheme>;" and starts the program with the link
// ("Exec=<program> %u", with the program's icon, platform/desktop/app_icon.h). It is then made the default handler of
// the scheme: through `xdg-mime default <entry> x-scheme-handler/<scheme>` when xdg-mime is installed, else by writing
// the same line into "[Default Applications]" of
// "$XDG_CONFIG_HOME/mimeapps.list" (~/.config when unset).
//
// Registering again is cheap: an entry that already says the same is left alone, an
// entry for another program path is rewritten.
//
// Header-only so that the program, the application and the tests share it without
// a library of its own; the Exec= quoting comes from desktop_entry.h.

#include "platform/desktop/desktop_entry.h"
#include "platform/file_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <functional>

namespace qm::platform {

class UrlSchemeHandler {
public:
    struct Outcome {
        bool ok = false;
        bool entryWritten = false; // the desktop entry was created or rewritten
        bool defaultSet = false;   // the scheme's default handler was set
        bool usedXdgMime = false;  // through xdg-mime (else mimeapps.list)
        QString error;             // why it failed (empty when ok)
    };

    // Runs a program with arguments and returns its exit code (-1 when it could not
    // start). Tests replace it.
    using CommandRunner = std::function<int(const QString &program, const QStringList &arguments)>;

    UrlSchemeHandler(QString scheme, QString entryFileName, QString appName);

    // "<XDG_DATA_HOME or ~/.local/share>/applications/<entry file name>".
    QString entryPath() const;
    // "<XDG_CONFIG_HOME or ~/.config>/mimeapps.list".
    static QString mimeAppsPath();
    QString mimeType() const { return QStringLiteral("x-scheme-handler/") + m_scheme; }

    // The desktop entry's text for a program path.
    QString entryText(const QString &executablePath) const;

    // Whether the entry exists and starts this program with the link.
    bool isRegistered(const QString &executablePath) const;

    // Writes (or refreshes) the entry and makes it the scheme's default. Never throws.
    Outcome registerHandler(const QString &executablePath);

    // The xdg-mime program to use ("" when none); tests replace both.
    void setXdgMimeProgram(QString program) {
        m_xdgMime = std::move(program);
        m_xdgMimeSet = true;
    }
    void setCommandRunner(CommandRunner runner) { m_runner = std::move(runner); }

private:
    bool setDefaultThroughMimeApps(QString *error) const;

    QString m_scheme;
    QString m_entryFileName;
    QString m_appName;
    QString m_xdgMime;
    bool m_xdgMimeSet = false;
    CommandRunner m_runner;
};

namespace url_scheme_detail {

inline QString xdgFolder(const char *variable, const QString &fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
}

inline int runCommand(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return -1;
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

inline bool writeAtomically(const QString &path, const QByteArray &content, QString *error) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of ") + path;
        return false;
    }
    // A desktop entry is read by the session's launcher: readable by all, as installed ones are.
    const FileOutcome written = writeFileDurably(path, content,
                                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (!written.ok()) {
        *error = path + QStringLiteral(" ") + written.text();
        return false;
    }
    return true;
}

} // namespace url_scheme_detail

inline UrlSchemeHandler::UrlSchemeHandler(QString scheme, QString entryFileName, QString appName)
    : m_scheme(std::move(scheme)), m_entryFileName(std::move(entryFileName)), m_appName(std::move(appName)) {}

inline QString UrlSchemeHandler::entryPath() const {
    return url_scheme_detail::xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) +
           QStringLiteral("/applications/") + m_entryFileName;
}

inline QString UrlSchemeHandler::mimeAppsPath() {
    return url_scheme_detail::xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) +
           QStringLiteral("/mimeapps.list");
}

inline QString UrlSchemeHandler::entryText(const QString &executablePath) const {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2 %u\n"
                          "Icon=quillmere\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "MimeType=%3;\n")
        .arg(m_appName, desktopExecArgument(executablePath), mimeType());
}

inline bool UrlSchemeHandler::isRegistered(const QString &executablePath) const {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return QString::fromUtf8(file.readAll()) == entryText(executablePath);
}

inline bool UrlSchemeHandler::setDefaultThroughMimeApps(QString *error) const {
    const QString path = mimeAppsPath();
    QStringList lines;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read ") + path;
            return false;
        }
        lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        file.close();
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    }
    const QString entryLine = mimeType() + QLatin1Char('=') + m_entryFileName + QLatin1Char(';');
    const QString section = QStringLiteral("[Default Applications]");
    int sectionAt = lines.indexOf(section);
    if (sectionAt < 0) {
        if (!lines.isEmpty())
            lines.append(QString());
        lines.append(section);
        lines.append(entryLine);
    } else {
        int end = sectionAt + 1;
        while (end < lines.size() && !lines[end].startsWith(QLatin1Char('[')))
            ++end;
        bool replaced = false;
        for (int i = sectionAt + 1; i < end; ++i) {
            if (lines[i].startsWith(mimeType() + QLatin1Char('='))) {
                lines[i] = entryLine;
                replaced = true;
            }
        }
        if (!replaced)
            lines.insert(sectionAt + 1, entryLine);
    }
    return url_scheme_detail::writeAtomically(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(),
                                              error);
}

inline UrlSchemeHandler::Outcome UrlSchemeHandler::registerHandler(const QString &executablePath) {
    Outcome outcome;
    if (executablePath.isEmpty()) {
        outcome.error = QStringLiteral("no program path");
        return outcome;
    }
    if (!isRegistered(executablePath)) {
        if (!url_scheme_detail::writeAtomically(entryPath(), entryText(executablePath).toUtf8(), &outcome.error))
            return outcome;
        outcome.entryWritten = true;
    }
    const QString xdgMime = m_xdgMimeSet ? m_xdgMime : QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty()) {
        const CommandRunner runner = m_runner ? m_runner : CommandRunner(url_scheme_detail::runCommand);
        const int code = runner(xdgMime, {QStringLiteral("default"), m_entryFileName, mimeType()});
        if (code == 0) {
            outcome.defaultSet = true;
            outcome.usedXdgMime = true;
            outcome.ok = true;
            return outcome;
        }
        outcome.error = QStringLiteral("xdg-mime ended with ") + QString::number(code);
    }
    QString error;
    if (!setDefaultThroughMimeApps(&error)) {
        outcome.error = outcome.error.isEmpty() ? error : outcome.error + QStringLiteral("; ") + error;
        return outcome;
    }
    outcome.defaultSet = true;
    outcome.ok = true;
    outcome.error.clear();
    return outcome;
}

} // namespace qm::platform

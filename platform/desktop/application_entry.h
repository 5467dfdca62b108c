#pragma once
// The program's own application entry on the Linux desktop, "quillmere.desktop",
// beside the link handler's entry (url_scheme_handler.h) in the XDG applications
// folder. Launchers list the program by it, and notification servers, docks and task
// bars find its name and icon through it: the program calls itself "quillmere" to the
// desktop (QGuiApplication::desktopFileName, the notifications' "desktop-entry" hint,
// the media session's DesktopEntry).
//
// An installed copy (`cmake --install`, the .deb) carries the same entry in the
// system's applications folder ($XDG_DATA_DIRS), where launchers find it. A start
// writes the program's own entry only where there is none of those, since an entry in
// the person's own folder hides the installed one; it then names the program that runs
// (rewritten when the program moved), and an own entry left from before an install is
// taken away.
//
// Header-only, like the link handler's entry.

#include "platform/desktop/url_scheme_handler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace qm::platform {

class ApplicationEntry {
public:
    static constexpr const char *kFileName = "quillmere.desktop";
    // The class of the program's windows (WM_CLASS, the program's name as Qt gives it),
    // which the entry names so that a dock puts the running window under its icon.
    static constexpr const char *kWindowClass = "quillmere";

    // "<XDG_DATA_HOME or ~/.local/share>/applications/quillmere.desktop".
    static QString path() {
        return url_scheme_detail::xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) +
               QStringLiteral("/applications/") + QString::fromLatin1(kFileName);
    }

    // The entry's text for a program path.
    static QString text(const QString &executablePath) {
        return QStringLiteral("[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Quillmere\n"
                              "GenericName=AI companion\n"
                              "Comment=Your companion and agent: chat, journal, music and your computer's tools\n"
                              "Exec=%1 %u\n"
                              "Icon=quillmere\n"
                              "Terminal=false\n"
                              "StartupNotify=true\n"
                              "StartupWMClass=%2\n"
                              "Categories=Utility;\n"
                              "Keywords=assistant;agent;journal;music;chat;\n")
            .arg(desktopExecArgument(executablePath), QString::fromLatin1(kWindowClass));
    }

    // The installed entry: "applications/quillmere.desktop" in a folder of
    // $XDG_DATA_DIRS (by default /usr/local/share and /usr/share); empty when none.
    static QString installedPath() {
        QString folders = qEnvironmentVariable("XDG_DATA_DIRS");
        if (folders.isEmpty())
            folders = QStringLiteral("/usr/local/share:/usr/share");
        for (const QString &folder : folders.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            if (!QDir::isAbsolutePath(folder))
                continue;
            const QString candidate = QDir(folder).filePath(QStringLiteral("applications/") + QLatin1String(kFileName));
            if (QFileInfo(candidate).isFile())
                return candidate;
        }
        return {};
    }

    // The program as a person starts it: "<prefix>/bin/quillmere" when that is a link to
    // this program in "<prefix>/lib/quillmere" (an installed copy), else the program.
    static QString startedProgram(const QString &executablePath) {
        const QFileInfo program(executablePath);
        const QDir folder = program.absoluteDir();
        if (folder.dirName() != QLatin1String("quillmere"))
            return executablePath;
        const QString link = QDir::cleanPath(folder.absoluteFilePath(QStringLiteral("../../bin/quillmere")));
        const QFileInfo linked(link);
        if (linked.isSymLink() && linked.canonicalFilePath() == program.canonicalFilePath())
            return link;
        return executablePath;
    }

    enum class Placement { Written, LeftToTheInstalled, Failed };

    // At start: with an installed entry, takes away an own entry this program wrote
    // before and writes none; else writes the own entry (unless it says the same) for
    // the program that runs.
    static Placement place(const QString &executablePath, QString *error) {
        if (!installedPath().isEmpty()) {
            if (isOwn(path()))
                QFile::remove(path());
            return Placement::LeftToTheInstalled;
        }
        return write(startedProgram(executablePath), error) ? Placement::Written : Placement::Failed;
    }

    // Whether the entry at entryPath is one this program wrote for itself (its name and
    // window class), not one the person made.
    static bool isOwn(const QString &entryPath) {
        QFile file(entryPath);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QString content = QString::fromUtf8(file.read(64 * 1024));
        return content.startsWith(QStringLiteral("[Desktop Entry]\n")) &&
               content.contains(QStringLiteral("\nName=Quillmere\n")) &&
               content.contains(QStringLiteral("\nStartupWMClass=") + QLatin1String(kWindowClass) + QLatin1Char('\n'));
    }

    // Writes the entry unless it already says the same. False with the reason when
    // it cannot be written.
    static bool write(const QString &executablePath, QString *error) {
        if (executablePath.isEmpty()) {
            *error = QStringLiteral("no program path");
            return false;
        }
        const QString content = text(executablePath);
        QFile file(path());
        if (file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.read(64 * 1024)) == content)
            return true;
        file.close();
        return url_scheme_detail::writeAtomically(path(), content.toUtf8(), error);
    }
};

} // namespace qm::platform

#pragma once
// The program's own application entry on the Linux desktop, "quillmere.desktop",
// beside the link handler's entry (url_scheme_handler.h) in the XDG applications
// folder. Launchers list the program by it, and notification servers, docks and task
// bars find its name and icon through it: the program calls itself "quillmere" to the
// desktop (QGuiApplication::desktopFileName, the notifications' "desktop-entry" hint,
// the media session's DesktopEntry).
//
// Written at each start when it does not already say the same (a program that moved
// rewrites it); an installed copy (`cmake --install`) carries the same entry in the
// system's applications folder.
//
// Header-only, like the link handler's entry.

#include "platform/desktop/url_scheme_handler.h"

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

#pragma once
// The shell tool's process-wide working folder: the folder a command ended in becomes
// the folder of the next command that names none, while that folder exists. The
// shell and Python tools share it; a new conversation forgets it.

#include <QString>

namespace qm {

class ShellTool {
public:
    static ShellTool &instance();

    // The product folder "Quillmere" under the home folder, made when missing.
    static QString workspace();

    QString persistedFolder() const { return m_folder; }
    // Remembers the folder a command ended in (not for stopped commands).
    void rememberFolder(const QString &folder) { m_folder = folder; }
    void forgetFolder() { m_folder.clear(); }

    // The folder a command runs in: a missing remembered folder is forgotten first;
    // then a given folder (trimmed, when not blank), else the remembered one, else
    // the fallback.
    QString cwdFor(const QString &given, const QString &fallback);

private:
    QString m_folder;
};

} // namespace qm

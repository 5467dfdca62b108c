#pragma once
// Where the coding agent's files live: the hidden ".quillmere" folder of the home
// folder (USERPROFILE, else HOME, else the current folder), read afresh on each call
// so that tests that move HOME see their own folders.

#include <QDir>
#include <QString>
#include <QtGlobal>

namespace qm::coding {

inline QString homeFolder() {
    QString home = qEnvironmentVariable("USERPROFILE");
    if (home.isEmpty())
        home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = QDir::currentPath();
    return home;
}

inline QString quillmereFolder() { return QDir(homeFolder()).filePath(QStringLiteral(".quillmere")); }

} // namespace qm::coding

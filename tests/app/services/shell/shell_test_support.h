#pragma once
// Small programs of ours that the shell tool tests put where the tools look for
// outside programs (uv, the computer-use driver, Node).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

namespace qm::test {

// Writes an executable file (its folders made first).
inline void writeProgram(const QString &path, const QByteArray &text = "#!/bin/sh\n") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

} // namespace qm::test

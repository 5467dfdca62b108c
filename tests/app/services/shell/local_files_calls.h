#pragma once
// The files tool as the agent calls it, for the files tool's tests.

#include "services/agent/contract/tool_errors.h"
#include "services/shell/local_files_tool.h"
#include "support/await.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace qm::test {

inline QVariantMap filesCall(const QString &action, const QVariantMap &args) {
    LocalFilesTool tool;
    return test::await(tool.execute(action, args));
}

// The sentence of a refusal; "<none>" when the call succeeded.
inline QString filesRefusal(const QString &action, const QVariantMap &args) {
    try {
        filesCall(action, args);
    } catch (const ToolArgumentError &error) {
        return "argument: " + error.sentence();
    } catch (const ToolStateError &error) {
        return error.sentence();
    } catch (const std::exception &error) {
        return "failure: " + QString::fromUtf8(error.what());
    }
    return QStringLiteral("<none>");
}

// Writes a file (and its folders) for a test.
inline void putFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file's bytes, or "<missing>".
inline QByteArray fileContents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace qm::test

#pragma once
// Shared ground of the coding-agent tests: a virtual clock, fresh registry and runtime
// for each test (the home folder is the test's own), and a way to put a program of ours
// where the runtime looks for the verified coding agent.

#include "services/device/coding/codex_runtime.h"
#include "services/device/coding/project_registry.h"
#include "support/scoped_home.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace qm::test {

class CodingTest : public StoreTest {
protected:
    CodingTest() { awaitOptions = AwaitOptions{60000, 24LL * 3600 * 1000, 300}; }

    // The case's own home: the runtime, the agent's sessions and the project list live
    // under it, so what one case leaves is not there for the next.
    ScopedHome caseHome;

    void SetUp() override {
        ProjectRegistry::resetInstanceForTests();
        CodexRuntime::resetInstanceForTests();
        // Never the real registry: a test that downloads serves its own package.
        CodexPackage offline = CodexPackage::pinnedForHost().value();
        offline.registry = QStringLiteral("http://127.0.0.1:9");
        CodexRuntime::instance().setPackage(offline);
    }
    void TearDown() override {
        ProjectRegistry::resetInstanceForTests();
        CodexRuntime::resetInstanceForTests();
        StoreTest::TearDown();
    }

    static QString triple() { return CodexRuntime::instance().package().value().triple; }

    // Copies source to where the runtime finds the pinned copy, made executable.
    static QString placeProgram(const QString &source) {
        const QString target = CodexRuntime::executableCandidates(CodexRuntime::versionDir(), triple()).first();
        QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(source, target)) << source.toStdString();
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
        return target;
    }

    static void writeFile(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
    }

    static QByteArray readFile(const QString &path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }
};

} // namespace qm::test

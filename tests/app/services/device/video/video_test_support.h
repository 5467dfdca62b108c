#pragma once
// Set-up of the video tool tests: a signed-in person (the device tool fixture), an
// empty HyperFrames project in the test's home, and a Node folder of our own whose npx
// is a small shell script: it records its arguments (one per line) and environment,
// then runs the behaviour the test wrote for it, with the renderer's -c, -o and
// --format values in $COMP, $OUT and $FORMAT.

#include "app/services/device/tools/device_tools_test_support.h"
#include "app/services/shell/shell_test_support.h"
#include "services/device/video/hyperframes_runtime.h"
#include "services/local/quillmere_paths.h"
#include "services/shell/node_runtime.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace qm::test {

class VideoToolsTest : public DeviceToolsTest {
protected:
    void SetUp() override {
        DeviceToolsTest::SetUp();
        QuillmerePaths::forgetRoot();
        QDir(QuillmerePaths::root()).removeRecursively();
        QuillmerePaths::forgetRoot();
        HyperframesRuntime::resetForTests();
        NodeRuntime::resetForTests();
        const QString bin = node.filePath("bin");
        writeProgram(bin + "/node", "#!/bin/sh\nexit 0\n");
        const QByteArray npx = "#!/bin/sh\n"
                               "D='" +
                               node.path().toUtf8() +
                               "'\n"
                               "printf '%s\\n' \"$@\" > \"$D/args\"\n"
                               "env > \"$D/env\"\n"
                               "pwd > \"$D/cwd\"\n"
                               "COMP=; OUT=; FORMAT=\n"
                               "while [ $# -gt 0 ]; do case \"$1\" in\n"
                               "  -c) COMP=\"$2\"; shift;; -o) OUT=\"$2\"; shift;; --format) FORMAT=\"$2\"; shift;;\n"
                               "esac; shift; done\n"
                               ". \"$D/behaviour.sh\"\n";
        writeProgram(bin + "/npx", npx);
        behave("exit 0\n");
        qputenv("QUILLMERE_NODE_BIN", bin.toUtf8());
    }
    void TearDown() override {
        qunsetenv("QUILLMERE_NODE_BIN");
        NodeRuntime::resetForTests();
        HyperframesRuntime::resetForTests();
        QuillmerePaths::forgetRoot();
        DeviceToolsTest::TearDown();
    }

    // What the fake npx does after recording its call (sh).
    void behave(const QByteArray &script) {
        QFile file(node.filePath("behaviour.sh"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script);
    }
    QString recorded(const char *name) const {
        QFile file(node.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The arguments of the last npx call; empty when it never ran.
    QStringList npxArguments() const {
        QString text = recorded("args");
        if (text.endsWith('\n'))
            text.chop(1);
        return text.isEmpty() ? QStringList() : text.split('\n');
    }
    static QString project() { return QuillmerePaths::hyperframesProject(); }

    QTemporaryDir node;
};

} // namespace qm::test

#pragma once
// What the hand-run measures share: the program's environment in a fresh home, a run of
// qm_scenario_app on a script (to its end, or left running), and reading its steps.log.
#include "scenario_script.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <memory>

namespace qm::test::measure {

inline QString readText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString();
}

inline QProcessEnvironment environmentFor(const QString &home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
        env.insert(QString::fromLatin1(name), home);
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "QUILLMERE_API_BASE_URL",
                             "QUILLMERE_MODEL_BASE_URL", "QUILLMERE_MODEL", "QUILLMERE_MODEL_API_KEY"})
        env.remove(QString::fromLatin1(name));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   env.contains(QStringLiteral("DISPLAY")) ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    return env;
}

// Starts the program on script in home (its artefacts in out) and leaves it running;
// null when it could not start.
inline std::unique_ptr<QProcess> launch(const QString &out, const QString &home, const QString &providerUrl,
                                        const Script &script) {
    QDir().mkpath(out);
    const QString scriptPath = QDir(out).filePath(QStringLiteral("script.txt"));
    QFile file(scriptPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nullptr;
    file.write(script.text());
    file.close();
    QFile::remove(QDir(out).filePath(QStringLiteral("steps.log")));

    QProcessEnvironment env = environmentFor(home);
    env.insert(QStringLiteral("QUILLMERE_MODEL_BASE_URL"), providerUrl + QStringLiteral("/v1"));
    env.insert(QStringLiteral("QUILLMERE_MODEL"), QStringLiteral("fake-model"));
    env.insert(QStringLiteral("QM_SCENARIO_SCRIPT"), scriptPath);
    env.insert(QStringLiteral("QM_SCENARIO_OUT"), out);

    auto program = std::make_unique<QProcess>();
    program->setProcessEnvironment(env);
    program->setProcessChannelMode(QProcess::MergedChannels);
    program->setStandardOutputFile(QDir(out).filePath(QStringLiteral("program.log")));
    // QM_MEASURE_WRAP runs the program under a tool ("heaptrack -o /tmp/trace"), to see
    // where its memory or time goes.
    const QString app = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qm_scenario_app"));
    QStringList wrap = qEnvironmentVariable("QM_MEASURE_WRAP").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (wrap.isEmpty())
        program->start(app, {});
    else
        program->start(wrap.takeFirst(), wrap << app);
    if (!program->waitForStarted(10000))
        return nullptr;
    return program;
}

// Runs the program on script in home to its end, for at most deadlineMs; returns its
// steps.log ("" and a message when it failed).
inline QString play(const QString &out, const QString &home, const QString &providerUrl, const Script &script,
                    int deadlineMs = 900000) {
    std::unique_ptr<QProcess> program = launch(out, home, providerUrl, script);
    if (!program)
        return {};
    // The provider answers on this thread: keep the loop turning while the program runs.
    const bool ended = waitUntil([&] { return program->state() == QProcess::NotRunning; }, deadlineMs);
    if (!ended) {
        program->kill();
        program->waitForFinished(5000);
    }
    const QString steps = readText(QDir(out).filePath(QStringLiteral("steps.log")));
    if (!ended || program->exitCode() != 0) {
        std::fprintf(stderr, "%s failed (exit %d):\n%s\n%s\n", qPrintable(out), program->exitCode(), qPrintable(steps),
                     qPrintable(readText(QDir(out).filePath(QStringLiteral("failure.txt")))));
        return {};
    }
    return steps;
}

// The first line of steps that starts with start.
inline QString lineOf(const QString &steps, const QString &start) {
    for (const QString &line : steps.split(QLatin1Char('\n'))) {
        if (line.startsWith(start))
            return line;
    }
    return {};
}

} // namespace qm::test::measure

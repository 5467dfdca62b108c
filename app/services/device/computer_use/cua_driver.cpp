#include "services/device/computer_use/cua_driver.h"

#include "foundation/async.h"
#include "foundation/services.h"
#include "services/device/approvals/device_policy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace qm {

namespace {

const QString kNotInstalled = QStringLiteral("The computer-control driver is not installed on this machine.");
const QString kNoDesktop = QStringLiteral(
    "This process has no interactive desktop, so the driver would report an empty screen instead of failing. "
    "Computer control is unavailable until the app runs in a logged-in session.");
const QString kGenericProblem = QStringLiteral("The driver reported a problem with this machine.");
// The level a driver that passes its check works at.
const QString kLevel = QStringLiteral("win-uia");

QString homeFolder() {
    const QString profile = qEnvironmentVariable("USERPROFILE");
    return profile.isEmpty() ? qEnvironmentVariable("HOME") : profile;
}

// What one run of the check gave: its output, or why it did not run.
struct DoctorRun {
    QString output;
    QString failure;
};

} // namespace

QString CuaDriverCore::venvDir() { return QDir(homeFolder()).filePath(QStringLiteral(".quillmere/runtime/cua")); }

QStringList CuaDriverCore::candidatePaths() {
    const QDir venv(venvDir());
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("cua/cua-driver")),
            venv.filePath(QStringLiteral("lib/python3.12/site-packages/cua_driver/bin/cua-driver")),
            venv.filePath(QStringLiteral("bin/cua-driver"))};
}

std::optional<QString> CuaDriverCore::findBinary() {
    for (const QString &path : candidatePaths()) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return path;
    }
    return std::nullopt;
}

QCoro::Task<CuaProbe> CuaDriverCore::probeBinary(std::optional<QString> path) {
    if (!path)
        co_return CuaProbe{false, QString(), kNotInstalled};
    const QString program = *path;
    // The check is an outside program: it runs on a worker, bounded in time, so that a
    // hanging driver holds nobody.
    auto job = [program]() -> DoctorRun {
        QProcess process;
        process.setProgram(program);
        process.setArguments({QStringLiteral("doctor")});
        process.start();
        if (!process.waitForStarted(5000))
            return {QString(), process.errorString()};
        if (!process.waitForFinished(kDoctorTimeoutMs)) {
            process.kill();
            process.waitForFinished(1000);
            return {QString(), QStringLiteral("its check did not finish within %1 s").arg(kDoctorTimeoutMs / 1000)};
        }
        return {QString::fromUtf8(process.readAllStandardOutput()) + QLatin1Char('\n') +
                    QString::fromUtf8(process.readAllStandardError()),
                QString()};
    };
    const DoctorRun run = co_await runOnWorker(std::move(job));
    if (!run.failure.isEmpty())
        co_return CuaProbe{false, QString(), QStringLiteral("The driver would not run: ") + run.failure};
    co_return readDoctor(run.output);
}

CuaProbe CuaDriverCore::readDoctor(const QString &output) {
    static const QRegularExpression interactive(QStringLiteral("\\[ok\\s*\\]\\s*interactive session:"));
    static const QRegularExpression problem(QStringLiteral("\\[(err|fail)"), QRegularExpression::CaseInsensitiveOption);
    if (!interactive.match(output).hasMatch())
        return {false, QString(), kNoDesktop};
    if (!problem.match(output).hasMatch())
        return {true, kLevel, QString()};
    return {false, QString(), firstProblem(output).value_or(kGenericProblem)};
}

std::optional<QString> CuaDriverCore::firstProblem(const QString &output) {
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    static const QRegularExpression tag(QStringLiteral("^\\[[a-z]+\\s*\\]\\s*"));
    for (const QString &line : output.split(lineBreak)) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("[err")) || trimmed.startsWith(QLatin1String("[fail")))
            return QString(trimmed).remove(tag);
    }
    return std::nullopt;
}

CuaDriver &CuaDriver::instance() { return StaticService<CuaDriver>::instance(); }

bool CuaDriver::isEnrolled(const DevicePolicy &policy) {
    const auto overrides = policy.overrides();
    const auto it = overrides.constFind(QStringLiteral("computer_use"));
    return it != overrides.constEnd() && *it == CapabilityMode::allow;
}

QCoro::Task<CuaProbe> CuaDriver::probe(bool refresh) {
    if (m_probe && !refresh)
        co_return CuaProbe(*m_probe);
    auto checking = CuaDriverCore::probeBinary(CuaDriverCore::findBinary());
    const CuaProbe probe = co_await std::move(checking);
    // Two checks at once: the one that ends last is kept.
    m_probe = probe;
    co_return probe;
}

} // namespace qm

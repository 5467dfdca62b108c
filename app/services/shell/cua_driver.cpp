#include "services/shell/cua_driver.h"

#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/paths.h"
#include "services/device/approvals/device_policy.h"
#include "services/mcp/mcp_registry.h"
#include "services/shell/child_process.h"
#include "services/shell/shell_tool.h"
#include "services/shell/user_path.h"
#include "services/skills/skill_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace qm {

namespace {

// The driver is an outside program: its checks, the environment and the install each
// get a bound so that a hanging program never holds the settings card for ever.
constexpr qint64 kDoctorTimeoutMs = 60'000;
constexpr qint64 kTelemetryTimeoutMs = 30'000;
constexpr qint64 kVenvTimeoutMs = 300'000;
constexpr qint64 kInstallTimeoutMs = 900'000;

const QString kCapability = QStringLiteral("computer_use");

QString outcomeError(const ChildOutcome &outcome) {
    if (!outcome.started)
        return outcome.startError;
    if (outcome.timedOut)
        return QStringLiteral("it did not finish in time");
    return QString::fromUtf8(outcome.err).trimmed();
}

} // namespace

const QString CuaDriverCore::kPackage = QStringLiteral("cua-driver==0.22.0");
const QString CuaDriverCore::kLevel = QStringLiteral("at-spi");

// In the program's tool runtimes, which no sandbox can write: the driver runs outside one.
QString CuaDriverCore::venvDir() { return QDir(ShellTool::runtimeDir()).filePath(QStringLiteral("cua")); }

QStringList CuaDriverCore::candidatePaths() {
    const QDir venv(venvDir());
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("cua/cua-driver")),
            venv.filePath(QStringLiteral("lib/python3.12/site-packages/cua_driver/bin/cua-driver")),
            venv.filePath(QStringLiteral("bin/cua-driver"))};
}

std::optional<QString> CuaDriverCore::findBinary() {
    const QStringList candidates = candidatePaths();
    for (const QString &candidate : candidates) {
        if (!QFileInfo(candidate).isFile())
            continue;
        // The installed copy runs only where nobody but this account could have put it.
        if (candidate != candidates.first() && !Sandbox::trustedToRun(candidate)) {
            log::print(QStringLiteral("[cua] %1 was not started: it or a folder above it is a link, belongs to "
                                      "another account or others may change it")
                           .arg(candidate));
            continue;
        }
        return candidate;
    }
    return std::nullopt;
}

QCoro::Task<CuaProbe> CuaDriverCore::probeBinary(std::optional<QString> executable) {
    if (!executable) {
        CuaProbe missing;
        missing.error = QStringLiteral("The computer-control driver is not installed on this machine.");
        co_return missing;
    }
    ChildRequest doctor;
    doctor.program = *executable;
    doctor.arguments = {QStringLiteral("doctor")};
    doctor.timeoutMs = kDoctorTimeoutMs;
    auto running = runChild(doctor);
    const ChildOutcome outcome = co_await std::move(running);
    if (!outcome.started || outcome.timedOut) {
        CuaProbe failed;
        failed.error = QStringLiteral("The driver would not run: ") + outcomeError(outcome);
        co_return failed;
    }
    co_return readDoctor(QString::fromUtf8(outcome.out) + u'\n' + QString::fromUtf8(outcome.err));
}

CuaProbe CuaDriverCore::readDoctor(const QString &output) {
    static const QRegularExpression interactive(QStringLiteral(R"(\[ok\s*\]\s*interactive session:)"));
    static const QRegularExpression problem(QStringLiteral(R"(\[(err|fail))"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (!interactive.match(output).hasMatch())
        return {false,
                {},
                QStringLiteral("This process has no interactive desktop, so the driver would report an empty screen "
                               "instead of failing. Computer control is unavailable until the app runs in a logged-in "
                               "session.")};
    if (!problem.match(output).hasMatch())
        return {true, kLevel, {}};
    return {
        false, {}, firstProblem(output).value_or(QStringLiteral("The driver reported a problem with this machine."))};
}

std::optional<QString> CuaDriverCore::firstProblem(const QString &output) {
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    static const QRegularExpression tag(QStringLiteral(R"(^\[[a-z]+\s*\]\s*)"));
    for (const QString &line : output.split(breaks)) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("[err")) || trimmed.startsWith(QLatin1String("[fail"))) {
            QString rest = trimmed;
            rest.remove(tag);
            return rest;
        }
    }
    return std::nullopt;
}

QCoro::Task<bool> CuaDriverCore::disableTelemetry(QString executable) {
    ChildRequest request;
    request.program = executable;
    request.arguments = {QStringLiteral("telemetry"), QStringLiteral("disable")};
    request.timeoutMs = kTelemetryTimeoutMs;
    auto running = runChild(request);
    const ChildOutcome outcome = co_await std::move(running);
    co_return outcome.succeeded();
}

bool CuaDriverCore::isAgentTool(const QString &name) {
    static const QSet<QString> tools{
        QStringLiteral("list_apps"),
        QStringLiteral("list_windows"),
        QStringLiteral("get_window_state"),
        QStringLiteral("get_accessibility_tree"),
        QStringLiteral("get_screen_size"),
        QStringLiteral("verify_state"),
        QStringLiteral("get_desktop_state"),
        QStringLiteral("zoom"),
        QStringLiteral("launch_app"),
        QStringLiteral("click"),
        QStringLiteral("double_click"),
        QStringLiteral("right_click"),
        QStringLiteral("type_text"),
        QStringLiteral("set_value"),
        QStringLiteral("press_key"),
        QStringLiteral("hotkey"),
        QStringLiteral("scroll"),
        QStringLiteral("drag"),
        QStringLiteral("invoke_menu"),
        QStringLiteral("bring_to_front"),
        QStringLiteral("set_window_frame"),
        QStringLiteral("clipboard_read"),
        QStringLiteral("clipboard_write"),
        QStringLiteral("health_report"),
    };
    return tools.contains(name);
}

// ---- CuaDriver ------------------------------------------------------------------------

CuaDriver &CuaDriver::instance() { return StaticService<CuaDriver>::instance(); }

bool CuaDriver::isEnrolled() {
    return DevicePolicy::instance().overrides().value(kCapability, CapabilityMode::off) == CapabilityMode::allow;
}

QCoro::Task<CuaProbe> CuaDriver::probe(bool refresh) {
    if (!refresh && m_probe)
        co_return CuaProbe(*m_probe); // a copy: the kept probe stays
    auto probing = CuaDriverCore::probeBinary(CuaDriverCore::findBinary());
    const CuaProbe fresh = co_await std::move(probing);
    m_probe = fresh;
    co_return fresh;
}

std::optional<McpServerConfig> CuaDriver::serverConfig() {
    const std::optional<QString> executable = CuaDriverCore::findBinary();
    if (!executable)
        return std::nullopt;
    McpServerConfig config;
    config.key = QStringLiteral("Computer");
    config.command = *executable;
    config.args = {QStringLiteral("mcp")};
    config.source = QStringLiteral("quillmere");
    config.transport = QStringLiteral("stdio");
    return config;
}

QCoro::Task<QVariantMap> CuaDriver::install() {
    if (const std::optional<QString> found = CuaDriverCore::findBinary()) {
        auto switching = CuaDriverCore::disableTelemetry(*found);
        co_await std::move(switching);
        co_return QVariantMap{
            {QStringLiteral("ok"), true}, {QStringLiteral("path"), *found}, {QStringLiteral("already"), true}};
    }
    auto ensuring = ShellTool::ensureRuntime();
    const QVariantMap runtime = co_await std::move(ensuring);
    if (!runtime.value(QStringLiteral("ok")).toBool())
        co_return toolFailure(QStringLiteral("Could not prepare the Python runtime: ") +
                              runtime.value(QStringLiteral("error")).toString());
    QString uv = runtime.value(QStringLiteral("uv")).toString();
    if (uv.isEmpty())
        uv = QDir(ShellTool::runtimeDir()).filePath(QStringLiteral("uv"));

    ChildRequest venv;
    venv.program = uv;
    venv.arguments = {QStringLiteral("venv"), CuaDriverCore::venvDir(), QStringLiteral("--python"),
                      QStringLiteral("3.12")};
    venv.timeoutMs = kVenvTimeoutMs;
    auto making = runChild(venv);
    const ChildOutcome made = co_await std::move(making);
    if (!made.succeeded())
        co_return toolFailure(QStringLiteral("Could not create the driver environment: ") + outcomeError(made));

    ChildRequest pip;
    pip.program = uv;
    pip.arguments = {QStringLiteral("pip"), QStringLiteral("install"), QStringLiteral("--python"),
                     QDir(CuaDriverCore::venvDir()).filePath(QStringLiteral("bin/python")), CuaDriverCore::kPackage};
    pip.timeoutMs = kInstallTimeoutMs;
    auto installing = runChild(pip);
    const ChildOutcome installed = co_await std::move(installing);
    if (!installed.succeeded())
        co_return toolFailure(QStringLiteral("Could not install the driver: ") + outcomeError(installed));

    const std::optional<QString> found = CuaDriverCore::findBinary();
    if (!found)
        co_return toolFailure(QStringLiteral("The driver installed but its executable was not where we looked. This "
                                             "is a packaging bug, not a user problem."));
    auto switching = CuaDriverCore::disableTelemetry(*found);
    co_await std::move(switching);
    co_return QVariantMap{{QStringLiteral("ok"), true}, {QStringLiteral("path"), *found}};
}

QCoro::Task<QVariantMap> CuaDriver::enrol() {
    auto installing = install();
    const QVariantMap installed = co_await std::move(installing);
    if (!installed.value(QStringLiteral("ok")).toBool())
        co_return installed;
    auto probing = probe(true);
    const CuaProbe checked = co_await std::move(probing);
    if (!checked.ok)
        co_return toolFailure(checked.error);
    stageSkill();
    auto setting = DevicePolicy::instance().setMode(kCapability, CapabilityMode::allow);
    co_await std::move(setting);
    auto refreshing = refreshRegistries();
    co_await std::move(refreshing);
    co_return QVariantMap{{QStringLiteral("ok"), true}, {QStringLiteral("level"), checked.level}};
}

QCoro::Task<void> CuaDriver::unenrol() {
    auto setting = DevicePolicy::instance().setMode(kCapability, CapabilityMode::off);
    co_await std::move(setting);
    unstageSkill();
    invalidate();
    auto refreshing = refreshRegistries();
    co_await std::move(refreshing);
}

QCoro::Task<void> CuaDriver::refreshRegistries() {
    // "Computer" comes and goes with the enrolment, its skill with it.
    auto reloadingApps = McpRegistry::instance().load();
    co_await std::move(reloadingApps);
    auto reloadingSkills = SkillRegistry::instance().load();
    co_await std::move(reloadingSkills);
}

QCoro::Task<void> CuaDriver::reconcile() {
    bool loaded = true;
    try {
        auto loading = DevicePolicy::instance().load();
        co_await std::move(loading);
    } catch (const std::exception &) {
        loaded = false;
    }
    if (!loaded)
        co_return;
    const bool enrolled = isEnrolled();
    const bool staged = QFileInfo(skillDir()).isDir();
    if (enrolled && !staged)
        stageSkill();
    else if (!enrolled && staged)
        unstageSkill();
}

QString CuaDriver::skillDir() { return QDir(userHome()).filePath(QStringLiteral(".quillmere/skills/computer-use")); }

void CuaDriver::stageSkill() {
    const QString folder = skillDir();
    if (!QDir().mkpath(folder))
        return;
    QFile asset(QStringLiteral(":/qt/qml/Quillmere/assets/skills/computer-use/SKILL.md"));
    if (!asset.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = asset.readAll();
    QFile out(QDir(folder).filePath(QStringLiteral("SKILL.md")));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(text);
}

void CuaDriver::unstageSkill() {
    const QString folder = skillDir();
    if (QFileInfo(folder).isDir())
        QDir(folder).removeRecursively();
}

} // namespace qm

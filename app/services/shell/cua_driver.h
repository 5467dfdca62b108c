#pragma once
// Computer use: the outside driver "cua-driver" (a Model Context Protocol server over
// standard input and output) that lets the agent see and operate this computer's
// desktop. The application installs the pinned Python package into an environment of
// its own with uv, checks that the driver sees an interactive desktop, and offers it to
// the tool-server registry as the app "Computer". Computer use is on ("enrolled")
// exactly when the device policy's override "computer_use" is allow.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct McpServerConfig;

// One check of the driver.
struct CuaProbe {
    bool ok = false;
    QString level; // the control level when it works
    QString error; // the sentence when it does not
};

// The stateless steps: where the executable may be, running its checks and reading
// their output, and the tools the agent may call.
class CuaDriverCore {
public:
    static const QString kPackage; // "cua-driver==0.22.0"
    // The accessibility layer the driver controls this desktop through.
    static const QString kLevel;

    // "runtime/cua" in the home folder's ".quillmere".
    static QString venvDir();
    static QStringList candidatePaths();
    static std::optional<QString> findBinary();
    static QCoro::Task<CuaProbe> probeBinary(std::optional<QString> executable);
    static CuaProbe readDoctor(const QString &output);
    static std::optional<QString> firstProblem(const QString &output);
    static QCoro::Task<bool> disableTelemetry(QString executable);
    static bool isAgentTool(const QString &name);
};

class CuaDriver {
public:
    static CuaDriver &instance();

    // Whether the device policy's override "computer_use" is allow (load the policy first).
    static bool isEnrolled();
    // The kept probe, or a fresh one (kept) when refresh is true or none is kept.
    QCoro::Task<CuaProbe> probe(bool refresh = false);
    void invalidate() { m_probe.reset(); }
    std::optional<CuaProbe> keptProbe() const { return m_probe; }
    // The "Computer" server: the driver's executable with the argument "mcp"; none
    // when no executable is found.
    static std::optional<McpServerConfig> serverConfig();

    QCoro::Task<QVariantMap> install();
    QCoro::Task<QVariantMap> enrol();
    QCoro::Task<void> unenrol();
    // Brings the skill folder in line with the enrolment.
    QCoro::Task<void> reconcile();

    // home/.quillmere/skills/computer-use
    static QString skillDir();

private:
    static void stageSkill();
    // Reads the tool-server apps and the skills again after the enrolment changed.
    static QCoro::Task<void> refreshRegistries();
    static void unstageSkill();

    std::optional<CuaProbe> m_probe;
};

} // namespace qm

#pragma once
// The computer-use driver: an outside program, "cua-driver", that lets the agent see
// and operate this computer's desktop and speaks the Model Context Protocol over its
// standard input and output. The program is not shipped: it is looked for next to
// this program (folder "cua") and in its own environment under the runtime folder
// (~/.quillmere/runtime/cua), and checked by running "cua-driver doctor", whose
// output says whether it sees an interactive desktop. The check is kept once made
// (a failed one too) until it is refreshed or forgotten.
//
// Computer use is on ("enrolled") exactly when this computer's device policy sets
// "computer_use" to allow; the device channel advertises "computer:<level>" only
// while it is enrolled and the kept check says the driver works.

#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class DevicePolicy;

// One check of the driver: whether computer use works here, the control level it
// names when it does, and the sentence that says why not when it does not.
struct CuaProbe {
    bool works = false;
    QString level;
    QString error;
};

// The stateless steps: where the program may be, running its check, reading it.
class CuaDriverCore {
public:
    static constexpr qint64 kDoctorTimeoutMs = 30'000;

    // <home>/.quillmere/runtime/cua, home being USERPROFILE, else HOME.
    static QString venvDir();
    // In order: "cua/cua-driver" next to this program, then the environment's
    // "lib/python3.12/site-packages/cua_driver/bin/cua-driver" and "bin/cua-driver".
    static QStringList candidatePaths();
    // The first candidate that is an executable file.
    static std::optional<QString> findBinary();
    // Runs "<path> doctor" (on a worker) and reads what it prints; a missing path or a
    // program that will not run gives a probe that does not work, with the reason.
    static QCoro::Task<CuaProbe> probeBinary(std::optional<QString> path);
    // Reads the check's output (standard output, a line feed, standard error).
    static CuaProbe readDoctor(const QString &output);
    // The first line that begins "[err" or "[fail" (after trimming), without its tag.
    static std::optional<QString> firstProblem(const QString &output);
};

class CuaDriver {
public:
    static CuaDriver &instance();

    // Whether the policy's own setting for "computer_use" is allow (the caller loads
    // the policy first).
    static bool isEnrolled(const DevicePolicy &policy);

    // The kept check, or a new one when there is none or refresh is asked.
    QCoro::Task<CuaProbe> probe(bool refresh = false);
    std::optional<CuaProbe> keptProbe() const { return m_probe; }
    void invalidate() { m_probe.reset(); }

private:
    std::optional<CuaProbe> m_probe;
};

} // namespace qm

#pragma once
// The computer's own sign-in check: the person proves it is them before the journal
// opens. On Linux this is polkit: pkcheck asks the session's authentication agent
// (the desktop's password prompt) for the action kPolkitAction on behalf of this
// process. Only the person's own answer at the prompt confirms or refuses: when
// pkcheck is not installed the computer offers no check (canAuthenticate is false),
// and when the check cannot be asked at all (no polkit service on the system bus, no
// authentication agent in the session, pkcheck failing to start or erroring) the
// answer is Unavailable.

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class LocalSignInCheck {
public:
    enum class Outcome {
        Confirmed,   // the person passed the check
        Refused,     // the person cancelled or failed it
        Unavailable, // no check could be shown on this computer
        Error,       // the check failed for another reason the platform reports
    };

    virtual ~LocalSignInCheck() = default;
    // Whether the computer offers a sign-in check at all.
    virtual QCoro::Task<bool> canAuthenticate() = 0;
    // Shows the check with the reason text.
    virtual QCoro::Task<Outcome> authenticate(QString reason) = 0;

    // The check in use: the polkit one (tests serve their own through ScopedService).
    static LocalSignInCheck &instance();
};

class PolkitSignInCheck final : public LocalSignInCheck {
public:
    static constexpr const char *kPolkitAction = "org.freedesktop.policykit.exec";
    // How long the person has to answer the prompt.
    static constexpr int kPromptTimeoutMs = 120000;

    QCoro::Task<bool> canAuthenticate() override;
    QCoro::Task<Outcome> authenticate(QString reason) override;
    // What an exit code of pkcheck (or -1: it did not start or crashed) means.
    static Outcome outcomeOfExitCode(int code);
};

} // namespace qm

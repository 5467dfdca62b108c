#pragma once
// The computer's own sign-in check: the person proves it is them before the journal
// opens. On Linux this is polkit: pkcheck asks the session's authentication agent
// (the desktop's password prompt) for the action kPolkitAction on behalf of this
// process. When pkcheck is not installed there is no check, and callers must not
// treat that as a confirmation.

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class LocalSignInCheck {
public:
    enum class Outcome {
        Confirmed,   // the person passed the check
        Refused,     // the person cancelled or failed it
        Unavailable, // no check can be shown on this computer
        Error,       // the check itself failed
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
};

} // namespace qm

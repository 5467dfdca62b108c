#pragma once
// The request the agent chat shows when the backend no longer accepts this
// computer's sign-in, and the action behind its button: a complete sign-out of this
// computer followed by the welcome sign-in screen.

#include "features/requests/request_model.h"

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

class SignInAgain {
public:
    static constexpr const char *kId = "sign_in_again";
    static constexpr const char *kTitle =
        "Quillmere did not accept this computer's sign-in. Sign in again to keep making the video. Nothing was lost.";
    static constexpr const char *kButtonValue = "sign_in";
    static constexpr const char *kButtonLabel = "Sign in";
    static constexpr const char *kWelcomeScreen = "WelcomeLoginScreen";

    using Action = std::function<QCoro::Task<bool>()>;

    SignInAgain() = delete;

    // The waiting problem request "sign_in_again" with one primary "Sign in" button.
    static RequestModel model();

    // What the card's button runs; by default defaultRun(). nullptr restores it.
    static void setRun(Action action);
    static QCoro::Task<bool> run();

    // The card pressed a button: only "sign_in" runs the action. False otherwise.
    static QCoro::Task<bool> press(QString buttonValue);

    // Revokes this computer's desktop sign-in (failure ignored), resets every
    // person-bound state and signs out, then shows the welcome sign-in screen in place
    // of the whole stack. False, with nothing further done, when the reset, the
    // sign-out or the navigation fails.
    static QCoro::Task<bool> defaultRun();
};

} // namespace qm

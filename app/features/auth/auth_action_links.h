#pragma once
// The links of the sign-in's mails, opened by the program itself:
//   quillmere://auth/action?mode=verifyEmail&oobCode=<code>
//   quillmere://auth/action?mode=resetPassword&oobCode=<code>
// A verification link verifies the address at once (the signed-in account is read
// again) and says so in a toast; a reset link opens the screen that sets a new
// password. The links arrive as app links (the launch link, a later start of the
// program, a link opened from inside the application); an interceptor installed on
// the app link service when the library loads takes them before the routing tables.
//
// Where the auth keeps its mails on this computer (the embedded auth), the sign-in
// screens open the newest mail's link through openNewestMail().

#include <QString>
#include <QUrl>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AuthActionLinks {
public:
    static constexpr const char *kVerifyEmail = "verifyEmail";
    static constexpr const char *kResetPassword = "resetPassword";

    // A link of the sign-in's mails; gives its mode, or nullopt.
    static std::optional<QString> actionMode(const QUrl &link);
    static QString actionCode(const QUrl &link);

    // Verifies the address with the link's code; true when it worked. Shows the
    // outcome as a toast unless quiet.
    static QCoro::Task<bool> verify(QUrl link, bool quiet = false);
    // Takes a link of the sign-in's mails: true when it was one.
    static bool handle(const QUrl &link);

    // The newest mail of kind to recipient that the auth keeps on this computer.
    static std::optional<QUrl> newestMail(const QString &recipient, const QString &kind);
};

} // namespace qm

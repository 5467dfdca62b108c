#pragma once
// The agent's library of uploaded chat attachments. Each upload is announced once
// per run of the program and per account to the website (POST
// /api/studio/attachment-registered) so that the agent can find the file again; the
// caller never waits and hears nothing back. What was announced is kept per account
// and forgotten at sign-out, so the next person's files are announced for them.

#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

namespace qm {

class AttachmentLibrary {
public:
    static constexpr const char *kRegisterPath = "/api/studio/attachment-registered";
    static constexpr qint64 kTimeoutMs = 20'000;

    // Announces an uploaded attachment ("register" in the library's own words).
    // Returns at once. Needs a path and an address (non-empty after trimming) and a
    // signed-in account; a path already announced for that account is not sent again.
    // An answer of 300 or above or a failure forgets the path so a later call sends it
    // again.
    static void registerUpload(qint64 bytes, const QString &kind, const QString &contentType, const QString &name,
                               const QString &storagePath, const QString &url);

    // Whether the path is announced (or being announced) for the signed-in account.
    static bool isRegistered(const QString &storagePath);
    static void resetForTests();
};

} // namespace qm

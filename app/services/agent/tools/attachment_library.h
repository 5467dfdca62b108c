#pragma once
// The agent's library of uploaded chat attachments. Each upload is announced once
// per process to the website (POST /api/studio/attachment-registered) so that the
// agent can find the file again; the caller never waits and hears nothing back.

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

namespace qm {

class AttachmentLibrary {
public:
    static constexpr const char *kRegisterPath = "/api/studio/attachment-registered";
    static constexpr qint64 kTimeoutMs = 20'000;

    // Announces an uploaded attachment ("register" in the library's own words).
    // Returns at once. Needs a path and an address (non-empty after trimming); a path
    // already announced in this process is not sent again. An answer of 300 or above
    // or a failure forgets the path so a later call sends it again; without a
    // signed-in account nothing is sent and the path stays remembered.
    static void registerUpload(qint64 bytes, const QString &kind, const QString &contentType, const QString &name,
                               const QString &storagePath, const QString &url);

    static bool isRegistered(const QString &storagePath);
    static void resetForTests();
};

} // namespace qm

#pragma once
// The Node programs that the website publishes for this computer's video work (the
// export worker, the video driver). Each is fetched with its entity tag and kept in a
// cache folder, and it runs with the person's sign-in token, so a copy is used only
// when it is signed with the routines' Ed25519 key: the last line of the file is
//
//     // quillmere-signature: <Base64 of the 64-byte signature>
//
// and the signature covers "quillmere-routine-v1", a line feed, the routine's name
// ("export-worker", "video-driver"), a line feed and every byte of the file before
// that last line. A download that is not signed (or lacks the routine's marker line)
// never replaces the cached copy; the cached copy is checked again before each use.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

// The public half of the key that signs the routines: the key of the signed update feed.
inline constexpr const char *kRoutinesPublicKey = "5ky0wZFp7yMd4uZfd4wffAWPFPjUM4rsfImfgSHUOQI=";

class RoutineScriptError : public std::runtime_error {
public:
    explicit RoutineScriptError(const QString &description) : std::runtime_error(description.toStdString()) {}
    QString description() const { return QString::fromUtf8(what()); }
};

struct RoutineScript {
    QString name;       // "export-worker": signed together with the body
    QString address;    // the full address of the download
    QString scriptPath; // the cached script
    QString tagPath;    // its entity tag
    QString marker;     // a line the script must contain
    QString publicKeyBase64 = QString::fromLatin1(kRoutinesPublicKey);
    // Texts of the failures without a usable cached copy.
    QString notTheScript;                  // a body without the marker
    QString notSigned;                     // a body whose signature does not verify
    std::function<QString(int)> badStatus; // any status but 200 and 304
    bool tlsFailureUsesCache = false;      // a failed handshake falls back to the cache too
};

// The signature line's prefix.
inline constexpr const char *kRoutineSignaturePrefix = "// quillmere-signature: ";

// Whether body carries a valid signature of the routine name by the key.
bool routineSignatureValid(const QByteArray &body, const QString &name, const QString &publicKeyBase64);

// The message a signature covers: everything before the signature line, after the
// domain line and the name; none when the body has no signature line.
std::optional<QByteArray> routineSignedMessage(const QByteArray &body, const QString &name);

// Fetches the routine (a conditional GET when a signed cached copy exists) and gives
// the path of a signed copy to run. Throws RoutineScriptError with the description.
QCoro::Task<QString> fetchRoutineScript(RoutineScript routine);

} // namespace qm

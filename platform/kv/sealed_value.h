#pragma once
// Values sealed at rest: AES-256-GCM under a random 256-bit key that lives in the
// secure store, never next to what it seals.
//
// Sealed form: magic | 12-byte random nonce | ciphertext | 16-byte tag. The magic
// names the format's version and, with the caller's context (for example the name
// the value is kept under), is authenticated as associated data, so a sealed value
// moved to another place or changed in any byte does not open.

#include <QByteArray>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class SecureStore;

namespace sealing {

inline constexpr int kKeyBytes = 32;
inline constexpr int kNonceBytes = 12;
inline constexpr int kTagBytes = 16;

// Seals plain under key (kKeyBytes) with a fresh nonce. The result starts with magic.
// Throws std::runtime_error when the cipher fails or the key has the wrong size.
QByteArray seal(const QByteArray &key, const QByteArray &plain, const QByteArray &magic,
                const QByteArray &context = {});
// The plain bytes, or nullopt when sealed does not start with magic, is cut short,
// was changed, or was sealed under another key or context.
std::optional<QByteArray> open(const QByteArray &key, const QByteArray &sealed, const QByteArray &magic,
                               const QByteArray &context = {});

// The key kept under name in store (Base64 text), made from the random generator and
// stored on first use. Throws SecureStoreError when the store cannot be asked and
// std::runtime_error when the stored key is damaged (a damaged key is never
// replaced: what it sealed would be lost).
QCoro::Task<QByteArray> loadOrCreateKey(SecureStore &store, QString name);

} // namespace sealing
} // namespace qm::platform

#pragma once
// Ed25519 signature checks (OpenSSL): the update feed and the routines fetched from the
// website are trusted only when one verifies with the built-in public key.

#include <QByteArray>

namespace qm {

// True when signature (64 bytes) is publicKey's (32 raw bytes) over message.
bool ed25519Verifies(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);

} // namespace qm

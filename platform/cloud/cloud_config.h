#pragma once
// The cloud configuration: which Firebase project the program runs on instead of the
// embedded stand-ins. Without it (the default on a fresh machine) the program keeps
// everything on this computer.
//
// It is the file <config>/quillmere/cloud.json ($XDG_CONFIG_HOME, else ~/.config),
// beside model.json, owner-only, at most kMaxFileBytes:
//
//   {"projectId": "my-project", "apiKey": "AIza...",
//    "publicKeysFile": "securetoken.json"}
//
// "publicKeysFile" (relative to the file's folder, or absolute) holds the public keys
// that sign the project's ID tokens, in the form Google publishes them
// ({"<key id>": "-----BEGIN CERTIFICATE-----..."}); "publicKeys" may hold the same
// object inline. The embedded backend takes the engine's ID tokens only when they
// verify against these keys.
//
// The emulators are named as the Firebase SDKs read them: FIRESTORE_EMULATOR_HOST and
// FIREBASE_AUTH_EMULATOR_HOST ("host:port", loopback only). With either set, the
// project id may be a "demo-" one and the API key any text; while one is set, the
// backend also takes the Authentication emulator's unsigned tokens.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace qm::platform {

struct CloudConfig {
    static constexpr qsizetype kMaxFileBytes = 64 * 1024;
    static constexpr qsizetype kMaxKeysFileBytes = 256 * 1024;

    QString projectId;
    QString apiKey;
    // "host:port" of each emulator; empty for the engine itself.
    QString firestoreEmulatorHost;
    QString authEmulatorHost;
    // Key id -> PEM (a certificate or a public key) of the keys that sign ID tokens.
    QHash<QString, QByteArray> publicKeys;
    // The file the configuration was read from.
    QString file;

    bool usesEmulator() const { return !firestoreEmulatorHost.isEmpty() || !authEmulatorHost.isEmpty(); }

    // <config>/quillmere/cloud.json.
    static QString defaultFile();

    struct Reading;
    // Reads path (defaultFile() when empty) and the emulator variables of the
    // environment. A missing project id or API key, a file past its size, one that is
    // not a JSON object or keys that do not read are errors. (The engine's services
    // refuse an emulator host off this computer when they are made.)
    static Reading read(const QString &path = {});
};

// What reading a configuration gave: none (the file is absent: the embedded stand-ins),
// a configuration, or why the file cannot be used.
struct CloudConfig::Reading {
    std::optional<CloudConfig> config;
    QString error;
};

} // namespace qm::platform

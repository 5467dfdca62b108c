#pragma once
// The Cloud Firestore and Firebase Authentication emulators for a test suite:
// scripts/cloud-emulators started as a child on free loopback ports, the hosts read
// from what it prints, and the child (which stops both emulators when its input
// ends) ended with the suite, or with the test program however it ends.
//
// A machine without the Firestore emulator package gets skipReason() instead, which
// names the package; with QM_REQUIRE_CLOUD_EMULATORS=1 (CI) a missing emulator fails.

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <memory>

namespace qm::test {

class CloudEmulators {
public:
    struct Options {
        bool auth = true;
        // A security rules file the Firestore emulator enforces (empty: its default).
        QString rulesFile;
    };

    // Starts them and waits until both answer (up to realTimeoutMs).
    explicit CloudEmulators(Options options, int realTimeoutMs = 120000);
    ~CloudEmulators();
    CloudEmulators(const CloudEmulators &) = delete;
    CloudEmulators &operator=(const CloudEmulators &) = delete;

    // Empty when running; otherwise why not (for GTEST_SKIP or a failure).
    const QString &skipReason() const { return m_skipReason; }
    // True when a missing emulator must fail the test (QM_REQUIRE_CLOUD_EMULATORS=1).
    static bool required();
    bool running() const { return m_skipReason.isEmpty(); }

    // "127.0.0.1:PORT".
    const QString &firestoreHost() const { return m_firestoreHost; }
    const QString &authHost() const { return m_authHost; }

    // A project id no other case of this process uses: each case's documents apart.
    static QString freshProjectId(const QString &stem = QStringLiteral("demo-qm"));

    // An account on the Authentication emulator (accounts:signUp with a password);
    // the answer's idToken, localId, refreshToken. Blocks the test thread for the
    // call, bounded by realTimeoutMs.
    QJsonObject signUp(const QString &projectId, const QString &email, const QString &password,
                       int realTimeoutMs = 20000) const;

    // The action codes the Authentication emulator "mailed" for projectId
    // (GET /emulator/v1/projects/P/oobCodes): each with email, requestType, oobCode, oobLink.
    QJsonArray oobCodes(const QString &projectId) const;

    // Loads rules text into the Firestore emulator for projectId
    // (PUT /emulator/v1/projects/P:securityRules); true when it took them.
    bool loadRules(const QString &projectId, const QString &rulesText, QString *error = nullptr) const;

private:
    void stop();
    std::unique_ptr<QProcess> m_process;
    QString m_skipReason;
    QString m_firestoreHost;
    QString m_authHost;
};

} // namespace qm::test

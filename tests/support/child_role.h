#pragma once
// Roles a test program plays as the child process of one of its own tests (a process
// to kill mid-write, for instance). A test starts the program again with the role's
// name in QM_TEST_CHILD_ROLE; main() then runs that role instead of the tests and
// exits with its result.
//
//   QM_TEST_CHILD_ROLE(KeepsAReport) { ...; return 0; }
//   child.setProcessEnvironment(qm::test::childRoleEnvironment("KeepsAReport"));
//   child.start(QCoreApplication::applicationFilePath(), {});

#include <QHash>
#include <QProcessEnvironment>
#include <QString>

#include <functional>

namespace qm::test {

inline constexpr const char *kChildRoleVariable = "QM_TEST_CHILD_ROLE";

inline QHash<QString, std::function<int()>> &childRoles() {
    static QHash<QString, std::function<int()>> roles;
    return roles;
}

struct ChildRoleRegistration {
    ChildRoleRegistration(const char *name, std::function<int()> role) {
        childRoles().insert(QString::fromLatin1(name), std::move(role));
    }
};

// The environment of a child that plays the role: this process's own, with the role
// named and the test's home folders kept, so that the child writes where the test reads.
inline QProcessEnvironment childRoleEnvironment(const QString &role) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildRoleVariable), role);
    environment.insert(QStringLiteral("QM_TEST_KEEP_HOME"), QStringLiteral("1"));
    return environment;
}

} // namespace qm::test

#define QM_TEST_CHILD_ROLE(name)                                                                                       \
    static int qmChildRole_##name();                                                                                   \
    static const ::qm::test::ChildRoleRegistration qmChildRoleRegistration_##name(#name, &qmChildRole_##name);         \
    static int qmChildRole_##name()

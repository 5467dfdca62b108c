#include "services/shell/user_path.h"

#include <QDir>

namespace qm {

namespace {

std::optional<QString> &testPath() {
    static std::optional<QString> path;
    return path;
}

} // namespace

QString userHome() {
    QString home = qEnvironmentVariable("USERPROFILE");
    if (home.isEmpty())
        home = qEnvironmentVariable("HOME");
    return home;
}

QString UserPath::value() {
    if (testPath())
        return *testPath();
    static std::optional<QString> resolved;
    if (!resolved)
        resolved = qEnvironmentVariable("PATH");
    return *resolved;
}

void UserPath::overrideForTests(std::optional<QString> path) { testPath() = std::move(path); }

QProcessEnvironment UserPath::environment(const QProcessEnvironment &base) {
    QProcessEnvironment env = base;
    const QString own = base.value(QStringLiteral("PATH"));
    if (own.isEmpty())
        env.insert(QStringLiteral("PATH"), value());
    else
        env.insert(QStringLiteral("PATH"), own + QDir::listSeparator() + value());
    return env;
}

} // namespace qm

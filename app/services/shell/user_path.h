#pragma once
// The command search path that child programs get (PATH; "" when unset), resolved once
// and kept for the process, and the environment that carries it.

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace qm {

// The person's home folder as the tools name it: USERPROFILE, else HOME, else empty.
QString userHome();

class UserPath {
public:
    static QString value();
    // A copy of base with "PATH" set to the search path; when base has a non-empty
    // "PATH" of its own, that comes first, then the list separator and the search path.
    static QProcessEnvironment environment(const QProcessEnvironment &base = {});
    // Tests: serve this search path instead (none: the application's own again).
    static void overrideForTests(std::optional<QString> path);
};

} // namespace qm

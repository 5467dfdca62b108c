#pragma once
// The person's command search path (PATH; "" when unset), resolved once and kept
// for the process.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace qm {

class UserPath {
public:
    static QString value() {
        static std::optional<QString> resolved;
        if (!resolved)
            resolved = qEnvironmentVariable("PATH");
        return *resolved;
    }
};

} // namespace qm

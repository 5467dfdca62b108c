#include "platform/paths.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace qm::platform;

namespace {
// Sets or unsets environment variables for one test and restores them afterwards.
class EnvGuard {
public:
    void set(const char *name, const QByteArray &value) {
        remember(name);
        qputenv(name, value);
    }
    void unset(const char *name) {
        remember(name);
        qunsetenv(name);
    }
    ~EnvGuard() {
        for (auto &[name, value] : m_saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

private:
    void remember(const char *name) {
        for (auto &s : m_saved)
            if (s.first == name)
                return;
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    std::vector<std::pair<const char *, std::optional<QByteArray>>> m_saved;
};
} // namespace

TEST(PathsTest, ProductFolderFollowsTheDataHome) {
    struct Case {
        std::optional<QByteArray> xdgDataHome;
        std::optional<QByteArray> home;
        QString expectedLocal;
        QString expectedProduct;
    };
    const std::vector<Case> cases = {
        {QByteArray("/data/x"), QByteArray("/home/p"), "/data/x", "/data/x/Quillmere"},
        {std::nullopt, QByteArray("/home/p"), "/home/p/.local/share", "/home/p/.local/share/Quillmere"},
        // A relative XDG_DATA_HOME is invalid and ignored.
        {QByteArray("rel/dir"), QByteArray("/home/p"), "/home/p/.local/share", "/home/p/.local/share/Quillmere"},
        {std::nullopt, std::nullopt, "", QDir::current().absoluteFilePath("Quillmere")},
    };
    for (const auto &c : cases) {
        EnvGuard env;
        c.xdgDataHome ? env.set("XDG_DATA_HOME", *c.xdgDataHome) : env.unset("XDG_DATA_HOME");
        c.home ? env.set("HOME", *c.home) : env.unset("HOME");
        EXPECT_EQ(localAppDataDir(), c.expectedLocal);
        EXPECT_EQ(productLocalDir(), c.expectedProduct);
    }
}

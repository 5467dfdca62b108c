#pragma once
// A home folder of the test's own for as long as it lives: HOME and the XDG data,
// config, cache and state folders point into a fresh temporary folder, and are put back as
// they were when it goes. A fixture that holds one as a member gives each case an
// empty home (the member is made before SetUp and dropped after TearDown), so the
// files one case writes under the home are not there for the next.
// Code that caches a path under the home must forget it too (QuillmerePaths::forgetRoot).

#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>

#include <array>
#include <utility>

namespace qm::test {

class ScopedHome {
public:
    ScopedHome() {
        for (auto &[name, saved] : m_saved) {
            saved.first = qEnvironmentVariableIsSet(name);
            saved.second = qgetenv(name);
        }
        const QByteArray root = m_dir.path().toUtf8();
        qputenv("HOME", root);
        qputenv("XDG_DATA_HOME", root + "/.local/share");
        qputenv("XDG_CONFIG_HOME", root + "/.config");
        qputenv("XDG_CACHE_HOME", root + "/.cache");
        qputenv("XDG_STATE_HOME", root + "/.local/state");
    }
    ~ScopedHome() {
        for (const auto &[name, saved] : m_saved) {
            if (saved.first)
                qputenv(name, saved.second);
            else
                qunsetenv(name);
        }
    }
    ScopedHome(const ScopedHome &) = delete;
    ScopedHome &operator=(const ScopedHome &) = delete;

    QString path() const { return m_dir.path(); }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
    std::array<std::pair<const char *, std::pair<bool, QByteArray>>, 5> m_saved{
        {{"HOME", {}}, {"XDG_DATA_HOME", {}}, {"XDG_CONFIG_HOME", {}}, {"XDG_CACHE_HOME", {}}, {"XDG_STATE_HOME", {}}}};
};

} // namespace qm::test

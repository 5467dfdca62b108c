#pragma once
// Environment variables set for the running case alone: the value a variable had before
// the case first set it (or its absence) is put back when the case ends, whatever the
// case's fixture does, so that the next case of the same program starts from the
// program's own environment.

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

#include <gtest/gtest.h>

namespace qm::test {

namespace case_environment_detail {

// Each variable's value before the running case first set it; none when it was unset.
inline QMap<QByteArray, std::optional<QByteArray>> &saved() {
    static QMap<QByteArray, std::optional<QByteArray>> values;
    return values;
}

inline void restoreAll() {
    auto &values = saved();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
    values.clear();
}

// Puts the variables back at the end of each case (after its fixture's tear-down).
class Restorer final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &) override { restoreAll(); }
    void OnTestProgramEnd(const ::testing::UnitTest &) override { restoreAll(); }
};

inline void listen() {
    static const bool added = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new Restorer);
        return true;
    }();
    (void)added;
}

inline void remember(const char *name) {
    listen();
    auto &values = saved();
    if (values.contains(name))
        return;
    values.insert(name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
}

} // namespace case_environment_detail

// Sets name to value until the running case ends.
inline void setForThisCase(const char *name, const QByteArray &value) {
    case_environment_detail::remember(name);
    qputenv(name, value);
}

// Unsets name until the running case ends.
inline void unsetForThisCase(const char *name) {
    case_environment_detail::remember(name);
    qunsetenv(name);
}

} // namespace qm::test

// An X server of a test's own on the display numbers the machine gives its tests.
#include "support/private_x_server.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

using qm::test::PrivateXServer;

namespace {

// QM_TEST_X_DISPLAYS for the length of a scope, then as it was.
class DisplayRangeForScope {
public:
    explicit DisplayRangeForScope(const QString &range)
        : m_had(qEnvironmentVariableIsSet(kName)), m_before(qgetenv(kName)) {
        qputenv(kName, range.toLatin1());
    }
    ~DisplayRangeForScope() {
        if (m_had)
            qputenv(kName, m_before);
        else
            qunsetenv(kName);
    }

private:
    static constexpr const char *kName = "QM_TEST_X_DISPLAYS";
    bool m_had;
    QByteArray m_before;
};

} // namespace

TEST(PrivateXServerTest, TakesItsDisplayFromTheNumbersGiven) {
    QString number;
    {
        PrivateXServer first(320, 240);
        ASSERT_TRUE(first.ok());
        number = first.display().mid(1);
    }
    // The number is free again: a range of that one number gives exactly it.
    const DisplayRangeForScope only(number + QLatin1Char('-') + number);
    PrivateXServer server(320, 240);
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(server.display(), QLatin1Char(':') + number);
}

TEST(PrivateXServerTest, ARangeAllTakenGivesNoServerInsteadOfWaiting) {
    PrivateXServer holder(320, 240);
    ASSERT_TRUE(holder.ok());
    const QString number = holder.display().mid(1);
    const DisplayRangeForScope only(number + QLatin1Char('-') + number);
    PrivateXServer second(320, 240);
    EXPECT_FALSE(second.ok());
    EXPECT_TRUE(holder.ok());
}

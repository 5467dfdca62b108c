// A case that names the local service's private folder names it for itself alone: the
// next case of the same program finds the program's own folder again.

#include "app/services/local/fake_local_service.h"
#include "platform/paths.h"
#include "services/local/quillmere_paths.h"
#include "support/cases_again.h"

#include <QDir>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

// Its own namespace: the test files build as one unit.
namespace local_service_environment_test {

using namespace qm;

// Played only in a run of its own, after the cases that name another folder.
TEST(LocalServiceEnvironmentTest, TheNextCaseFindsTheProgramsOwnPrivateFolder) {
    if (!test::inCasesAgainRun())
        GTEST_SKIP() << "played in the run of the case below";
    EXPECT_FALSE(qEnvironmentVariableIsSet("QUILLMERE_PRIVATE_DIR")) << qgetenv("QUILLMERE_PRIVATE_DIR").constData();
    EXPECT_EQ(QuillmerePaths::localServicePrivateDir(),
              QDir(platform::productLocalDir()).filePath(QStringLiteral("local-service")));
}

TEST(LocalServiceEnvironmentTest, CasesThatNameAPrivateFolderLeaveTheNextCaseTheProgramsOwn) {
    if (test::inCasesAgainRun())
        GTEST_SKIP() << "the run itself";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QUILLMERE_PRIVATE_DIR"));
    // Through the test helper, and through the media library's fixture of its own.
    for (const QString &first : {QStringLiteral("LocalServiceTest.RunningServiceIsCalledWithTheTokenAfterOneProbe"),
                                 QStringLiteral("LocalMediaLibraryTest.AddressesCarryTheEncodedToken")}) {
        SCOPED_TRACE(first.toStdString());
        const test::CasesRun run = test::runCasesAgain(
            {first, QStringLiteral("LocalServiceEnvironmentTest.TheNextCaseFindsTheProgramsOwnPrivateFolder")}, env);
        ASSERT_TRUE(run.ended) << run.output.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_FALSE(run.output.contains("[  FAILED  ]")) << run.output.toStdString();
    }
}

} // namespace local_service_environment_test

// The Node runtime locator and the search path children get.

#include "app/services/shell/shell_test_support.h"
#include "services/shell/node_runtime.h"
#include "services/shell/user_path.h"
#include "support/await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class NodeRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { NodeRuntime::resetForTests(); }
    void TearDown() override {
        NodeRuntime::resetForTests();
        UserPath::overrideForTests(std::nullopt);
        qunsetenv("QUILLMERE_NODE_BIN");
    }
    QTemporaryDir dir;
};

TEST_F(NodeRuntimeTest, TheConfiguredFolderCountsOnlyWhenItHoldsNode) {
    test::writeProgram(dir.filePath("onpath/node"));
    test::writeProgram(dir.filePath("onpath/npx"));
    UserPath::overrideForTests(dir.filePath("onpath"));
    QDir().mkpath(dir.filePath("empty"));
    qputenv("QUILLMERE_NODE_BIN", dir.filePath("empty").toUtf8());
    EXPECT_EQ(test::await(NodeRuntime::binDir()), dir.filePath("onpath"));
    EXPECT_EQ(test::await(NodeRuntime::npx()), dir.filePath("onpath/npx"));

    // The answer is kept: a Node installed later is found after the next start.
    test::writeProgram(dir.filePath("empty/node"));
    EXPECT_EQ(test::await(NodeRuntime::binDir()), dir.filePath("onpath"));
    NodeRuntime::resetForTests();
    EXPECT_EQ(test::await(NodeRuntime::binDir()), dir.filePath("empty"));
    EXPECT_EQ(test::await(NodeRuntime::npx()), std::nullopt);
}

TEST_F(NodeRuntimeTest, ANodeChildGetsTheNodeFolderThenItsOwnPathThenTheSearchPath) {
    test::writeProgram(dir.filePath("node-bin/node"));
    qputenv("QUILLMERE_NODE_BIN", dir.filePath("node-bin").toUtf8());
    UserPath::overrideForTests("/search/a:/search/b");
    QProcessEnvironment base;
    base.insert("PATH", "/own");
    base.insert("TELEMETRY", "0");
    const QProcessEnvironment env = test::await(NodeRuntime::environment(base));
    EXPECT_EQ(env.value("PATH"), dir.filePath("node-bin") + ":/own:/search/a:/search/b");
    EXPECT_EQ(env.value("TELEMETRY"), "0");
    EXPECT_EQ(UserPath::environment().value("PATH"), "/search/a:/search/b");
}

} // namespace

// The composition blocks library through the dispatcher: the person's own blocks and
// the starter set, ownership, the starter install pass and its marker, the declared
// variables, and hyperframes_add against a fake npx.

#include "app/services/device/video/video_test_support.h"
#include "foundation/values.h"
#include "services/device/video/blocks_library.h"
#include "services/device/video/hyperframes_runtime.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace qm;

namespace {

void writeText(const QString &path, const QString &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

QString readText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString userBlock(const QString &slug) { return QuillmerePaths::blocksDir("user") + "/" + slug; }
QString starterBlock(const QString &slug) { return QuillmerePaths::blocksDir("starter") + "/" + slug; }

class BlocksLibraryTest : public test::VideoToolsTest {
protected:
    QVariantList listed() {
        const auto outcome = call("list_blocks", {});
        EXPECT_TRUE(outcome.result.ok) << outcome.result.error.toStdString();
        EXPECT_EQ(outcome.result.result.value("tool"), "list_blocks");
        const QVariantList blocks = outcome.result.result.value("blocks").toList();
        EXPECT_EQ(outcome.result.result.value("count").toInt(), blocks.size());
        return blocks;
    }
    QStringList listedNames() {
        QStringList names;
        for (const QVariant &entry : listed())
            names << entry.toMap().value("name").toString() + "/" + entry.toMap().value("tier").toString();
        return names;
    }
};

TEST_F(BlocksLibraryTest, StarterBlocksInstallOnceAndListAfterTheOwnBlocks) {
    EXPECT_EQ(HyperframesRuntime::ensureStarterBlocks(), 4);
    EXPECT_EQ(HyperframesRuntime::ensureStarterBlocks(), 0); // same version, names recorded
    const QVariantMap marker =
        json::decodeMap(readText(QuillmerePaths::blocksDir("starter") + "/.starter-installed.json").toUtf8())
            .value_or(QVariantMap());
    EXPECT_EQ(marker.value("version"), "2026.12.1");
    EXPECT_EQ(marker.value("names").toStringList(),
              QStringList({"qm-end-card", "qm-lower-third", "qm-quote", "qm-title"}));

    // A starter block without the default tag ranks after the default set.
    writeText(starterBlock("plain") + "/block.html", "<div></div>");
    writeText(starterBlock("plain") + "/block.json", R"({"name":"plain","tags":["other"]})");
    // A bare own block: folder name, empty fields, no preview, everybody's.
    writeText(userBlock("zz-mine") + "/block.html", "<div></div>");
    // Not a block: metadata without html.
    writeText(userBlock("no-html") + "/block.json", R"({"name":"ghost"})");
    writeText(starterBlock("qm-title") + "/preview.png", "png");

    EXPECT_EQ(listedNames(), QStringList({"zz-mine/user", "qm-end-card/starter", "qm-lower-third/starter",
                                          "qm-quote/starter", "qm-title/starter", "plain/starter"}));
    const QVariantList blocks = listed();
    const QVariantMap own = blocks.at(0).toMap();
    EXPECT_EQ(own.value("description"), "");
    EXPECT_EQ(own.value("tags").toList(), QVariantList());
    EXPECT_EQ(own.value("slots").toList(), QVariantList());
    EXPECT_EQ(own.value("hasPreview"), false);
    EXPECT_FALSE(own.contains("durationSec"));
    const QVariantMap lower = blocks.at(2).toMap();
    EXPECT_EQ(lower.value("overlay"), true);
    EXPECT_EQ(lower.value("durationSec").toInt(), 6);
    EXPECT_EQ(lower.value("slots").toStringList(), QStringList({"accent", "name", "role"}));
    const QVariantMap title = blocks.at(4).toMap();
    EXPECT_EQ(title.value("hasPreview"), true);
    EXPECT_FALSE(title.contains("overlay"));
    // The entry's keys come in their fixed order.
    EXPECT_EQ(json::encode(blocks.at(4)).left(40), QByteArray(R"({"name":"qm-title","tier":"starter","des)"));
}

TEST_F(BlocksLibraryTest, DeletedStarterBlocksStayDeletedAndEditedOnesKeepTheEdit) {
    HyperframesRuntime::ensureStarterBlocks();
    QDir(starterBlock("qm-quote")).removeRecursively();
    writeText(starterBlock("qm-title") + "/block.html", "my own edit");
    // A new library version runs the pass again: nothing comes back, nothing is replaced
    // (the edit's hash is not one the library shipped).
    writeText(QuillmerePaths::blocksDir("starter") + "/.starter-installed.json",
              R"({"version":"older","names":["qm-end-card","qm-lower-third","qm-quote","qm-title"]})");
    EXPECT_EQ(HyperframesRuntime::ensureStarterBlocks(), 0);
    EXPECT_FALSE(QFileInfo::exists(starterBlock("qm-quote") + "/block.html"));
    EXPECT_EQ(readText(starterBlock("qm-title") + "/block.html"), "my own edit");

    // An empty names list (or an unreadable marker) runs the pass again; files that are
    // there stay.
    writeText(QuillmerePaths::blocksDir("starter") + "/.starter-installed.json", "not json");
    EXPECT_EQ(HyperframesRuntime::ensureStarterBlocks(), 1); // qm-quote, no longer recorded
    EXPECT_EQ(readText(starterBlock("qm-title") + "/block.html"), "my own edit");
}

TEST_F(BlocksLibraryTest, TheBlockHashIsFnv1aOverUtf16Units) {
    struct Case {
        QString text;
        const char *hash;
    };
    const QList<Case> cases = {
        {"", "811c9dc5"},
        {"a", "e40c292c"},
        {"foobar", "bf9cf968"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HyperframesRuntime::blockHash(c.text), c.hash) << c.text.toStdString();
    // One step per UTF-16 unit: the euro sign is one unit, not its three UTF-8 bytes.
    EXPECT_EQ(HyperframesRuntime::blockHash(QString(QChar(0x20AC))), "a93e2c4b");
    EXPECT_NE(HyperframesRuntime::blockHash(QString(QChar(0x20AC))),
              HyperframesRuntime::blockHash(QString::fromLatin1("\xe2\x82\xac")));
}

TEST_F(BlocksLibraryTest, SavingWritesOneFolderPerSlugAndTheLastSaveWins) {
    const auto first =
        call("save_block", {{"name", "  My Intro "},
                            {"html", "<div data-composition-variables='[{&quot;id&quot;:&quot;title&quot;},"
                                     "{&quot;id&quot;:&quot;&quot;},7,{&quot;id&quot;:&quot;sub&quot;}]'>"
                                     "</div>"},
                            {"description", " An intro "},
                            {"tags", QVariantList{"a", 3, "b"}},
                            {"aspects", "16:9"}});
    ASSERT_TRUE(first.result.ok) << first.result.error.toStdString();
    EXPECT_EQ(first.result.result.value("name"), "My Intro");
    EXPECT_EQ(first.result.result.value("tier"), "user");
    EXPECT_EQ(first.result.result.value("variables").toStringList(), QStringList({"title", "sub"}));
    EXPECT_EQ(first.result.result.value("path"), userBlock("my-intro"));
    const QString json = readText(userBlock("my-intro") + "/block.json");
    EXPECT_TRUE(json.startsWith("{\n  \"name\": \"My Intro\",\n  \"description\": \"An intro\",\n  \"tags\": ["))
        << json.toStdString();
    const QVariantMap meta = json::decodeMap(json.toUtf8()).value_or(QVariantMap());
    EXPECT_EQ(meta.value("tags").toStringList(), QStringList({"a", "b"}));
    EXPECT_EQ(meta.value("aspects").toList(), QVariantList());
    EXPECT_EQ(meta.value("ownerUid"), uid());
    EXPECT_FALSE(meta.value("savedAt").toString().isEmpty());

    const auto second = call("save_block", {{"name", "my-intro"}, {"html", "<p>two</p>"}});
    ASSERT_TRUE(second.result.ok);
    EXPECT_EQ(readText(userBlock("my-intro") + "/block.html"), "<p>two</p>");
    const QVariantMap replaced = json::decodeMap(readText(userBlock("my-intro") + "/block.json").toUtf8()).value();
    EXPECT_EQ(replaced.value("description"), "");
    EXPECT_EQ(replaced.value("variables").toList(), QVariantList());
    EXPECT_TRUE(listedNames().contains("my-intro/user"));
    EXPECT_EQ(QDir(QuillmerePaths::blocksDir("user")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList({"my-intro"}));
}

TEST_F(BlocksLibraryTest, SaveRefusalsAsATable) {
    struct Case {
        QVariantMap args;
        const char *error;
    };
    const QList<Case> cases = {
        {{{"html", "<p></p>"}}, "save_block needs a name"},
        {{{"name", "   "}, {"html", "<p></p>"}}, "save_block needs a name"},
        {{{"name", "x"}}, "save_block needs the composition html"},
        {{{"name", "!!!"}, {"html", "<p></p>"}}, "invalid block name: block name is empty after slugging"},
        {{{"name", 5}, {"html", "<p></p>"}}, "\"name\" must be text"},
    };
    for (const Case &c : cases) {
        const auto outcome = call("save_block", c.args);
        EXPECT_FALSE(outcome.result.ok);
        EXPECT_EQ(outcome.result.error, c.error);
    }
    EXPECT_TRUE(QDir(QuillmerePaths::blocksDir("user")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(BlocksLibraryTest, AnotherAccountsBlockIsInvisibleAndFallsThroughToTheStarterOne) {
    HyperframesRuntime::ensureStarterBlocks();
    writeText(userBlock("qm-title") + "/block.html", "theirs");
    writeText(userBlock("qm-title") + "/block.json", R"({"name":"qm-title","ownerUid":"someone-else"})");
    writeText(userBlock("secret") + "/block.html", "theirs");
    writeText(userBlock("secret") + "/block.json", R"({"ownerUid":" someone-else "})");
    writeText(userBlock("mine") + "/block.html", "mine");
    writeText(userBlock("mine") + "/block.json", QStringLiteral(R"({"ownerUid":" %1 "})").arg(uid()));

    const QStringList names = listedNames();
    EXPECT_FALSE(names.contains("qm-title/user"));
    EXPECT_FALSE(names.contains("secret/user"));
    EXPECT_TRUE(names.contains("mine/user"));
    EXPECT_FALSE(BlocksLibrary::readBlock("secret"));
    EXPECT_EQ(BlocksLibrary::readBlock("mine")->html, "mine");
    EXPECT_TRUE(BlocksLibrary::readBlock("QM Title")->html.contains("data-composition-id=\"qm-title\""));

    // The person's own block of that slug shadows the starter one.
    writeText(userBlock("qm-title") + "/block.json", "{}");
    EXPECT_EQ(BlocksLibrary::readBlock("qm-title")->html, "theirs");

    // Signed out, an owned block is nobody's.
    signOut();
    EXPECT_FALSE(BlocksLibrary::readBlock("mine"));
    EXPECT_FALSE(BlocksLibrary::blockBelongsTo({{"ownerUid", "x"}}, std::nullopt));
    EXPECT_TRUE(BlocksLibrary::blockBelongsTo({{"ownerUid", "  "}}, std::nullopt));
}

TEST_F(BlocksLibraryTest, DeclaredVariablesAsATable) {
    struct Case {
        const char *html;
        QStringList ids;
    };
    const QList<Case> cases = {
        {"<div></div>", {}},
        {R"(<div data-composition-variables = "[{&quot;id&quot;:&quot;a&quot;}]">)", {"a"}},
        {R"(<div data-composition-variables='[{"id":"a"},{"id":"b"}]'>)", {"a", "b"}},
        {"<div data-composition-variables='[{\"id\":\"it&#39;s\"},{\"id\":\"x&amp;y\"}]'>", {"it's", "x&y"}},
        {R"(<div data-composition-variables='{"id":"a"}'>)", {}},
        {R"(<div data-composition-variables='not json'>)", {}},
        {"<div data-composition-variables='[\n{\"id\":\"multi\"}\n]'>", {"multi"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BlocksLibrary::declaredVariables(QString::fromUtf8(c.html)), c.ids) << c.html;
}

TEST_F(BlocksLibraryTest, HyperframesAddRefusesBadNamesBeforeRunningAnything) {
    for (const QVariant &name : QVariantList{"", "-orbit", QString(82, 'a'), "orbit card", "../x", QVariant()}) {
        const auto outcome = call("hyperframes_add", {{"name", name}});
        EXPECT_FALSE(outcome.result.ok);
        EXPECT_EQ(outcome.result.error, "give a registry item name, e.g. \"orbit-card\"");
    }
    EXPECT_TRUE(npxArguments().isEmpty());
}

TEST_F(BlocksLibraryTest, HyperframesAddRunsNpxWithAnArgumentVectorAndReadsWhatItInstalled) {
    behave("mkdir -p compositions/orbit-card\n"
           "printf '%s' \"<div data-duration=\\\"4.5\\\" data-composition-variables='[{&quot;id&quot;:&quot;t&quot;,"
           "&quot;type&quot;:&quot;string&quot;,&quot;default&quot;:&quot;Hi&quot;,&quot;label&quot;:null},7,"
           "{&quot;id&quot;:&quot;n&quot;}]'></div>\" > compositions/orbit-card/orbit-card.html\n"
           "echo 'resolving registry...'\n"
           "echo '{\"snippet\":\"<div></div>\",\"written\":[\"compositions/orbit-card/orbit-card.html\"]}'\n"
           "exit 3\n");
    const auto outcome =
        call("hyperframes_add", {{"name", "  Orbit-Card "}}, std::nullopt, std::nullopt, false, RunContext(), 2000);
    ASSERT_TRUE(outcome.result.ok) << outcome.result.error.toStdString();
    EXPECT_EQ(npxArguments(), QStringList({"-y", "hyperframes@0.8.136", "add", "orbit-card", "--dir", project(),
                                           "--no-clipboard", "--json"}));
    EXPECT_EQ(recorded("cwd").trimmed(), project());
    EXPECT_TRUE(recorded("env").contains("HYPERFRAMES_NO_TELEMETRY=1\n"));
    EXPECT_TRUE(recorded("env").contains("DO_NOT_TRACK=1\n"));
    const QVariantMap result = outcome.result.result;
    EXPECT_EQ(result.value("ok"), true);
    EXPECT_EQ(result.value("name"), "orbit-card");
    EXPECT_EQ(result.value("src"), "compositions/orbit-card/orbit-card.html");
    EXPECT_DOUBLE_EQ(result.value("durationSec").toDouble(), 4.5);
    EXPECT_EQ(result.value("snippet"), "<div></div>");
    EXPECT_EQ(result.value("files").toStringList(), QStringList({"compositions/orbit-card/orbit-card.html"}));
    EXPECT_EQ(json::encode(result.value("variables")),
              QByteArray(R"([{"id":"t","type":"string","default":"Hi"},{"id":"n","type":null}])"));
    // The scaffold went into the project.
    EXPECT_TRUE(QFileInfo::exists(project() + "/hyperframes.json"));
}

TEST_F(BlocksLibraryTest, HyperframesAddFailuresEndWithTheStandardErrorTail) {
    behave("i=0; while [ $i -lt 40 ]; do printf 'registry error line %02d ' $i >&2; i=$((i+1)); done\n"
           "printf 'the end\\n\\n' >&2\nexit 1\n");
    const auto failed =
        call("hyperframes_add", {{"name", "orbit"}}, std::nullopt, std::nullopt, false, RunContext(), 2000);
    EXPECT_FALSE(failed.result.ok);
    ASSERT_TRUE(failed.result.error.startsWith("hyperframes add orbit failed: ")) << failed.result.error.toStdString();
    const QString tail = failed.result.error.mid(QString("hyperframes add orbit failed: ").size());
    EXPECT_EQ(tail.size(), 300);
    EXPECT_TRUE(tail.endsWith("line 39 the end"));

    behave("echo '{ not json'\nexit 0\n");
    const auto bad =
        call("hyperframes_add", {{"name", "orbit"}}, std::nullopt, std::nullopt, false, RunContext(), 2000);
    EXPECT_EQ(bad.result.error, "hyperframes add orbit failed: its answer is not a JSON object");

    behave("sleep 600\n");
    const auto slow =
        call("hyperframes_add", {{"name", "orbit"}}, std::nullopt, std::nullopt, false, RunContext(), 300);
    EXPECT_EQ(slow.result.error, "hyperframes add orbit failed: it ran longer than 240 s and was stopped");
}

} // namespace

// render_composition through the dispatcher against a fake npx (a shell script first
// in the Node folder): the renderer's argument vector, its environment, progress from
// its output, exit codes, a permanent failure, silence until the 15-minute limit, the
// turn's stop, the standard error's tail, stills, staging refusals and filing into the
// agent's renders folder. A real HyperFrames render runs where the pinned package can
// be fetched.

#include "app/services/device/video/video_test_support.h"
#include "foundation/values.h"
#include "services/device/tool_cancel.h"
#include "services/device/video/composition_render.h"
#include "services/device/video/hyperframes_runtime.h"
#include "services/shell/child_process.h"
#include "services/shell/user_path.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

using namespace qm;

namespace {

const char *kStopped = "render stopped: you stopped the turn, so the renderer was ended";

bool goneOrZombie(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
}

class CompositionRenderTest : public test::VideoToolsTest {
protected:
    Outcome render(QVariantMap args, RunContext ctx = RunContext(), int idleRealMs = 1500) {
        return call("render_composition", args, std::nullopt, std::nullopt, false, ctx, idleRealMs);
    }
    QString rendersFolder() { return QuillmerePaths::projectMediaDir("render", "agent", uid()); }
    static QStringList summaries(const QList<QVariantMap> &progress) {
        QStringList out;
        for (const QVariantMap &p : progress)
            out << p.value("summary").toString();
        return out;
    }
    pid_t background() const { return recorded("bg").trimmed().toInt(); }
};

TEST_F(CompositionRenderTest, AFilledStarterBlockRendersAndIsFiledIntoTheRenders) {
    behave("cp \"$COMP\" \"$D/comp.html\"\n"
           "echo 'Capturing frame 1/90'; echo 'Capturing frame 2/90'\n"
           "printf 'Encoding\\nAssembling\\n'\n"
           "printf 'mp4 bytes' > \"$OUT\"\n"
           "echo 'Render complete'\n");
    const auto outcome = render({{"block", " qm-title "},
                                 {"slots", QVariantMap{{"title", "<i>Launch</i> day"}, {"accent", "#ff3366"}}},
                                 {"durationSec", "3"},
                                 {"upload", true}});
    ASSERT_TRUE(outcome.result.ok) << outcome.result.error.toStdString();
    EXPECT_EQ(summaries(outcome.progress), QStringList({"Preparing the composition", "Capturing frames",
                                                        "Encoding video", "Assembling the video", "Render complete"}));
    for (const QVariantMap &p : outcome.progress)
        EXPECT_EQ(p.value("status"), "completed");

    const QStringList args = npxArguments();
    ASSERT_EQ(args.size(), 10) << args.join(" | ").toStdString();
    EXPECT_EQ(args.mid(0, 5), QStringList({"-y", "hyperframes@0.8.136", "render", project(), "-c"}));
    EXPECT_TRUE(QRegularExpression("^\\.runs/\\d+-[0-9a-f]+\\.html$").match(args.at(5)).hasMatch())
        << args.at(5).toStdString();
    EXPECT_EQ(args.at(6), "-o");
    EXPECT_EQ(args.at(7), project() + "/.runs/" + QFileInfo(args.at(5)).completeBaseName() + ".mp4");
    EXPECT_EQ(args.mid(8), QStringList({"--format", "mp4"}));
    EXPECT_EQ(recorded("cwd").trimmed(), project());

    // What the renderer was given: the block at its new length, the words escaped into the
    // slot script, the frame and the timings added.
    const QString composition = recorded("comp.html");
    EXPECT_TRUE(composition.contains("data-duration=\"3\"")) << composition.toStdString();
    EXPECT_TRUE(composition.contains(R"("title":"\u003ci>Launch\u003c/i> day")"));
    EXPECT_FALSE(composition.contains("<i>Launch"));
    EXPECT_TRUE(composition.contains("data-no-timeline"));

    const QVariantMap result = outcome.result.result;
    EXPECT_EQ(result.value("tool"), "render_composition");
    EXPECT_EQ(result.value("kind"), "video");
    EXPECT_EQ(result.value("title"), "qm title");
    EXPECT_EQ(result.value("width").toInt(), 1920);
    EXPECT_EQ(result.value("height").toInt(), 1080);
    EXPECT_EQ(result.value("durationMs").toInt(), 3000);
    EXPECT_EQ(result.value("bytes").toInt(), 9);
    const QString path = result.value("path").toString();
    EXPECT_TRUE(path.startsWith("quillmere-projects/")) << path.toStdString();
    EXPECT_TRUE(path.endsWith("-qm-title.mp4")) << path.toStdString();
    EXPECT_EQ(QFileInfo(result.value("file").toString()).absolutePath(), rendersFolder());
    QFile saved(result.value("file").toString());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "mp4 bytes");
    EXPECT_FALSE(QFileInfo::exists(args.at(7))); // moved, not copied
    EXPECT_TRUE(result.value("url").toString().startsWith("file:")) << result.value("url").toString().toStdString();
    EXPECT_FALSE(result.contains("uploadError"));
    // Staged media named from the prepared composition in .runs resolve to the project's.
    EXPECT_EQ(QFileInfo(project() + "/.runs/assets").canonicalFilePath(),
              QFileInfo(project() + "/assets").canonicalFilePath());
    // The project has the scaffold and the starter blocks.
    EXPECT_TRUE(QFileInfo::exists(project() + "/package.json"));
    EXPECT_TRUE(QFileInfo::exists(QuillmerePaths::blocksDir("starter") + "/qm-quote/block.html"));
}

TEST_F(CompositionRenderTest, ArgumentsReachTheRendererAsTheyAreAndSecretsStayBehind) {
    qputenv("QUILLMERE_RENDER_TEST_TOKEN", "s3cret-value");
    behave("printf x > \"$OUT\"\n");
    const QString hostile = "it's \"$HOME\" `touch pwned` ; rm -rf / $(id)";
    // With html given, the block is not read.
    const auto outcome = render({{"html", "<div data-composition-id=\"a\">x</div>"},
                                 {"block", "no-such-block"},
                                 {"variables", QVariantMap{{"title", hostile}, {"list", QVariantList{1}}}},
                                 {"format", "gif"},
                                 {"name", "My clip"},
                                 {"prompt", "a prompt"}});
    qunsetenv("QUILLMERE_RENDER_TEST_TOKEN");
    ASSERT_TRUE(outcome.result.ok) << outcome.result.error.toStdString();
    const QStringList args = npxArguments();
    const int at = args.indexOf("--variables");
    ASSERT_GE(at, 0);
    EXPECT_EQ(json::decodeMap(args.at(at + 1).toUtf8()).value_or(QVariantMap()), QVariantMap({{"title", hostile}}));
    EXPECT_EQ(args.mid(args.size() - 2), QStringList({"--format", "mp4"})); // gif is not a format
    EXPECT_FALSE(QFileInfo::exists(project() + "/pwned"));
    const QString env = recorded("env");
    EXPECT_FALSE(env.contains("s3cret-value"));
    EXPECT_TRUE(env.contains("PATH=" + node.filePath("bin") + ":")) << env.toStdString();
    EXPECT_TRUE(env.contains("HYPERFRAMES_NO_TELEMETRY=1\n"));
    if (!HyperframesRuntime::browser().isEmpty()) {
        EXPECT_TRUE(env.contains("HYPERFRAMES_BROWSER_PATH=" + HyperframesRuntime::browser() + "\n"));
    }
    EXPECT_EQ(outcome.result.result.value("title"), "My clip");
    EXPECT_FALSE(outcome.result.result.contains("width"));
}

TEST_F(CompositionRenderTest, FailuresEndWithTheLast300CharactersOfTheStandardError) {
    struct Case {
        const char *what;
        QByteArray behaviour;
        QString reason;
    };
    const QByteArray noisy = "i=0; while [ $i -lt 30 ]; do printf 'stderr line %02d. ' $i >&2; i=$((i+1)); done\n"
                             "printf 'last words' >&2\n";
    const QList<Case> cases = {
        {"an exit code", noisy + "exit 3\n", "render exited 3: "},
        {"a permanent failure ends the run at once",
         noisy + "sleep 600 & echo $! > \"$D/bg\"\necho 'composition reported zero duration'\nwait\n",
         "render failed: "},
        {"the permanent failure on the standard error",
         noisy + "sleep 600 & echo $! > \"$D/bg\"\necho 'Error: this is permanent' >&2\nwait\n", "render failed: "},
        {"an exit 0 without output", "exit 0\n", "render produced no mp4 file"},
    };
    for (const Case &c : cases) {
        behave(c.behaviour);
        QFile::remove(node.filePath("bg"));
        const auto outcome = render({{"html", "<div data-composition-id=\"a\"></div>"}});
        EXPECT_FALSE(outcome.result.ok) << c.what;
        const QString error = outcome.result.error;
        ASSERT_TRUE(error.startsWith(c.reason)) << c.what << ": " << error.toStdString();
        if (c.reason.endsWith(": ")) {
            const QString tail = error.mid(c.reason.size());
            EXPECT_TRUE(tail.endsWith("last words") || tail.contains("this is permanent")) << c.what;
            EXPECT_LE(tail.size(), 300) << c.what;
            if (c.reason == "render exited 3: ") {
                EXPECT_EQ(tail.size(), 300);
            }
        }
        if (background() > 0) {
            const pid_t bg = background();
            EXPECT_TRUE(test::waitUntil([bg] { return goneOrZombie(bg); }, 3000)) << c.what;
        }
    }
}

TEST_F(CompositionRenderTest, ASilentRendererIsKilledAfterFifteenMinutes) {
    behave("echo 'warming up' >&2\nsleep 1000 & echo $! > \"$D/bg\"\nwait\n");
    const qint64 started = clock.elapsedMs();
    const auto outcome = render({{"html", "<div data-composition-id=\"a\"></div>"}}, RunContext(), 400);
    EXPECT_EQ(outcome.result.error, "render timed out after 15 min: warming up\n");
    EXPECT_GE(clock.elapsedMs() - started, 900'000);
    EXPECT_LT(clock.elapsedMs() - started, 960'000);
    const pid_t bg = background();
    ASSERT_GT(bg, 0);
    EXPECT_TRUE(test::waitUntil([bg] { return goneOrZombie(bg); }, 3000));
}

TEST_F(CompositionRenderTest, TheTurnsStopEndsTheRendererTree) {
    behave("echo 'Capturing frame 1'\nsleep 1000 & echo $! > \"$D/bg\"\nwait\n");
    auto step = StepCancelToken::create();
    const RunContext ctx = bindToolCancel(RunContext(), step);
    Clock::instance().schedule(5'000, [step] { step->cancel(); });
    const auto outcome = render({{"html", "<div data-composition-id=\"a\"></div>"}}, ctx, 400);
    EXPECT_EQ(outcome.result.error, kStopped);
    EXPECT_TRUE(summaries(outcome.progress).contains("Capturing frames"));
    const pid_t bg = background();
    ASSERT_GT(bg, 0);
    EXPECT_TRUE(test::waitUntil([bg] { return goneOrZombie(bg); }, 3000));

    // Stopped before the renderer starts: it never runs.
    QFile::remove(node.filePath("args"));
    const auto before = render({{"html", "<div data-composition-id=\"a\"></div>"}}, ctx);
    EXPECT_EQ(before.result.error, kStopped);
    EXPECT_TRUE(npxArguments().isEmpty());
}

TEST_F(CompositionRenderTest, AStillKeepsTheLastFrameByPath) {
    behave("mkdir -p \"$OUT\"\nprintf one > \"$OUT/frame-0002.png\"\nprintf two > \"$OUT/frame-0010.PNG\"\n"
           "printf no > \"$OUT/notes.txt\"\n");
    const auto outcome =
        render({{"html", "<body><h1 style=\"width: 640px; height:360px\">Still</h1></body>"}, {"format", " PNG "}});
    ASSERT_TRUE(outcome.result.ok) << outcome.result.error.toStdString();
    const QStringList args = npxArguments();
    EXPECT_EQ(args.mid(8),
              QStringList({"--format", "png-sequence", "-f", "1", "-w", "1", "--player-ready-timeout", "1500"}));
    const QVariantMap result = outcome.result.result;
    EXPECT_EQ(result.value("kind"), "video");
    EXPECT_FALSE(result.contains("durationMs"));
    EXPECT_EQ(result.value("width").toInt(), 640);
    EXPECT_TRUE(result.value("path").toString().endsWith(".png"));
    QFile saved(result.value("file").toString());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "two");

    behave("mkdir -p \"$OUT\"\n");
    const auto empty = render({{"html", "<p>__timelines</p>"}, {"format", "png"}});
    EXPECT_EQ(empty.result.error, "render produced no frames");
    EXPECT_EQ(npxArguments().last(), "8000");
}

TEST_F(CompositionRenderTest, RefusalsBeforeTheRendererAsATable) {
    QTemporaryDir media;
    QFile text(media.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("private");
    text.close();
    const auto missing = [](int count) {
        QString html = "<div data-composition-id=\"a\">";
        for (int i = 1; i <= count; ++i)
            html += QStringLiteral("<img src=\"/nowhere/%1.png\">").arg(i);
        return html + "</div>";
    };
    struct Case {
        QVariantMap args;
        QString error;
    };
    const QList<Case> cases = {
        {{}, "render_composition needs { html } or { block }"},
        {{{"block", "  "}}, "render_composition needs { html } or { block }"},
        {{{"block", "no-such-block"}}, "no block named \"no-such-block\" \u2014 call list_blocks to see what exists"},
        {{{"html", 5}}, "\"html\" must be text"},
        {{{"html", "<p></p>"}, {"width", "wide"}}, "\"width\" must be a number"},
        {{{"html", missing(5)}},
         "the composition references media that is not on this computer: /nowhere/1.png, /nowhere/2.png, "
         "/nowhere/3.png (+2 more)"},
        {{{"html", missing(3)}},
         "the composition references media that is not on this computer: /nowhere/1.png, /nowhere/2.png, "
         "/nowhere/3.png"},
        {{{"html", "<img src=\"" + text.fileName() + "\">"}},
         "the composition names files on this computer that are not pictures, video or audio, so they were not "
         "added to the render: " +
             text.fileName()},
    };
    for (const Case &c : cases) {
        const auto outcome = render(c.args);
        EXPECT_FALSE(outcome.result.ok);
        EXPECT_EQ(outcome.result.error, c.error);
    }
    EXPECT_TRUE(npxArguments().isEmpty());

    signOut();
    EXPECT_EQ(render({{"html", "<p></p>"}}).result.error,
              "not signed in \u2014 cannot file the render into your Quillmere folder");
}

TEST_F(CompositionRenderTest, WithoutNodeTheRenderSaysHowToGetIt) {
    qputenv("QUILLMERE_NODE_BIN", node.filePath("missing").toUtf8());
    test::writeProgram(node.filePath("empty-path/true"));
    UserPath::overrideForTests(node.filePath("empty-path"));
    NodeRuntime::resetForTests();
    const auto outcome = render({{"html", "<p></p>"}});
    UserPath::overrideForTests(std::nullopt);
    EXPECT_TRUE(outcome.result.error.startsWith("Rendering needs the Node.js that comes with Quillmere, and it is "
                                                "missing from this install. Reinstall Quillmere from "))
        << outcome.result.error.toStdString();
    EXPECT_TRUE(outcome.result.error.endsWith("/download, then try again."));
}

TEST_F(CompositionRenderTest, TheValueReadersAsATable) {
    EXPECT_EQ(CompositionRender::renderFormat(" WebM "), "webm");
    EXPECT_EQ(CompositionRender::renderFormat(QVariant()), "mp4");
    EXPECT_EQ(CompositionRender::variablesArg(QVariantMap{{"a", 1}, {"b", QVariantMap()}}), QString(R"({"a":1})"));
    EXPECT_EQ(CompositionRender::variablesArg(QVariantMap{{"b", QVariantList()}}), std::nullopt);
    EXPECT_EQ(CompositionRender::variablesArg("x"), std::nullopt);
    EXPECT_EQ(CompositionRender::settledFrame({"b/2.png", "a/9.png", "c/1.jpg"}), QString("b/2.png"));
    EXPECT_EQ(CompositionRender::settledFrame({"c/1.jpg"}), std::nullopt);
    EXPECT_EQ(CompositionRender::titleFrom({{"name", " Mine "}}, ""), "Mine");
    EXPECT_EQ(CompositionRender::titleFrom({}, "<div data-composition-id='launch-day-2'>"), "launch day 2");
    EXPECT_EQ(CompositionRender::titleFrom({}, "<p></p>"), "Rendered clip");
    EXPECT_EQ(CompositionRender::durationMsFrom("data-duration=2.25"), 2250);
    EXPECT_EQ(CompositionRender::durationMsFrom("<p></p>"), std::nullopt);
    EXPECT_FALSE(CompositionRender::dimsFrom("width: 10px"));
    const QString cut = CompositionRender::tail(QString(299, 'a') + QString::fromUtf8("\xf0\x9f\x98\x80"));
    EXPECT_EQ(cut, QString(298, 'a') + QString::fromUtf8("\xf0\x9f\x98\x80"));
}

// The pinned HyperFrames package where the npm registry has it; the render then runs
// with this computer's Node and Chromium.
TEST_F(CompositionRenderTest, ARealHyperframesRenderOfAStarterBlock) {
    const QString npx = findProgram("npx");
    if (npx.isEmpty())
        GTEST_SKIP() << "npx is not installed here";
    QProcess view;
    view.start(findProgram("npm"), {"view", HyperframesRuntime::package(), "version"});
    const bool answered = view.waitForFinished(60'000);
    const QString version = QString::fromUtf8(view.readAllStandardOutput()).trimmed();
    if (!answered || view.exitCode() != 0 || version != "0.8.136") {
        view.kill();
        GTEST_SKIP() << HyperframesRuntime::package().toStdString()
                     << " cannot be fetched from the npm registry reachable here";
    }
    QProcess nodeVersion;
    nodeVersion.start(findProgram("node"), {"--version"});
    nodeVersion.waitForFinished(10'000);
    const QString nodeText = QString::fromUtf8(nodeVersion.readAllStandardOutput()).trimmed();
    if (nodeText.mid(1).section('.', 0, 0).toInt() < 22)
        GTEST_SKIP() << "HyperFrames needs Node.js 22 or later; this computer has " << nodeText.toStdString();
    qputenv("QUILLMERE_NODE_BIN", QFileInfo(npx).absolutePath().toUtf8());
    // A real render takes real time: virtual time never jumps ahead of it.
    awaitOptions.realTimeoutMs = 900'000;
    NodeRuntime::resetForTests();
    const auto outcome =
        render({{"block", "qm-title"}, {"slots", QVariantMap{{"title", "Real render"}}}, {"durationSec", 1}},
               RunContext(), 600'000);
    ASSERT_TRUE(outcome.result.ok) << outcome.result.error.toStdString();
    const QFileInfo saved(outcome.result.result.value("file").toString());
    EXPECT_GT(saved.size(), 1000);
    EXPECT_EQ(saved.absolutePath(), rendersFolder());
}

} // namespace

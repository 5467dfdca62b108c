#include "services/device/video/video_driver_runner.h"

#include "foundation/services.h"
#include "foundation/values.h"
#include "routine_test_support.h"
#include "services/device/tool_cancel.h"
#include "services/device/video/video_export_runner.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

const QByteArray kDriver = R"JS(// QUILLMERE VIDEO DRIVER
import fs from 'node:fs';
import readline from 'node:readline';
const a = process.argv.slice(2);
const arg = (n) => { const i = a.indexOf(n); return i < 0 ? undefined : a[i + 1]; };
const project = arg('--project');
const render = a.includes('--render');
const say = (o) => process.stdout.write(JSON.stringify(o) + '\n');
const countFile = arg('--home') + '/starts-' + project;
const starts = (fs.existsSync(countFile) ? Number(fs.readFileSync(countFile, 'utf8')) : 0) + 1;
fs.writeFileSync(countFile, String(starts));
const hold = (onStop) => {
  const rl = readline.createInterface({ input: process.stdin });
  rl.on('line', (line) => {
    const op = JSON.parse(line);
    if (op.op === 'token') say({ event: 'working', line: 'token:' + op.token });
    if (op.op === 'stop' && onStop) onStop();
  });
  setInterval(() => {}, 1000);
};
if (render || project === 'ans_ok') {
  say({ event: 'start' });
  say({ event: 'working', line: ' Making the shots ' });
  say({ event: 'working', line: 'Making the shots' });
  say({ event: 'working', line: 'Recording the voice' });
  say({ event: 'answer', answer: { ok: true, render, starts, token: process.env.QUILLMERE_TOKEN === 'fresh-1' || process.env.QUILLMERE_TOKEN?.startsWith('fresh-'),
    argv: process.argv.slice(2), secret: process.env.QUILLMERE_MODEL_API_KEY ?? null } });
  process.exit(0);
} else if (project.startsWith('hold')) {
  say({ event: 'working', line: 'Following ' + project });
  hold(() => { say({ event: 'working', line: 'stopping' }); process.exit(0); });
} else if (project === 'ignore_stop') {
  say({ event: 'working', line: 'Following' });
  hold(null);
} else if (project === 'silent') {
  hold(null);
} else if (project === 'exit2err') {
  say({ event: 'error', error: ' the project is gone ' });
  process.exit(2);
} else if (project === 'exit2') {
  process.exit(2);
} else if (project === 'exit3') {
  process.exit(3);
} else if (project === 'refused') {
  say({ event: 'answer', answer: { ok: false, refused: true, starts } });
  process.exit(0);
} else if (project === 'refused_once') {
  say({ event: 'answer', answer: starts === 1 ? { refused: true } : { ok: true, starts } });
  process.exit(0);
} else if (project === 'interrupted') {
  say({ event: 'answer', answer: { ok: false, interrupted: true, starts } });
  process.exit(0);
}
)JS";

class VideoDriverRunnerTest : public StoreTest {
protected:
    void SetUp() override {
        server.route(QStringLiteral("GET"), QStringLiteral("/tools/video-driver.mjs"))
            .respond(200, key.sign(kDriver, QStringLiteral("video-driver")), {{"etag", "\"d1\""}});
        exports.setHooksForTests([this] {
            VideoExportRunner::Hooks h = VideoExportRunner::defaultHooks();
            h.processors = [] { return 8; };
            return h;
        }());
        hooks = VideoDriverRunner::defaultHooks();
        hooks.node = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("/usr/bin/node"); };
        hooks.environment = []() -> QCoro::Task<QProcessEnvironment> { co_return QProcessEnvironment(); };
        hooks.freshToken = [this]() -> QCoro::Task<QString> {
            co_return QStringLiteral("fresh-") + QString::number(++tokens);
        };
        hooks.deviceId = [] { return QStringLiteral("dev-1"); };
        hooks.deviceName = [] { return QStringLiteral("  "); };
        hooks.website = [this] { return server.baseUrl(); };
        hooks.home = [this] { return home.path(); };
        hooks.publicKeyBase64 = key.publicKeyBase64();
        hooks.script = [this]() -> QCoro::Task<QString> {
            ++fetches;
            auto fetching = VideoDriverRunner::fetchScript(home.path(), server.baseUrl(), key.publicKeyBase64());
            const QString path = co_await std::move(fetching);
            co_return path;
        };
        hooks.lowerPriority = [this](qint64 pid) { lowered << pid; };
        hooks.runInSlot = [](std::function<QCoro::Task<QVariantMap>()> work, std::function<void(int)> queued) {
            return VideoExportRunner::instance().runInSlot(std::move(work), std::move(queued));
        };
        runner().setHooksForTests(hooks);
    }

    void TearDown() override {
        // Scripts that answered and then exit are let go before the next test.
        waitUntil([this] { return runner().liveScripts() == 0; }, 10000);
        settle();
        StoreTest::TearDown();
    }

    VideoDriverRunner &runner() { return VideoDriverRunner::instance(); }

    struct Call {
        std::shared_ptr<QStringList> lines = std::make_shared<QStringList>();
        std::shared_ptr<StepCancelToken> step = StepCancelToken::create();
        std::unique_ptr<Started<QVariantMap>> task;
        void stop() { step->cancel(); }
    };

    std::unique_ptr<Call> drive(const QString &project, bool render = false) {
        auto call = std::make_unique<Call>();
        auto lines = call->lines;
        call->task = std::make_unique<Started<QVariantMap>>(
            runner().drive([lines](const QString &line) { lines->append(line); }, project, render,
                           bindToolCancel(RunContext(), call->step)));
        return call;
    }

    int starts(const QString &project) { return readAll(home.filePath(QStringLiteral("starts-") + project)).toInt(); }

    ScopedService<VideoExportRunner> exportsScope;
    VideoExportRunner &exports = VideoExportRunner::instance();
    ScopedService<VideoDriverRunner> fresh;
    TestRoutineKey key;
    FakeHttpServer server;
    QTemporaryDir home;
    VideoDriverRunner::Hooks hooks;
    int tokens = 0;
    int fetches = 0;
    QList<qint64> lowered;
};

TEST(VideoDriverScriptLines, ReadsEachKindOfLine) {
    struct Case {
        QString line;
        QString kind;
        QString text;
    };
    const QList<Case> cases = {
        {QStringLiteral(R"({"event":"working","line":"  Making shots "})"), QStringLiteral("working"),
         QStringLiteral("Making shots")},
        {QStringLiteral(R"({"event":"error","error":" gone "})"), QStringLiteral("error"), QStringLiteral("gone")},
        {QStringLiteral(R"({"event":"answer","answer":"text"})"), QStringLiteral("other"), {}},
        {QStringLiteral(R"({"event":"call"})"), QStringLiteral("call"), {}},
        {QStringLiteral(R"({"event":"exit"})"), QStringLiteral("call"), {}},
        {QStringLiteral(R"({"event":"later"})"), QStringLiteral("other"), {}},
        {QStringLiteral("plain text"), QStringLiteral("other"), {}},
        {QStringLiteral("[1,2]"), QStringLiteral("other"), {}},
    };
    for (const Case &c : cases) {
        const DriverLine read = VideoDriverScript::read(c.line);
        EXPECT_EQ(read.kind, c.kind) << c.line.toStdString();
        EXPECT_EQ(read.text, c.text) << c.line.toStdString();
    }
    const DriverLine answer = VideoDriverScript::read(QStringLiteral(R"({"event":"answer","answer":{"ok":true}})"));
    EXPECT_EQ(answer.kind, QStringLiteral("answer"));
    EXPECT_EQ(answer.answer.value(QStringLiteral("ok")), true);
    EXPECT_EQ(VideoDriverScript::tokenLine(QStringLiteral("t")), QByteArray(R"({"op":"token","token":"t"})"));
    EXPECT_EQ(VideoDriverScript::stopLine(), QByteArray(R"({"op":"stop"})"));
    EXPECT_EQ(VideoDriverScript::args(QStringLiteral("d"), QStringLiteral(" "), QStringLiteral("/h"),
                                      QStringLiteral("p1"), true, QStringLiteral("/s.mjs"),
                                      QStringLiteral("https://site")),
              (QStringList{QStringLiteral("/s.mjs"), QStringLiteral("--site"), QStringLiteral("https://site"),
                           QStringLiteral("--project"), QStringLiteral("p1"), QStringLiteral("--device-id"),
                           QStringLiteral("d"), QStringLiteral("--device-name"), QStringLiteral("this computer"),
                           QStringLiteral("--render"), QStringLiteral("--home"), QStringLiteral("/h"),
                           QStringLiteral("--trace")}));
}

TEST_F(VideoDriverRunnerTest, ABadProjectIdStartsNothing) {
    for (const QString &id : {QStringLiteral("ab/cd"), QStringLiteral("abc"), QStringLiteral("  ")}) {
        const QVariantMap result = drive(id)->task->wait();
        EXPECT_EQ(result.value(QStringLiteral("error")),
                  QStringLiteral("project_id is required: the id video_project returned."));
    }
    EXPECT_EQ(fetches, 0);
}

TEST_F(VideoDriverRunnerTest, RunsTheSignedScriptAndRelaysItsLines) {
    qputenv("QUILLMERE_MODEL_API_KEY", "secret-of-the-program");
    auto call = drive(QStringLiteral("ans_ok"));
    const QVariantMap answer = call->task->wait();
    qunsetenv("QUILLMERE_MODEL_API_KEY");
    EXPECT_EQ(answer.value(QStringLiteral("ok")), true);
    EXPECT_EQ(answer.value(QStringLiteral("token")), true);
    EXPECT_TRUE(isNull(answer.value(QStringLiteral("secret"))));
    const QStringList argv = answer.value(QStringLiteral("argv")).toStringList();
    EXPECT_TRUE(argv.contains(QStringLiteral("--trace")));
    EXPECT_TRUE(argv.contains(QStringLiteral("this computer")));
    EXPECT_FALSE(argv.join(u' ').contains(QStringLiteral("fresh-")));
    EXPECT_EQ(*call->lines, (QStringList{QStringLiteral("Making the shots"), QStringLiteral("Recording the voice")}));
    EXPECT_EQ(lowered.size(), 1);
    EXPECT_EQ(runner().follows(), 0);
}

TEST_F(VideoDriverRunnerTest, AnUnsignedDriverNeverRuns) {
    server.clearRoutes();
    server.route(QStringLiteral("GET"), QStringLiteral("/tools/video-driver.mjs")).respond(200, kDriver);
    const QVariantMap result = drive(QStringLiteral("ans_ok"))->task->wait();
    EXPECT_EQ(result.value(QStringLiteral("error")),
              QStringLiteral("This computer could not get Quillmere's video maker from the site (the download was not "
                             "signed by Quillmere). Nothing was started; try again when it is online."));
    server.clearRoutes();
    server.route(QStringLiteral("GET"), QStringLiteral("/tools/video-driver.mjs"))
        .respond(404, "/tools/video-driver.mjs is not served by Quillmere on this computer");
    EXPECT_EQ(drive(QStringLiteral("ans_ok"))->task->wait().value(QStringLiteral("error")),
              QStringLiteral("This computer could not get Quillmere's video maker from the site (HTTP 404). Nothing "
                             "was started; try again when it is online."));
}

TEST_F(VideoDriverRunnerTest, ExitCodesAndErrorLines) {
    EXPECT_EQ(drive(QStringLiteral("exit2err"))->task->wait().value(QStringLiteral("error")),
              QStringLiteral("The video could not be followed on this computer: the project is gone."));
    EXPECT_EQ(drive(QStringLiteral("exit2"))->task->wait().value(QStringLiteral("error")),
              QStringLiteral("The video could not be followed on this computer (exit 2)."));
    // Exit 3 is picked up again twice, after 3 s and 15 s.
    auto call = drive(QStringLiteral("exit3"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return starts(QStringLiteral("exit3")) == 1 && runner().liveScripts() == 0 && clock.pendingTimers() > 0;
        },
        15000));
    clock.advance(3000);
    ASSERT_TRUE(waitUntil(
        [&] {
            return starts(QStringLiteral("exit3")) == 2 && runner().liveScripts() == 0 && clock.pendingTimers() > 0;
        },
        15000));
    clock.advance(15000);
    const QVariantMap result = call->task->wait();
    EXPECT_EQ(starts(QStringLiteral("exit3")), 3);
    EXPECT_EQ(result.value(QStringLiteral("interrupted")), true);
    EXPECT_EQ(
        result.value(QStringLiteral("error")),
        QStringLiteral("The video stopped moving on this computer: the part of Quillmere that makes it here ended "
                       "unexpectedly (exit 3). Nothing was lost: the video stays where it got to, and video_wait "
                       "carries it on from there."));
    EXPECT_EQ(call->lines->count(QStringLiteral("Picking the video up again")), 1); // the same line is sent once
}

TEST_F(VideoDriverRunnerTest, ARefusedTokenIsTriedOnceMore) {
    auto refused = drive(QStringLiteral("refused"));
    const QVariantMap answer = refused->task->wait();
    EXPECT_EQ(answer.value(QStringLiteral("refused")), true);
    EXPECT_EQ(answer.value(QStringLiteral("starts")), 2);
    EXPECT_EQ(refused->lines->last(),
              QStringLiteral("Quillmere did not accept this computer's sign-in. Sign in again to "
                             "keep making the video. Nothing was lost."));
    const QVariantMap second = drive(QStringLiteral("refused_once"))->task->wait();
    EXPECT_EQ(second.value(QStringLiteral("ok")), true);
    EXPECT_EQ(second.value(QStringLiteral("starts")), 2);
}

TEST_F(VideoDriverRunnerTest, TwoCallersShareOneScriptAndTheLastStopEndsIt) {
    auto first = drive(QStringLiteral("hold_two"));
    ASSERT_TRUE(waitUntil([&] { return !first->lines->isEmpty(); }, 15000));
    auto second = drive(QStringLiteral("hold_two"));
    EXPECT_EQ(runner().liveScripts(), 1);
    second->stop();
    EXPECT_EQ(second->task->wait().value(QStringLiteral("error")),
              QStringLiteral("Stopped by you. What was already sent finishes and is kept."));
    EXPECT_EQ(runner().liveScripts(), 1); // still running for the first
    first->stop();
    const QVariantMap stopped = first->task->wait();
    EXPECT_EQ(stopped.value(QStringLiteral("status")), QStringLiteral("stopped"));
    EXPECT_EQ(starts(QStringLiteral("hold_two")), 1);
    EXPECT_TRUE(waitUntil([&] { return runner().liveScripts() == 0; }));
}

TEST_F(VideoDriverRunnerTest, AScriptThatIgnoresTheStopLineIsKilledAfterItsGrace) {
    auto call = drive(QStringLiteral("ignore_stop"));
    ASSERT_TRUE(waitUntil([&] { return !call->lines->isEmpty(); }, 15000));
    call->stop();
    settle();
    EXPECT_EQ(runner().liveScripts(), 1);
    clock.advance(5000);
    EXPECT_EQ(call->task->wait().value(QStringLiteral("status")), QStringLiteral("stopped"));
    EXPECT_TRUE(waitUntil([&] { return runner().liveScripts() == 0; }));
}

TEST_F(VideoDriverRunnerTest, AFifthProjectWaitsForAFollowSlot) {
    std::vector<std::unique_ptr<Call>> calls;
    for (int i = 0; i < 4; ++i)
        calls.push_back(drive(QStringLiteral("hold_%1").arg(i)));
    ASSERT_TRUE(waitUntil([&] { return runner().liveScripts() == 4; }, 15000));
    auto fifth = drive(QStringLiteral("hold_4"));
    EXPECT_EQ(fifth->lines->value(0), QStringLiteral("Waiting: 4 other videos are being made on this computer"));
    auto sixth = drive(QStringLiteral("hold_5"));
    fifth->stop();
    EXPECT_EQ(fifth->task->wait().value(QStringLiteral("error")),
              QStringLiteral("Stopped by you. What was already sent finishes and is kept."));
    // One of the four ends; the sixth takes its slot.
    calls[0]->stop();
    EXPECT_EQ(calls[0]->task->wait().value(QStringLiteral("status")), QStringLiteral("stopped"));
    ASSERT_TRUE(waitUntil([&] { return sixth->lines->contains(QStringLiteral("Following hold_5")); }, 15000));
    EXPECT_EQ(starts(QStringLiteral("hold_4")), 0);
    // Quitting stops every script.
    Started<void> quitting(runner().stopAll());
    quitting.wait();
    EXPECT_EQ(runner().liveScripts(), 0);
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_EQ(calls[i]->task->wait().value(QStringLiteral("status")), QStringLiteral("stopped"));
    EXPECT_EQ(sixth->task->wait().value(QStringLiteral("status")), QStringLiteral("stopped"));
}

TEST_F(VideoDriverRunnerTest, ARenderWaitsForTheProjectsFollowThenTakesAnExportSlot) {
    auto following = drive(QStringLiteral("hold_r"));
    ASSERT_TRUE(waitUntil([&] { return !following->lines->isEmpty(); }, 15000));
    auto rendering = drive(QStringLiteral("hold_r"), true);
    settle();
    EXPECT_FALSE(rendering->task->done());
    following->stop();
    following->task->wait();
    const QVariantMap rendered = rendering->task->wait();
    EXPECT_EQ(rendered.value(QStringLiteral("render")), true);
    EXPECT_EQ(exports.runningJobs(), 0);
}

TEST_F(VideoDriverRunnerTest, ASilentScriptIsPickedUpTwiceThenReported) {
    auto call = drive(QStringLiteral("silent"));
    const qint64 backOff[] = {3000, 15000};
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(waitUntil(
            [&] { return starts(QStringLiteral("silent")) == attempt + 1 && runner().liveScripts() == 1; }, 15000));
        for (int tick = 0; tick < 13; ++tick)
            clock.advance(15000);
        ASSERT_TRUE(waitUntil([&] { return runner().liveScripts() == 0; }, 15000)) << attempt;
        if (attempt < 2) {
            ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() > 0; }));
            clock.advance(backOff[attempt]);
        }
    }
    const QVariantMap result = call->task->wait();
    EXPECT_EQ(result.value(QStringLiteral("interrupted")), true);
    EXPECT_TRUE(result.value(QStringLiteral("error")).toString().contains(QStringLiteral("stopped answering")));
}

TEST_F(VideoDriverRunnerTest, FollowingEndsAfterFifteenMinutes) {
    hooks.silenceMs = 1'000'000'000;
    runner().setHooksForTests(hooks);
    auto call = drive(QStringLiteral("hold_long"));
    ASSERT_TRUE(waitUntil([&] { return !call->lines->isEmpty(); }, 15000));
    for (int tick = 0; tick < 61; ++tick)
        clock.advance(15000);
    const QVariantMap result = call->task->wait();
    EXPECT_EQ(result.value(QStringLiteral("interrupted")), true);
    EXPECT_TRUE(result.value(QStringLiteral("error"))
                    .toString()
                    .startsWith(QStringLiteral("Still being made after 15 minutes.")));
    EXPECT_EQ(starts(QStringLiteral("hold_long")), 1);
}

TEST_F(VideoDriverRunnerTest, AfterASleepTheTokenIsRenewedAtOnce) {
    auto call = drive(QStringLiteral("hold_sleep"));
    ASSERT_TRUE(waitUntil([&] { return !call->lines->isEmpty(); }, 15000));
    clock.setNow(clock.now().addSecs(600));
    clock.advance(15000);
    ASSERT_TRUE(waitUntil([&] { return call->lines->contains(QStringLiteral("token:fresh-2")); }, 15000));
    // No silence counted across the sleep: the script still runs.
    EXPECT_EQ(runner().liveScripts(), 1);
    call->stop();
    call->task->wait();
}

} // namespace

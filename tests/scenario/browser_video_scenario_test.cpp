// The agent's browser and the video tools as a person meets them on this computer: the
// real program, a scripted model that calls the tools, and the agent's words made of
// what each tool answered, so only the tool's own result can show them.

#include "main_road_fixture.h"

#include "foundation/values.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

using qm::test::Script;
using qm::test::signUpAndFirstRun;
using namespace qm::test::scenario;

namespace {

const QString kChromium = QStringLiteral("/usr/bin/chromium");

// The words of a tool's answer the agent repeats: its error, else its text.
QString answerOf(const QString &content) {
    const QVariantMap result = qm::json::decodeMap(content.toUtf8()).value_or(QVariantMap());
    for (const char *field : {"error", "message", "text"}) {
        const QString text = result.value(QString::fromLatin1(field)).toString().trimmed();
        if (!text.isEmpty())
            return text;
    }
    return content.left(600);
}

class BrowserVideoScenario : public ScenarioTest {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        // The agent's browser is Debian's Chromium, without a screen.
        m_wrapper = QDir(m_home.path()).filePath(QStringLiteral("headless-chromium"));
        QFile script(m_wrapper);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec " + kChromium.toUtf8() + " --headless=new \"$@\"\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env.insert(QStringLiteral("QUILLMERE_AGENT_CHROME"), m_wrapper);
        // The pinned renderer comes from the npm registry, which this test does not reach:
        // a closed local port makes that fail at once, the same on every machine.
        m_env.insert(QStringLiteral("npm_config_registry"), QStringLiteral("http://127.0.0.1:9/"));
        m_env.insert(QStringLiteral("npm_config_fetch_retries"), QStringLiteral("0"));
    }
    void TearDown() override {
        // The agent's browser outlives the program by design; the test ends it, the relay
        // and every process under it (the browser's own would outlive a killed relay).
        if (const qint64 pid = browserPid(); alive(pid)) {
            const QList<qint64> tree = processTree(pid);
            for (const qint64 process : tree)
                ::kill(pid_t(process), SIGSTOP);
            for (const qint64 process : tree)
                ::kill(pid_t(process), SIGKILL);
        }
        ScenarioTest::TearDown();
    }

    // The agent browser's profile folder, found by its launch record in the private data
    // folder (the program's environment has no XDG_DATA_HOME, so it is under the home).
    QString profileFolder() const {
        QDirIterator it(QDir(m_home.path()).filePath(QStringLiteral(".local/share/Quillmere/browser")),
                        {QStringLiteral("quillmere-launch.json")}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? QFileInfo(it.next()).absolutePath() : QString();
    }
    qint64 browserPid() const {
        const QString folder = profileFolder();
        if (folder.isEmpty())
            return -1;
        const QVariantMap record =
            qm::json::decodeMap(readText(QDir(folder).filePath(QStringLiteral("quillmere-launch.json"))).toUtf8())
                .value_or(QVariantMap());
        return record.value(QStringLiteral("pid")).toLongLong();
    }
    static bool alive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }
    // The relay's address with its token ("http://127.0.0.1:<port>/<token>"), from the
    // DevToolsActivePort file only this account can read; and without the token.
    QString devtoolsBase(bool withToken = true) const {
        const QStringList lines = readText(QDir(profileFolder()).filePath(QStringLiteral("DevToolsActivePort")))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (lines.size() < 2)
            return {};
        const QString token = lines.at(1).section(QLatin1Char('/'), 1, 1);
        return QStringLiteral("http://127.0.0.1:%1").arg(lines.first()) +
               (withToken ? QLatin1Char('/') + token : QString());
    }
    // GET of an address on loopback: its status and body.
    static std::pair<int, QByteArray> get(const QString &address) {
        QNetworkAccessManager network;
        QNetworkReply *reply = network.get(QNetworkRequest(QUrl(address)));
        qm::test::waitUntil([&] { return reply->isFinished(); }, 5000);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return {status, body};
    }
    // The processes under pid (pid itself included).
    static QList<qint64> processTree(qint64 pid) {
        QList<qint64> tree{pid};
        for (qsizetype i = 0; i < tree.size(); ++i) {
            for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                bool number = false;
                const qint64 child = entry.toLongLong(&number);
                if (!number || tree.contains(child))
                    continue;
                const QString stat = readText(QStringLiteral("/proc/%1/stat").arg(child));
                // "pid (name) state ppid ...": the name may hold spaces, so read after its ")".
                const QStringList fields = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
                if (fields.size() > 1 && fields.at(1).toLongLong() == tree.at(i))
                    tree << child;
            }
        }
        return tree;
    }
    // The inodes of the listening TCP sockets of this computer (IPv4 and IPv6).
    static QSet<QString> listeningInodes() {
        QSet<QString> inodes;
        for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            const QStringList lines = readText(QString::fromLatin1(table)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (const QString &line : lines.mid(1)) {
                const QStringList f = line.simplified().split(QLatin1Char(' '));
                if (f.size() > 9 && f.at(3) == QLatin1String("0A"))
                    inodes << f.at(9);
            }
        }
        return inodes;
    }
    // The processes of tree that hold one of inodes open.
    static QList<qint64> holders(const QList<qint64> &tree, const QSet<QString> &inodes) {
        QList<qint64> found;
        for (const qint64 pid : tree) {
            const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
            for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
                char target[128] = {};
                const ssize_t n =
                    ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1);
                const QString name = QString::fromLatin1(target, n > 0 ? n : 0);
                if (name.startsWith(QLatin1String("socket:[")) && inodes.contains(name.mid(8).chopped(1)) &&
                    !found.contains(pid))
                    found << pid;
            }
        }
        return found;
    }
    // The addresses of the pages the agent's browser shows.
    QStringList pages() const {
        const QString base = devtoolsBase();
        if (base.isEmpty())
            return {};
        QStringList out;
        for (const QVariant &target :
             qm::json::decode(get(base + QStringLiteral("/json/list")).second).value_or(QVariant()).toList()) {
            const QVariantMap map = target.toMap();
            if (map.value(QStringLiteral("type")) == QLatin1String("page"))
                out << map.value(QStringLiteral("url")).toString();
        }
        return out;
    }

    QString m_wrapper;
};

TEST_F(BrowserVideoScenario, TheAgentsBrowserOpensTheStandInEditorAndTheVideoToolsWorkHere) {
    if (!QFile::exists(kChromium))
        GTEST_SKIP() << "Chromium is not installed";
    // What the person asks, and the tool call the model answers it with.
    struct Ask {
        const char *words;
        const char *callId;
        const char *tool;
        QVariantMap arguments;
    };
    static const QList<Ask> asks{
        {"board editor again", "call_editor_2", "open_editor", {{"editor", "board"}}},
        {"board editor", "call_editor_1", "open_editor", {{"editor", "board"}}},
        {"example.com", "call_browse", "browse", {{"task", "Open https://example.com and summarise what it says."}}},
        {"video blocks", "call_blocks", "list_blocks", {}},
        {"title block", "call_render", "render_composition", {{"block", "qm-title"}, {"format", "mp4"}}},
    };
    // Each answer to the second open is numbered, so a phase waits for its own answer and not one shown earlier.
    auto againAnswers = std::make_shared<int>(0);
    m_answer = [againAnswers](const RecordedRequest &request) {
        const QString asked = lastUserText(request);
        if (const std::optional<ToolReply> reply = lastToolReply(request)) {
            // A tool of a group not loaded yet is loaded by the first call: the model calls it again.
            if (resultField(reply->content, "not_run") == "true") {
                for (const Ask &ask : asks)
                    if (reply->callId == QLatin1String(ask.callId))
                        return toolCallAnswer(reply->callId + "_again", ask.tool, ask.arguments);
            }
            if (reply->callId.startsWith("call_blocks")) {
                // The names the answer holds, wherever the tool result puts its list.
                QStringList names;
                static const QRegularExpression named(QStringLiteral("\"name\"\\s*:\\s*\"([^\"]+)\""));
                for (auto m = named.globalMatch(reply->content); m.hasNext();)
                    names << m.next().captured(1);
                return streamedAnswer({"Your blocks: ", names.join(", "), "."});
            }
            if (reply->callId.startsWith("call_editor_2"))
                return streamedAnswer(
                    {QStringLiteral("The tool said again (%1): ").arg(++*againAnswers), answerOf(reply->content)});
            if (reply->callId.startsWith("call_render"))
                return streamedAnswer({"The render said: ", answerOf(reply->content)});
            return streamedAnswer({"The tool said: ", answerOf(reply->content)});
        }
        for (const Ask &ask : asks)
            if (asked.contains(QLatin1String(ask.words), Qt::CaseInsensitive))
                return toolCallAnswer(ask.callId, ask.tool, ask.arguments);
        return unscripted();
    };

    Script s = signUpAndFirstRun();
    s.see("#composer_field").click("Message").type("Open my board editor").key("Return");
    s.see("The tool said: ", 90000).see("The website's editors are not served on this computer.", 0);
    s.shot("06-editor-not-served");
    s.click("Message").type("Open my board editor again").key("Return");
    s.see("The tool said again (1): ", 90000).shot("07-editor-again");
    const Outcome opened = play(QStringLiteral("editor"), s);
    EXPECT_PLAYED(opened);

    // One tab shows the stand-in page, used by both opens, and the browser outlives the program.
    const qint64 pid = browserPid();
    ASSERT_TRUE(alive(pid)) << "the agent's browser did not stay after the program quit";
    QStringList boards;
    for (const QString &page : pages())
        if (page.contains("/ai/board"))
            boards << page;
    EXPECT_EQ(boards.size(), 1) << boards.join(' ').toStdString();
    // Only this account reaches the browser: Chromium speaks DevTools on a pipe and listens
    // on no TCP port; the one loopback port is the relay's, which answers nothing without
    // the token kept in the profile folder.
    const QList<qint64> tree = processTree(pid);
    ASSERT_GT(tree.size(), 1) << "no browser under the relay";
    bool piped = false;
    for (const qint64 process : tree) {
        const QByteArray line = readText(QStringLiteral("/proc/%1/cmdline").arg(process)).toUtf8();
        EXPECT_FALSE(line.contains("--remote-debugging-port")) << line.constData();
        piped = piped || line.contains("--remote-debugging-pipe");
    }
    EXPECT_TRUE(piped);
    const QList<qint64> listening = holders(tree, listeningInodes());
    EXPECT_EQ(listening, QList<qint64>{pid}) << "only the relay listens";
    EXPECT_EQ(get(devtoolsBase(false) + QStringLiteral("/json/list")).first, 403);
    EXPECT_EQ(get(devtoolsBase(true) + QStringLiteral("/json/list")).first, 200);
    EXPECT_EQ(QFile(QDir(profileFolder()).filePath(QStringLiteral("DevToolsActivePort"))).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    qsizetype editorCalls = 0;
    for (const RecordedRequest &call : m_modelCalls)
        if (const std::optional<ToolReply> reply = lastToolReply(call);
            reply && reply->callId.startsWith("call_editor"))
            ++editorCalls;
    EXPECT_EQ(editorCalls, 2);

    // Started again: the same browser serves the editor, no second one starts.
    Script again;
    again.see("#composer_field", 30000).click("Message").type("Open my board editor again").key("Return");
    again.see("The tool said again (2): ", 90000).shot("01-same-browser");
    again.click("Message").type("Browse example.com and summarise it").key("Return");
    again.see("does not include the browser helper", 60000).shot("02-no-browser-helper");
    again.click("Message").type("List my video blocks").key("Return");
    again.see("Your blocks: ", 60000).see("qm-title", 0).shot("03-blocks");
    again.click("Message").type("Render the starter title block").key("Return");
    again.see("The render said: ", 300000).shot("04-render");
    // The workspace's Notifications page, no longer a placeholder.
    again.click("Notifications").see("No notifications yet").shot("05-notifications");
    const Outcome restarted = play(QStringLiteral("restart"), again);
    EXPECT_PLAYED(restarted);
    // The same browser, still running; the editor showed in it again.
    EXPECT_EQ(browserPid(), pid);
    EXPECT_TRUE(alive(pid));
    EXPECT_FALSE(pages().filter("/ai/board").isEmpty());

    // The render wrote an mp4 into the agent's renders, or said exactly why it could not.
    QStringList renders;
    QDirIterator it(m_home.path(), {QStringLiteral("*.mp4")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        renders << it.next();
    if (renders.isEmpty()) {
        QString reply;
        for (const RecordedRequest &call : m_modelCalls)
            if (const std::optional<ToolReply> tool = lastToolReply(call);
                tool && tool->callId.startsWith("call_render"))
                reply = tool->content;
        const QVariantMap result = qm::json::decodeMap(reply.toUtf8()).value_or(QVariantMap());
        EXPECT_NE(result.value("ok"), true) << reply.toStdString();
        QStringList ids;
        for (const RecordedRequest &call : m_modelCalls)
            if (const std::optional<ToolReply> tool = lastToolReply(call))
                ids << tool->callId + "=" + tool->content.left(200);
        EXPECT_FALSE(answerOf(reply).isEmpty()) << ids.join("\n").toStdString();
        EXPECT_NE(resultField(reply, "not_run"), "true") << reply.toStdString();
    }
}

} // namespace

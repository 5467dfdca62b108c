// Opening a long stored conversation: the signed-in person has a conversation of
// 10,000 messages in the embedded document store, and the chat screen (the chat
// controller and the drawer drawn offscreen) opens it. Reports, in milliseconds, the
// time from the open to the drawn frame that shows the last message (the last page
// of the thread): the first open, then the median and worst of the later opens, each
// made after a short conversation was opened in between. The aim is under 100 ms.

#include "bench_home.h"
#include "features/main/controller/search_agent_controller.h"

#include "app/services/agent/turn/scripted_turn_loop.h"
#include "core/qml_module.h"
#include "foundation/async.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/turn/desktop_agent_service.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/await.h"
#include "support/qml_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

QString lastWords(int count) { return QStringLiteral("closing words of message %1").arg(count - 1); }

qm::AgentChatConversation conversationOf(const QString &id, const QString &title, int count) {
    qm::AgentChatConversation c;
    c.id = id;
    c.title = title;
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-2 * count);
    c.createdAt = start;
    c.updatedAt = start.addSecs(2 * count);
    for (int i = 0; i < count; ++i) {
        qm::AgentChatMessage m;
        m.id = QStringLiteral("m%1").arg(i);
        m.role = i % 2 == 0 ? QStringLiteral("user") : QStringLiteral("assistant");
        m.timestamp = start.addSecs(2 * i);
        m.content =
            i == count - 1 ? lastWords(count)
            : i % 2 == 0
                ? QStringLiteral("Question %1: what comes next in the plan?").arg(i)
                : QStringLiteral("Answer %1 with a **short** paragraph.\n\n- one point\n- another point").arg(i);
        c.messages.append(m);
    }
    return c;
}

// Whether a visible text under item holds words.
bool shows(QQuickItem *item, const QString &words) {
    if (!item->isVisible())
        return false;
    const QVariant text = item->property("text");
    if (text.typeId() == QMetaType::QString && text.toString().contains(words))
        return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.begin(), children.end(), [&](QQuickItem *child) { return shows(child, words); });
}

QCoro::Task<void> open(qm::SearchAgentController *controller, QString id) {
    auto loading = controller->loadConversation(id);
    co_await std::move(loading);
}

QString g_longId;
QString g_shortId;
constexpr int kMessages = 10'000;

void BM_OpenLongConversation(benchmark::State &state) {
    for (auto _ : state) {
        auto service = std::make_shared<qm::DesktopAgentService>(std::make_shared<qm::test::ScriptedLoop>(),
                                                                 std::make_shared<qm::test::NoTypedAnswers>());
        auto controller = std::make_unique<qm::SearchAgentController>();
        controller->setDesktopAgent(service);

        qm::test::QmlHarness harness;
        qm::bench::showChat(harness, controller.get());
        QQuickItem *root = harness.window()->contentItem();

        std::vector<double> opens;
        const QString last = lastWords(kMessages);
        for (int round = 0; round < 8; ++round) {
            // The words are looked for once per drawn frame; the time is taken at the
            // frame that shows them.
            bool framed = false;
            qint64 shownAt = -1;
            QElapsedTimer timer;
            const auto watch = QObject::connect(harness.window(), &QQuickWindow::frameSwapped, [&] {
                if (shownAt < 0)
                    framed = true;
            });
            timer.start();
            qm::spawn(open(controller.get(), g_longId));
            while (shownAt < 0 && timer.elapsed() < 30000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                if (framed) {
                    const qint64 at = timer.nsecsElapsed();
                    framed = false;
                    if (shows(root, last))
                        shownAt = at;
                }
            }
            QObject::disconnect(watch);
            opens.push_back(double(shownAt) / 1e6);
            if (shownAt < 0)
                state.SkipWithError("the last message never showed");
            // Another conversation in between, so the next open starts afresh.
            qm::test::await(controller->loadConversation(g_shortId));
            harness.waitForRendering();
        }
        state.counters["first_ms"] = opens.front();
        std::vector<double> later(opens.begin() + 1, opens.end());
        std::sort(later.begin(), later.end());
        state.counters["median_ms"] = later.at(later.size() / 2);
        state.counters["max_ms"] = later.back();
    }
}
BENCHMARK(BM_OpenLongConversation)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qm::bench::useFreshHome(home);
    QGuiApplication app(argc, argv);
    qm::bench::prepareSignedInChat();

    // The stored conversations, saved once through the chat's own storage.
    g_longId = qm::AgentChatStorageService::generateTimestampUID();
    do
        g_shortId = qm::AgentChatStorageService::generateTimestampUID();
    while (g_shortId == g_longId);
    QElapsedTimer seeding;
    seeding.start();
    const bool savedLong = qm::test::await(
        qm::AgentChatStorageService::saveConversation(conversationOf(g_longId, "Long", kMessages)), nullptr, 900'000);
    const bool savedShort =
        qm::test::await(qm::AgentChatStorageService::saveConversation(conversationOf(g_shortId, "Short", 4)));
    std::fprintf(stderr, "stored %d messages in %lld ms\n", kMessages, static_cast<long long>(seeding.elapsed()));
    if (!savedLong || !savedShort) {
        std::fprintf(stderr, "the conversations could not be stored\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

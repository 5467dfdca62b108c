// The avatar chat screen with 3,000 loaded messages: one live snapshot bringing a new
// message merged in (sorted, history and list rows rebuilt); the aim is under 4 ms. And
// one local save of a thread into a store of 300 chats of 100 messages on the UI thread;
// the aim is under 20 ms (the encode of the whole map runs on a worker).

#include "bench_home.h"

#include "common/storage_prefs/chat_store.h"
#include "features/main/view/s_page_navbar/chat_page/schat_screen_state.h"
#include "features/main/view/s_page_navbar/helpers/avatar_conversation_view.h"
#include "foundation/values.h"
#include "platform/kv/preferences_store.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

constexpr int kMessages = 3000;
constexpr int kChats = 300;
constexpr int kChatMessages = 100;

qm::Message benchMessage(int i, const QDateTime &base) {
    qm::Message m;
    m.content = QStringLiteral("Message number %1 with a few words in it").arg(i);
    m.role = i % 2 ? QStringLiteral("user") : QStringLiteral("assistant");
    m.senderId = i % 2 ? QStringLiteral("u-me") : QStringLiteral("u-other");
    m.senderDisplayName = i % 2 ? QStringLiteral("Me") : QStringLiteral("Other");
    m.id = QStringLiteral("m%1").arg(i, 5, 10, QLatin1Char('0'));
    m.time = qm::chatTimeText(base.addSecs(i * 30));
    return m;
}

void BM_SnapshotMergeInto3000(benchmark::State &state) {
    qm::SchatScreenState screen;
    screen.begin(QVariantMap{{"isAvatarMode", true}});
    const QDateTime base = QDateTime::fromString("2026-01-01T10:00:00", Qt::ISODate);
    QList<qm::Message> messages;
    for (int i = 0; i < kMessages; ++i)
        messages.append(benchMessage(i, base));
    int next = kMessages;
    const QString uid = qm::platform::Platform::instance().auth().currentUser()->uid;
    for (auto _ : state) {
        state.PauseTiming();
        // The screen's own list, as it holds it (not shared with the benchmark's copy).
        screen.controller()->messages = messages;
        screen.controller()->messages.detach();
        screen.controller()->rebuildHistory();
        qm::platform::DocumentSnapshot doc;
        doc.id = QStringLiteral("live%1").arg(next);
        doc.exists = true;
        doc.data = {{"content", QStringLiteral("A new one %1").arg(next)},
                    {"senderUserId", "u-other"},
                    {"senderAvatarId", "av-other"},
                    {"createdAt", base.addSecs(next * 30)}};
        ++next;
        qm::platform::QuerySnapshot snapshot;
        snapshot.documents = {doc};
        snapshot.docChanges = {qm::platform::DocumentChange{qm::platform::DocumentChange::Type::Added, doc, -1, 0}};
        state.ResumeTiming();
        screen.handleAvatarMessagesSnapshot(snapshot, uid);
    }
    if (screen.controller()->messages.size() != kMessages + 1)
        state.SkipWithError("the new message was not merged");
    screen.dispose();
}
BENCHMARK(BM_SnapshotMergeInto3000)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_LocalSaveAmong300Chats(benchmark::State &state) {
    const QString uid = qm::platform::Platform::instance().auth().currentUser()->uid;
    const QDateTime base = QDateTime::fromString("2026-01-01T10:00:00", Qt::ISODate);
    QList<qm::Message> shown;
    for (int i = 0; i < kChatMessages; ++i)
        shown.append(benchMessage(i, base));
    QVariantMap all;
    for (int c = 0; c < kChats; ++c) {
        QVariantMap entry{{"conversationId", QStringLiteral("chat%1").arg(c)},
                          {"type", "avatar"},
                          {"title", QStringLiteral("Chat %1").arg(c)}};
        all.insert(QStringLiteral("chat%1").arg(c), qm::storedAvatarConversation(entry, shown));
    }
    qm::StoragePrefs::saveAllConversationsLocal(all, uid);
    const QVariantMap entry{{"conversationId", "chat7"}, {"type", "avatar"}, {"title", "Chat 7"}};
    for (auto _ : state) {
        const QVariantMap stored = qm::storedAvatarConversation(entry, shown);
        std::function<void(QVariantMap &)> replace = [stored](QVariantMap &chats) { chats.insert("chat7", stored); };
        qm::test::await(qm::StoragePrefs::updateAllConversationsLocal(uid, replace));
    }
    qm::test::await(qm::StoragePrefs::conversationsLocalWritten(uid));
    if (qm::StoragePrefs::readAllConversationsLocal(uid).size() != kChats)
        state.SkipWithError("a chat was lost");
}
BENCHMARK(BM_LocalSaveAmong300Chats)->Iterations(20)->Unit(benchmark::kMillisecond);

// One save all the way to the file, on the UI thread: the save, then (after the
// worker's encode) the preferences store writing its whole file, which with a 3 MB
// value is most of this figure and is paid once per folded write.
void BM_LocalSaveLandingAmong300Chats(benchmark::State &state) {
    const QString uid = qm::platform::Platform::instance().auth().currentUser()->uid;
    const QDateTime base = QDateTime::fromString("2026-01-01T10:00:00", Qt::ISODate);
    QList<qm::Message> shown;
    for (int i = 0; i < kChatMessages; ++i)
        shown.append(benchMessage(i, base));
    const QVariantMap entry{{"conversationId", "chat9"}, {"type", "avatar"}, {"title", "Chat 9"}};
    for (auto _ : state) {
        const QVariantMap stored = qm::storedAvatarConversation(entry, shown);
        std::function<void(QVariantMap &)> replace = [stored](QVariantMap &chats) { chats.insert("chat9", stored); };
        qm::test::await(qm::StoragePrefs::updateAllConversationsLocal(uid, replace));
        // The worker's encode is not the UI thread's time; the text handed back to the
        // preferences store on its return is a shared string.
        state.PauseTiming();
        qm::test::await(qm::StoragePrefs::conversationsLocalWritten(uid));
        state.ResumeTiming();
        qm::platform::Platform::instance().preferences().flush();
    }
    const std::optional<QString> text =
        qm::platform::Platform::instance().preferences().getString(qm::StoragePrefs::localChatsKey(uid));
    if (!text || qm::json::decodeMap(text->toUtf8()).value_or(QVariantMap()).size() != kChats)
        state.SkipWithError("the stored value lost a chat");
}
BENCHMARK(BM_LocalSaveLandingAmong300Chats)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qm::bench::useFreshHome(home);
    QGuiApplication app(argc, argv);
    qm::bench::prepareSignedInChat();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    qm::platform::Platform::instance().reset();
    return 0;
}

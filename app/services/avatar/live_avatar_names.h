#pragma once
// The process-wide table of the avatars' current display names. Threads and
// messages store the name an avatar had when they were written; screens show the
// live name from the avatar's own document (avatars/<id>) instead.
//
// load() reads the names of a set of ids once; watch() wraps a stream so that it
// also fires again whenever the name of an avatar listed by its latest event
// changes.

#include "core/shared_stream.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// A stream that starts when subscribed: it reports to the handlers until the
// returned subscription is cancelled.
template <class T>
using StreamSource = std::function<StreamSubscription(StreamHandlers<T>)>;

class LiveAvatarNames {
public:
    static constexpr int kBatchSize = 30;
    // The most names kept; writing one more drops the least recently written.
    static constexpr int kMaxNames = 5000;

    // Reads the avatars documents of the ids (empty ids and ids holding "/" are
    // ignored, repeats removed) in batches of 30 and remembers each one's current
    // name, forgetting the old name of every id asked for. A failed batch is
    // skipped. Never fails.
    static QCoro::Task<void> load(QStringList ids);

    // The remembered current name of an avatar.
    static std::optional<QString> name(const QString &avatarId);

    // Writes a name as the newest; an empty name forgets the id instead.
    static void remember(const QString &avatarId, const QString &name);
    // Keeps the document's "name" when it is a non-empty text, else forgets the id.
    static void rememberDocument(const QString &avatarId, const QVariantMap &data, bool exists);
    static void forget(const QString &avatarId);
    static void clear();
    static int size();

    // Passes every source event on and, for the avatar ids of the latest event,
    // follows their documents: when a followed name changes it is remembered and the
    // latest event is passed on again. Source errors are passed on; errors of a
    // followed document are ignored. Cancelling stops the source and every follower.
    template <class T>
    static StreamSource<T> watch(StreamSource<T> source, std::function<QStringList(const T &)> idsOf);

    // Whether an id can name an avatars document.
    static bool isUsableId(const QString &avatarId) { return !avatarId.isEmpty() && !avatarId.contains(u'/'); }
};

template <class T>
StreamSource<T> LiveAvatarNames::watch(StreamSource<T> source, std::function<QStringList(const T &)> idsOf) {
    return [source = std::move(source), idsOf = std::move(idsOf)](StreamHandlers<T> handlers) {
        struct State {
            StreamHandlers<T> handlers;
            std::optional<T> latest;
            QHash<QString, std::shared_ptr<platform::ListenerRegistration>> followed;
            bool cancelled = false;
        };
        auto state = std::make_shared<State>();
        state->handlers = handlers;
        std::weak_ptr<State> weak = state;

        auto follow = [weak](const QStringList &rawIds) {
            auto st = weak.lock();
            if (!st)
                return;
            QSet<QString> wanted;
            for (const QString &id : rawIds) {
                if (isUsableId(id))
                    wanted.insert(id);
            }
            for (auto it = st->followed.begin(); it != st->followed.end();) {
                if (!wanted.contains(it.key())) {
                    it.value()->remove();
                    it = st->followed.erase(it);
                } else {
                    ++it;
                }
            }
            for (const QString &id : wanted) {
                if (st->followed.contains(id))
                    continue;
                auto onNext = [weak, id](const platform::DocumentSnapshot &snapshot) {
                    auto s = weak.lock();
                    if (!s || s->cancelled || !s->followed.contains(id))
                        return;
                    const std::optional<QString> before = LiveAvatarNames::name(id);
                    LiveAvatarNames::rememberDocument(id, snapshot.data, snapshot.exists);
                    if (LiveAvatarNames::name(id) == before)
                        return;
                    if (s->latest && s->handlers.onValue)
                        s->handlers.onValue(*s->latest);
                };
                auto onError = [](const platform::DocumentStoreError &) {};
                const platform::DocumentReference ref(QStringLiteral("avatars/") + id);
                // The id is wanted before its listener opens: a store may answer at once.
                auto registration = std::make_shared<platform::ListenerRegistration>();
                st->followed.insert(id, registration);
                *registration = platform::Platform::instance().documents().listen(ref, onNext, onError);
            }
        };

        StreamHandlers<T> upstream;
        upstream.onValue = [weak, follow, idsOf](const T &value) {
            auto st = weak.lock();
            if (!st || st->cancelled)
                return;
            st->latest = value;
            follow(idsOf(value));
            if (!st->cancelled && st->handlers.onValue)
                st->handlers.onValue(value);
        };
        upstream.onError = [weak](std::exception_ptr error) {
            auto st = weak.lock();
            if (st && !st->cancelled && st->handlers.onError)
                st->handlers.onError(error);
        };
        upstream.onDone = [weak]() {
            auto st = weak.lock();
            if (st && !st->cancelled && st->handlers.onDone)
                st->handlers.onDone();
        };
        auto sourceSubscription = std::make_shared<StreamSubscription>(source(upstream));
        return StreamSubscription([state, sourceSubscription]() {
            state->cancelled = true;
            sourceSubscription->cancel();
            for (auto &registration : state->followed)
                registration->remove();
            state->followed.clear();
        });
    };
}

} // namespace qm

#include "services/avatar/user_doc_stream.h"

#include "core/shared_stream.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QHash>
#include <QPointer>

namespace qm {

namespace {

using DocStream = SharedStream<platform::DocumentSnapshot>;

QString docStreamUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

// One shared listener per account; an account that signed out keeps its own until
// the grace delay after its last watch has passed.
// They belong to the document store they listen on: another store (a test's fresh
// one) starts afresh.
QHash<QString, std::shared_ptr<DocStream>> &streams() {
    static QHash<QString, std::shared_ptr<DocStream>> map;
    static const platform::DocumentStore *owner = nullptr;
    const platform::DocumentStore *store = &platform::Platform::instance().documents();
    if (store != owner) {
        map.clear();
        owner = store;
    }
    return map;
}

std::shared_ptr<DocStream> streamFor(const QString &uid) {
    auto &map = streams();
    if (auto found = map.value(uid))
        return found;
    auto stream = std::make_shared<DocStream>(
        [uid](StreamHandlers<platform::DocumentSnapshot> h) {
            auto reg =
                std::make_shared<platform::ListenerRegistration>(platform::Platform::instance().documents().listen(
                    platform::DocumentReference(QStringLiteral("users/") + uid),
                    [h](const platform::DocumentSnapshot &snap) { h.onValue(snap); },
                    [h](const platform::DocumentStoreError &error) { h.onError(std::make_exception_ptr(error)); }));
            return StreamSubscription([reg] { reg->remove(); });
        },
        UserDocStream::kGraceMs, DocStream::kBaseRetryMs, DocStream::kMaxRetryMs);
    map.insert(uid, stream);
    return stream;
}

QString errorText(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const platform::DocumentStoreError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("the user document could not be read");
}

} // namespace

struct UserDocWatch::Listener {
    std::shared_ptr<DocStream> stream;
    StreamSubscription subscription;
};

UserDocWatch::~UserDocWatch() = default;

std::unique_ptr<UserDocWatch> UserDocStream::watch() {
    std::unique_ptr<UserDocWatch> watch(new UserDocWatch);
    watch->m_uid = docStreamUid();
    if (watch->m_uid.isEmpty())
        return watch;
    watch->m_listener = std::make_unique<UserDocWatch::Listener>();
    QPointer<UserDocWatch> self(watch.get());
    const QString uid = watch->m_uid;
    watch->m_listener->stream = streamFor(uid);
    watch->m_listener->subscription = watch->m_listener->stream->listen(
        [self, uid](const platform::DocumentSnapshot &snap) {
            // Another account's document (or anyone's after sign-out) never reaches a watch.
            if (!self || docStreamUid() != uid || snap.id != uid)
                return;
            const QVariantMap data = snap.exists ? snap.data : QVariantMap();
            Q_EMIT self->document(data, snap.exists, snap.fromCache());
            if (self)
                Q_EMIT self->snapshot(data);
        },
        [self](std::exception_ptr error) {
            const QString message = errorText(error);
            log::debug(QStringLiteral("avatar"), QStringLiteral("user document: ") + message);
            if (self)
                Q_EMIT self->failed(message);
        });
    return watch;
}

std::optional<QVariantMap> UserDocStream::latestData() {
    const QString uid = docStreamUid();
    if (uid.isEmpty())
        return std::nullopt;
    const auto stream = streams().value(uid);
    if (!stream)
        return std::nullopt;
    const auto last = stream->lastValue();
    if (!last || last->id != uid)
        return std::nullopt;
    return last->exists ? last->data : QVariantMap();
}

bool UserDocStream::isListening(const QString &uid) {
    const auto stream = streams().value(uid);
    return stream && stream->isConnected();
}

void UserDocStream::forget() { streams().clear(); }

} // namespace qm

#include "services/avatar/user_doc_stream.h"

#include "core/shared_stream.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QPointer>

namespace qm {

namespace {

// The signed-in person's document, or none while nobody is signed in.
using DocValue = std::optional<platform::DocumentSnapshot>;
using DocStream = SharedStream<DocValue>;

QString docStreamUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

// The one shared listener, and the account whose document it listens to now. It
// belongs to the sign-in service and the document store it follows: another one (a
// test's fresh platform) starts afresh. They are held weakly, so a new instance built
// where a dropped one stood is not taken for it.
struct Shared {
    // Declared first, so that it is still there while the stream below goes.
    QString listeningUid;
    std::shared_ptr<DocStream> stream;
    std::weak_ptr<platform::AuthService> auth;
    std::weak_ptr<platform::DocumentStore> store;
};

// The state as it is, whatever platform it was built for.
Shared &sharedState() {
    static Shared state;
    return state;
}

QString &listeningUid() { return sharedState().listeningUid; }

// The state for the platform of now.
Shared &shared() {
    Shared &state = sharedState();
    platform::Platform::instance().auth();
    platform::Platform::instance().documents();
    const auto auth = Services::instance().tryFind<platform::AuthService>();
    const auto store = Services::instance().tryFind<platform::DocumentStore>();
    if (auth != state.auth.lock() || store != state.store.lock()) {
        std::shared_ptr<DocStream> old = std::move(state.stream);
        state.auth = auth;
        state.store = store;
        old.reset();
        state.listeningUid.clear();
    }
    return state;
}

// One connection of the upstream: follows the sign-ins and keeps one document
// listener open on the account signed in, none while nobody is.
struct Following {
    StreamHandlers<DocValue> handlers;
    QMetaObject::Connection signIns;
    std::optional<QString> uid; // the account followed; nullopt before the first state
    platform::ListenerRegistration document;
    bool ended = false;

    void follow(const QString &next) {
        if (ended)
            return;
        // The same account again (a token refresh, a second sign-out) changes nothing.
        if (uid && *uid == next)
            return;
        uid = next;
        document.remove();
        listeningUid().clear();
        if (next.isEmpty()) {
            handlers.onValue(std::nullopt);
            return;
        }
        const StreamHandlers<DocValue> h = handlers;
        document = platform::Platform::instance().documents().listen(
            platform::DocumentReference(QStringLiteral("users/") + next),
            [h](const platform::DocumentSnapshot &snap) { h.onValue(snap); },
            [h](const platform::DocumentStoreError &error) { h.onError(std::make_exception_ptr(error)); });
        listeningUid() = next;
    }

    void end() {
        ended = true;
        QObject::disconnect(signIns);
        document.remove();
        if (uid && !uid->isEmpty() && listeningUid() == *uid)
            listeningUid().clear();
    }
};

std::shared_ptr<DocStream> sharedStream() {
    Shared &state = shared();
    if (state.stream)
        return state.stream;
    state.stream = std::make_shared<DocStream>(
        [](StreamHandlers<DocValue> h) {
            auto following = std::make_shared<Following>();
            following->handlers = std::move(h);
            platform::AuthService *auth = &platform::Platform::instance().auth();
            std::weak_ptr<Following> weak = following;
            following->signIns = QObject::connect(auth, &platform::AuthService::authStateChanged, auth,
                                                  [weak](const std::optional<platform::AuthUser> &user) {
                                                      if (auto f = weak.lock())
                                                          f->follow(user ? user->uid : QString());
                                                  });
            following->follow(docStreamUid());
            return StreamSubscription([following] { following->end(); });
        },
        UserDocStream::kGraceMs, DocStream::kBaseRetryMs, DocStream::kMaxRetryMs);
    return state.stream;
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
    watch->m_listener = std::make_unique<UserDocWatch::Listener>();
    QPointer<UserDocWatch> self(watch.get());
    watch->m_listener->stream = sharedStream();
    watch->m_listener->subscription = watch->m_listener->stream->listen(
        [self](const DocValue &value) {
            // Only the document of the account signed in now reaches a watch: nothing
            // while nobody is, and no late snapshot of the account before.
            if (!self || !value || value->id.isEmpty() || value->id != docStreamUid())
                return;
            const platform::DocumentSnapshot &snap = *value;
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
    const auto &stream = shared().stream;
    if (!stream)
        return std::nullopt;
    const auto last = stream->lastValue();
    if (!last || !*last || (*last)->id != uid)
        return std::nullopt;
    return (*last)->exists ? (*last)->data : QVariantMap();
}

bool UserDocStream::isListening(const QString &uid) {
    const Shared &state = shared();
    return state.stream && state.stream->isConnected() && !uid.isEmpty() && listeningUid() == uid;
}

void UserDocStream::forget() {
    std::shared_ptr<DocStream> old = std::move(shared().stream);
    old.reset();
    listeningUid().clear();
}

} // namespace qm

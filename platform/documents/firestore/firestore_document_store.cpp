#include "platform/documents/firestore/firestore_document_store.h"

#include "platform/documents/firestore/firestore_wire.h"
#include "platform/documents/query_engine.h"

#include "foundation/async.h"
#include "foundation/clock.h"

#include <google/firestore/v1/firestore.grpc.pb.h>
#include <grpcpp/grpcpp.h>

#include <QHostAddress>
#include <QObject>
#include <QRandomGenerator>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace qm::platform {

using namespace firestore;

namespace {

using Stub = v1::Firestore::Stub;

// What a call on a worker hands back: the status and the answer.
template <class T>
struct Answer {
    grpc::Status status;
    T response;
};

struct CallSetup {
    std::string token;
    std::string database;
    int deadlineMs = 60000;

    void apply(grpc::ClientContext &context) const {
        if (!token.empty())
            context.AddMetadata("authorization", "Bearer " + token);
        context.AddMetadata("google-cloud-resource-prefix", database);
        context.AddMetadata("x-goog-request-params", "database=" + database);
        if (deadlineMs > 0)
            context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(deadlineMs));
    }
};

// A commit that failed in passing is sent at most this many times in all, the waits
// between doubling from kCommitRetryDelayMs (0.25 s, 0.5 s, 1 s).
constexpr int kCommitAttempts = 4;
constexpr qint64 kCommitRetryDelayMs = 250;

bool isPassingFailure(const DocumentStoreError &error) {
    return error.code() == QLatin1String(DocumentErrorCode::Unavailable) ||
           error.code() == QLatin1String(FirestoreErrorCode::Cancelled);
}

// Whether the commit leaves the same documents when it lands twice: everything but an
// increment does.
bool landsTheSameTwice(const v1::CommitRequest &request) {
    for (const v1::Write &write : request.writes()) {
        for (const v1::DocumentTransform::FieldTransform &transform : write.update_transforms()) {
            if (transform.has_increment())
                return false;
        }
        if (write.has_transform())
            return false;
    }
    return true;
}

bool isLoopbackHost(const QString &hostPort) {
    QString host = hostPort;
    if (host.startsWith(QLatin1Char('['))) {
        host = host.mid(1, host.indexOf(QLatin1Char(']')) - 1);
    } else {
        const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0)
            host = host.left(colon);
    }
    if (host == QLatin1String("localhost"))
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

} // namespace

// ---- the store's state ------------------------------------------------------

struct FirestoreDocumentStore::Impl : std::enable_shared_from_this<Impl> {
    FirestoreOptions options;
    Names names;
    std::shared_ptr<grpc::Channel> channel;
    std::shared_ptr<Stub> stub;
    qint64 cacheBytes = kDefaultCacheSizeBytes;
    bool terminated = false;
    std::function<void(bool)> connectionObserver;
    void tellConnection(bool connected) const {
        if (connectionObserver && !terminated)
            connectionObserver(connected);
    }
    // Lives on the thread that made the store: listener streams hand their events to it.
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();

    struct Listener;
    QList<std::shared_ptr<Listener>> listeners;
    // Threads of streams whose listeners were removed: each ends at once once
    // cancelled, and is joined when it has (or when the store goes).
    struct Retired {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Retired> retired;

    void retire(const std::shared_ptr<Listener> &listener);
    void joinRetired(bool all) {
        for (auto it = retired.begin(); it != retired.end();) {
            if (all || it->done->load()) {
                if (it->thread.joinable())
                    it->thread.join();
                it = retired.erase(it);
            } else {
                ++it;
            }
        }
    }

    // The last token the source gave, for what cannot wait for it (a rollback).
    std::string lastToken;

    CallSetup setup() const {
        CallSetup s;
        if (options.idTokenSource)
            s.token = lastToken;
        else if (options.idToken)
            s.token = options.idToken().toStdString();
        s.database = names.database().toStdString();
        s.deadlineMs = options.callDeadlineMs;
        return s;
    }

    // The setup of a call, with a token from the source when there is one.
    QCoro::Task<CallSetup> prepared() {
        CallSetup s = setup();
        if (options.idTokenSource) {
            QString token;
            try {
                token = co_await options.idTokenSource();
            } catch (const std::exception &error) {
                throw DocumentStoreError(
                    QString::fromLatin1(FirestoreErrorCode::Unauthenticated),
                    QStringLiteral("No ID token for the call: %1").arg(QString::fromUtf8(error.what())));
            }
            lastToken = token.toStdString();
            s.token = lastToken;
        }
        co_return s;
    }

    void checkOpen() const {
        if (terminated)
            throw DocumentStoreError::failedPrecondition(QStringLiteral("The document store has been terminated"));
    }

    void makeChannel() {
        const std::shared_ptr<grpc::ChannelCredentials> credentials =
            options.emulator ? grpc::InsecureChannelCredentials() : grpc::SslCredentials(grpc::SslCredentialsOptions());
        grpc::ChannelArguments arguments;
        const int backoff = std::max(100, options.maxConnectBackoffMs);
        arguments.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, std::min(1000, backoff));
        arguments.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, std::min(1000, backoff));
        arguments.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, backoff);
        // A channel of its own connections: one made again below shares nothing with the old.
        arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
        // A connection the engine closed while a call was on its way ("unavailable: Socket
        // closed") is tried again by the channel, for the calls that change nothing (a
        // commit is never sent twice: its increments and array changes would land twice).
        arguments.SetServiceConfigJSON(R"({"methodConfig": [{
            "name": [{"service": "google.firestore.v1.Firestore", "method": "GetDocument"},
                     {"service": "google.firestore.v1.Firestore", "method": "BatchGetDocuments"},
                     {"service": "google.firestore.v1.Firestore", "method": "RunQuery"},
                     {"service": "google.firestore.v1.Firestore", "method": "RunAggregationQuery"},
                     {"service": "google.firestore.v1.Firestore", "method": "BeginTransaction"},
                     {"service": "google.firestore.v1.Firestore", "method": "Rollback"}],
            "retryPolicy": {"maxAttempts": 3, "initialBackoff": "0.2s", "maxBackoff": "1s",
                            "backoffMultiplier": 2, "retryableStatusCodes": ["UNAVAILABLE"]}}]})");
        channel = grpc::CreateCustomChannel(options.host.toStdString(), credentials, arguments);
        stub = std::shared_ptr<Stub>(v1::Firestore::NewStub(channel));
    }

    // A channel whose connection failed does not always find the engine again once it is
    // back (gRPC's new connections then stall before the engine's first frame, where a new
    // channel's do not): after a call or a stream that found the engine unreachable, the
    // next ones go on a new channel.
    void noteStatus(const grpc::Status &status) {
        if (status.error_code() == grpc::StatusCode::UNAVAILABLE && !terminated)
            makeChannel();
    }

    // One unary call on a worker; throws the interface's error when it fails.
    template <class Request, class Response>
    QCoro::Task<Response> call(Request request,
                               grpc::Status (Stub::*method)(grpc::ClientContext *, const Request &, Response *)) {
        checkOpen();
        const CallSetup callSetup = co_await prepared();
        auto job = [stub = stub, setup = callSetup, request = std::move(request), method]() {
            grpc::ClientContext context;
            setup.apply(context);
            Answer<Response> answer;
            answer.status = (stub.get()->*method)(&context, request, &answer.response);
            return answer;
        };
        Answer<Response> answer = co_await runOnWorker(std::move(job));
        noteStatus(answer.status);
        if (!answer.status.ok())
            throw toError(answer.status);
        co_return std::move(answer.response);
    }

    QCoro::Task<QList<DocumentSnapshot>> runQuery(v1::RunQueryRequest request) {
        checkOpen();
        const CallSetup callSetup = co_await prepared();
        auto job = [stub = stub, setup = callSetup, request = std::move(request)]() {
            grpc::ClientContext context;
            setup.apply(context);
            Answer<std::vector<v1::Document>> answer;
            std::unique_ptr<grpc::ClientReader<v1::RunQueryResponse>> reader = stub->RunQuery(&context, request);
            v1::RunQueryResponse response;
            while (reader->Read(&response)) {
                if (response.has_document())
                    answer.response.push_back(response.document());
            }
            answer.status = reader->Finish();
            return answer;
        };
        Answer<std::vector<v1::Document>> answer = co_await runOnWorker(std::move(job));
        noteStatus(answer.status);
        if (!answer.status.ok())
            throw toError(answer.status);
        QList<DocumentSnapshot> out;
        out.reserve(qsizetype(answer.response.size()));
        for (const v1::Document &document : answer.response)
            out.append(toSnapshot(document, names));
        co_return out;
    }

    QCoro::Task<DocumentSnapshot> getDocument(DocumentReference document, std::string transaction) {
        checkOpen();
        if (!document.isValid())
            throw DocumentStoreError::invalidArgument(QStringLiteral("A read names no document"));
        v1::GetDocumentRequest request;
        request.set_name(names.name(document.path()));
        if (!transaction.empty())
            request.set_transaction(transaction);
        const CallSetup callSetup = co_await prepared();
        auto job = [stub = stub, setup = callSetup, request = std::move(request)]() {
            grpc::ClientContext context;
            setup.apply(context);
            Answer<v1::Document> answer;
            answer.status = stub->GetDocument(&context, request, &answer.response);
            return answer;
        };
        Answer<v1::Document> answer = co_await runOnWorker(std::move(job));
        noteStatus(answer.status);
        if (answer.status.error_code() == grpc::StatusCode::NOT_FOUND)
            co_return docstore::missingSnapshot(document);
        if (!answer.status.ok())
            throw toError(answer.status);
        co_return toSnapshot(answer.response, names);
    }

    QCoro::Task<void> commit(QList<WriteOperation> writes, std::string transaction) {
        v1::CommitRequest request;
        request.set_database(names.database().toStdString());
        for (const WriteOperation &write : std::as_const(writes))
            *request.add_writes() = toWrite(write, names);
        if (!transaction.empty())
            request.set_transaction(transaction);
        // The engine may end a commit with "cancelled" or "unavailable" for reasons of its
        // own (a connection it dropped, another call's cancellation reaching this one): the
        // writes are sent again after a short wait on the clock, a bounded number of times,
        // when landing twice leaves the same documents (sets, updates, deletes, server
        // times, array unions and removals). An increment, or a transaction's commit, is
        // sent once: its failure reaches the caller.
        const bool sendAgain = transaction.empty() && landsTheSameTwice(request);
        for (int attempt = 1;; ++attempt) {
            try {
                co_await call(request, &Stub::Commit);
                co_return;
            } catch (const DocumentStoreError &error) {
                if (!sendAgain || attempt >= kCommitAttempts || !isPassingFailure(error))
                    throw;
            }
            co_await qm::delay(kCommitRetryDelayMs << (attempt - 1));
            checkOpen();
        }
    }

    void rollbackLater(std::string transaction) {
        if (terminated)
            return;
        v1::RollbackRequest request;
        request.set_database(names.database().toStdString());
        request.set_transaction(transaction);
        auto job = [stub = stub, setup = setup(), request = std::move(request)]() {
            grpc::ClientContext context;
            setup.apply(context);
            google::protobuf::Empty empty;
            stub->Rollback(&context, request, &empty); // a failed rollback only lets the engine time it out
        };
        spawn(runOnWorker(std::move(job)));
    }

    void stopListeners();
};

// ---- listeners --------------------------------------------------------------

// One snapshot listener: its Listen stream on a thread of its own, and on the UI
// thread the documents of its target as the engine last told them.
struct FirestoreDocumentStore::Impl::Listener : std::enable_shared_from_this<Listener> {
    std::weak_ptr<Impl> store;
    Names names;
    v1::Target target;
    // A document listener: the document; otherwise the query and its plan.
    std::optional<DocumentReference> document;
    std::optional<docstore::QueryPlan> plan;
    DocumentSnapshotCallback onDocument;
    QuerySnapshotCallback onQuery;
    SnapshotErrorCallback onError;

    // UI thread: the documents of the target by name, whether the engine has said the
    // target is current, and what the listener was last told.
    QHash<QString, docstore::StoredDocument> documents;
    bool current = false;
    bool changed = true;
    bool told = false;
    QList<docstore::StoredDocument> lastResult;
    DocumentSnapshot lastDocument;
    std::string resumeToken;
    int reconnectDelayMs = 0;
    Clock::TimerId reconnectTimer = 0;
    bool stopped = false;

    // The stream's thread and its context, cancelled from the UI thread.
    std::mutex lock;
    std::shared_ptr<grpc::ClientContext> context;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> threadDone = std::make_shared<std::atomic<bool>>(true);
    quint64 generation = 0;

    void start(const CallSetup &setup, std::shared_ptr<Stub> stub, QObject *receiver) {
        joinThread();
        auto context = std::make_shared<grpc::ClientContext>();
        CallSetup streamSetup = setup;
        streamSetup.deadlineMs = 0; // a listener's stream lasts as long as the listener
        streamSetup.apply(*context);
        {
            std::lock_guard guard(lock);
            this->context = context;
        }
        v1::ListenRequest request;
        request.set_database(setup.database);
        *request.mutable_add_target() = target;
        if (!resumeToken.empty())
            request.mutable_add_target()->set_resume_token(resumeToken);
        const quint64 run = ++generation;
        std::weak_ptr<Listener> weak = weak_from_this();
        // The store joins this thread before the receiver goes.
        QObject *to = receiver;
        threadDone = std::make_shared<std::atomic<bool>>(false);
        thread = std::thread([stub, context, request, weak, to, run, done = threadDone]() {
            std::unique_ptr<grpc::ClientReaderWriter<v1::ListenRequest, v1::ListenResponse>> stream =
                stub->Listen(context.get());
            stream->Write(request);
            auto response = std::make_shared<v1::ListenResponse>();
            while (stream->Read(response.get())) {
                QMetaObject::invokeMethod(
                    to,
                    [weak, response, run]() {
                        if (auto self = weak.lock(); self && self->generation == run)
                            self->takeSafely(*response);
                    },
                    Qt::QueuedConnection);
                response = std::make_shared<v1::ListenResponse>();
            }
            const grpc::Status status = stream->Finish();
            QMetaObject::invokeMethod(
                to,
                [weak, status, run]() {
                    if (auto self = weak.lock(); self && self->generation == run)
                        self->ended(status);
                },
                Qt::QueuedConnection);
            done->store(true);
        });
    }

    // Opens the stream, once a token source (if any) has given its token.
    void startListening(const std::shared_ptr<FirestoreDocumentStore::Impl> &owner) {
        if (!owner->options.idTokenSource) {
            start(owner->setup(), owner->stub, owner->receiver.get());
            return;
        }
        spawn(startWithToken(weak_from_this(), owner));
    }

    static QCoro::Task<void> startWithToken(std::weak_ptr<Listener> weak,
                                            std::weak_ptr<FirestoreDocumentStore::Impl> store) {
        std::shared_ptr<FirestoreDocumentStore::Impl> owner = store.lock();
        if (!owner)
            co_return;
        std::optional<DocumentStoreError> refused;
        CallSetup setup;
        try {
            setup = co_await owner->prepared();
        } catch (const DocumentStoreError &error) {
            refused = error;
        }
        auto self = weak.lock();
        if (!self || self->stopped || owner->terminated)
            co_return;
        if (refused) {
            self->fail(*refused);
            co_return;
        }
        self->start(setup, owner->stub, owner->receiver.get());
    }

    void joinThread() {
        if (thread.joinable())
            thread.join();
    }

    void cancel() {
        std::lock_guard guard(lock);
        if (context)
            context->TryCancel();
    }

    void stop() {
        if (stopped)
            return;
        stopped = true;
        ++generation;
        if (reconnectTimer)
            Clock::instance().cancel(reconnectTimer);
        reconnectTimer = 0;
        cancel();
    }

    bool ours(const google::protobuf::RepeatedField<int32_t> &ids) const {
        return std::find(ids.begin(), ids.end(), target.target_id()) != ids.end();
    }

    void takeSafely(const v1::ListenResponse &response) {
        try {
            take(response);
        } catch (const DocumentStoreError &error) {
            fail(error);
        }
    }

    void take(const v1::ListenResponse &response) {
        if (stopped)
            return;
        switch (response.response_type_case()) {
        case v1::ListenResponse::kTargetChange: {
            const v1::TargetChange &change = response.target_change();
            if (change.target_change_type() == v1::TargetChange::REMOVE) {
                const grpc::Status status(grpc::StatusCode(change.cause().code()), change.cause().message());
                fail(status.ok()
                         ? DocumentStoreError::internal(QStringLiteral("The engine removed the listener's target"))
                         : toError(status));
                return;
            }
            if (change.target_change_type() == v1::TargetChange::RESET) {
                documents.clear();
                changed = true;
            }
            if (change.target_change_type() == v1::TargetChange::CURRENT && ours(change.target_ids())) {
                current = true;
                reconnectDelayMs = 0;
                if (auto owner = store.lock())
                    owner->tellConnection(true);
            }
            if (!change.resume_token().empty() && (change.target_ids().empty() || ours(change.target_ids())))
                resumeToken = change.resume_token();
            // A consistent point of every target: the time to tell the listener.
            if (change.target_change_type() == v1::TargetChange::NO_CHANGE && change.target_ids().empty() && current)
                tell();
            return;
        }
        case v1::ListenResponse::kDocumentChange: {
            const v1::DocumentChange &change = response.document_change();
            const QString path = names.pathOf(change.document().name());
            if (ours(change.target_ids())) {
                docstore::StoredDocument stored;
                stored.path = path;
                stored.data = fromFields(change.document().fields(), names);
                documents.insert(path, std::move(stored));
                changed = true;
            } else if (ours(change.removed_target_ids())) {
                changed = documents.remove(path) > 0 || changed;
            }
            return;
        }
        case v1::ListenResponse::kDocumentDelete:
            changed = documents.remove(names.pathOf(response.document_delete().document())) > 0 || changed;
            return;
        case v1::ListenResponse::kDocumentRemove:
            changed = documents.remove(names.pathOf(response.document_remove().document())) > 0 || changed;
            return;
        case v1::ListenResponse::kFilter:
            // The engine counts the target's documents; another count means a removal
            // was not told one by one (a resume after long): listen anew from nothing.
            if (response.filter().target_id() == target.target_id() && response.filter().count() != documents.size())
                listenAfresh();
            return;
        default:
            return;
        }
    }

    void listenAfresh() {
        auto owner = store.lock();
        if (!owner || owner->terminated)
            return;
        ++generation; // what the old stream still hands over is dropped
        cancel();
        resumeToken.clear();
        documents.clear();
        current = false;
        changed = true;
        startListening(owner);
    }

    void tell() {
        if (!changed && told)
            return;
        changed = false;
        if (document) {
            DocumentSnapshot snapshot;
            auto it = documents.constFind(document->path());
            snapshot = it == documents.constEnd() ? docstore::missingSnapshot(*document) : docstore::toSnapshot(*it);
            // A rewrite with the same data is no change (the engine tells it, with a new
            // update time), as the embedded store sees it.
            if (told && snapshot.exists == lastDocument.exists &&
                (!snapshot.exists || docstore::encodeData(snapshot.data) == docstore::encodeData(lastDocument.data)))
                return;
            lastDocument = snapshot;
            told = true;
            if (onDocument)
                onDocument(snapshot);
            return;
        }
        const QList<docstore::StoredDocument> result = plan->run(documents.values());
        if (told && !resultDiffers(result))
            return;
        QuerySnapshot snapshot;
        for (const docstore::StoredDocument &stored : result)
            snapshot.documents.append(docstore::toSnapshot(stored));
        snapshot.docChanges =
            docstore::diffResults(*plan, told ? lastResult : QList<docstore::StoredDocument>{}, result);
        lastResult = result;
        told = true;
        if (onQuery)
            onQuery(snapshot);
    }

    bool resultDiffers(const QList<docstore::StoredDocument> &result) const {
        return !docstore::diffResults(*plan, lastResult, result).isEmpty();
    }

    void fail(const DocumentStoreError &error) {
        stop();
        if (onError)
            onError(error);
    }

    void ended(const grpc::Status &status) {
        joinThread();
        if (stopped)
            return;
        auto owner = store.lock();
        if (!owner || owner->terminated)
            return;
        if (status.error_code() == grpc::StatusCode::UNAVAILABLE || status.ok()) {
            // The engine dropped the stream: open it again after a back-off, from the
            // last resume token.
            const FirestoreOptions &o = owner->options;
            reconnectDelayMs =
                reconnectDelayMs == 0 ? o.reconnectDelayMs : std::min(reconnectDelayMs * 2, o.maxReconnectDelayMs);
            current = false;
            if (status.error_code() == grpc::StatusCode::UNAVAILABLE) {
                owner->noteStatus(status);
                owner->tellConnection(false);
            }
            std::weak_ptr<Listener> weak = weak_from_this();
            reconnectTimer = Clock::instance().schedule(reconnectDelayMs, [weak]() {
                auto self = weak.lock();
                if (!self || self->stopped)
                    return;
                self->reconnectTimer = 0;
                auto owner = self->store.lock();
                if (!owner || owner->terminated)
                    return;
                self->startListening(owner);
            });
            return;
        }
        fail(toError(status));
    }
};

void FirestoreDocumentStore::Impl::retire(const std::shared_ptr<Listener> &listener) {
    listener->stop();
    listeners.removeAll(listener);
    if (listener->thread.joinable())
        retired.push_back({std::move(listener->thread), listener->threadDone});
    joinRetired(false);
}

void FirestoreDocumentStore::Impl::stopListeners() {
    for (const std::shared_ptr<Listener> &listener : std::as_const(listeners))
        listener->stop();
}

// ---- transactions -----------------------------------------------------------

namespace {

class FirestoreTransaction : public Transaction {
public:
    FirestoreTransaction(std::shared_ptr<FirestoreDocumentStore::Impl> store, std::string id)
        : m_store(std::move(store)), m_id(std::move(id)) {}

    QCoro::Task<DocumentSnapshot> get(DocumentReference document) override {
        if (!m_writes.isEmpty())
            throw DocumentStoreError::invalidArgument(
                QStringLiteral("Transactions require all reads to be executed before all writes"));
        try {
            co_return co_await m_store->getDocument(std::move(document), m_id);
        } catch (const DocumentStoreError &error) {
            if (error.code() == QLatin1String(DocumentErrorCode::Aborted))
                m_readAborted = true;
            throw;
        }
    }
    Transaction &set(const DocumentReference &document, const QVariantMap &data, const SetOptions &options) override {
        m_writes.append({WriteOperation::Kind::Set, document, data, options});
        return *this;
    }
    Transaction &update(const DocumentReference &document, const QVariantMap &fields) override {
        m_writes.append({WriteOperation::Kind::Update, document, fields, {}});
        return *this;
    }
    Transaction &remove(const DocumentReference &document) override {
        m_writes.append({WriteOperation::Kind::Delete, document, {}, {}});
        return *this;
    }

    const QList<WriteOperation> &writes() const { return m_writes; }
    bool readAborted() const { return m_readAborted; }

private:
    std::shared_ptr<FirestoreDocumentStore::Impl> m_store;
    std::string m_id;
    QList<WriteOperation> m_writes;
    bool m_readAborted = false;
};

} // namespace

// ---- the store --------------------------------------------------------------

std::optional<FirestoreOptions> FirestoreOptions::emulatorFromEnvironment(const QString &projectId) {
    const QString host = qEnvironmentVariable("FIRESTORE_EMULATOR_HOST").trimmed();
    if (host.isEmpty())
        return std::nullopt;
    FirestoreOptions options;
    options.projectId = projectId;
    options.host = host;
    options.emulator = true;
    return options;
}

FirestoreDocumentStore::FirestoreDocumentStore(FirestoreOptions options) : d(std::make_shared<Impl>()) {
    if (options.projectId.isEmpty())
        throw DocumentStoreError::invalidArgument(QStringLiteral("The cloud document store needs a project id"));
    if (options.emulator && !isLoopbackHost(options.host))
        throw DocumentStoreError::invalidArgument(
            QStringLiteral("The Firestore emulator must be on this computer (a loopback address), not '%1'")
                .arg(options.host));
    d->options = std::move(options);
    d->names = Names(d->options.projectId, d->options.databaseId);
    const std::shared_ptr<grpc::ChannelCredentials> credentials =
        d->options.emulator ? grpc::InsecureChannelCredentials() : grpc::SslCredentials(grpc::SslCredentialsOptions());
    d->makeChannel();
}

FirestoreDocumentStore::~FirestoreDocumentStore() {
    // The streams are cancelled; their threads end at once and are joined here, before
    // the receiver their events go to is gone.
    d->stopListeners();
    for (const auto &listener : std::as_const(d->listeners))
        listener->joinThread();
    d->listeners.clear();
    d->joinRetired(true);
    d->receiver.reset();
}

const FirestoreOptions &FirestoreDocumentStore::options() const { return d->options; }

QString FirestoreDocumentStore::documentsRoot() const { return d->names.root(); }

QCoro::Task<DocumentSnapshot> FirestoreDocumentStore::get(DocumentReference document) {
    co_return co_await d->getDocument(std::move(document), {});
}

QCoro::Task<QuerySnapshot> FirestoreDocumentStore::query(Query query) {
    d->checkOpen();
    const docstore::QueryPlan plan(query); // the same checks as the embedded store
    const EngineQuery engine = toEngineQuery(query, d->names);
    v1::RunQueryRequest request;
    request.set_parent(engine.parent);
    *request.mutable_structured_query() = engine.query;
    QList<DocumentSnapshot> documents = co_await d->runQuery(std::move(request));
    if (engine.reversed)
        std::reverse(documents.begin(), documents.end());
    QuerySnapshot snapshot;
    snapshot.documents = documents;
    int index = 0;
    for (const DocumentSnapshot &document : std::as_const(documents))
        snapshot.docChanges.append({DocumentChange::Type::Added, document, -1, index++});
    co_return snapshot;
}

QCoro::Task<qint64> FirestoreDocumentStore::count(Query query) {
    d->checkOpen();
    const docstore::QueryPlan plan(query);
    const EngineQuery engine = toEngineQuery(query, d->names);
    v1::RunAggregationQueryRequest request;
    request.set_parent(engine.parent);
    v1::StructuredAggregationQuery *aggregation = request.mutable_structured_aggregation_query();
    *aggregation->mutable_structured_query() = engine.query;
    v1::StructuredAggregationQuery::Aggregation *counted = aggregation->add_aggregations();
    counted->mutable_count();
    counted->set_alias("count");
    const CallSetup callSetup = co_await d->prepared();
    auto job = [stub = d->stub, setup = callSetup, request = std::move(request)]() {
        grpc::ClientContext context;
        setup.apply(context);
        Answer<qint64> answer{{}, 0};
        std::unique_ptr<grpc::ClientReader<v1::RunAggregationQueryResponse>> reader =
            stub->RunAggregationQuery(&context, request);
        v1::RunAggregationQueryResponse response;
        while (reader->Read(&response)) {
            if (response.has_result()) {
                const auto &fields = response.result().aggregate_fields();
                if (auto it = fields.find("count"); it != fields.end())
                    answer.response = it->second.integer_value();
            }
        }
        answer.status = reader->Finish();
        return answer;
    };
    Answer<qint64> answer = co_await runOnWorker(std::move(job));
    d->noteStatus(answer.status);
    if (!answer.status.ok())
        throw toError(answer.status);
    co_return answer.response;
}

QCoro::Task<void> FirestoreDocumentStore::commitWrites(QList<WriteOperation> writes) {
    d->checkOpen();
    if (writes.isEmpty())
        co_return;
    co_await d->commit(std::move(writes), {});
}

QCoro::Task<void> FirestoreDocumentStore::runTransaction(TransactionFunction fn, TransactionOptions options) {
    d->checkOpen();
    std::shared_ptr<Impl> store = d;
    const int attempts = std::max(1, options.maxAttempts);
    const qint64 started = Clock::instance().nowMs();
    std::string previous;
    auto timedOut = [&]() { return options.timeoutMs > 0 && Clock::instance().nowMs() - started >= options.timeoutMs; };
    for (int attempt = 1;; ++attempt) {
        if (attempt > 1) {
            // Contenders that were aborted together would meet again at once: each waits a
            // while of its own first (1 s growing by half each time, at most 10 s, times a
            // random 0.5 to 1.5), as the Firebase SDKs do.
            const double base = std::min(10000.0, 1000.0 * std::pow(1.5, attempt - 2));
            const qint64 wait = qint64(base * (0.5 + QRandomGenerator::global()->generateDouble()));
            co_await qm::delay(wait);
            store->checkOpen();
        }
        if (timedOut())
            throw DocumentStoreError::deadlineExceeded(
                QStringLiteral("The transaction did not finish within %1 ms").arg(options.timeoutMs));
        v1::BeginTransactionRequest begin;
        begin.set_database(store->names.database().toStdString());
        if (!previous.empty())
            begin.mutable_options()->mutable_read_write()->set_retry_transaction(previous);
        else
            begin.mutable_options()->mutable_read_write();
        const v1::BeginTransactionResponse begun = co_await store->call(std::move(begin), &Stub::BeginTransaction);
        const std::string id = begun.transaction();
        previous = id;
        FirestoreTransaction transaction(store, id);
        bool readAborted = false;
        try {
            co_await fn(transaction);
        } catch (const DocumentStoreError &error) {
            readAborted = transaction.readAborted() && error.code() == QLatin1String(DocumentErrorCode::Aborted);
            store->rollbackLater(id);
            if (!readAborted || attempt >= attempts)
                throw;
        } catch (...) {
            store->rollbackLater(id);
            throw;
        }
        if (readAborted)
            continue;
        if (timedOut()) {
            store->rollbackLater(id);
            throw DocumentStoreError::deadlineExceeded(
                QStringLiteral("The transaction did not finish within %1 ms").arg(options.timeoutMs));
        }
        try {
            co_await store->commit(transaction.writes(), id);
            co_return;
        } catch (const DocumentStoreError &error) {
            if (error.code() != QLatin1String(DocumentErrorCode::Aborted))
                throw;
            if (attempt >= attempts)
                throw DocumentStoreError::aborted(
                    QStringLiteral("The transaction was tried %1 times and the engine aborted each: %2")
                        .arg(attempts)
                        .arg(error.message()));
        }
    }
}

namespace {
ListenerRegistration registration(const std::shared_ptr<FirestoreDocumentStore::Impl> &d,
                                  const std::shared_ptr<FirestoreDocumentStore::Impl::Listener> &listener) {
    using Impl = FirestoreDocumentStore::Impl;
    std::weak_ptr<Impl> weakStore = d;
    std::weak_ptr<Impl::Listener> weak = listener;
    return ListenerRegistration([weakStore, weak]() {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto store = weakStore.lock())
            store->retire(self);
        else
            self->stop();
    });
}
} // namespace

ListenerRegistration FirestoreDocumentStore::listen(const DocumentReference &document, DocumentSnapshotCallback onNext,
                                                    SnapshotErrorCallback onError) {
    d->checkOpen();
    if (!document.isValid())
        throw DocumentStoreError::invalidArgument(QStringLiteral("A listener names no document"));
    auto listener = std::make_shared<Impl::Listener>();
    listener->store = d;
    listener->names = d->names;
    listener->target.set_target_id(1);
    listener->target.mutable_documents()->add_documents(d->names.name(document.path()));
    listener->document = document;
    listener->onDocument = std::move(onNext);
    listener->onError = std::move(onError);
    d->listeners.append(listener);
    listener->startListening(d);
    return registration(d, listener);
}

ListenerRegistration FirestoreDocumentStore::listen(const Query &query, QuerySnapshotCallback onNext,
                                                    SnapshotErrorCallback onError) {
    d->checkOpen();
    auto listener = std::make_shared<Impl::Listener>();
    listener->plan.emplace(query);
    const EngineQuery engine = toEngineQuery(query, d->names);
    listener->store = d;
    listener->names = d->names;
    listener->target.set_target_id(1);
    listener->target.mutable_query()->set_parent(engine.parent);
    *listener->target.mutable_query()->mutable_structured_query() = engine.query;
    listener->onQuery = std::move(onNext);
    listener->onError = std::move(onError);
    d->listeners.append(listener);
    listener->startListening(d);
    return registration(d, listener);
}

void FirestoreDocumentStore::setCacheSizeBytes(qint64 bytes) {
    if (bytes != kCacheSizeUnlimited && bytes < kMinimumCacheSizeBytes)
        throw DocumentStoreError::invalidArgument(
            QStringLiteral("The cache size must be at least %1 bytes or unlimited").arg(kMinimumCacheSizeBytes));
    d->cacheBytes = bytes;
}

qint64 FirestoreDocumentStore::cacheSizeBytes() const { return d->cacheBytes; }

void FirestoreDocumentStore::setConnectionObserver(std::function<void(bool)> observer) {
    d->connectionObserver = std::move(observer);
}

QCoro::Task<void> FirestoreDocumentStore::terminate() {
    if (d->terminated)
        co_return;
    d->terminated = true;
    d->stopListeners();
    // The cancelled streams' threads end at once; they are joined off the UI thread.
    QList<std::shared_ptr<Impl::Listener>> listeners = std::exchange(d->listeners, {});
    std::vector<Impl::Retired> retired = std::exchange(d->retired, {});
    auto job = [listeners, retired = std::make_shared<std::vector<Impl::Retired>>(std::move(retired))]() {
        for (const auto &listener : listeners)
            listener->joinThread();
        for (Impl::Retired &r : *retired) {
            if (r.thread.joinable())
                r.thread.join();
        }
    };
    co_await runOnWorker(std::move(job));
}

bool FirestoreDocumentStore::isTerminated() const { return d->terminated; }

QCoro::Task<void> FirestoreDocumentStore::clearPersistence() {
    if (!d->terminated)
        throw DocumentStoreError::failedPrecondition(
            QStringLiteral("clearPersistence() can only be called after terminate()"));
    co_return; // nothing is kept on this computer yet
}

} // namespace qm::platform

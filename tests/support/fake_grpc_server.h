#pragma once
// A scripted gRPC server on 127.0.0.1 for the cloud store's tests: each method answers
// the statuses it was given, one a call, then OK with an empty message (every field at
// its default); a method without a script answers UNIMPLEMENTED. It counts the calls of
// each method. Methods are named as on the wire: "/google.firestore.v1.Firestore/Commit".
// It runs on gRPC's own threads and needs no generated code (a generic service over
// raw messages); only test programs that link gRPC include it.

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/support/byte_buffer.h>

#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace qm::test {

class FakeGrpcServer {
public:
    FakeGrpcServer() {
        grpc::ServerBuilder builder;
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &m_port);
        builder.RegisterCallbackGenericService(&m_service);
        m_server = builder.BuildAndStart();
        if (!m_server || m_port == 0)
            throw std::runtime_error("the fake gRPC server did not start");
    }
    ~FakeGrpcServer() { m_server->Shutdown(); }
    FakeGrpcServer(const FakeGrpcServer &) = delete;
    FakeGrpcServer &operator=(const FakeGrpcServer &) = delete;

    // "127.0.0.1:PORT".
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    // The statuses method answers, one a call; after them every call answers OK.
    void script(const std::string &method, std::deque<grpc::Status> statuses) {
        std::lock_guard guard(m_service.lock);
        m_service.scripts[method] = std::move(statuses);
    }
    int calls(const std::string &method) const {
        std::lock_guard guard(m_service.lock);
        auto it = m_service.calls.find(method);
        return it == m_service.calls.end() ? 0 : it->second;
    }

private:
    struct Service : grpc::CallbackGenericService {
        mutable std::mutex lock;
        std::map<std::string, std::deque<grpc::Status>> scripts;
        std::map<std::string, int> calls;

        // The status of the next call of method, or nullptr for an unscripted method.
        std::unique_ptr<grpc::Status> next(const std::string &method) {
            std::lock_guard guard(lock);
            auto it = scripts.find(method);
            if (it == scripts.end())
                return nullptr;
            ++calls[method];
            if (it->second.empty())
                return std::make_unique<grpc::Status>(grpc::Status::OK);
            auto status = std::make_unique<grpc::Status>(it->second.front());
            it->second.pop_front();
            return status;
        }

        grpc::ServerGenericBidiReactor *CreateReactor(grpc::GenericCallbackServerContext *context) override {
            struct Reactor : grpc::ServerGenericBidiReactor {
                explicit Reactor(std::unique_ptr<grpc::Status> answer) : status(std::move(answer)) {
                    StartRead(&request);
                }
                void OnReadDone(bool ok) override {
                    if (!ok || !status) {
                        Finish(status ? *status : grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "not scripted"));
                        return;
                    }
                    if (!status->ok()) {
                        Finish(*status);
                        return;
                    }
                    grpc::Slice empty;
                    reply = grpc::ByteBuffer(&empty, 1);
                    StartWriteAndFinish(&reply, grpc::WriteOptions(), grpc::Status::OK);
                }
                void OnDone() override { delete this; }

                std::unique_ptr<grpc::Status> status;
                grpc::ByteBuffer request;
                grpc::ByteBuffer reply;
            };
            return new Reactor(next(context->method()));
        }
    };

    Service m_service;
    int m_port = 0;
    std::unique_ptr<grpc::Server> m_server;
};

} // namespace qm::test

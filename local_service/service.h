#pragma once
// The local helper service: its HTTP face (/health, /rpc, /events, /media/...) over the
// media library, its jobs and the thumbnails and proxies.
//
//   GET  /health              {"service": "quillmere-local-service", "version", "protocol",
//                              "proof"}: with the header x-quillmere-challenge (64
//                              hexadecimal digits), proof is the HMAC-SHA256 under the
//                              program's key of "quillmere-local-service/health\n" and the
//                              challenge, in lower-case hexadecimal
//   POST /rpc                 {"v": 1, "id", "method", "params"} with x-quillmere-auth:
//                              {"ok": true, "result"} or {"ok": false, "error": {"code",
//                              "message", "retryable", "data"}}
//   GET  /events?job=<id>     server-sent events, one job state per "data:" line, ending
//                              after the first state other than "running"
//   GET  /media/thumb|file|proxy?id=<id>[&w=<width>]&t=<token>
//
// Every call but /health carries the token (compared in constant time).

#include "catalogue.h"
#include "http.h"
#include "jobs.h"
#include "media_maker.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <memory>
#include <variant>

namespace lsvc {

struct ServiceFiles {
    QString folder;  // the private folder: endpoint.json and token
    QString keyFile; // the key the program and the service share
};

class Service : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kVersion = "1.0.0";
    static constexpr int kProtocol = 1;

    explicit Service(ServiceFiles files, QObject *parent = nullptr);
    ~Service() override;
    // Listens, then writes the token and the endpoint file; false with a reason logged.
    bool start();
    // Takes the endpoint file back when it still names this process.
    void stop();

    // A refusal: its code and its sentence for the person.
    struct Failure {
        QString code;
        QString message;
    };

private:
    void handle(const HttpRequest &request, HttpReply *reply);
    void health(const HttpRequest &request, HttpReply *reply);
    void rpc(const HttpRequest &request, HttpReply *reply);
    void events(const HttpRequest &request, HttpReply *reply);
    void media(const HttpRequest &request, HttpReply *reply);
    void pushJob(const QString &id);
    bool authorised(const QByteArray &given) const;
    // The result of one method, or a failure.
    std::variant<QJsonObject, Failure> call(const QString &method, const QJsonObject &params);
    // The catalogue of the library folder as it stands now (opened again when the
    // program points the library elsewhere); none with the failure to answer.
    std::variant<Catalogue *, Failure> catalogue(bool create);

    ServiceFiles m_files;
    QByteArray m_token;
    HttpServer m_http;
    Jobs m_jobs;
    MediaMaker m_maker;
    std::unique_ptr<Catalogue> m_catalogue;
    int m_opened = 0;
    QString m_importJob;
    QHash<QString, QList<QPointer<HttpReply>>> m_listeners;
};

} // namespace lsvc

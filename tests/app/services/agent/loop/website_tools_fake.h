#pragma once
// The website's agent tools for the editor tests: a fake website on loopback and a
// runner that sends each tool call to it over HTTP ({"arguments", "conversationId",
// "agentModel", and the extra fields} to /api/agent/server-tools/<tool>/execute) and
// answers the decoded reply, as the agent's web client does.

#include "services/agent/loop/website_tools.h"

#include "core/api_client.h"
#include "support/fake_http_server.h"

namespace qm::test {

inline QString websiteToolPath(const QString &tool) {
    return QStringLiteral("/api/agent/server-tools/") + tool + QStringLiteral("/execute");
}

inline QCoro::Task<QVariantMap> postToFakeWebsite(WebsiteToolRequest request) {
    QVariantMap body = request.extra;
    body.insert(QStringLiteral("arguments"), request.arguments);
    if (!request.conversationId.isEmpty())
        body.insert(QStringLiteral("conversationId"), request.conversationId);
    if (!request.agentModel.isEmpty())
        body.insert(QStringLiteral("agentModel"), request.agentModel);
    auto posting = ApiClient::post(websiteToolPath(request.tool), body);
    const ApiResponse response = co_await std::move(posting);
    co_return response.jsonMap();
}

// Points the runner and the API client at the fake for the scope.
class FakeWebsiteTools {
public:
    FakeWebsiteTools() {
        qputenv("QUILLMERE_API_BASE_URL", server.baseUrl().toUtf8());
        WebsiteTools::setRunner(postToFakeWebsite);
    }
    ~FakeWebsiteTools() {
        WebsiteTools::setRunner({});
        qunsetenv("QUILLMERE_API_BASE_URL");
    }
    void answer(const QString &tool, const QVariantMap &reply) {
        server.route("POST", websiteToolPath(tool)).json(200, reply);
    }
    QList<QVariantMap> calls(const QString &tool) const {
        QList<QVariantMap> out;
        for (const auto &r : server.requestsTo(websiteToolPath(tool)))
            out << r.jsonMap();
        return out;
    }

    FakeHttpServer server;
};

} // namespace qm::test

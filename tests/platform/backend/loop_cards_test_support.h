#pragma once
// The embedded backend with the person's stored activity cards: helpers that put and
// read cards and call the card endpoints as the program calls them.

#include "backend_test_support.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

namespace qm::test {

class LoopCardsFixture : public EmbeddedBackendFixture {
protected:
    void TearDown() override {
        backend.reset();
        platform::Platform::instance().reset();
    }
    QString uid() const { return auth->currentUser()->uid; }
    QString cardPath(const QString &id) const { return "users/" + uid() + "/loops/" + id; }
    QString nowText() const { return isoString(clock.now()); }

    QVariantMap doc(const QString &path) {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path))).data;
    }
    bool exists(const QString &path) {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path))).exists;
    }
    QVariantMap card(const QString &id) { return doc(cardPath(id)); }
    QVariantMap runOf(const QString &id) { return card(id).value("run").toMap(); }
    void putCard(const QString &id, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(cardPath(id)), data));
    }

    // A committed card whose agent work waits for a computer (executorDevice "" is any).
    QVariantMap queuedCard(const QString &id, const QString &executorDevice = QString()) const {
        return {{"id", id},
                {"text", "Write hello"},
                {"kind", "reflect"},
                {"state", "committed"},
                {"origin", "chat"},
                {"created_at", nowText()},
                {"updated_at", nowText()},
                {"assignee", "primary"},
                {"agent_task", QVariantMap{{"prompt", "Write hello into ~/Documents/hello.txt"}}},
                {"run", QVariantMap{{"status", "queued"},
                                    {"phase", "queued"},
                                    {"agent_id", "primary"},
                                    {"prompt", "Write hello into ~/Documents/hello.txt"},
                                    {"requires", QVariantList()},
                                    {"executor_device", executorDevice},
                                    {"conversation_id", "chat_run_" + id},
                                    {"queued_at", nowText()},
                                    {"updated_at", nowText()}}}};
    }
    static QVariantMap executor(const QString &id, const QString &name = "Ada's desk",
                                const QStringList &can = {"editors"}) {
        return {{"id", id}, {"name", name}, {"display_name", name}, {"machine_id", "m-" + id}, {"can", can}};
    }

    QString runPath(const QString &id, const QString &verb) const { return "/api/v1/loops/" + id + "/run/" + verb; }
    HttpAnswer claim(const QString &id, const QVariantMap &exec) {
        return post(runPath(id, "claim"), {{"executor", exec}});
    }
    // Claims the card for desk-1 and gives the claim id.
    QString claimed(const QString &id) {
        const HttpAnswer answer = claim(id, executor("desk-1"));
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return answer.json().value("claim_id").toString();
    }
    HttpAnswer beat(const QString &id, const QString &claimId) {
        return post(runPath(id, "beat"), {{"claim_id", claimId}});
    }
    HttpAnswer report(const QString &id, const QVariantMap &body) { return post(runPath(id, "report"), body); }
    HttpAnswer reclaim(const QString &id, const QString &claimId) {
        return post(runPath(id, "reclaim"), {{"claim_id", claimId}});
    }

    // A server tool as the agent web client runs it: its data, or its error.
    QVariantMap tool(const QString &name, const QVariantMap &arguments) {
        const HttpAnswer answer = post("/api/agent/tools/" + name + "/execute", {{"arguments", arguments}});
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return answer.json();
    }
    QVariantMap toolData(const QString &name, const QVariantMap &arguments) {
        const QVariantMap answer = tool(name, arguments);
        EXPECT_EQ(answer.value("success"), QVariant(true)) << answer.value("error").toString().toStdString();
        return answer.value("data").toMap();
    }
};

} // namespace qm::test

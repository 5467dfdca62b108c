#pragma once
// The ground of the board bar's tests: a person signed in on the embedded store with
// agents and avatars of their own, the app's assignee directory over them, and the
// activity controller holding the board over the person's stored cards.

#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/board/assignees.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/theme/bundled_fonts.h"

#include "app/services/loops/loops_repository_test_support.h"

#include <QCoreApplication>
#include <QDir>

#include <memory>

namespace qm::test {

class BoardBarStoreTest : public LoopsStoreTest {
protected:
    BoardBarStoreTest() { awaitOptions = AwaitOptions{20000, 3600LL * 1000, 50}; }

    void SetUp() override {
        Services::instance().remove<AssigneeDirectory>({}, true);
        AgentRegistry::instance().reset();
        LoopsStoreTest::SetUp();
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
    }
    void TearDown() override {
        if (controller)
            controller->onClose();
        controller.reset();
        Services::instance().remove<AssigneeDirectory>({}, true);
        AgentRegistry::instance().reset();
        signOutIfSignedIn();
        LoopsStoreTest::TearDown();
    }

    void putDoc(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    void putAgent(const QString &id, const QString &name, bool primary = false) {
        putDoc("users/" + uid + "/agents/" + id, {{"name", name}, {"isPrimary", primary}, {"kind", "personal"}});
    }
    void putAvatar(const QString &id, const QString &name, const QString &picture = {}) {
        QVariantMap data{{"name", name}};
        if (!picture.isEmpty())
            data.insert("imageUrl", picture);
        putDoc("users/" + uid + "/avatars/" + id, data);
    }
    // An open card of the person's, assigned to `assignee` when given.
    void putCard(const QString &id, const QString &text, const QString &assignee = {},
                 const QString &state = "committed") {
        QVariantMap data{{"text", text}, {"state", state}, {"created_at", nowText()}, {"updated_at", nowText()}};
        if (!assignee.isEmpty())
            data.insert("assignee", assignee);
        put(id, data);
    }

    bool pumpUntil(const std::function<bool()> &done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            clock.advance(5);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return done();
    }
    // The app's directory, once it has the person's avatars and `agents` agents.
    AssigneeDirectory &directory(qsizetype agents) {
        AssigneeDirectory &registered = AssigneeDirectory::to();
        EXPECT_TRUE(pumpUntil([&] { return registered.loaded() && registered.agents().size() == agents; }));
        return registered;
    }

    // The controller holding the board, once it has `cards` cards.
    LoopsController &open(qsizetype cards) {
        LoopsController::Sources sources;
        sources.approvals = []() -> std::optional<QList<ActionRequiredItem>> { return QList<ActionRequiredItem>(); };
        sources.watchApprovals = [](QObject *, std::function<void()>) { return QMetaObject::Connection(); };
        sources.startRuns = [] {};
        sources.liveRuns = [] { return QList<AgentRunInfo>(); };
        sources.watchRuns = [](QObject *, std::function<void()>) { return QMetaObject::Connection(); };
        sources.installCan = []() -> QCoro::Task<QStringList> { co_return QStringList(); };
        controller = std::make_unique<LoopsController>(LoopsRepository(), sources);
        controller->onInit();
        controller->retainBoard();
        EXPECT_TRUE(waitNow([&] { return !controller->loading() && controller->cards().size() == cards; }))
            << controller->cards().size();
        return *controller;
    }
    // The controller's card of that title, once it has arrived.
    std::optional<Loop> cardTitled(const QString &title) {
        std::optional<Loop> found;
        waitNow([&] {
            for (const Loop &card : controller->cards())
                if (card.text == title)
                    found = card;
            return found.has_value();
        });
        return found;
    }
    // A local time on the clock's day, `days` later.
    QDateTime localAt(int days, int hour, int minute = 0) const {
        return QDateTime(clock.now().toLocalTime().date().addDays(days), QTime(hour, minute), Qt::LocalTime);
    }

    std::unique_ptr<LoopsController> controller;
};

} // namespace qm::test

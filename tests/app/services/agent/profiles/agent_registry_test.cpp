#include "services/agent/profiles/agent_registry.h"

#include "core/qml_module.h"

#include "foundation/clock.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using qm::AgentProfile;
using qm::AgentRegistry;
using qm::platform::DocumentStore;
using qm::platform::DocumentStoreError;
using qm::platform::Platform;

class AgentRegistryTest : public qm::test::StoreTest {
protected:
    AgentRegistryTest() { awaitOptions = qm::test::AwaitOptions{20000, 3600LL * 1000, 50}; }

    void SetUp() override {
        registry().reset();
        run(settings().open());
        settings().remove(AgentRegistry::kIdentityKey);
        signIn("ada");
    }
    void TearDown() override {
        registry().reset();
        signOutIfSignedIn();
        StoreTest::TearDown();
    }

    static AgentRegistry &registry() { return AgentRegistry::instance(); }
    static qm::platform::SettingsBox &settings() { return Platform::instance().settings(); }
    static DocumentStore &store() { return Platform::instance().documents(); }

    // Every test signs in its own person, so the agents of earlier tests never show.
    void signIn(const QString &who) {
        static int counter = 0;
        const QString email =
            QString("%1.%2.%3@example.com").arg(who).arg(++counter).arg(QCoreApplication::applicationPid());
        run(Platform::instance().auth().createUserWithEmailAndPassword(email, "secret-pass"));
        uid = Platform::instance().auth().currentUser()->uid;
    }
    void signOut() { run(Platform::instance().auth().signOut()); }

    QString agentsPath() const { return "users/" + uid + "/agents"; }
    void put(const QString &id, const QVariantMap &data) {
        run(store().set(DocumentStore::doc(agentsPath() + "/" + id), data));
    }
    std::optional<QVariantMap> stored(const QString &id) {
        const auto snap = run(store().get(DocumentStore::doc(agentsPath() + "/" + id)));
        if (!snap.exists)
            return std::nullopt;
        return snap.data;
    }
    int storedCount() { return run(store().query(DocumentStore::collection(agentsPath()))).size(); }

    // Lets the store deliver its snapshots (they arrive on timers of the process clock).
    bool pumpUntil(const std::function<bool()> &pred) {
        for (int i = 0; i < 400; ++i) {
            if (pred())
                return true;
            clock.advance(5);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return pred();
    }
    void pump(int rounds = 20) {
        for (int i = 0; i < rounds; ++i) {
            clock.advance(5);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    static QStringList ids(const QList<AgentProfile> &profiles) {
        QStringList out;
        for (const AgentProfile &p : profiles)
            out << p.id;
        return out;
    }
    static QVariantMap personal(const QString &name, bool primary = false) {
        return {{"name", name}, {"imageUrl", QVariant()}, {"isPrimary", primary}, {"kind", "personal"}};
    }
    static QVariantMap object(const QString &name) {
        return {{"name", name}, {"imageUrl", QVariant()}, {"isPrimary", false}, {"kind", "object"}};
    }

    QString uid;
};

// ---- reading the collection ------------------------------------------------------

TEST_F(AgentRegistryTest, ListOnAnEmptyCollectionStoresAndReturnsTheDefaultPrimaryAgent) {
    const QList<AgentProfile> agents = run(registry().list());
    ASSERT_EQ(agents.size(), 1);
    EXPECT_EQ(agents.first(), AgentProfile::defaultPrimary());
    EXPECT_EQ(
        stored("primary"),
        QVariantMap({{"name", "Companion"}, {"imageUrl", QVariant()}, {"isPrimary", true}, {"kind", "personal"}}));
    EXPECT_EQ(storedCount(), 1);
}

TEST_F(AgentRegistryTest, ListKeepsObjectDocumentsInDisplayOrder) {
    put("primary", personal("Companion", true));
    put("b", personal("beta"));
    put("a", personal("Alpha"));
    put("v", object("Video desk"));
    EXPECT_EQ(ids(run(registry().list())), QStringList({"primary", "a", "b", "v"}));
    EXPECT_EQ(run(registry().primary())->id, "primary");
}

TEST_F(AgentRegistryTest, WithoutAPrimaryFlagTheFirstAgentInDisplayOrderIsPrimary) {
    put("m", personal("Mona"));
    put("c", personal("carl"));
    EXPECT_EQ(run(registry().primary())->id, "c");
    run(registry().refresh());
    ASSERT_TRUE(registry().primaryAgent());
    EXPECT_EQ(registry().primaryAgent()->name, "carl");
    EXPECT_FALSE(registry().isLoading());
}

TEST_F(AgentRegistryTest, AStoredAgentThatCannotBeReadFailsTheReadAndIsKept) {
    put("primary", personal("Companion", true));
    put("bad", {{"name", QVariant::fromValue<qint64>(7)}, {"kind", "personal"}});
    try {
        run(registry().list());
        ADD_FAILURE() << "list read a broken agent";
    } catch (const qm::AgentProfileError &error) {
        EXPECT_EQ(error.documentId(), "bad");
    }
    // A failing refresh leaves no load hanging.
    EXPECT_THROW(run(registry().refresh()), qm::AgentProfileError);
    EXPECT_FALSE(registry().isLoading());
    // Nothing was overwritten or removed.
    EXPECT_EQ(stored("bad")->value("name").toLongLong(), 7);
    EXPECT_EQ(storedCount(), 2);
    // The live list skips it and shows the rest.
    registry().ensureLoaded();
    ASSERT_TRUE(pumpUntil([] { return !registry().agents().isEmpty(); }));
    EXPECT_EQ(ids(registry().agents()), QStringList({"primary"}));
}

TEST_F(AgentRegistryTest, SignedOutEverythingAnswersNothingAndWritesNothing) {
    put("a", personal("Alpha"));
    signOut();
    EXPECT_TRUE(run(registry().list()).isEmpty());
    EXPECT_EQ(run(registry().primary()), std::nullopt);
    EXPECT_EQ(run(registry().create("Scout")), std::nullopt);
    EXPECT_FALSE(run(registry().deleteAgent("a")));
    EXPECT_EQ(run(registry().uploadImage("a", "/tmp/x.png")).error, QString("You are signed out."));
    run(registry().update("a", QString("https://x"), std::nullopt, QString("t")));
    run(registry().clearScope("a"));
    run(registry().updateScope("a", {"slack"}, {}, std::nullopt, false));
    run(registry().ensureLoadedAsync());
    EXPECT_TRUE(registry().boundUid().isEmpty());
    EXPECT_EQ(registry().primaryAgent(), std::nullopt);
    EXPECT_TRUE(registry().loaded());
    EXPECT_EQ(stored("a"), personal("Alpha"));
}

// ---- the live list -----------------------------------------------------------------

TEST_F(AgentRegistryTest, EnsureLoadedFollowsTheCollectionAndCachesThePrimaryIdentity) {
    put("primary", {{"name", "Juniper"}, {"imageUrl", "https://img/j.png"}, {"isPrimary", true}, {"kind", "personal"}});
    put("z", personal("zed"));
    put("v", object("Video desk"));
    QSignalSpy agentsSpy(&registry(), &AgentRegistry::agentsChanged);
    QSignalSpy primarySpy(&registry(), &AgentRegistry::primaryAgentChanged);
    QSignalSpy changedSpy(&registry(), &AgentRegistry::changed);

    run(registry().ensureLoadedAsync());
    EXPECT_EQ(registry().boundUid(), uid);
    EXPECT_EQ(registry().primaryName(), "Juniper");
    EXPECT_EQ(registry().activeImageUrl(), "https://img/j.png");
    EXPECT_TRUE(registry().loaded());
    ASSERT_TRUE(pumpUntil([] { return registry().agents().size() == 2; }));
    EXPECT_EQ(ids(registry().agents()), QStringList({"primary", "z"}));
    EXPECT_GE(agentsSpy.count(), 1);
    EXPECT_GE(primarySpy.count(), 1);
    EXPECT_GE(changedSpy.count(), 2);
    EXPECT_EQ(settings().get(AgentRegistry::kIdentityKey).toMap(),
              QVariantMap({{"uid", uid}, {"id", "primary"}, {"name", "Juniper"}, {"imageUrl", "https://img/j.png"}}));

    // A rename elsewhere reaches the list, the primary agent and the cache.
    agentsSpy.clear();
    run(store().set(DocumentStore::doc(agentsPath() + "/primary"), {{"name", "Juno"}},
                    qm::platform::SetOptions::mergeAll()));
    ASSERT_TRUE(pumpUntil([] { return registry().primaryName() == "Juno"; }));
    EXPECT_EQ(agentsSpy.count(), 1);
    EXPECT_EQ(settings().get(AgentRegistry::kIdentityKey).toMap().value("name"), "Juno");
}

TEST_F(AgentRegistryTest, ASnapshotWithOnlyObjectAgentsEmptiesTheListAndKeepsTheRest) {
    put("v", object("Video desk"));
    AgentProfile cachedPrimary = AgentProfile::defaultPrimary();
    cachedPrimary.name = "Cached";
    registry().setProfiles(cachedPrimary, AgentProfile::objectAgents().at(1));
    run(registry().ensureLoadedAsync());
    pump();
    EXPECT_TRUE(registry().agents().isEmpty());
    EXPECT_EQ(registry().primaryAgent(), cachedPrimary);
    EXPECT_EQ(registry().selectedAgent()->id, "music");
    EXPECT_FALSE(settings().containsKey(AgentRegistry::kIdentityKey));
}

TEST_F(AgentRegistryTest, TheSelectionFollowsSnapshots) {
    put("primary", personal("Companion", true));
    put("s", personal("Scout"));
    run(registry().ensureLoadedAsync());
    ASSERT_TRUE(pumpUntil([] { return registry().agents().size() == 2; }));

    // A personal selection is replaced by its newer profile.
    registry().followConversation("s");
    ASSERT_TRUE(registry().selectedAgent());
    put("s", personal("Scout II"));
    ASSERT_TRUE(pumpUntil([] { return registry().selectedAgent() && registry().selectedAgent()->name == "Scout II"; }));
    EXPECT_EQ(registry().activeName(), "Scout II");

    // A selected object agent is cleared by the next snapshot.
    registry().followConversation("video");
    EXPECT_EQ(registry().activeId(), "video");
    put("t", personal("Tess"));
    ASSERT_TRUE(pumpUntil([] { return !registry().selectedAgent(); }));
    EXPECT_EQ(registry().activeId(), "primary");

    // A selected agent that is deleted elsewhere is cleared too.
    registry().talkTo(registry().byId("t"));
    run(store().remove(DocumentStore::doc(agentsPath() + "/t")));
    ASSERT_TRUE(pumpUntil([] { return !registry().selectedAgent(); }));
}

TEST_F(AgentRegistryTest, RebindingToAnotherPersonDropsTheFirstListener) {
    put("primary", personal("Ada's", true));
    run(registry().ensureLoadedAsync());
    ASSERT_TRUE(pumpUntil([] { return registry().agents().size() == 1; }));
    const QString firstPath = agentsPath();

    signOut();
    signIn("bea");
    put("primary", personal("Bea's", true));
    run(registry().ensureLoadedAsync());
    EXPECT_EQ(registry().boundUid(), uid);
    ASSERT_TRUE(pumpUntil([] { return registry().primaryName() == "Bea's"; }));
    // A change of the first person's agents no longer reaches the registry.
    run(store().set(DocumentStore::doc(firstPath + "/x"), personal("Intruder")));
    pump();
    EXPECT_EQ(ids(registry().agents()), QStringList({"primary"}));
    EXPECT_EQ(registry().primaryName(), "Bea's");
}

TEST_F(AgentRegistryTest, APersonWithNoAgentsYetNeverSeesThePreviousPersonsAgents) {
    put("primary", personal("Ada's", true));
    put("helper", personal("Ada's helper"));
    run(registry().ensureLoadedAsync());
    ASSERT_TRUE(pumpUntil([] { return registry().agents().size() == 2; }));
    registry().talkTo(registry().byId("helper"));
    ASSERT_EQ(registry().activeName(), "Ada's helper");

    signOut();
    signIn("bea");
    run(registry().ensureLoadedAsync());
    pump();
    // Bea's own first agent, stored for her; nothing of Ada's.
    EXPECT_EQ(registry().primaryName(), AgentProfile::defaultPrimary().name);
    EXPECT_EQ(registry().activeId(), AgentProfile::defaultPrimary().id);
    for (const AgentProfile &agent : registry().agents())
        EXPECT_FALSE(agent.name.startsWith("Ada's")) << agent.name.toStdString();
    EXPECT_TRUE(stored(AgentProfile::defaultPrimary().id).has_value());
}

// ---- the cached identity -----------------------------------------------------------

TEST_F(AgentRegistryTest, BootstrapTrustsOnlyTheSignedInPersonsCacheAndReadsItOnce) {
    struct Case {
        const char *label;
        QVariant cached; // with "uid" replaced by the signed-in id when it is "me"
        std::optional<AgentProfile> primary;
    };
    AgentProfile juno;
    juno.id = "ag7";
    juno.name = "Juno";
    juno.imageUrl = "https://img/j.png";
    juno.isPrimary = true;
    AgentProfile plain = AgentProfile::defaultPrimary();
    const QList<Case> cases{
        {"match", QVariantMap{{"uid", "me"}, {"id", "ag7"}, {"name", "Juno"}, {"imageUrl", "https://img/j.png"}}, juno},
        {"defaults", QVariantMap{{"uid", "me"}, {"name", "Your AI Assistant"}, {"imageUrl", "  "}}, plain},
        {"other person", QVariantMap{{"uid", "someone"}, {"id", "ag7"}, {"name", "Juno"}}, std::nullopt},
        {"not a map", QString("Juno"), std::nullopt},
        {"nothing", QVariant(), std::nullopt},
    };
    for (const Case &c : cases) {
        registry().reset();
        QVariant value = c.cached;
        if (value.typeId() == QMetaType::QVariantMap && value.toMap().value("uid") == "me") {
            QVariantMap m = value.toMap();
            m.insert("uid", uid);
            value = m;
        }
        if (value.isValid())
            settings().put(AgentRegistry::kIdentityKey, value);
        else
            settings().remove(AgentRegistry::kIdentityKey);
        registry().bootstrap();
        EXPECT_EQ(registry().primaryAgent(), c.primary) << c.label;
    }

    // The cache is read once per process.
    registry().reset();
    settings().remove(AgentRegistry::kIdentityKey);
    registry().bootstrap();
    settings().put(AgentRegistry::kIdentityKey, QVariantMap{{"uid", uid}, {"id", "ag7"}, {"name", "Juno"}});
    registry().bootstrap();
    EXPECT_EQ(registry().primaryAgent(), std::nullopt);
}

TEST_F(AgentRegistryTest, TheFirstFaceOnScreenShowsTheCachedIdentityAtOnce) {
    settings().put(AgentRegistry::kIdentityKey, QVariantMap{{"uid", uid}, {"id", "ag7"}, {"name", "Juno"}});
    qm::test::QmlHarness face;
    face.addImportPath(qm::kQmlImportPath);
    face.loadInline("import QtQuick\nimport Quillmere\nAgentFace { size: 40 }");
    // Before the stored agents arrive, the cached identity is the primary agent.
    ASSERT_TRUE(registry().primaryAgent().has_value());
    EXPECT_EQ(registry().primaryAgent()->id, "ag7");
    EXPECT_EQ(registry().primaryName(), "Juno");
}

// A round face draws its picture cut to a circle once it shows (on the tests' software
// scene graph too); until then the built-in face.
TEST_F(AgentRegistryTest, ARoundFaceMasksItsPictureToACircleOnceItShows) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 0));
    const QString file = dir.filePath("face.png");
    ASSERT_TRUE(picture.save(file));
    qm::test::QmlHarness face;
    face.addImportPath(qm::kQmlImportPath);
    face.setWindowSize({120, 120});
    face.loadInline("import QtQuick\nimport Quillmere\n"
                    "Rectangle { width: 120; height: 120; property string picture: ''\n"
                    "  AgentFace { x: 10; y: 10; size: 100; clipCircle: true; followsActive: false;"
                    " pictureUrl: parent.picture } }");
    const auto at = [&](int x, int y) {
        face.waitForRendering(200);
        return face.grab().pixelColor(x, y);
    };
    ASSERT_TRUE(face.waitForRendering());
    EXPECT_TRUE(face.isVisible("agentFaceBuiltIn"));
    EXPECT_FALSE(face.isVisible("agentFaceRoundPicture"));
    // Without a picture the round one is not made at all.
    EXPECT_FALSE(face.exists("agentFaceRoundPicture"));
    EXPECT_NE(at(60, 60), QColor(255, 0, 0));

    face.rootObject()->setProperty("picture", QUrl::fromLocalFile(file).toString());
    ASSERT_TRUE(face.waitUntil([&] { return at(60, 60) == QColor(255, 0, 0); })) << at(60, 60).name().toStdString();
    EXPECT_FALSE(face.isVisible("agentFaceBuiltIn"));
    EXPECT_EQ(face.find("agentFaceRoundPicture")->size(), QSizeF(100, 100));
    // The face's square corners, outside the circle, stay the window's white.
    EXPECT_EQ(at(12, 12), QColor(Qt::white));
    EXPECT_EQ(at(107, 107), QColor(Qt::white));
    EXPECT_TRUE(face.warnings().isEmpty()) << face.warnings().join("\n").toStdString();
}

TEST_F(AgentRegistryTest, BootstrapDoesNothingWhileAPrimaryAgentIsKnown) {
    settings().put(AgentRegistry::kIdentityKey, QVariantMap{{"uid", uid}, {"id", "ag7"}, {"name", "Juno"}});
    AgentProfile known = AgentProfile::defaultPrimary();
    known.name = "Known";
    registry().setProfiles(known, std::nullopt);
    registry().bootstrap();
    EXPECT_EQ(registry().primaryName(), "Known");
}

// ---- lookups -------------------------------------------------------------------------

TEST_F(AgentRegistryTest, LookupsAndFollowingAConversation) {
    put("primary", personal("Companion", true));
    put("s", personal("Scout"));
    put("music", personal("My music friend"));
    run(registry().ensureLoadedAsync());
    ASSERT_TRUE(pumpUntil([] { return registry().agents().size() == 3; }));

    struct Case {
        QString id;
        std::optional<QString> forThread; // name from agentForThread
        std::optional<QString> byId;
    };
    const QList<Case> cases{
        {"", QString("Companion"), std::nullopt},
        {"s", QString("Scout"), QString("Scout")},
        {"music", QString("My music friend"), QString("My music friend")},
        {"board", QString("Board agent"), std::nullopt},
        {"primary", QString("Companion"), QString("Companion")},
        {"nobody", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto thread = registry().agentForThread(c.id);
        EXPECT_EQ(thread ? std::optional<QString>(thread->name) : std::nullopt, c.forThread) << c.id.toStdString();
        const auto found = registry().byId(c.id);
        EXPECT_EQ(found ? std::optional<QString>(found->name) : std::nullopt, c.byId) << c.id.toStdString();
    }

    QSignalSpy selected(&registry(), &AgentRegistry::selectedAgentChanged);
    registry().followConversation("board");
    EXPECT_EQ(registry().activeName(), "Board agent");
    registry().followConversation("nobody"); // unknown: nothing changes
    EXPECT_EQ(registry().activeName(), "Board agent");
    registry().followConversation("primary"); // the primary agent: no selection
    EXPECT_EQ(registry().selectedAgent(), std::nullopt);
    registry().followConversation("s");
    EXPECT_EQ(registry().activeName(), "Scout");
    registry().followConversation("");
    EXPECT_EQ(registry().selectedAgent(), std::nullopt);
    EXPECT_EQ(selected.count(), 4);

    const auto scout = registry().byId("s");
    EXPECT_EQ(registry().talkTo(scout), scout);
    EXPECT_EQ(registry().selectedAgent(), scout);
}

// ---- edits -----------------------------------------------------------------------------

TEST_F(AgentRegistryTest, CreateStoresANewAgentWithAnEmptyScope) {
    EXPECT_EQ(run(registry().create("   ")), std::nullopt);
    const auto created = run(registry().create("  Scout "));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->name, "Scout");
    EXPECT_EQ(created->id.size(), 20);
    EXPECT_FALSE(created->allows("shell"));
    EXPECT_EQ(stored(created->id), QVariantMap({{"name", "Scout"},
                                                {"imageUrl", QVariant()},
                                                {"isPrimary", false},
                                                {"kind", "personal"},
                                                {"tools", QVariantList()},
                                                {"mcpApps", QVariantList()},
                                                {"skills", QVariantList()}}));
    EXPECT_EQ(AgentProfile::fromDoc(created->id, *stored(created->id)), *created);
}

TEST_F(AgentRegistryTest, UpdateWritesOnlyTheGivenValuesTrimmed) {
    put("s", personal("Scout"));
    run(registry().update("s", std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(stored("s"), personal("Scout"));

    run(registry().update("s", QString(" https://img/s.png "), std::nullopt, QString("   ")));
    const QVariantMap data = *stored("s");
    EXPECT_EQ(data.value("imageUrl"), "https://img/s.png");
    EXPECT_EQ(data.value("tagline"), "");
    EXPECT_FALSE(data.contains("systemPrompt"));
    const AgentProfile read = AgentProfile::fromDoc("s", data);
    EXPECT_EQ(read.tagline, std::nullopt);
    EXPECT_EQ(read.name, "Scout");
}

TEST_F(AgentRegistryTest, EditsOfAnAgentThatIsNotStoredFailAndCreateNothing) {
    EXPECT_EQ(qm::test::failureCode<DocumentStoreError>(
                  registry().update("gone", std::nullopt, QString("Be kind"), std::nullopt), &clock),
              "not-found");
    EXPECT_EQ(qm::test::failureCode<DocumentStoreError>(registry().clearScope("gone"), &clock), "not-found");
    EXPECT_EQ(
        qm::test::failureCode<DocumentStoreError>(registry().updateScope("gone", {}, {}, std::nullopt, true), &clock),
        "not-found");
    EXPECT_EQ(storedCount(), 0);
    // An id that would reach another place in the store is refused.
    for (const QString &id : {QString("a/b/c"), QString(".."), QString("")})
        EXPECT_EQ(qm::test::failureCode<DocumentStoreError>(registry().clearScope(id), &clock), "invalid-argument")
            << id.toStdString();
}

TEST_F(AgentRegistryTest, DeleteRemovesOnlyAStoredAgentThatIsNotPrimary) {
    put("primary", personal("Companion", true));
    put("s", personal("Scout"));
    EXPECT_FALSE(run(registry().deleteAgent("primary")));
    EXPECT_FALSE(run(registry().deleteAgent("nobody")));
    EXPECT_EQ(storedCount(), 2);
    EXPECT_TRUE(run(registry().deleteAgent("s")));
    EXPECT_EQ(stored("s"), std::nullopt);
    EXPECT_TRUE(stored("primary").has_value());
}

TEST_F(AgentRegistryTest, ScopeEdits) {
    put("s", {{"name", "Scout"},
              {"kind", "personal"},
              {"tools", QVariantList{"shell"}},
              {"mcpApps", QVariantList{"slack"}},
              {"skills", QVariantList{"notes"}}});
    struct Case {
        const char *label;
        std::optional<QStringList> tools;
        bool everyTool;
        std::optional<QStringList> storedTools; // none: no "tools" field
    };
    const QList<Case> cases{
        {"a tool list", QStringList{"files", "shell"}, false, QStringList{"files", "shell"}},
        {"no tool list keeps the stored one", std::nullopt, false, QStringList{"files", "shell"}},
        {"every tool removes the list even when one is given", QStringList{"files"}, true, std::nullopt},
        {"no list after every tool", std::nullopt, false, std::nullopt},
    };
    for (const Case &c : cases) {
        run(registry().updateScope("s", {"github", "slack"}, {}, c.tools, c.everyTool));
        const AgentProfile p = AgentProfile::fromDoc("s", *stored("s"));
        EXPECT_EQ(p.tools, c.storedTools) << c.label;
        EXPECT_EQ(p.mcpApps, QStringList({"github", "slack"})) << c.label;
        EXPECT_EQ(p.skills, QStringList()) << c.label;
    }
    run(registry().clearScope("s"));
    const QVariantMap data = *stored("s");
    EXPECT_FALSE(data.contains("tools"));
    EXPECT_FALSE(data.contains("mcpApps"));
    EXPECT_FALSE(data.contains("skills"));
    EXPECT_EQ(data.value("name"), "Scout");
}

TEST_F(AgentRegistryTest, UploadImageStoresPicturesByTheirLowerCaseExtension) {
    const QString folder = QDir::temp().filePath("agent-pics-" + QString::number(QCoreApplication::applicationPid()));
    QDir().mkpath(folder);
    auto file = [&](const QString &name) {
        const QString path = folder + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("picture bytes");
        return path;
    };
    clock.setNow(QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC));

    const qm::AgentImageUpload jpg = run(registry().uploadImage("s", file("Face.JPG")));
    ASSERT_TRUE(jpg.url) << jpg.error.value_or("").toStdString();
    EXPECT_EQ(jpg.error, std::nullopt);
    const QString objectPath = "agent_avatars/" + uid + "/s/avatar_1700000000123.jpg";
    const auto meta = run(Platform::instance().storage().metadata(objectPath));
    EXPECT_EQ(meta.contentType, "image/jpeg");
    EXPECT_EQ(*jpg.url, run(Platform::instance().storage().downloadUrl(objectPath)).toString());

    struct Case {
        QString name;
        QString extension;
        QString type;
    };
    for (const Case &c : QList<Case>{
             {"a.png", ".png", "image/png"}, {"b.jpeg", ".jpeg", "image/jpeg"}, {"c.WebP", ".webp", "image/webp"}}) {
        const auto upload = run(registry().uploadImage("t", file(c.name)));
        ASSERT_TRUE(upload.url) << c.name.toStdString();
        const QString path = "agent_avatars/" + uid + "/t/avatar_1700000000123" + c.extension;
        EXPECT_EQ(run(Platform::instance().storage().metadata(path)).contentType, c.type) << c.name.toStdString();
    }

    // Other pictures are refused before anything is uploaded.
    const auto gif = run(registry().uploadImage("u", file("anim.gif")));
    EXPECT_EQ(gif, (qm::AgentImageUpload{std::nullopt, QString("Use a PNG, JPG or WebP image.")}));
    const auto bare = run(registry().uploadImage("u", file("noextension")));
    EXPECT_EQ(bare.error, QString("Use a PNG, JPG or WebP image."));
    EXPECT_TRUE(run(Platform::instance().storage().list("agent_avatars/" + uid + "/u")).items.isEmpty());

    // A storage failure comes back as its message.
    const auto missing = run(registry().uploadImage("u", folder + "/missing.png"));
    EXPECT_EQ(missing.url, std::nullopt);
    ASSERT_TRUE(missing.error);
    EXPECT_FALSE(missing.error->isEmpty());
    QDir(folder).removeRecursively();
}

} // namespace

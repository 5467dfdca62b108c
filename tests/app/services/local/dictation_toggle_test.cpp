#include "services/local/dictation/dictation_toggle.h"

#include "app/services/local/scripted_stt_bridge.h"
#include "app/services/theme/fake_system_theme.h"
#include "core/qml_module.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "services/local/dictation/mic_permission.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// A permission service that answers as the test says.
class ScriptedPermissions : public PermissionService {
public:
    PermissionStatus status = PermissionStatus::granted;
    bool fails = false;
    int requests = 0;
    QCoro::Task<PermissionStatus> requestMicrophone() override {
        ++requests;
        if (fails)
            throw std::runtime_error("permission service crashed");
        co_return status;
    }
    QCoro::Task<PermissionStatus> microphoneStatus() override {
        if (fails)
            throw std::runtime_error("permission service crashed");
        co_return status;
    }
};

TEST(MicPermission, OnlyADenialStopsAndAMissingOrFailingServiceAllows) {
    test::VirtualClock clock;
    ScopedClock useClock{&clock};
    MicPermission::install(nullptr);
    EXPECT_TRUE(test::await(MicPermission::request(), &clock));
    EXPECT_TRUE(test::await(MicPermission::isGranted(), &clock));

    auto permissions = std::make_shared<ScriptedPermissions>();
    MicPermission::install(permissions);
    struct Case {
        PermissionStatus status;
        bool request;
        bool granted;
    };
    const Case cases[] = {
        {PermissionStatus::granted, true, true},
        {PermissionStatus::denied, false, false},
        {PermissionStatus::permanentlyDenied, false, false},
        {PermissionStatus::restricted, true, false},
        {PermissionStatus::limited, true, false},
        {PermissionStatus::provisional, true, false},
    };
    for (const Case &c : cases) {
        permissions->status = c.status;
        EXPECT_EQ(test::await(MicPermission::request(), &clock), c.request) << int(c.status);
        EXPECT_EQ(test::await(MicPermission::isGranted(), &clock), c.granted) << int(c.status);
    }
    permissions->fails = true;
    EXPECT_TRUE(test::await(MicPermission::request(), &clock));
    EXPECT_TRUE(test::await(MicPermission::isGranted(), &clock));
    MicPermission::install(nullptr);
}

const char *kView = R"(
import QtQuick
import Quillmere

Rectangle {
    width: 360; height: 120
    color: AppTheme.scaffoldBackground
    Column {
        x: 16; y: 16; width: 328; spacing: 0
        DictationListeningBar { objectName: "bar"; width: parent.width; toggle: dictation }
        Row {
            spacing: 8
            Rectangle { width: 272; height: 40; radius: 20; color: AppTheme.cardColor
                Text { x: 14; anchors.verticalCenter: parent.verticalCenter; text: field.text
                       font.family: AppTheme.fontFamily; color: AppTheme.textColor } }
            DictationMicButton { objectName: "mic"; toggle: dictation }
        }
    }
}
)";

// The toggle of one field, its two controls loaded offscreen with the program's fonts
// and theme, usage recorded for a signed-in person.
class DictationToggleTest : public test::StoreTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        run(test::startTheme(system, dir.path()));
        SttBridge::install(&bridge);
        MicPermission::install(permissions);
        uid = signIn("dictation@example.com");
        toggle = std::make_unique<DictationToggle>(&field, [this](QString m) { errors << m; });
    }
    void TearDown() override {
        harness.reset();
        toggle.reset();
        SttBridge::install(nullptr);
        MicPermission::install(nullptr);
        test::stopTheme();
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    void load() {
        harness = std::make_unique<test::QmlHarness>();
        harness->addImportPath(kQmlImportPath);
        harness->setContextProperty("dictation", toggle.get());
        harness->setContextProperty("field", &field);
        harness->loadInline(kView);
        ASSERT_TRUE(harness->waitForRendering());
    }
    bool shows(const char *name) const { return harness->isVisible(QString::fromUtf8(name)); }
    // The usage actions of today recorded so far, in order.
    QStringList usage() {
        test::settle();
        const QString day = clock.now().toLocalTime().toString("yyyy-MM-dd");
        const auto snapshot = run(platform::Platform::instance().documents().get(
            platform::DocumentStore::doc(QStringLiteral("users/%1/usage/%2").arg(uid, day))));
        QStringList actions;
        for (const QVariant &entry : snapshot.data.value("activities").toList())
            actions << entry.toMap().value("action").toString() +
                           (entry.toMap().contains("duration_seconds")
                                ? ":" + entry.toMap().value("duration_seconds").toString()
                                : QString());
        return actions;
    }

    // Stores of the case's own: the usage another case recorded for the same person
    // today is not this case's.
    test::FreshPlatform fresh;
    QTemporaryDir dir;
    test::FakeSystemTheme system{true};
    test::ScriptedBridge bridge;
    std::shared_ptr<ScriptedPermissions> permissions = std::make_shared<ScriptedPermissions>();
    TextEditingController field;
    std::unique_ptr<DictationToggle> toggle;
    std::unique_ptr<test::QmlHarness> harness;
    QStringList errors;
    QString uid;
};

TEST_F(DictationToggleTest, ATapStartsAndTheBarShowsBeforeTheRecogniserIsReady) {
    load();
    EXPECT_FALSE(shows("bar"));
    EXPECT_EQ(harness->find("bar")->height(), 0);
    EXPECT_TRUE(shows("dictation_mic_glyph"));
    harness->screenshot("/tmp/quillmere-shots/dictation_idle_light.png");

    bridge.hold();
    harness->click("mic");
    ASSERT_TRUE(harness->waitUntil([&] { return bridge.starts == 1; }));
    EXPECT_EQ(permissions->requests, 1);
    EXPECT_TRUE(toggle->listening());
    EXPECT_TRUE(shows("bar"));
    EXPECT_TRUE(shows("dictation_stop_square"));
    EXPECT_FALSE(shows("dictation_mic_glyph"));
    EXPECT_EQ(harness->text("dictation_listening_text"), QString::fromUtf8("Listening — speak, then tap stop"));
    EXPECT_EQ(harness->text("dictation_listening_stop"), "Stop");
    EXPECT_TRUE(usage().isEmpty());

    bridge.release();
    ASSERT_TRUE(harness->waitUntil([&] { return toggle->session().isListening(); }));
    bridge.hear("hello there");
    EXPECT_EQ(field.text(), "hello there");
    EXPECT_EQ(usage(), QStringList{"voice_recording_started"});
    harness->screenshot("/tmp/quillmere-shots/dictation_listening_light.png");
}

// A tap while listening turns the controls off at once; the last words still land.
TEST_F(DictationToggleTest, ATapWhileListeningStopsAndCommits) {
    load();
    harness->click("mic");
    ASSERT_TRUE(harness->waitUntil([&] { return toggle->session().isListening(); }));
    bridge.hear("see you");
    clock.advance(7'400);

    harness->click("mic");
    EXPECT_FALSE(toggle->listening());
    ASSERT_TRUE(harness->waitUntil([&] { return !shows("bar"); }));
    EXPECT_TRUE(toggle->session().isStopping());
    bridge.finish("See you soon.");
    ASSERT_TRUE(harness->waitUntil([&] { return !toggle->session().isStopping(); }));
    EXPECT_EQ(field.text(), "See you soon.");
    EXPECT_EQ(usage(), (QStringList{"voice_recording_started", "voice_recording_used:7"}));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DictationToggleTest, TheBarsStopEndsDictation) {
    bridge.transcriptOnStop = "Done.";
    load();
    harness->click("mic");
    ASSERT_TRUE(harness->waitUntil([&] { return toggle->session().isListening(); }));
    harness->click("dictation_listening_stop");
    ASSERT_TRUE(harness->waitUntil([&] { return field.text() == "Done."; }));
    EXPECT_FALSE(shows("bar"));
    EXPECT_EQ(bridge.stops, 1);
}

// A denied microphone does not stop the attempt: the recogniser reports what fails.
TEST_F(DictationToggleTest, ADeniedMicrophoneStillTries) {
    permissions->status = PermissionStatus::denied;
    load();
    harness->click("mic");
    ASSERT_TRUE(harness->waitUntil([&] { return toggle->session().isListening(); }));
    EXPECT_EQ(permissions->requests, 1);
    EXPECT_EQ(bridge.starts, 1);
    EXPECT_TRUE(shows("bar"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DictationToggleTest, AnEngineFailureCommitsTheWordsAndSaysWhy) {
    run(toggle->start());
    bridge.hear("half a thought");
    bridge.setStatus("error");
    EXPECT_FALSE(toggle->listening());
    EXPECT_EQ(field.text(), "half a thought");
    EXPECT_EQ(errors, QStringList{QString::fromUtf8("Dictation stopped — the speech engine failed.")});
    EXPECT_EQ(usage(), (QStringList{"voice_recording_started", "voice_recording_used:0"}));
}

TEST_F(DictationToggleTest, DiscardAndDisposeReportTheUseOnce) {
    int changes = 0;
    QObject::connect(toggle.get(), &DictationToggle::changed, [&] { ++changes; });
    toggle->discard();
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(usage().isEmpty());

    run(toggle->start());
    clock.advance(3'000);
    toggle->dispose();
    EXPECT_FALSE(toggle->listening());
    toggle->dispose();
    toggle->discard();
    EXPECT_EQ(usage(), (QStringList{"voice_recording_started", "voice_recording_used:3"}));
}

TEST_F(DictationToggleTest, TheButtonFollowsTheThemesBrightness) {
    load();
    const auto glyphColor = [&] { return harness->find("dictation_mic_glyph")->property("color").value<QColor>(); };
    EXPECT_EQ(glyphColor(), QColor("#6B6B6B"));
    system.setLight(false);
    ASSERT_TRUE(harness->waitUntil([&] { return glyphColor() != QColor("#6B6B6B"); }));
    EXPECT_NEAR(glyphColor().alphaF(), 0.7, 0.01);
    EXPECT_EQ(glyphColor().rgb(), QColor(Qt::white).rgb());
    harness->screenshot("/tmp/quillmere-shots/dictation_idle_dark.png");
    run(toggle->start());
    ASSERT_TRUE(harness->waitUntil([&] { return shows("bar"); }));
    harness->screenshot("/tmp/quillmere-shots/dictation_listening_dark.png");
}

} // namespace

// The story screen: its markup reading, who-made-it labels, how the page's arguments
// pick the story, the settings sheet's working copy, and the screen itself in the QML
// harness over the embedded backend with a scripted model: the opening beat streamed
// with its moves, a typed line and the next beat, a picked move, a failed turn's
// notice, the settings and threads sheets.

#include "features/story/story_controller.h"
#include "features/story/story_prose.h"
#include "features/story/story_provenance.h"
#include "features/story/story_screen_controller.h"

#include "app/features/notifications/screen_fixture.h"
#include "app/services/local/scripted_stt_bridge.h"
#include "core/api_client.h"
#include "foundation/values.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "routes/app_navigator.h"
#include "support/fake_model_provider.h"
#include "support/key_walk.h"
#include "support/reader_buttons.h"
#include "widgets/backgrounds/animation_gate.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace qm;
using namespace qm::story;
using platform::DocumentStore;
using Style = ProseSegment::Style;

namespace {

QList<ProseSegment> proseSegs(std::initializer_list<std::pair<const char *, Style>> parts) {
    QList<ProseSegment> out;
    for (const auto &[text, style] : parts)
        out.append({QString::fromUtf8(text), style});
    return out;
}

// The chat palette's colour of that name, as the views read it in the current mode.
QColor chatPalette(QQmlEngine &engine, const char *name) {
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\nimport Quillmere\nQtObject { property color c: ChatPalette.") + name +
                          " }",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    return object ? object->property("c").value<QColor>() : QColor();
}

QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

// The rich text a story text shows (its "text" is the document's own rewrite of it).
QString htmlOf(QQuickItem *item) { return item ? item->property("html").toString() : QString("<none>"); }

} // namespace

TEST(StoryProseTest, MarkupReadsAsItsStyles) {
    struct Case {
        const char *name;
        const char *text;
        QList<ProseSegment> expected;
    };
    const Case cases[] = {
        {"plain", "The tide turns.", proseSegs({{"The tide turns.", Style::plain}})},
        {"one asterisk is italic", "She *whispers* now",
         proseSegs({{"She ", Style::plain}, {"whispers", Style::italic}, {" now", Style::plain}})},
        {"two or three are bold", "**Run** and ***hide***",
         proseSegs({{"Run", Style::bold}, {" and ", Style::plain}, {"hide", Style::bold}})},
        {"a quotation keeps its marks", "He said \"stay\" and \u201Cgo\u201D",
         proseSegs({{"He said ", Style::plain},
                    {"\"stay\"", Style::dialogue},
                    {" and ", Style::plain},
                    {"\u201Cgo\u201D", Style::dialogue}})},
        {"asterisks around a line break are no emphasis", "*one\ntwo*", proseSegs({{"*one\ntwo*", Style::plain}})},
        {"an opened emphasis in the last line shows", "Waves. *she turns",
         proseSegs({{"Waves. ", Style::plain}, {"she turns", Style::italic}})},
        {"an opened bold in the last line shows", "**loud", proseSegs({{"loud", Style::bold}})},
        {"a lone asterisk in an earlier line is typed", "a * b\nlast line",
         proseSegs({{"a * b\nlast line", Style::plain}})},
        {"a lone asterisk with nothing after it is typed", "Wait *  ", proseSegs({{"Wait *  ", Style::plain}})},
        {"mismatched runs", "**half*", proseSegs({{"*", Style::plain}, {"half", Style::italic}})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StoryProse::segments(QString::fromUtf8(c.text)), c.expected) << c.name;
}

TEST(StoryProseTest, RichTextEscapesAndEndsWithTheCaretWhileWriting) {
    const QString html = StoryProse::html("<b>x</b> *soft*\nnext", true, QColor("#102030"), QColor("#FF0000"));
    EXPECT_TRUE(html.contains("&lt;b&gt;x&lt;/b&gt;"));
    EXPECT_TRUE(html.contains("<i style=\"color:#9e102030\">soft</i>")); // ink at 62%
    EXPECT_TRUE(html.contains("<br>next"));
    EXPECT_TRUE(html.endsWith("<span style=\"color:#ffff0000\"> \u258D</span>"));
    EXPECT_FALSE(StoryProse::html("done", false, QColor("#102030"), QColor("#FF0000")).contains("\u258D"));
}

TEST(StoryOpeningTest, TheArgumentsPickTheKindAndTheId) {
    struct Case {
        const char *name;
        QVariantMap arguments;
        std::optional<std::pair<StoryKind, QString>> expected;
    };
    const QVariantMap characterCard{{"id", "c9"}, {"name", "Nova"}};
    const QVariantMap emptyCard{{"id", ""}, {"name", "Nova"}};
    const Case cases[] = {
        {"a character id", {{"characterId", "c1"}}, std::pair{StoryKind::character, QString("c1")}},
        {"a scene id", {{"scenarioId", "s1"}}, std::pair{StoryKind::scenario, QString("s1")}},
        {"a scene card", {{"scenario", QVariantMap{{"id", "s2"}}}}, std::pair{StoryKind::scenario, QString("s2")}},
        {"the card's id wins",
         {{"character", characterCard}, {"characterId", "c1"}},
         std::pair{StoryKind::character, QString("c9")}},
        {"a card with an empty id opens nothing", {{"character", emptyCard}, {"characterId", "c1"}}, std::nullopt},
        {"no id", {{"conversationId", "t1"}}, std::nullopt},
        {"an id with a slash", {{"characterId", "a/b"}}, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto opening = StoryScreenController::openingOf(c.arguments);
        ASSERT_EQ(opening.has_value(), c.expected.has_value()) << c.name;
        if (opening) {
            EXPECT_EQ(opening->kind, c.expected->first) << c.name;
            EXPECT_EQ(opening->id, c.expected->second) << c.name;
        }
    }
}

TEST(StoryOpeningTest, AStoryWithoutAUsableIdOpensNoPage) {
    AppNavigator navigator;
    navigator.pushScreen("LogView", "LogView");
    const int depth = navigator.depth();
    navigator.pushScreen("StoryScreen", "StoryScreen", {{"characterId", ""}});
    navigator.pushScreen("StoryScreen", "StoryScreen", {{"conversationId", "t1"}});
    EXPECT_EQ(navigator.depth(), depth);
    navigator.pushScreen("StoryScreen", "StoryScreen", {{"scenarioId", "s1"}});
    ASSERT_EQ(navigator.depth(), depth + 1);
    // Replacing a story by one without an id leaves the open one in place.
    navigator.replaceTop("StoryScreen", {{"scenario", QVariantMap{{"id", ""}}}});
    EXPECT_EQ(navigator.depth(), depth + 1);
    EXPECT_EQ(navigator.currentArguments().value("scenarioId"), "s1");
    navigator.back();
    EXPECT_EQ(navigator.depth(), depth);
}

TEST(StorySettingsDraftTest, SavingTrimsTheDirectionAndKeepsKnownIntensities) {
    StorySettingsDraft draft;
    draft.reset({{"life", false}, {"intensity", "gentle"}, {"direction", "  by the sea  "}});
    EXPECT_FALSE(draft.life());
    EXPECT_EQ(draft.intensityDescription(), "Warm, hopeful, low pressure.");
    EXPECT_EQ(draft.saved(), (QVariantMap{{"life", false}, {"intensity", "gentle"}, {"direction", "by the sea"}}));
    draft.setIntensity("wild"); // not one of the three
    EXPECT_EQ(draft.intensity(), "gentle");
    draft.setIntensity("unfiltered");
    EXPECT_EQ(draft.intensityDescription(), "No softening. Hard truths, dark turns.");
    draft.setDirection("   ");
    EXPECT_EQ(draft.saved().value("direction"), "");
    draft.setDirection(QString(1300, QChar('a')));
    EXPECT_EQ(draft.directionLength(), 1200);
    QStringList labels;
    for (const QVariant &i : StorySettingsDraft::intensities())
        labels << i.toMap().value("label").toString();
    EXPECT_EQ(labels, QStringList({"Gentle", "Honest", "Unfiltered"}));
}

namespace {

class StoryProvenanceTest : public test::StoreTest {
protected:
    void SetUp() override {
        clearProvenanceCache();
        uid = signIn("provenance@example.com");
    }
    void TearDown() override {
        clearProvenanceCache();
        StoreTest::TearDown();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    QString label(const std::optional<QString> &creator, bool isPublic = false) {
        return run(provenanceLabel(creator, isPublic));
    }
    QString uid;
};

} // namespace

TEST_F(StoryProvenanceTest, TheLabelNamesWhoMadeIt) {
    put("avatars/luna", {{"name", "  Luna  "}});
    put("avatars/blank", {{"name", ""}});
    struct Case {
        const char *name;
        std::optional<QString> creator;
        bool isPublic;
        QString expected;
    };
    const Case cases[] = {
        {"none", std::nullopt, false, ""},
        {"empty", QString(), false, ""},
        {"the product's own, any case", QString("someone_QuillMere"), false, "Quillmere Original"},
        {"own without an avatar part", uid, false, "Yours \u00B7 private"},
        {"own and public", uid + "_av1", true, "Yours \u00B7 public"},
        {"another person's avatar", QString("other_luna"), false, "by Luna"},
        {"an avatar without a name", QString("other_blank"), false, ""},
        {"an avatar that is gone", QString("other_gone"), false, ""},
        {"a leading underscore", QString("_luna"), false, ""},
        {"another account without an avatar", QString("other"), false, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(label(c.creator, c.isPublic), c.expected) << c.name;
    // Names are read once: a renamed avatar keeps its first name, an unnamed one stays empty.
    put("avatars/luna", {{"name", "Selene"}});
    put("avatars/blank", {{"name", "Named later"}});
    EXPECT_EQ(label(QString("x_luna")), "by Luna");
    EXPECT_EQ(label(QString("x_blank")), "");
}

namespace {

const QString kScreenModelPath = QStringLiteral("/v1/chat/completions");

QVariantMap screenCompletion(const QString &content) {
    return {
        {"choices", QVariantList{QVariantMap{{"message", QVariantMap{{"role", "assistant"}, {"content", content}}}}}}};
}

QString screenMovesJson(const QStringList &texts) {
    const QStringList energies{"heart", "throat", "root"};
    QVariantList choices;
    for (int i = 0; i < texts.size(); ++i)
        choices << QVariantMap{{"energy", energies.at(i % energies.size())}, {"text", texts.at(i)}};
    return QString::fromUtf8(json::encode(QVariantMap{{"score", 0.6}, {"choices", choices}}));
}

class StoryScreenTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        awaitOptions.idleRealMs = 100;
        QFile file(dir.filePath("model.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json::encode(QVariantMap{{"base_url", model.baseUrl() + "/v1"}, {"model", "m"}}));
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        platform::EmbeddedBackendOptions options;
        options.modelFile = dir.filePath("model.json");
        options.contextFile = dir.filePath("context.md");
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        qputenv(ApiClient::kBaseUrlEnvVar, backend->baseUrl().toUtf8());
        StoryController::setAvatarSource([]() -> QCoro::Task<std::optional<QString>> { co_return QString("av1"); });
        clearProvenanceCache();
    }
    void TearDown() override {
        harness.reset();
        StoryController::setAvatarSource({});
        backend.reset();
        CompanionScreenTest::TearDown();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    // The model's answers for one turn: the beat in pieces, then the moves.
    void scriptTurn(const QStringList &pieces, const QStringList &moves) {
        test::ScriptedStream stream;
        for (const QString &p : pieces)
            stream.raw(test::provider::text(p));
        stream.raw(test::provider::finish("stop")).raw(test::provider::done());
        model.route("POST", kScreenModelPath).sse(stream).json(200, screenCompletion(screenMovesJson(moves)));
    }
    void showStory(const QString &arguments) {
        show("import QtQuick\nimport Quillmere\nStoryScreen { width: 720; height: 900; page: ({ arguments: " +
                 arguments.toUtf8() + " }) }",
             QSize(720, 900));
    }
    StoryScreenController *screen() const {
        return harness->rootObject()->property("controller").value<StoryScreenController *>();
    }
    StoryController *story() const { return screen()->story(); }
    bool popupShown(const QString &name) const { return harness->findObject(name)->property("visible").toBool(); }
    // What the thread holds, for failure messages.
    std::string state() const {
        return QString("ready %1 live %2 opening %3 messages %4 moves %5 notice '%6'")
                   .arg(story()->ready())
                   .arg(story()->live())
                   .arg(story()->opening())
                   .arg(story()->messages().size())
                   .arg(story()->moves().size())
                   .arg(story()->noticeText())
                   .toStdString() +
               "\n" + harness->warnings().join('\n').toStdString();
    }
    QStringList shownTexts(const QString &name) const {
        QStringList out;
        for (QQuickItem *item : shown(name))
            out << textOf(item);
        return out;
    }
    QStringList beats() const {
        QStringList out;
        for (const QVariant &m : screen()->thread())
            if (m.toMap().value("kind") == "message")
                out.prepend((m.toMap().value("isUser").toBool() ? "me: " : "") + m.toMap().value("content").toString());
        return out;
    }

    test::FakeHttpServer model;
    std::unique_ptr<platform::EmbeddedBackend> backend;
};

} // namespace

TEST_F(StoryScreenTest, ACharacterStoryStreamsItsFirstBeatWithMovesAndAnswersALine) {
    put("characters/screen-c1", {{"name", "Nova"},
                                 {"tagline", "  A lighthouse keeper who collects lost letters.  "},
                                 {"creator_id", uid + "_av1"},
                                 {"isPublic", false}});
    scriptTurn({"The lamp ", "*flickers*. \"Who's there?\""}, {"Answer her", "Hide in the dark", "Light a match"});
    showStory("{ characterId: \"screen-c1\" }");
    ASSERT_TRUE(until([&] { return screen()->valid(); }));
    ASSERT_TRUE(until([&] { return story()->ready() && !story()->live() && story()->moves().size() == 3; })) << state();
    ASSERT_TRUE(until([&] { return text("storyProvenance") == "Yours \u00B7 private"; }));
    harness->waitForRendering();
    EXPECT_EQ(text("storyTitle"), "Nova");
    EXPECT_EQ(text("storyIntroTitle"), "Nova");
    EXPECT_EQ(text("storyIntroText"), "A lighthouse keeper who collects lost letters.");
    // 13.5 px, set as points at 96 dpi (a pixel size takes whole numbers).
    EXPECT_DOUBLE_EQ(harness->find("storyIntroText")->property("font").value<QFont>().pointSizeF(), 13.5 * 72 / 96);
    EXPECT_EQ(beats(), QStringList({"The lamp *flickers*. \"Who's there?\""}));
    const QList<QQuickItem *> beatTexts = shown("storyBeatText");
    ASSERT_EQ(beatTexts.size(), 1);
    EXPECT_TRUE(htmlOf(beatTexts[0]).contains("flickers</i>")) << htmlOf(beatTexts[0]).toStdString();
    {
        // The beat's words can be selected and copied.
        QQuickItem *words = beatTexts[0];
        EXPECT_TRUE(words->property("selectByMouse").toBool());
        EXPECT_TRUE(words->property("readOnly").toBool());
        QMetaObject::invokeMethod(words, "selectAll");
        EXPECT_EQ(words->property("selectedText").toString(), "The lamp flickers. \"Who's there?\"");
        QMetaObject::invokeMethod(words, "deselect");
    }
    EXPECT_EQ(shown("storySpeechBubble").size(), 1);
    EXPECT_TRUE(shown("storyNarratorCard").isEmpty());
    EXPECT_FALSE(visible("storyLiveBeat"));
    EXPECT_EQ(shownTexts("storyMoveText"), QStringList({"Answer her", "Hide in the dark", "Light a match"}));
    EXPECT_FALSE(visible("storyMovePlaceholder"));
    // The strip ends with the unfold card.
    QMetaObject::invokeMethod(harness->find("storyMovesStrip"), "positionViewAtEnd");
    harness->waitForRendering();
    EXPECT_EQ(shown("storyUnfoldCard").size(), 1);
    QMetaObject::invokeMethod(harness->find("storyMovesStrip"), "positionViewAtBeginning");
    EXPECT_EQ(harness->property("storyComposerField", "placeholderText").toString(), "Say anything to Nova\u2026");
    EXPECT_FALSE(harness->property("storySendButton", "active").toBool());
    EXPECT_FALSE(visible("storyNotice"));
    // The story is drawn in the chat's colours: its bubbles and its ink.
    for (bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        test::await(
            AppThemeService::instance().setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark),
            &clock);
        harness->waitForRendering();
        const QColor theirs = chatPalette(harness->engine(), "theirs");
        ASSERT_TRUE(theirs.isValid());
        EXPECT_EQ(shown("storySpeechBubble").first()->property("color").value<QColor>(), theirs);
        EXPECT_EQ(shown("storyMoveText").first()->property("color").value<QColor>(),
                  chatPalette(harness->engine(), "ink"));
    }
    test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light), &clock);
    test::shootLightAndDark(*harness, "story-screen-character", &clock);

    // Enter with only spaces sends nothing; a line is sent and answered.
    harness->typeText("storyComposerField", "   ");
    harness->pressKey(Qt::Key_Return);
    EXPECT_EQ(backend->baseUrl().isEmpty(), false);
    EXPECT_EQ(model.requestsTo(kScreenModelPath).size(), 2);
    scriptTurn({"She lowers the lamp."}, {"Step closer", "Turn back"});
    harness->find("storyComposerField")->setProperty("text", QString());
    harness->typeText("storyComposerField", "It's only me");
    EXPECT_TRUE(harness->property("storySendButton", "active").toBool());
    // The typed lines are 1.4 times the font's 15 units high.
    EXPECT_DOUBLE_EQ(harness->property("storyComposerSpacing", "lineHeight").toReal(), 15 * 1.4);
    EXPECT_TRUE(until([&] { return harness->property("storyComposerSpacing", "unspaced").toInt() == 0; }));
    harness->pressKey(Qt::Key_Return);
    EXPECT_EQ(harness->property("storyComposerField", "text").toString(), "");
    ASSERT_TRUE(until([&] { return !story()->live() && story()->messages().size() == 3; }));
    EXPECT_EQ(beats(),
              QStringList({"The lamp *flickers*. \"Who's there?\"", "me: It's only me", "She lowers the lamp."}));
    harness->waitForRendering();
    EXPECT_EQ(shownTexts("storyPlayerLineText"), QStringList({"It's only me"}));
    EXPECT_TRUE(until([&] {
        return shownTexts("storyMoveText") == QStringList({"Step closer", "Turn back"});
    })) << shownTexts("storyMoveText").join('|').toStdString()
        << state();
    test::shootLightAndDark(*harness, "story-screen-second-beat", &clock);
    const QVariantMap sent = model.requestsTo(kScreenModelPath)[2].jsonMap();
    EXPECT_TRUE(json::encode(sent).contains("It's only me"));
    expectNoWarnings();
}

TEST_F(StoryScreenTest, ASceneStoryPlaysAPickedMoveAndAFailedTurnShowsItsNotice) {
    put("scenarios/screen-s1", {{"title", "The Night Market"},
                                {"description", "Lanterns sway over a market that opens only at midnight."},
                                {"creatorId", "someone_quillmere"},
                                {"isPublic", true}});
    scriptTurn({"Lanterns **sway**."}, {"Follow the music", "Buy a mask"});
    showStory("{ scenarioId: \"screen-s1\" }");
    ASSERT_TRUE(until([&] { return screen()->valid(); }));
    ASSERT_TRUE(until([&] { return story()->ready() && !story()->live() && story()->moves().size() == 2; })) << state();
    ASSERT_TRUE(until([&] { return text("storyProvenance") == "Quillmere Original"; }));
    harness->waitForRendering();
    EXPECT_EQ(text("storyTitle"), "The Night Market");
    EXPECT_EQ(shown("storyNarratorCard").size(), 1);
    EXPECT_TRUE(shown("storySpeechBubble").isEmpty());
    EXPECT_EQ(harness->property("storyComposerField", "placeholderText").toString(), "Do or say anything\u2026");
    test::shootLightAndDark(*harness, "story-screen-scene", &clock);
    {
        // The bar's controls and the moves are buttons a screen reader names and presses;
        // Tab stops on each.
        const auto buttons = qm::test::readerButtons(harness->window());
        for (const char *name : {"Back", "Story settings", "More", "Follow the music", "Buy a mask", "Let it unfold"}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(buttons.contains(name)) << QStringList(buttons.keys()).join(", ").toStdString();
            EXPECT_TRUE(buttons[name]->state().focusable);
            EXPECT_TRUE(qobject_cast<QQuickItem *>(buttons[name]->object())->activeFocusOnTab());
        }
    }

    // A long press puts a move into the composer without sending it.
    const qsizetype asked = model.requestsTo(kScreenModelPath).size();
    QMetaObject::invokeMethod(harness->find("storyMovesBar"), "edited", Q_ARG(int, 1));
    EXPECT_EQ(harness->property("storyComposerField", "text").toString(), "Buy a mask");
    EXPECT_EQ(model.requestsTo(kScreenModelPath).size(), asked);
    harness->find("storyComposerField")->setProperty("text", QString());

    // A picked move plays the next turn; the model fails it.
    model.route("POST", kScreenModelPath).json(500, QVariantMap{{"error", "down"}});
    tap(shown("storyMoveCard").first());
    ASSERT_TRUE(until([&] { return !story()->live() && !story()->noticeText().isEmpty(); }));
    harness->waitForRendering();
    EXPECT_TRUE(visible("storyNotice"));
    EXPECT_EQ(text("storyNoticeText"), story()->noticeText());
    const bool ownFailedLine = screen()->thread().first().toMap().value("status") == "failed";
    EXPECT_EQ(visible("storyNoticeTryAgain"), !ownFailedLine);
    EXPECT_EQ(visible("storyPlayerRetry"), ownFailedLine);
    test::shootLightAndDark(*harness, "story-screen-notice", &clock);
    {
        const auto buttons = qm::test::readerButtons(harness->window());
        ASSERT_TRUE(buttons.contains("Dismiss")) << QStringList(buttons.keys()).join(", ").toStdString();
        EXPECT_EQ(buttons.contains("Try again"), !ownFailedLine);
        EXPECT_EQ(buttons.contains("Send again"), ownFailedLine) << "the failed line's own retry";
    }
    tap("storyNoticeClose");
    ASSERT_TRUE(until([&] { return !visible("storyNotice"); }));
    expectNoWarnings();
}

TEST_F(StoryScreenTest, TheSettingsSheetSavesTheWorkingCopyAndTheThreadsSheetListsThreads) {
    put("characters/screen-c2", {{"name", "Mara"}, {"creator_id", "other_nobody"}, {"isPublic", true}});
    scriptTurn({"Rain on the window."}, {"Open it"});
    showStory("{ characterId: \"screen-c2\" }");
    ASSERT_TRUE(until([&] { return screen()->valid(); }));
    ASSERT_TRUE(until([&] { return story()->ready() && !story()->live() && !story()->messages().isEmpty(); }))
        << state();
    EXPECT_EQ(text("storyProvenance"), "");
    EXPECT_FALSE(visible("storyProvenance"));

    tap("storySettingsButton");
    ASSERT_TRUE(until([&] { return popupShown("storySettingsSheet"); }));
    harness->waitForRendering();
    EXPECT_EQ(text("storySettingsHeading"), "Story settings");
    EXPECT_EQ(text("storyIntensityDescription"), "Real stakes. People say what they think.");
    tap("storyIntensityChip_gentle");
    EXPECT_EQ(text("storyIntensityDescription"), "Warm, hopeful, low pressure.");
    {
        // A screen reader meets the intensities as a choice with the working one checked,
        // and the model row and Save as buttons.
        QHash<QString, QAccessibleInterface *> chips;
        std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
            if (!node || depth > 64 || node->state().invisible)
                return;
            if (node->role() == QAccessible::RadioButton)
                chips.insert(node->text(QAccessible::Name), node);
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i), depth + 1);
        };
        walk(QAccessible::queryAccessibleInterface(harness->window()), 0);
        ASSERT_EQ(chips.size(), 3) << QStringList(chips.keys()).join(", ").toStdString();
        EXPECT_TRUE(chips["Gentle"]->state().checked);
        EXPECT_FALSE(chips["Honest"]->state().checked);
        const auto buttons = qm::test::readerButtons(harness->window());
        EXPECT_TRUE(buttons.contains("Save"));
        EXPECT_TRUE(buttons.contains("Written by the model you chose in agent settings"));
    }
    // A text past the limit is cut back in the field as well as in the counter.
    harness->find("storySettingsDirection")->setProperty("text", QString(1300, QLatin1Char('a')));
    EXPECT_EQ(harness->find("storySettingsDirection")->property("text").toString().size(), 1200);
    EXPECT_EQ(text("storySettingsCounter"), "1200/1200");
    harness->find("storySettingsDirection")->setProperty("text", QString("  Keep it quiet.  "));
    harness->waitForRendering();
    EXPECT_EQ(text("storySettingsCounter"), "18/1200");
    test::shootLightAndDark(*harness, "story-settings-sheet", &clock);
    tap("storySettingsSave");
    ASSERT_TRUE(until([&] { return story()->settings().intensity == "gentle"; }));
    ASSERT_TRUE(until([&] { return !popupShown("storySettingsSheet"); }));
    EXPECT_EQ(story()->settings().direction, "Keep it quiet.");
    // The storyteller has written, so the settings went to the thread's state.
    ASSERT_TRUE(until([&] {
        const auto state = run(platform::Platform::instance().documents().get(
            DocumentStore::doc("users/" + uid + "/Conversations/" + story()->conversationId() + "/story/state")));
        return state.data.value("settings").toMap().value("intensity") == "gentle";
    }));

    // The menu's three entries carry a replay arrow, a sparkle and a history clock.
    QObject *storyMenu = harness->findObject("storyMenu");
    QMetaObject::invokeMethod(storyMenu, "open");
    ASSERT_TRUE(until([&] { return shown("storyMenuIcon").size() == 3; }));
    EXPECT_EQ(shownTexts("storyMenuIcon"), QStringList({"\uf2ea", "\ue2ca", "\uf1da"}));
    QMetaObject::invokeMethod(storyMenu, "close");
    ASSERT_TRUE(until([&] { return !storyMenu->property("visible").toBool(); }));

    screen()->openThreads();
    ASSERT_TRUE(until([&] { return popupShown("storyThreadsSheet") && !screen()->threads().isEmpty(); }));
    harness->waitForRendering();
    EXPECT_EQ(text("storyThreadsHeading"), "Your conversations");
    EXPECT_EQ(shownTexts("storyThreadPreview"), QStringList({"Rain on the window."}));
    EXPECT_FALSE(visible("storyThreadsEmpty"));
    EXPECT_TRUE(screen()->threadArguments(story()->conversationId()).isEmpty());
    const QVariantMap fresh = screen()->freshArguments();
    EXPECT_EQ(fresh.value("characterId"), "screen-c2");
    EXPECT_EQ(fresh.value("fresh"), true);
    EXPECT_EQ(fresh.value("character").toMap().value("name"), "Mara");
    test::shootLightAndDark(*harness, "story-threads-sheet", &clock);
    EXPECT_EQ(screen()->postRequest(), "Make a post from my conversation with \"Mara\" (story thread " +
                                           story()->conversationId() +
                                           "). Read it first, then offer me three beats to choose from.");
    expectNoWarnings();
}

TEST_F(StoryScreenTest, DictationWritesIntoTheComposerAndASentLineEndsIt) {
    test::ScriptedBridge bridge;
    SttBridge::install(&bridge);
    put("characters/screen-c3", {{"name", "Iris"}, {"creator_id", uid + "_av1"}});
    scriptTurn({"Fog rolls in."}, {"Call out", "Wait"});
    showStory("{ characterId: \"screen-c3\" }");
    ASSERT_TRUE(until([&] { return screen()->valid(); }));
    ASSERT_TRUE(until([&] { return story()->ready() && !story()->live() && story()->moves().size() == 2; })) << state();
    harness->waitForRendering();
    EXPECT_TRUE(visible("storyDictationButton"));
    EXPECT_FALSE(visible("storyDictationBar"));

    // Typed words stay; dictated ones follow at the caret.
    harness->typeText("storyComposerField", "Hello, ");
    EXPECT_EQ(screen()->composerField()->text(), "Hello, ");
    tap("storyDictationButton");
    ASSERT_TRUE(until([&] { return screen()->dictation()->session().isListening(); }));
    bridge.hear("is anyone there");
    ASSERT_TRUE(until([&] { return harness->property("storyComposerField", "text") == "Hello, is anyone there"; }))
        << harness->property("storyComposerField", "text").toString().toStdString();
    harness->waitForRendering();
    EXPECT_TRUE(visible("storyDictationBar"));
    EXPECT_TRUE(harness->property("storySendButton", "active").toBool());
    test::shootLightAndDark(*harness, "story-screen-dictation", &clock);

    // Sending ends the dictation; words heard afterwards go nowhere.
    scriptTurn({"A lamp answers."}, {"Go to it"});
    harness->find("storyComposerField")->forceActiveFocus();
    harness->pressKey(Qt::Key_Return);
    EXPECT_FALSE(screen()->dictation()->listening());
    EXPECT_EQ(harness->property("storyComposerField", "text").toString(), "");
    ASSERT_TRUE(until([&] { return !story()->live() && story()->messages().size() == 3; })) << state();
    EXPECT_EQ(beats(), QStringList({"Fog rolls in.", "me: Hello, is anyone there", "A lamp answers."}));
    bridge.hear("is anyone there still");
    EXPECT_EQ(screen()->composerField()->text(), "");
    harness->waitForRendering();
    EXPECT_FALSE(visible("storyDictationBar"));

    // A recogniser that cannot start says so in the snack.
    bridge.startable = false;
    tap("storyDictationButton");
    ASSERT_TRUE(until([&] { return screen()->snackSerial() == 1; }));
    EXPECT_EQ(screen()->snack(), "Speech recognition unavailable. Try the microphone again.");
    EXPECT_FALSE(screen()->dictation()->listening());
    expectNoWarnings();
    // The screen goes before the recogniser it listened to.
    harness.reset();
    SttBridge::install(nullptr);
}

TEST_F(StoryScreenTest, TheSettingsSheetOpensTheAgentSettingsOverItself) {
    put("characters/screen-c4", {{"name", "Oren"}, {"creator_id", uid + "_av1"}});
    scriptTurn({"Sand everywhere."}, {"Dig"});
    showStory("{ characterId: \"screen-c4\" }");
    ASSERT_TRUE(until([&] { return screen()->valid(); }));
    ASSERT_TRUE(until([&] { return story()->ready() && !story()->live(); })) << state();
    tap("storySettingsButton");
    ASSERT_TRUE(until([&] { return popupShown("storySettingsSheet"); }));
    tap("storySettingsModelRow");
    ASSERT_TRUE(until([&] { return visible("agentChatSettingsSheet"); }));
    harness->waitForRendering();
    EXPECT_TRUE(popupShown("storySettingsSheet"));
    EXPECT_TRUE(popupShown("storyAgentSettings"));
    test::shootLightAndDark(*harness, "story-settings-agent", &clock);
    // Closing the agent settings leaves the story settings as they were.
    harness->findObject("agentChatSettingsOverlay")
        ->metaObject()
        ->invokeMethod(harness->findObject("agentChatSettingsOverlay"), "close");
    ASSERT_TRUE(until([&] { return !popupShown("storyAgentSettings"); }));
    EXPECT_TRUE(popupShown("storySettingsSheet"));
    EXPECT_EQ(text("storySettingsHeading"), "Story settings");
    // "What I know about you" closes both sheets and opens the life model screen over the story.
    AppNavigator::instance().setRoot("/story", "StoryScreen", {{"characterId", "screen-c4"}});
    tap("storySettingsModelRow");
    ASSERT_TRUE(until([&] { return visible("lifeModelRow"); }));
    harness->waitForRendering();
    tap("lifeModelRow");
    ASSERT_TRUE(until([&] { return !popupShown("storyAgentSettings") && !popupShown("storySettingsSheet"); }));
    EXPECT_EQ(AppNavigator::instance().currentPage().value("screen"), "LifeModelScreen");
    EXPECT_EQ(AppNavigator::instance().depth(), 2);
    expectNoWarnings();
}

namespace {

class StoryMovesBarTest : public test::CompanionScreenTest {};

} // namespace

// A strip narrower than its cards, between two other stops: Tab meets each move and
// then "Let it unfold", each scrolled wholly into sight with its ring, and Shift+Tab
// meets the same stops in reverse.
TEST_F(StoryMovesBarTest, TabAndShiftTabMeetTheMovesInOrderEachInSight) {
    show("import QtQuick\nimport Quillmere\nColumn {\n width: 520; height: 220\n"
         " property alias bar: b\n"
         " QmTapArea { objectName: 'before'; width: 80; height: 30; name: 'Before' }\n"
         " StoryMovesBar { id: b; width: parent.width; height: implicitHeight; hasBeats: true }\n"
         " QmTapArea { objectName: 'after'; width: 80; height: 30; name: 'After' }\n}",
         QSize(520, 220));
    QObject *bar = harness->find("storyMovesBar");
    bar->setProperty("moves",
                     QVariantList{QVariantMap{{"text", "Run"}, {"label", "Primal"}, {"tint", QColor("red")}},
                                  QVariantMap{{"text", "Stay"}, {"label", "Love"}, {"tint", QColor("green")}},
                                  QVariantMap{{"text", "Call out"}, {"label", "Voice"}, {"tint", QColor("blue")}}});
    harness->waitForRendering();
    QQuickItem *strip = harness->find("storyMovesStrip");
    const auto walk = [&](const char *from, Qt::KeyboardModifiers modifiers) {
        return test::walkRowStops(
            *harness, strip, harness->find(QString::fromLatin1(from)), modifiers, 10,
            [&](QQuickItem *, const QString &name) {
                if (modifiers == Qt::NoModifier && name == "Let it unfold" && harness->waitForRendering())
                    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) +
                                        "/story-moves-keys-unfold.png");
            });
    };
    const QStringList expected{"Run", "Stay", "Call out", "Let it unfold"};
    EXPECT_EQ(walk("before", Qt::NoModifier), expected);
    QStringList backward = walk("after", Qt::ShiftModifier);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    // Back at the first move, the strip shows it whole.
    ASSERT_TRUE(harness->waitForRendering());
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/story-moves-keys-back.png");
    expectNoWarnings();
}

TEST_F(StoryMovesBarTest, TheStripShowsPlaceholdersMovesOrOnlyTheUnfoldCard) {
    show("import QtQuick\nimport Quillmere\nRectangle {\n width: 900; height: 200; color: AppTheme.scaffoldBackground\n"
         " property alias bar: b\n"
         " StoryMovesBar { id: b; width: parent.width; height: implicitHeight }\n}",
         QSize(900, 200));
    QObject *bar = harness->find("storyMovesBar");
    // An empty thread that waits for no moves: nothing.
    EXPECT_FALSE(visible("storyMovesBar"));
    EXPECT_EQ(bar->property("implicitHeight").toReal(), 0);
    // Waiting for the first moves: three placeholders.
    bar->setProperty("pending", true);
    harness->waitForRendering();
    EXPECT_EQ(shown("storyMovePlaceholder").size(), 3);
    EXPECT_TRUE(shown("storyUnfoldCard").isEmpty());
    {
        // Each placeholder shimmers from the bubble colour at 60 % to it at 95 %; where the
        // sweep cannot be drawn it stays at 60 %.
        const QColor theirs = chatPalette(harness->engine(), "theirs");
        const QList<QQuickItem *> sweeps = harness->findAll("storyMovePlaceholderShimmer");
        ASSERT_EQ(sweeps.size(), 3);
        for (QQuickItem *sweep : sweeps) {
            EXPECT_TRUE(sweep->inherits("qm::GatedLoop"));
            EXPECT_EQ(sweep->property("baseColor").value<QColor>(), withAlpha(theirs, 0.6));
            EXPECT_EQ(sweep->property("highlightColor").value<QColor>(), withAlpha(theirs, 0.95));
        }
        const QList<QQuickItem *> still = shown("storyMovePlaceholderCard");
        ASSERT_EQ(still.size(), 3);
        EXPECT_EQ(still.first()->property("color").value<QColor>(), withAlpha(theirs, 0.6));
        test::shootLightAndDark(*harness, "story-moves-placeholders", &clock);
    }
    // A turn that offered no moves: the unfold card alone.
    bar->setProperty("pending", false);
    bar->setProperty("hasBeats", true);
    harness->waitForRendering();
    EXPECT_TRUE(shown("storyMovePlaceholder").isEmpty());
    EXPECT_EQ(shown("storyUnfoldCard").size(), 1);
    EXPECT_TRUE(shown("storyMoveCard").isEmpty());
    // Two moves, then the unfold card; disabled cards are drawn faint.
    bar->setProperty("moves",
                     QVariantList{QVariantMap{{"text", "Run"}, {"label", "Primal"}, {"tint", QColor("red")}},
                                  QVariantMap{{"text", "Stay"}, {"label", "Love"}, {"tint", QColor("green")}}});
    bar->setProperty("enabledMoves", false);
    harness->waitForRendering();
    QStringList texts;
    for (QQuickItem *t : shown("storyMoveText"))
        texts << textOf(t);
    EXPECT_EQ(texts, QStringList({"Run", "Stay"}));
    EXPECT_EQ(shown("storyUnfoldCard").size(), 1);
    EXPECT_DOUBLE_EQ(shown("storyMoveCard").first()->opacity(), 0.55);
    // Each move's energy is a dot in its colour, named by its word for screen readers.
    const QList<QQuickItem *> energies = shown("storyMoveEnergy");
    ASSERT_EQ(energies.size(), 2);
    QStringList names;
    for (QQuickItem *e : energies)
        names << QQmlProperty::read(e, "Accessible.name", qmlContext(e)).toString();
    EXPECT_EQ(names, QStringList({"Primal", "Love"}));
    const QList<QQuickItem *> dots = shown("storyMoveEnergyDot");
    ASSERT_EQ(dots.size(), 2);
    EXPECT_EQ(dots[0]->property("tint").value<QColor>(), QColor("red"));
    // The dot glows in its own colour at 60 %.
    QQuickItem *glow = dots[0]->findChild<QQuickItem *>("energyDotGlow");
    ASSERT_TRUE(glow);
    EXPECT_NEAR(glow->property("color").value<QColor>().alphaF(), 0.6, 0.01);
    EXPECT_EQ(glow->property("color").value<QColor>().red(), 255);
    EXPECT_EQ(dots[0]->width(), 8);
    for (QQuickItem *e : energies)
        for (QQuickItem *child : e->findChildren<QQuickItem *>())
            EXPECT_TRUE(child->property("text").toString().isEmpty()) << "no word is drawn";
    {
        // Disabled moves are no stops for the keys.
        const auto buttons = qm::test::readerButtons(harness->window());
        ASSERT_TRUE(buttons.contains("Run"));
        EXPECT_FALSE(buttons["Run"]->state().focusable);
    }
    bar->setProperty("enabledMoves", true);
    test::shootLightAndDark(*harness, "story-moves-bar", &clock);
    // A screen reader presses a move (named by its words, its energy the description) and
    // the unfold card; Space runs the one the keys are on.
    QSignalSpy picked(bar, SIGNAL(picked(int)));
    QSignalSpy unfolded(bar, SIGNAL(unfolded()));
    const auto buttons = qm::test::readerButtons(harness->window());
    ASSERT_TRUE(buttons.contains("Stay") && buttons.contains("Let it unfold"))
        << QStringList(buttons.keys()).join(", ").toStdString();
    EXPECT_EQ(buttons["Stay"]->text(QAccessible::Description), "Love");
    buttons["Stay"]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0][0].toInt(), 1);
    qobject_cast<QQuickItem *>(buttons["Let it unfold"]->object())->forceActiveFocus();
    harness->pressKey(Qt::Key_Space);
    EXPECT_EQ(unfolded.size(), 1);
    expectNoWarnings();
}

namespace {

class StoryAvatarTest : public test::CompanionScreenTest {};

// A loaded portrait covers its tinted shape at full strength (not at the tint's 25 %),
// cut to a circle for a character and to a square with 24 % corners for a scene, on
// the software scene graph too.
TEST_F(StoryAvatarTest, APortraitIsCutByTheShapeAtFullStrength) {
    QTemporaryDir dir;
    QImage picture(90, 90, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir.filePath("face.png")));
    for (const bool scene : {false, true}) {
        SCOPED_TRACE(scene);
        show(QByteArray("import QtQuick\nimport Quillmere\nStoryAvatar { size: 60; scene: ") +
                 (scene ? "true" : "false") + "; picture: \"" +
                 QUrl::fromLocalFile(dir.filePath("face.png")).toString().toUtf8() + "\" }",
             QSize(60, 60));
        const auto at = [&](int x, int y) {
            harness->waitForRendering(200);
            return harness->grab().pixelColor(x, y);
        };
        ASSERT_TRUE(until([&] { return at(30, 30) == QColor(Qt::red); })) << at(30, 30).name().toStdString();
        // Inside a scene's corner (radius 14.4), outside a character's circle.
        EXPECT_EQ(at(6, 6) == QColor(Qt::red), scene) << at(6, 6).name().toStdString();
        EXPECT_NE(at(1, 1), QColor(Qt::red));
    }
    expectNoWarnings();
}

class StoryLiveProseTest : public test::CompanionScreenTest {
protected:
    QString liveHtml() const { return harness->property("storyLiveText", "html").toString(); }
};

} // namespace

TEST(StoryProseTest, AFinishedParagraphKeepsALoneAsteriskAsTyped) {
    EXPECT_EQ(StoryProse::segments("Wait *she turns", false), proseSegs({{"Wait *she turns", Style::plain}}));
    EXPECT_EQ(StoryProse::segments("Wait *she turns"),
              proseSegs({{"Wait ", Style::plain}, {"she turns", Style::italic}}));
    EXPECT_EQ(StoryProse::segments("A *soft* word", false),
              proseSegs({{"A ", Style::plain}, {"soft", Style::italic}, {" word", Style::plain}}));
}

TEST_F(StoryLiveProseTest, AStreamingBeatRedrawsOnlyItsLastParagraph) {
    show("import QtQuick\nimport Quillmere\nRectangle {\n width: 480; height: 600; color: AppTheme.scaffoldBackground\n"
         " property alias prose: p\n StoryLiveProse { id: p; objectName: 'live'; x: 16; y: 16; width: 448 }\n}",
         QSize(480, 600));
    QObject *live = harness->findObject("live");
    live->setProperty("story", QString("The lamp *flickers*."));
    harness->waitForRendering();
    EXPECT_TRUE(shown("storyLiveParagraph").isEmpty());
    EXPECT_TRUE(liveHtml().contains("flickers</i>"));
    EXPECT_TRUE(liveHtml().contains("\u258D"));

    live->setProperty("story", QString("The lamp *flickers*.\n\nA door *opens"));
    harness->waitForRendering();
    QList<QQuickItem *> paragraphs = shown("storyLiveParagraph");
    ASSERT_EQ(paragraphs.size(), 1);
    QQuickItem *first = paragraphs.first();
    EXPECT_TRUE(htmlOf(first).contains("flickers</i>"));
    EXPECT_FALSE(htmlOf(first).contains("\u258D"));
    EXPECT_TRUE(first->property("selectByMouse").toBool()) << "a finished paragraph is selectable too";
    // The paragraph being written shows its opened emphasis already.
    EXPECT_TRUE(liveHtml().contains("opens</i>"));

    // More text leaves the finished paragraph as it is.
    live->setProperty("story", QString("The lamp *flickers*.\n\nA door *opens*.\n\nWind *"));
    harness->waitForRendering();
    paragraphs = shown("storyLiveParagraph");
    ASSERT_EQ(paragraphs.size(), 2);
    EXPECT_EQ(paragraphs.first(), first);
    EXPECT_TRUE(liveHtml().startsWith("<span"));
    test::shootLightAndDark(*harness, "story-live-prose", &clock);

    // A text that does not continue the one shown starts again.
    live->setProperty("story", QString("Another beat.\n\nIts end"));
    harness->waitForRendering();
    paragraphs = shown("storyLiveParagraph");
    ASSERT_EQ(paragraphs.size(), 1);
    EXPECT_TRUE(htmlOf(paragraphs.first()).contains("Another beat."));
    expectNoWarnings();
}

TEST_F(StoryLiveProseTest, OnlyABeatBeingWrittenDrawsParagraphByParagraph) {
    show("import QtQuick\nimport Quillmere\nRectangle {\n width: 480; height: 400; color: AppTheme.scaffoldBackground\n"
         " StoryBeat { objectName: 'beat'; width: 480; writing: true; story: 'The tide turns.\\n\\nShe *waits' }\n}",
         QSize(480, 400));
    QObject *beat = harness->findObject("beat");
    ASSERT_TRUE(until([&] { return shown("storyLiveParagraph").size() == 1; }));
    EXPECT_TRUE(liveHtml().contains("waits</i>"));
    EXPECT_TRUE(shown("storyBeatText").isEmpty());
    test::shootLightAndDark(*harness, "story-live-beat", &clock);
    beat->setProperty("writing", false);
    harness->waitForRendering();
    EXPECT_TRUE(shown("storyLiveParagraph").isEmpty());
    ASSERT_EQ(shown("storyBeatText").size(), 1);
    EXPECT_TRUE(htmlOf(shown("storyBeatText").first()).contains("The tide turns.<br><br>She "));
    expectNoWarnings();
}

// A beat still without words shows the writing indicator: the dots under a shimmer of
// the chat's ink, beside the portrait for a character and alone for a scene; the first
// words replace it.
TEST_F(StoryLiveProseTest, ABeatWithoutWordsYetShowsTheWritingIndicator) {
    for (bool scene : {false, true}) {
        SCOPED_TRACE(scene ? "scene" : "character");
        show(QByteArray("import QtQuick\nimport Quillmere\nRectangle {\n width: 480; height: 200; color: "
                        "AppTheme.scaffoldBackground\n StoryBeat { objectName: 'beat'; y: 20; width: 480; writing: "
                        "true; scene: ") +
                 (scene ? "true" : "false") + " }\n}",
             QSize(480, 200));
        ASSERT_TRUE(visible("storyWritingIndicator"));
        EXPECT_EQ(visible("storyWritingPortrait"), !scene);
        const QColor ink = chatPalette(harness->engine(), "ink");
        QQuickItem *sweep = harness->find("storyWritingShimmer");
        EXPECT_TRUE(sweep->inherits("qm::GatedLoop"));
        EXPECT_EQ(sweep->property("baseColor").value<QColor>(), withAlpha(ink, 0.25));
        EXPECT_EQ(sweep->property("highlightColor").value<QColor>(), withAlpha(ink, 0.7));
        EXPECT_TRUE(visible("storyWritingDots") != test::QmlHarness::isEffectivelyVisible(sweep))
            << "either the sweep or the still dots";
        // A text keeps its colour to 8 bits a channel.
        EXPECT_EQ(harness->property("storyWritingDots", "color").value<QColor>().rgba(), withAlpha(ink, 0.25).rgba());
        if (!scene)
            test::shootLightAndDark(*harness, "story-writing-indicator", &clock);

        // Shown as on a scene graph that draws the sweep, the shimmer runs until the first
        // words hide the indicator.
        AnimationPolicy::instance().overrideApplicationState(Qt::ApplicationActive);
        sweep->setVisible(true);
        EXPECT_TRUE(sweep->property("running").toBool());
        harness->findObject("beat")->setProperty("story", QString("The door"));
        harness->waitForRendering();
        EXPECT_FALSE(visible("storyWritingIndicator"));
        EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(sweep));
        EXPECT_FALSE(sweep->property("running").toBool()) << "a hidden shimmer rests";
        AnimationPolicy::instance().overrideApplicationState(std::nullopt);
        EXPECT_TRUE(until([&] { return shown("storyLiveParagraph").size() + shown("storyLiveText").size() > 0; }));
    }
    expectNoWarnings();
}

// Sending or picking a move glides the thread back to its newest end; at that end
// nothing moves.
TEST_F(StoryScreenTest, JumpingToTheNewestEndGlides) {
    put("characters/screen-c2",
        {{"name", "Nova"}, {"tagline", "A keeper of letters."}, {"creator_id", uid + "_av1"}, {"isPublic", false}});
    QStringList pieces;
    for (int i = 0; i < 40; ++i)
        pieces << QString("The tide brings letter number %1 to the shore.\n\n").arg(i);
    scriptTurn(pieces, {"Read one", "Burn one"});
    showStory("{ characterId: \"screen-c2\" }");
    ASSERT_TRUE(until([&] { return screen()->valid(); }));
    ASSERT_TRUE(until([&] { return story()->ready() && !story()->live() && story()->moves().size() == 2; })) << state();
    harness->waitForRendering();
    QQuickItem *thread = harness->find("storyThread");
    QObject *glide = harness->findObject("storyNewestGlide");
    ASSERT_TRUE(thread && glide);
    QMetaObject::invokeMethod(thread, "positionViewAtBeginning");
    const qreal newest = thread->property("contentY").toReal();
    QMetaObject::invokeMethod(harness->rootObject(), "jumpToNewest");
    EXPECT_FALSE(glide->property("running").toBool()) << "already at the newest end";

    QMetaObject::invokeMethod(thread, "positionViewAtEnd");
    const qreal oldest = thread->property("contentY").toReal();
    ASSERT_GT(std::abs(oldest - newest), 200) << "the beat is longer than the screen";
    QMetaObject::invokeMethod(harness->rootObject(), "jumpToNewest");
    EXPECT_TRUE(glide->property("running").toBool()) << "the thread glides, it does not leap";
    EXPECT_NEAR(thread->property("contentY").toReal(), oldest, 1.0) << "it starts where the person was";
    ASSERT_TRUE(until([&] { return !glide->property("running").toBool(); }, 5000));
    EXPECT_NEAR(thread->property("contentY").toReal(), newest, 1.0);
    expectNoWarnings();
}

TEST_F(StoryScreenTest, TheBeatBeingWrittenIsTheNewestRowOfTheThreadAndBecomesItsBeat) {
    put("characters/screen-c3",
        {{"name", "Nova"}, {"tagline", "A keeper of letters."}, {"creator_id", uid + "_av1"}, {"isPublic", false}});
    // The first piece arrives, then the model holds the stream until the test moves the clock.
    test::ScriptedStream stream;
    stream.raw(test::provider::text("The lamp "))
        .clockPause(5'000)
        .raw(test::provider::text("*flickers*."))
        .raw(test::provider::finish("stop"))
        .raw(test::provider::done());
    model.route("POST", kScreenModelPath)
        .sse(stream)
        .json(200, screenCompletion(screenMovesJson({"Answer her", "Hide"})));
    showStory("{ characterId: \"screen-c3\" }");
    ASSERT_TRUE(until([&] { return screen()->valid(); }));
    ASSERT_TRUE(until([&] { return story()->live() && story()->liveText().contains("The lamp"); })) << state();
    harness->waitForRendering();

    // While the turn is written its beat is the thread's newest row, inside the list.
    ASSERT_FALSE(screen()->thread().isEmpty());
    EXPECT_EQ(screen()->thread().first().toMap().value("kind"), "live");
    EXPECT_EQ(screen()->messageRows(), 0);
    const QList<QQuickItem *> lives = shown("storyLiveBeat");
    ASSERT_EQ(lives.size(), 1);
    QQuickItem *list = harness->find("storyThread");
    bool inList = false;
    for (QQuickItem *up = lives.first(); up; up = up->parentItem())
        inList = inList || up == list;
    EXPECT_TRUE(inList) << "the live beat scrolls with the thread";
    EXPECT_TRUE(lives.first()->property("writing").toBool());
    EXPECT_TRUE(shown("storyBeat").isEmpty()) << "no finished beat yet";
    // The newest end of a bottom-to-top list: the live row sits just above the moves bar.
    const QRectF beat = lives.first()->mapRectToScene(QRectF(0, 0, lives.first()->width(), lives.first()->height()));
    const QQuickItem *bar = harness->find("storyMovesBar");
    const QRectF barRect = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
    EXPECT_NEAR(beat.bottom(), barRect.top() - 8, 1.0);
    test::shootLightAndDark(*harness, "story-screen-live-beat", &clock);

    // An empty thread: the live row, then the intro at the top.
    EXPECT_EQ(screen()->thread().size(), 2);
    EXPECT_EQ(screen()->thread().last().toMap().value("kind"), "intro");
    // The finished turn turns the live row into its beat.
    clock.advance(5'000);
    ASSERT_TRUE(until([&] { return !story()->live() && story()->messages().size() == 1; })) << state();
    harness->waitForRendering();
    EXPECT_NE(screen()->thread().first().toMap().value("kind"), "live");
    EXPECT_TRUE(shown("storyLiveBeat").isEmpty());
    EXPECT_EQ(beats(), QStringList({"The lamp *flickers*."}));
    expectNoWarnings();
}

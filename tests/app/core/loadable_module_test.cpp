#include "core/loadable_module.h"
#include "foundation/diagnostics.h"
#include "services/music/player/player_engine.h"

#include "support/await.h"

#include <QDir>
#include <QFileInfo>

namespace qm {
namespace {

TEST(LoadableModule, TheAudioEngineComesFromItsModuleBesideTheApplicationLibrary) {
    EXPECT_TRUE(QFileInfo::exists(QDir(applicationLibraryFolder()).filePath("libapp.so")));
    const auto entry = loadModuleEntry(QStringLiteral("qm_audio_engine"), "qm_audio_engine_create");
    ASSERT_TRUE(std::holds_alternative<ModuleEntry>(entry)) << std::get<QString>(entry).toStdString();
    std::unique_ptr<PlayerEngine> engine(static_cast<PlayerEngine *>(std::get<ModuleEntry>(entry)()));
    EXPECT_EQ(engine->state(), ProcessingState::idle);
    EXPECT_STREQ(engine->metaObject()->className(), "qm::AudioEngine");
    // Loaded once: a second ask gives the same entry.
    EXPECT_EQ(std::get<ModuleEntry>(loadModuleEntry(QStringLiteral("qm_audio_engine"), "qm_audio_engine_create")),
              std::get<ModuleEntry>(entry));
}

TEST(LoadableModule, AMissingModuleOrEntryGivesItsReason) {
    QStringList lines;
    log::setPrintSink([&](const QString &line) { lines << line; });
    const auto missing = loadModuleEntry(QStringLiteral("qm_no_such_module"), "qm_entry");
    ASSERT_TRUE(std::holds_alternative<QString>(missing));
    EXPECT_TRUE(std::get<QString>(missing).contains("libqm_no_such_module.so"))
        << std::get<QString>(missing).toStdString();
    // Tried once: asked again, the same reason, and one log line in all.
    const auto again = loadModuleEntry(QStringLiteral("qm_no_such_module"), "qm_entry");
    ASSERT_TRUE(std::holds_alternative<QString>(again));
    EXPECT_EQ(std::get<QString>(again), std::get<QString>(missing));
    EXPECT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.value(0).startsWith("[modules] qm_no_such_module could not be loaded: "))
        << lines.value(0).toStdString();
    log::setPrintSink({});

    const auto noEntry = loadModuleEntry(QStringLiteral("qm_audio_engine"), "qm_no_such_entry");
    ASSERT_TRUE(std::holds_alternative<QString>(noEntry));
    EXPECT_EQ(std::get<QString>(noEntry), "qm_audio_engine has no qm_no_such_entry");
}

} // namespace
} // namespace qm

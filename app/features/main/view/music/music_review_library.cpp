#include "features/main/view/music/music_review_library.h"

#include "features/approvals/sheets/reviews/music_review_sheet.h"
#include "features/main/view/music/music_library_controller.h"

namespace qm {

void installMusicReviewLibrary() {
    MusicReviewLibrary library;
    library.tracks = [] { return MusicLibraryController::getOrCreate()->avatarTracks(); };
    library.reload = []() -> QCoro::Task<void> {
        const std::shared_ptr<MusicLibraryController> controller = MusicLibraryController::getOrCreate();
        auto loading = controller->loadTracks();
        co_await std::move(loading);
    };
    library.publish = [](MusicTrack track) -> QCoro::Task<bool> {
        const std::shared_ptr<MusicLibraryController> controller = MusicLibraryController::getOrCreate();
        auto publishing = controller->publishMusic(std::move(track));
        const bool published = co_await std::move(publishing);
        co_return published;
    };
    MusicReviewSheetModel::setLibrary(std::move(library));
}

} // namespace qm

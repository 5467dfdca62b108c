#pragma once
// The recordings and teleprompter takes of this computer: two folders in the person's
// documents folder ("recordings", "teleprompter_takes"). Stored file paths are
// re-anchored onto them by their last path segment, so that a path saved by an earlier
// installation, or before the documents folder moved, still finds its file.

#include <QString>

#include <optional>

namespace qm {

class LocalMediaStore {
public:
    static constexpr const char *kRecordings = "recordings";
    static constexpr const char *kTeleprompterTakes = "teleprompter_takes";

    // The folder in the documents folder, created when missing and remembered. Throws
    // std::runtime_error when it cannot be created.
    static QString dir(const QString &name);
    // Resolves both folders once; a failure is logged and the next folder tried.
    static void warmUp();
    // The resolved folder + "/" + the stored path's last segment; the stored path
    // unchanged until the folder is resolved, for an empty path, or for a path that
    // ends with "/".
    static QString resolve(const QString &storedPath, const QString &name);
    // resolve() with the recordings folder; none and the empty text stay as they are.
    static std::optional<QString> resolveOrNull(const std::optional<QString> &storedPath);

    // Tests: forget the resolved folders.
    static void forgetForTests();
};

} // namespace qm

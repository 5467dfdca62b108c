#pragma once
// What this installation can take on when the backend places a card's work on one of
// the person's computers: editor windows, rendering, driving a video's production and
// sponsored-post work; which device to name as the executor of editor work; whether the
// roster says another computer is picked for agent turns; and, for the video tools
// that run on the person's own device, following a video's production here.
//
// The answers come from this computer's device policy, the Node runtime and the device
// roster. Each source is a replaceable hook, so tests and other code can stand in.

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class ThisInstall {
public:
    using Progress = std::function<void(const QString &)>;

    struct Hooks {
        // Whether the Node runtime is installed here.
        std::function<QCoro::Task<bool>()> nodeIsHere;
        // Whether the video driver works on this computer.
        std::function<bool()> driverWorksHere;
        // Whether a device tool's facility is built here (DeviceTools::worksHere): the
        // editors, the renderer and the sponsored-post routine are claimed only then.
        std::function<bool(const QString &)> toolWorksHere;
        // This computer's device id and display label.
        std::function<QPair<QString, QString>()> videoDriverDevice;
        std::function<QCoro::Task<bool>()> drivesVideosHere;
        // This computer's device id when it hosts editors, else empty.
        std::function<QCoro::Task<QString>()> editorHostDevice;
        // The roster's note that another computer is picked for agent turns.
        std::function<std::optional<QVariantMap>()> cardRunsElsewhere;
        // Follows a video project here: progress, project id, render.
        std::function<QCoro::Task<QVariantMap>(Progress, QString, bool)> driveVideo;
    };

    // "editors", "render", "video_driver", "linkedin_sponsor" as they apply: each only
    // while its tools work here and the device policy does not switch them off; empty
    // on any failure.
    static QCoro::Task<QStringList> thisInstallCan();
    static QCoro::Task<bool> thisInstallHostsEditors();
    static QCoro::Task<bool> thisInstallDrivesVideos();
    // Runs one of the video tools that run on the person's own device through the
    // website, naming this computer as the executor when it drives videos, and follows
    // the production here when the website hands it over.
    static QCoro::Task<QVariantMap> driveVideoHere(QString tool, QVariantMap arguments, QString conversationId,
                                                   Progress progress);

    // The hooks in force; replace one with a working function, never an empty one.
    static Hooks &hooks();
    // Puts every hook back to its default.
    static void resetHooks();

    // The capabilities as a tool answer: {"success": true, "can": [...],
    // "hosts_editors", "drives_videos", "runs_elsewhere" when another computer is picked}.
    static QCoro::Task<QVariantMap> capabilitiesTool();
};

} // namespace qm

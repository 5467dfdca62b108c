#pragma once
// The device tools open_editor and close_editor: the website's editors (board, image,
// studio, music) in a browser the agent controls on this computer, the agent's own
// browser or BrowserOS when it is ready.
//
// An open works out the document the window is to hold (given, remembered in the editor
// window memory, or new), signs the browser in with a one-time hand-off when the window
// is not already open and ready, asks the browser layer for the tab, then asks the
// website once a second, for up to 60 s, until it lists the window as open on this
// computer with its document. Then the tab is bound to the document and the document
// remembered. An editor that does not become usable answers the retryable failure
// "editor_unavailable" with a sentence for the agent and one for the person; the same
// failure is kept as the turn's pending tool failure, and a later successful open in
// the turn takes it back.
//
// Argument faults (an unknown editor or preset, doc_id with new_document, an image
// doc_id that is a video project, src outside the image editor) are answered before
// any browser work. Opens of one lane (the same document, or the same new window) run
// one after another; other lanes interleave.

#include "foundation/run_context.h"
#include "services/agent/tools/web_client.h"
#include "services/device/device_tools.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class EditorTools {
public:
    static constexpr qint64 kReadyTimeoutMs = 60'000;
    static constexpr qint64 kReadyPollMs = 1'000;
    static constexpr const char *kUnavailableCode = "editor_unavailable";
    static constexpr const char *kOpenNote =
        "Editor window ensured and ready. Address it with doc_id. browser_tab_id is only the browser lifecycle "
        "handle and must never be passed to editors or ask_editor.";
    static constexpr const char *kCloseNote = "Editor tabs closed. Its last document is remembered for reopen.";

    // Whether editors can be opened here: the agent browser's program is found and can
    // be run, or BrowserOS is installed. Without either, both tools answer at once that
    // they are not available on this computer.
    static bool available();

    // open_editor and close_editor. ctx is the tool call's run: its failure ledger, when
    // it has one, keeps the pending "editor_unavailable".
    static QCoro::Task<DeviceToolResult> openEditor(QVariantMap args, RunContext ctx = RunContext());
    static QCoro::Task<DeviceToolResult> closeEditor(QVariantMap args);

    // The lane of an open: editor ":" ("doc:" doc_id | "new:" conversation ":" title),
    // every part trimmed, the editor lower-cased.
    static QString laneKey(const QVariantMap &args);
    // Whether id names one of the signed-in person's video projects (a document of
    // users/{uid}/scene_lists); false when signed out, for an empty id or one with "/",
    // and on a failed read.
    static QCoro::Task<bool> isVideoProjectId(QString documentId);
    // The title of the browser tab group of an open: the card's series and episode, else
    // the card's text or the title (cut at 32), else "Quillmere · " and the kind's label.
    static QCoro::Task<QString> editorGroupTitle(QString accountId, QString activityId, QString editor, QString title);
    // A failed result with the "editor_unavailable" failure carrying the person's text;
    // the agent's text is the error, "editor_unavailable: " in front.
    static DeviceToolResult editorUnavailable(const QString &agentText, const QString &personText,
                                              const RunContext &ctx);

    // Makes the website client of one open (tests point it elsewhere); nullptr restores
    // a plain WebClient.
    using WebClientFactory = std::function<std::unique_ptr<WebClient>()>;
    static void setWebClientFactory(WebClientFactory factory);

private:
    static QCoro::Task<DeviceToolResult> ensureEditor(QVariantMap args, RunContext ctx);
    static DeviceToolResult noBrowserHere(const QString &what);
};

} // namespace qm

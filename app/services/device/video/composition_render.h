#pragma once
// render_composition: a composition (the agent's HTML or a filled library block) made
// renderable, rendered by HyperFrames through npx (an argument vector, never a shell)
// in the HyperFrames project's scratch folder, and the result filed into the agent's
// renders folder. The renderer runs at most 15 minutes; a stop of the tool step, a
// permanent failure it reports or the time limit ends its whole process tree.

#include "foundation/run_context.h"
#include "services/device/device_tools.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct RenderRun {
    enum class End { exited, stopped, permanentFailure, timedOut, notStarted };
    End end = End::exited;
    int exitCode = 0;
    QString startError;
    QString errorText; // the renderer's standard error (its end, when long)
};

class CompositionRender {
public:
    static constexpr qint64 kTimeoutMs = 900'000;

    static QCoro::Task<DeviceToolResult> render(QVariantMap args, DeviceToolProgress onProgress, RunContext ctx);

    static QString renderFormat(const QVariant &value);
    static std::optional<QString> variablesArg(const QVariant &value);
    static bool isPermanentRenderFailure(const QString &chunk);
    static std::optional<QString> settledFrame(QStringList files);
    static QString titleFrom(const QVariantMap &args, const QString &html);
    struct Frame {
        qint64 width = 0;
        qint64 height = 0;
    };
    static std::optional<Frame> dimsFrom(const QString &html);
    static std::optional<qint64> durationMsFrom(const QString &html);
    // The renderer's arguments after npx.
    static QStringList rendererArguments(const QString &project, const QString &composition, const QString &output,
                                         const QString &format, const std::optional<QString> &variables,
                                         bool usesTimelines);
    // Runs the renderer to its end, reporting the progress phases from its output.
    static QCoro::Task<RenderRun> waitForRender(QString program, QStringList arguments, QString folder,
                                                QProcessEnvironment env, DeviceToolProgress onProgress, RunContext ctx);
    // Uploads a file of the account into its cloud Library under the file's SHA-256
    // digest (content already there is not sent again); gives the download address and
    // throws the storage error.
    static QCoro::Task<QString> uploadOwnFile(QString file, QString account);
    // The last count characters of text (all of it when shorter).
    static QString tail(const QString &text, qsizetype count = 300);
};

} // namespace qm

#include "services/device/video/composition_render.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/device/tool_cancel.h"
#include "services/device/video/block_render.h"
#include "services/device/video/blocks_library.h"
#include "services/device/video/composition_prep.h"
#include "services/device/video/hyperframes_runtime.h"
#include "services/local/media/media_library.h"
#include "services/local/quillmere_paths.h"
#include "services/shell/child_process.h"
#include "services/shell/node_runtime.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace qm {

namespace {

const QString &stoppedText() {
    static const QString text = QStringLiteral("render stopped: you stopped the turn, so the renderer was ended");
    return text;
}

QVariantMap progress(const char *summary, const char *detail) {
    return {{QStringLiteral("summary"), QString::fromUtf8(summary)},
            {QStringLiteral("detail"), QString::fromUtf8(detail)},
            {QStringLiteral("status"), QStringLiteral("completed")}};
}

// A text argument: absent or null is empty; another type is refused.
QString renderTextArg(const QVariantMap &args, const char *key) {
    const QVariant value = args.value(QString::fromLatin1(key));
    if (isNull(value))
        return {};
    if (value.typeId() != QMetaType::QString)
        throw std::invalid_argument(std::string("\"") + key + "\" must be text");
    return value.toString();
}

void requireNumber(const QVariantMap &args, const char *key) {
    const QVariant value = args.value(QString::fromLatin1(key));
    if (!isNull(value) && !isNumber(value))
        throw std::invalid_argument(std::string("\"") + key + "\" must be a number");
}

QString runId() {
    return QString::number(Clock::instance().nowMs()) + QLatin1Char('-') +
           QString::number(QRandomGenerator::global()->generate() & 0xffffff, 16);
}

struct Phase {
    const char *marker;
    const char *summary;
    const char *detail;
};

constexpr Phase kPhases[] = {
    {"Capturing frame", "Capturing frames", "Recording the animation frame by frame"},
    {"Encoding", "Encoding video", "Compressing the frames into an MP4"},
    {"Assembling", "Assembling the video", "Joining frames and audio"},
    {"Render complete", "Render complete", "Saving to your Quillmere folder"},
};

struct Watch {
    QStringDecoder out{QStringDecoder::Utf8};
    QStringDecoder err{QStringDecoder::Utf8};
    QString errorText;
    bool reported[4] = {false, false, false, false};
    bool personStopped = false;
    bool permanent = false;
};

QString missingMessage(const QStringList &missing) {
    QString text = QStringLiteral("the composition references media that is not on this computer: ") +
                   missing.mid(0, 3).join(QStringLiteral(", "));
    if (missing.size() > 3)
        text += QStringLiteral(" (+") + QString::number(missing.size() - 3) + QStringLiteral(" more)");
    return text;
}

QString refusedMessage(const QStringList &refused) {
    QString text = QStringLiteral("the composition names files on this computer that are not pictures, video or "
                                  "audio, so they were not added to the render: ") +
                   refused.mid(0, 3).join(QStringLiteral(", "));
    if (refused.size() > 3)
        text += QStringLiteral(" (+") + QString::number(refused.size() - 3) + QStringLiteral(" more)");
    return text;
}

void writePrepared(const QString &path, const QString &text) {
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error(("could not write the prepared composition: " + file.errorString()).toStdString());
}

QString contentTypeFor(const QString &extension) {
    static const QHash<QString, QString> types{{QStringLiteral("mp4"), QStringLiteral("video/mp4")},
                                               {QStringLiteral("webm"), QStringLiteral("video/webm")},
                                               {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
                                               {QStringLiteral("png"), QStringLiteral("image/png")}};
    return types.value(extension);
}

} // namespace

QCoro::Task<QString> CompositionRender::uploadOwnFile(QString file, QString account) {
    auto hashJob = [file]() -> QString {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error(in.errorString().toStdString());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&in))
            throw std::runtime_error("the file could not be read");
        return QString::fromLatin1(hash.result().toHex());
    };
    auto hashing = runOnWorker(std::move(hashJob));
    const QString digest = co_await std::move(hashing);
    const QString name = QFileInfo(file).fileName();
    const QString extension =
        name.contains(QLatin1Char('.')) ? name.section(QLatin1Char('.'), -1).toLower() : QString();
    const QString path =
        QStringLiteral("users/") + account + QStringLiteral("/library/") + digest + QLatin1Char('.') + extension;
    platform::ObjectStorage &storage = platform::Platform::instance().storage();
    bool stored = false;
    QString address;
    try {
        auto addressing = storage.downloadUrl(path);
        const QUrl existing = co_await std::move(addressing);
        address = existing.toString();
        stored = true;
    } catch (const platform::StorageError &) {
        // Not stored yet: uploaded below.
    }
    if (stored)
        co_return address;
    const std::shared_ptr<platform::UploadTask> upload = storage.putFile(path, file, contentTypeFor(extension));
    auto uploading = upload->result();
    co_await std::move(uploading);
    auto addressing = storage.downloadUrl(path);
    const QUrl uploaded = co_await std::move(addressing);
    co_return uploaded.toString();
}

QString CompositionRender::tail(const QString &text, qsizetype count) {
    if (text.size() <= count)
        return text;
    qsizetype from = text.size() - count;
    if (text.at(from).isLowSurrogate())
        ++from;
    return text.mid(from);
}

QString CompositionRender::renderFormat(const QVariant &value) {
    const QString format = textForm(value).trimmed().toLower();
    for (const char *known : {"mp4", "webm", "mov", "png"}) {
        if (format == QLatin1String(known))
            return format;
    }
    return QStringLiteral("mp4");
}

std::optional<QString> CompositionRender::variablesArg(const QVariant &value) {
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap map = value.toMap();
    QVariantMap kept;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QVariant &v = it.value();
        if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::Bool ||
            (isNumber(v) && std::isfinite(v.toDouble())))
            kept.insert(it.key(), v);
    }
    if (kept.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(json::encode(kept));
}

bool CompositionRender::isPermanentRenderFailure(const QString &chunk) {
    return chunk.contains(QStringLiteral("this is permanent")) ||
           chunk.contains(QStringLiteral("reported zero duration"));
}

std::optional<QString> CompositionRender::settledFrame(QStringList files) {
    QStringList frames;
    for (const QString &file : files) {
        if (file.toLower().endsWith(QStringLiteral(".png")))
            frames << file;
    }
    if (frames.isEmpty())
        return std::nullopt;
    std::sort(frames.begin(), frames.end());
    return frames.last();
}

QString CompositionRender::titleFrom(const QVariantMap &args, const QString &html) {
    const QString name = args.value(QStringLiteral("name")).toString().trimmed();
    if (!name.isEmpty())
        return name;
    static const QRegularExpression id(QStringLiteral(R"re(data-composition-id=["']([^"']+))re"));
    const QRegularExpressionMatch match = id.match(html);
    if (match.hasMatch()) {
        QString title = match.captured(1).trimmed();
        title.replace(QLatin1Char('-'), QLatin1Char(' '));
        if (!title.isEmpty())
            return title;
    }
    return QStringLiteral("Rendered clip");
}

std::optional<CompositionRender::Frame> CompositionRender::dimsFrom(const QString &html) {
    static const QRegularExpression width(QStringLiteral(R"re(width\s*:\s*(\d+)\s*px)re"));
    static const QRegularExpression height(QStringLiteral(R"re(height\s*:\s*(\d+)\s*px)re"));
    const QRegularExpressionMatch w = width.match(html);
    const QRegularExpressionMatch h = height.match(html);
    if (!w.hasMatch() || !h.hasMatch())
        return std::nullopt;
    return Frame{w.captured(1).toLongLong(), h.captured(1).toLongLong()};
}

std::optional<qint64> CompositionRender::durationMsFrom(const QString &html) {
    static const QRegularExpression duration(QStringLiteral(R"re(data-duration=["']?([0-9.]+))re"));
    const QRegularExpressionMatch match = duration.match(html);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double seconds = match.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return std::nullopt;
    return std::llround(seconds * 1000);
}

QStringList CompositionRender::rendererArguments(const QString &project, const QString &composition,
                                                 const QString &output, const QString &format,
                                                 const std::optional<QString> &variables, bool usesTimelines) {
    QStringList arguments{QStringLiteral("-y"),     HyperframesRuntime::package(),
                          QStringLiteral("render"), project,
                          QStringLiteral("-c"),     composition,
                          QStringLiteral("-o"),     output};
    if (variables)
        arguments << QStringLiteral("--variables") << *variables;
    const bool still = format == QLatin1String("png");
    arguments << QStringLiteral("--format") << (still ? QStringLiteral("png-sequence") : format);
    if (still) {
        arguments << QStringLiteral("-f") << QStringLiteral("1") << QStringLiteral("-w") << QStringLiteral("1")
                  << QStringLiteral("--player-ready-timeout")
                  << (usesTimelines ? QStringLiteral("8000") : QStringLiteral("1500"));
    }
    return arguments;
}

QCoro::Task<RenderRun> CompositionRender::waitForRender(QString program, QStringList arguments, QString folder,
                                                        QProcessEnvironment env, DeviceToolProgress onProgress,
                                                        RunContext ctx) {
    auto watch = std::make_shared<Watch>();
    // The child's own stop: the person's stop of the step or a permanent failure.
    const std::shared_ptr<StepCancelToken> end = StepCancelToken::create();
    const std::function<void()> unhook = onStepStop(ctx, [watch, end] {
        if (!watch->permanent)
            watch->personStopped = true;
        end->cancel();
    });

    const auto noteFailure = [watch, end](const QString &chunk) {
        if (!watch->permanent && !watch->personStopped && isPermanentRenderFailure(chunk)) {
            watch->permanent = true;
            end->cancel();
        }
    };
    ChildRequest request;
    request.program = program;
    request.arguments = arguments;
    request.folder = folder;
    request.env = env;
    request.timeoutMs = kTimeoutMs;
    request.keepBytes = 0;
    request.onStdout = [watch, noteFailure, onProgress](const QByteArray &bytes) {
        const QString chunk = watch->out.decode(bytes);
        noteFailure(chunk);
        for (int i = 0; i < 4; ++i) {
            if (!watch->reported[i] && chunk.contains(QString::fromLatin1(kPhases[i].marker))) {
                watch->reported[i] = true;
                if (onProgress)
                    onProgress(progress(kPhases[i].summary, kPhases[i].detail));
            }
        }
    };
    request.onStderr = [watch, noteFailure](const QByteArray &bytes) {
        const QString chunk = watch->err.decode(bytes);
        noteFailure(chunk);
        watch->errorText += chunk;
        // Only the end of it is ever shown.
        if (watch->errorText.size() > 8192)
            watch->errorText = tail(watch->errorText, 4096);
    };

    RenderRun run;
    try {
        auto running = runChild(std::move(request), bindToolCancel(ctx, end));
        const ChildOutcome outcome = co_await std::move(running);
        unhook();
        run.errorText = watch->errorText;
        if (!outcome.started) {
            run.end = RenderRun::End::notStarted;
            run.startError = outcome.startError;
        } else if (outcome.timedOut) {
            run.end = RenderRun::End::timedOut;
        } else if (outcome.exitCode && !watch->personStopped && !watch->permanent) {
            run.end = RenderRun::End::exited;
            run.exitCode = *outcome.exitCode;
        } else if (watch->permanent) {
            run.end = RenderRun::End::permanentFailure;
        } else if (watch->personStopped) {
            run.end = RenderRun::End::stopped;
        } else {
            // Ended by a signal nobody here sent.
            run.end = RenderRun::End::exited;
            run.exitCode = -1;
        }
    } catch (...) {
        unhook();
        throw;
    }
    co_return run;
}

QCoro::Task<DeviceToolResult> CompositionRender::render(QVariantMap args, DeviceToolProgress onProgress,
                                                        RunContext ctx) {
    // 1-3: the composition.
    const QString givenHtml = renderTextArg(args, "html");
    const QString blockName = renderTextArg(args, "block").trimmed();
    renderTextArg(args, "aspect");
    renderTextArg(args, "name");
    const QString prompt = renderTextArg(args, "prompt");
    requireNumber(args, "width");
    requireNumber(args, "height");
    const std::optional<double> seconds = BlockRender::durationArg(args.value(QStringLiteral("durationSec")));
    QString composition;
    if (givenHtml.isEmpty() && !blockName.isEmpty()) {
        // The starter set is in place before a block is looked up, so a starter block
        // renders on a fresh install too.
        HyperframesRuntime::ensureStarterBlocks();
        const std::optional<LibraryBlock> block = BlocksLibrary::readBlock(blockName);
        if (!block)
            co_return DeviceToolResult::failed(QStringLiteral("no block named \"") + blockName +
                                               QStringLiteral("\" \u2014 call list_blocks to see what exists"));
        const QVariant declared = block->meta.value(QStringLiteral("slots"));
        composition = BlockRender::applySlots(BlockRender::withDuration(block->html, seconds),
                                              isMap(declared) ? declared.toMap() : QVariantMap(),
                                              BlockRender::cleanValues(args.value(QStringLiteral("slots"))));
    } else if (!givenHtml.isEmpty()) {
        composition = BlockRender::withDuration(givenHtml, seconds);
    }
    if (composition.isEmpty())
        co_return DeviceToolResult::failed(QStringLiteral("render_composition needs { html } or { block }"));

    // 4-6: the checks.
    const std::optional<QString> uid = BlocksLibrary::signedInUid();
    if (!uid)
        co_return DeviceToolResult::failed(
            QStringLiteral("not signed in \u2014 cannot file the render into your Quillmere folder"));
    QString scaffold;
    try {
        scaffold = HyperframesRuntime::ensureScaffold();
    } catch (const std::exception &error) {
        co_return DeviceToolResult::failed(QStringLiteral("HyperFrames runtime unavailable: ") +
                                           QString::fromUtf8(error.what()));
    }
    auto checking = NodeRuntime::isAvailable();
    const bool haveNode = co_await std::move(checking);
    if (!haveNode) {
        co_return DeviceToolResult::failed(
            QStringLiteral("Rendering needs the Node.js that comes with Quillmere, and it is missing from this "
                           "install. Reinstall Quillmere from ") +
            ServerAddresses::publicUrl(ServerAddresses::Server::Website) +
            QStringLiteral("/download, then try again."));
    }

    // 7-12: the workspace.
    const QString project = QuillmerePaths::hyperframesProject();
    HyperframesRuntime::ensureStarterBlocks();
    for (const QString &file : HyperframesRuntime::scaffoldFiles()) {
        const QString from = QDir(scaffold).filePath(file);
        if (!QFileInfo::exists(from))
            continue;
        const QString to = QDir(project).filePath(file);
        QFile::remove(to);
        if (!QFile::copy(from, to))
            throw std::runtime_error(("could not copy " + file + " into the HyperFrames project").toStdString());
    }
    const QString id = runId();
    const QString runs = QuillmerePaths::hyperframesRuns();
    const QString format = renderFormat(args.value(QStringLiteral("format")));
    const bool still = format == QLatin1String("png");
    const std::optional<QString> variables = variablesArg(args.value(QStringLiteral("variables")));
    const QString output = QDir(runs).filePath(still ? id : id + QLatin1Char('.') + format);

    QString prepared = composition;
    if (still)
        prepared = CompositionPrep::ensureStillDuration(prepared);
    prepared = CompositionPrep::ensureCompositionFrame(prepared, args);
    prepared = CompositionPrep::ensureNoTimeline(prepared);
    prepared = CompositionPrep::ensureMediaTiming(prepared);
    prepared = CompositionPrep::resolveAnimationVars(prepared);
    const StagedComposition staged = CompositionPrep::stageLocalMedia(prepared, project, *uid);
    if (!staged.missing.isEmpty())
        co_return DeviceToolResult::failed(missingMessage(staged.missing));
    if (!staged.refused.isEmpty())
        co_return DeviceToolResult::failed(refusedMessage(staged.refused));
    prepared = staged.html;
    if (prepared.contains(BlockRender::gsapCdnAddress()) && HyperframesRuntime::ensureLocalGsap(project))
        prepared = BlockRender::withLocalGsap(prepared);
    // The prepared composition lies in .runs while its staged media and GSAP copy are
    // named "assets/…" from the project: .runs/assets leads there too.
    const QString runsAssets = QDir(runs).filePath(QStringLiteral("assets"));
    if (!QFileInfo(runsAssets).isSymLink() && !QFileInfo::exists(runsAssets))
        QFile::link(QStringLiteral("../assets"), runsAssets);
    const QString relative = QStringLiteral(".runs/") + id + QStringLiteral(".html");
    writePrepared(QDir(project).filePath(relative), prepared);
    if (onProgress)
        onProgress(progress("Preparing the composition", "Setting up the render workspace on this computer"));

    // 13-18: the renderer.
    auto finding = NodeRuntime::npx();
    const std::optional<QString> npx = co_await std::move(finding);
    if (stepStopped(ctx))
        co_return DeviceToolResult::failed(stoppedText());
    auto building = HyperframesRuntime::environment();
    const QProcessEnvironment env = co_await std::move(building);
    const QStringList arguments =
        rendererArguments(project, relative, output, format, variables, composition.contains("__timelines"));
    auto rendering = waitForRender(npx.value_or(QStringLiteral("npx")), arguments, project, env, onProgress, ctx);
    const RenderRun run = co_await std::move(rendering);

    // 19-21: how it ended.
    if (run.end == RenderRun::End::stopped) {
        QuillmerePaths::pruneHyperframesRuns();
        co_return DeviceToolResult::failed(stoppedText());
    }
    if (run.end == RenderRun::End::notStarted) {
        QuillmerePaths::pruneHyperframesRuns();
        throw std::runtime_error(("the renderer could not be started: " + run.startError).toStdString());
    }
    if (run.end != RenderRun::End::exited || run.exitCode != 0) {
        QString reason;
        if (run.end == RenderRun::End::timedOut)
            reason = QStringLiteral("render timed out after 15 min");
        else if (run.end == RenderRun::End::permanentFailure)
            reason = QStringLiteral("render failed");
        else
            reason = QStringLiteral("render exited ") + QString::number(run.exitCode);
        QuillmerePaths::pruneHyperframesRuns();
        co_return DeviceToolResult::failed(reason + QStringLiteral(": ") + tail(run.errorText));
    }

    // Saving.
    QString file;
    if (still) {
        QStringList files;
        const QDir frames(output);
        if (frames.exists()) {
            for (const QFileInfo &info : frames.entryInfoList(QDir::Files))
                files << info.absoluteFilePath();
        }
        const std::optional<QString> frame = settledFrame(files);
        if (!frame)
            co_return DeviceToolResult::failed(QStringLiteral("render produced no frames"));
        file = *frame;
    } else {
        if (!QFileInfo::exists(output))
            co_return DeviceToolResult::failed(QStringLiteral("render produced no ") + format +
                                               QStringLiteral(" file"));
        file = output;
        if (format == QLatin1String("mp4")) {
            auto fillEnv = NodeRuntime::environment();
            const QProcessEnvironment edgeEnv = co_await std::move(fillEnv);
            const double probeAt = static_cast<double>(durationMsFrom(prepared).value_or(1000)) / 2000.0;
            auto filling = BlockRender::fillRightStrip(file, edgeEnv, probeAt);
            co_await std::move(filling);
        }
    }
    const QString title = titleFrom(args, composition);
    SaveRender options;
    options.extension = format;
    if (const std::optional<Frame> frame = dimsFrom(composition)) {
        options.width = frame->width;
        options.height = frame->height;
    }
    if (!still)
        options.durationMs = durationMsFrom(composition);
    if (!prompt.isEmpty())
        options.prompt = prompt;
    auto saving = MediaLibrary::saveRender(Clock::instance().now().toLocalTime(), file, QStringLiteral("hyperframes"),
                                           title, *uid, options);
    const std::optional<MediaItem> item = co_await std::move(saving);
    QuillmerePaths::pruneHyperframesRuns();
    if (!item)
        co_return DeviceToolResult::failed(
            QStringLiteral("render finished but the file could not be saved to the library"));
    const QString saved = QuillmerePaths::resolve(item->libraryPath);

    QVariantMap result{{QStringLiteral("tool"), QStringLiteral("render_composition")},
                       {QStringLiteral("kind"), QStringLiteral("video")},
                       {QStringLiteral("title"), item->title},
                       {QStringLiteral("path"), item->libraryPath},
                       {QStringLiteral("file"), saved},
                       {QStringLiteral("bytes"), item->bytes}};
    if (item->width)
        result.insert(QStringLiteral("width"), *item->width);
    if (item->height)
        result.insert(QStringLiteral("height"), *item->height);
    if (item->durationMs && !still)
        result.insert(QStringLiteral("durationMs"), *item->durationMs);
    const QVariant upload = args.value(QStringLiteral("upload"));
    if (upload.typeId() == QMetaType::Bool && upload.toBool()) {
        QString uploadError;
        try {
            auto uploading = uploadOwnFile(saved, *uid);
            const QString url = co_await std::move(uploading);
            result.insert(QStringLiteral("url"), url);
        } catch (const std::exception &error) {
            uploadError = QStringLiteral("upload failed: ") + QString::fromUtf8(error.what());
        }
        if (!uploadError.isEmpty())
            result.insert(QStringLiteral("uploadError"), uploadError);
    }
    co_return DeviceToolResult::answer(result);
}

} // namespace qm

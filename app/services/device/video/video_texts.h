#pragma once
// Small helpers shared by the video runners.

#include "core/api_client.h"
#include "services/shell/child_process.h"
#include "services/shell/node_runtime.h"

#include <QDir>
#include <QFileInfo>

#include <QString>

namespace qm::video {

// Where Quillmere is downloaded from, named by the sentences about a missing Node.
inline QString downloadPage() { return EnvConfig::publicWebsiteUrl() + QStringLiteral("/download"); }

// The last count code points of text (all of it when shorter).
inline QString lastCodePoints(const QString &text, qsizetype count) {
    qsizetype start = text.size();
    qsizetype taken = 0;
    while (start > 0 && taken < count) {
        --start;
        if (start > 0 && text.at(start).isLowSurrogate() && text.at(start - 1).isHighSurrogate())
            --start;
        ++taken;
    }
    return text.mid(start);
}

// Whether a Node program can run here, looked up as NodeRuntime does (QUILLMERE_NODE_BIN,
// the folder beside the program, the search path), without waiting.
inline bool nodeHere() {
    const auto holdsNode = [](const QString &folder) {
        return !folder.isEmpty() && QFileInfo(QDir(folder).filePath(QStringLiteral("node"))).isExecutable();
    };
    return holdsNode(qEnvironmentVariable("QUILLMERE_NODE_BIN").trimmed()) || holdsNode(NodeRuntime::bundledBinDir()) ||
           !findProgram(QStringLiteral("node")).isEmpty();
}

} // namespace qm::video

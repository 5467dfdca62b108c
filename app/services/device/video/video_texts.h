#pragma once
// Small text helpers shared by the video runners.

#include "core/api_client.h"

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

} // namespace qm::video

#pragma once
// Files the media a tool-server app's tool made into the person's library: the tool
// declares its files in its result (a "_quillmere_media" list, at the top or inside a
// text entry of its content), and each existing file is filed into the agent project's
// folder of its kind.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class CreativeMediaIngest {
public:
    static constexpr int kMaxDeclarations = 20;
    static constexpr qint64 kMaxBytes = 536'870'912;

    // One outcome per declaration that gave one ({"filed": true, "kind", "title",
    // "libraryPath", "bytes", "originalPath"} or {"path", "filed": false, "error"});
    // none when the result declares nothing, nobody is signed in, or nothing came of it.
    // Text entries that held declarations are rewritten without them.
    static QCoro::Task<std::optional<QVariantList>> ingestFromResult(QVariantMap *result, QString source);
};

} // namespace qm

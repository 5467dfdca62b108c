#pragma once
// The library of composition blocks on this computer: the person's own blocks ("user")
// and the starter blocks shipped with the program ("starter"), each a folder with
// block.html, block.json and perhaps preview.png inside the HyperFrames project. The
// tools list_blocks, save_block and hyperframes_add, and the reads the renderer uses.

#include "services/device/device_tools.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct LibraryBlock {
    QString html;
    QVariantMap meta;
};

class BlocksLibrary {
public:
    static QCoro::Task<DeviceToolResult> listBlocks();
    static QCoro::Task<DeviceToolResult> saveBlock(QVariantMap args);
    static QCoro::Task<DeviceToolResult> hyperframesAdd(QVariantMap args);

    // The visible block of that name: the person's own first, then the starter one.
    static std::optional<LibraryBlock> readBlock(const QString &name);
    // The block folder's block.json; an empty map when missing or not an object.
    static QVariantMap blockMeta(const QString &folder);
    // Whether a user block's metadata lets the account see it: no owner, or this one.
    static bool blockBelongsTo(const QVariantMap &meta, const std::optional<QString> &uid);
    static std::optional<QString> signedInUid();
    // The ids declared in the composition's data-composition-variables attribute.
    static QStringList declaredVariables(const QString &html);

    // hyperframes_add's reading of an installed composition: its declared variables
    // (objects with "id", "type" and "default"/"label" when present) and its length.
    static QVariantList addedVariables(const QString &html);
    static std::optional<double> addedDuration(const QString &html);
    // The longest the registry install may run.
    static constexpr qint64 kAddTimeoutMs = 240'000;
};

} // namespace qm

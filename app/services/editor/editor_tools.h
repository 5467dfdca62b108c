#pragma once
// The device tools that open and close the website's editors in the agent's browser.
// They arrive with the browser automation; until then both answer that no editor can
// be opened here, with the structured failure "editor_unavailable".

#include "services/device/device_tools.h"

#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace qm {

class EditorTools {
public:
    // Whether editors can be opened in the agent's browser here: not until the browser
    // automation is built.
    static bool available() { return false; }
    static QCoro::Task<DeviceToolResult> openEditor(QVariantMap args);
    static QCoro::Task<DeviceToolResult> closeEditor(QVariantMap args);
};

} // namespace qm

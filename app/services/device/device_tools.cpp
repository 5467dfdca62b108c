#include "services/device/device_tools.h"

// The dispatcher's body is in services/device/tools/device_tool_dispatch.cpp, beside its
// handlers and the approval engine they use.

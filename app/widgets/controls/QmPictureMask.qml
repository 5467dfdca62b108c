import QtQuick
import Qt5Compat.GraphicalEffects

// A picture drawn through a mask's shape (set `source` and `maskSource`). The faces and
// covers that round a picture make it from this file once there is a picture to
// round, so the effects' module is loaded with the first one, not with the window.
OpacityMask {}

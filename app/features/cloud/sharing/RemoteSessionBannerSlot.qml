import QtQuick
import Quillmere

// The banner in the desktop frame's place under the title bar, over this computer's
// screen-share host.
RemoteSessionBanner {
    objectName: "remoteSessionBannerSlotView"
    model: RemoteSessionBannerModel {}
}

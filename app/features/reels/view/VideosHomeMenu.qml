import QtQuick
import Quillmere

// The videos home's side menu: an entry goes where the controller says, replacing the
// page or over it.
CommonTopMenuDrawer {
    id: menu
    required property VideosHomeController controller
    onSelected: item => {
        const to = Object.assign({}, menu.controller.menuDestination(item))
        if (to.replace !== undefined)
            Navigator.replaceTop(to.replace, to.arguments || {}, false, to.transition !== "none")
        else if (to.screen !== undefined)
            Navigator.pushNamed(to.name, to.screen, to.arguments || {})
    }
}

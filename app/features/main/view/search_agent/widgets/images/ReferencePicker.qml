import QtQuick
import QtQuick.Dialogs

// The system's picker for reference pictures (several at once).
FileDialog {
    title: "Pick reference pictures"
    fileMode: FileDialog.OpenFiles
    nameFilters: ["Pictures (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"]
}

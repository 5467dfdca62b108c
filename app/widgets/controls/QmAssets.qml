pragma Singleton
import QtQuick

// Where the pictures shipped with the application live inside the QML module.
QtObject {
    readonly property string root: "qrc:/qt/qml/Quillmere/"

    // An asset by its path under the module, e.g. "assets/images/logo.png".
    function url(path) { return root + path }

    readonly property string logo: url("assets/images/logo.png")
    readonly property string underline: url("assets/images/line_purple.png")
    readonly property string appBackground: url("assets/images/splash_bg.png")
    readonly property string profileBackground: url("assets/images/bgprofile.png")
}

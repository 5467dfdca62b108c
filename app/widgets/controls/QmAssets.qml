pragma Singleton
import QtQuick

// Where the pictures shipped with the application live inside the QML module.
QtObject {
    readonly property string root: "qrc:/qt/qml/Quillmere/"

    // An asset by its path under the module, e.g. "assets/images/logo.png".
    function url(path) { return root + path }

    readonly property string logo: url("assets/images/logo.svg")
    readonly property string logoPng: url("assets/images/logo.png")
    readonly property string appIcon: url("assets/images/app_icon.svg")
    readonly property string underline: url("assets/images/line_purple.png")
    // The background picture of dark screens, and its light counterpart.
    readonly property string appBackground: url("assets/images/app_background_dark.svg")
    readonly property string appBackgroundLight: url("assets/images/app_background_light.svg")
    readonly property string splash: url("assets/images/SplashBackground_v2.svg")
    readonly property string assistant: url("assets/images/assistant.svg")
    readonly property string profileBackground: url("assets/images/bgprofile.png")
    // The narrow and the wide picture of intro page n (1 to 6).
    function introPicture(n, wide) { return url("assets/images/onBoard" + n + (wide ? "_wide" : "") + ".svg") }
}

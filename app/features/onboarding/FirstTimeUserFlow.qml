import QtQuick
import Quillmere

// The first-run frame: makes sure the first-run controller is registered (an
// existing one keeps what was entered) and shows the avatar name screen. A first run
// left in the middle (the program ended) comes back to the step it reached, with the
// steps before it under it and every field as it was given.
Item {
    id: frame
    objectName: "firstTimeUserFlow"
    property var page: ({})
    readonly property FirstTimeFlowController flow: FirstRun.controller()
    readonly property int reached: flow.restoreDraft()

    // Once the frame stands: the steps reached are put on top of it, once.
    Timer {
        interval: 0
        running: frame.reached > 1
        onTriggered: frame.comeBack()
    }

    function comeBack() {
        Navigator.push("AvatarDescriptionScreen", {}, true)
        const screens = ["OnboardingQuestionFlow.focus", "OnboardingQuestionFlow.life",
                         "OnboardingQuestionFlow.direction"]
        for (let step = 3; step <= frame.reached; ++step)
            Navigator.pushNamed("/onboarding-question-" + step, screens[step - 3])
    }

    AvatarNameScreen {
        anchors.fill: parent
    }
}

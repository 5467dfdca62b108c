import QtQuick
import QtQuick.Controls

// A page route with the application's fade: the page to push and its optional
// arguments. Push it on a QmStackView (which carries the fade):
//
//   QmPageRoute { id: messagesRoute; content: messagesPage; arguments: ({ id: 7 }) }
//   messagesRoute.pushOn(stack)
//
// A page that declares `property var routeArguments` receives the arguments.
QtObject {
    id: route
    property Component content: null
    property var arguments: undefined
    readonly property int transitionDuration: 190

    function pushOn(stack) {
        if (!stack || !content)
            return null
        const item = stack.push(content, {}, StackView.PushTransition)
        if (item && ("routeArguments" in item))
            item.routeArguments = route.arguments
        return item
    }
}

#pragma once
// The start-up bindings: the controllers that the sign-in, first-run and home
// screens look up, and the short-video repository. Runs when the root is first
// built and again when the navigation stack is replaced with the sign-in screen or
// the first-time flow. A type already registered is left as it is.

namespace qm {

class AppBindings {
public:
    static void dependencies();
};

} // namespace qm

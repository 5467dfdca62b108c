import QtQuick
import Qt5Compat.GraphicalEffects

// The frosted bar's blur of what scrolls behind it: a Gaussian of deviation 18.
GaussianBlur {
    objectName: "analyticsAppBarBlur"
    radius: 36
    samples: 37
    deviation: 18
}

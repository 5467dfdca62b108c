import QtQuick
import Quillmere

// The frosted bar's blur of what scrolls behind it: a Gaussian of deviation 18.
QmGaussianBlur {
    objectName: "analyticsAppBarBlur"
    radius: 36
    samples: 37
    deviation: 18
}

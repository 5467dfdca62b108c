#pragma once
// The music library's controller; registered only once a screen created it, and
// deleted at sign-out. Holds nothing yet: the library arrives with its screens.

#include <QObject>

namespace qm {

class MusicLibraryController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

} // namespace qm

#pragma once
// The program's icon on the Linux desktop. Desktop entries name it "Icon=quillmere";
// the icon theme finds it as "<XDG_DATA_HOME or ~/.local/share>/icons/hicolor/
// scalable/apps/quillmere.svg", which installAppIcon() writes (atomically, owner
// read-write; left alone when it already holds the same picture).

#include <QByteArray>
#include <QString>

namespace qm::platform {

inline constexpr const char *kAppIconName = "quillmere";

// Where the icon theme looks for the program's scalable icon.
QString appIconPath();

// Writes svg there unless the file already holds it. False (with error set) when it
// cannot be written; never throws.
bool installAppIcon(const QByteArray &svg, QString *error = nullptr);

} // namespace qm::platform

#pragma once
// What assistive technology reads of a password field: Qt Quick's own accessible
// text field hands out the field's real text, so a screen reader (and any program on
// the accessibility bus) could read a password as it is typed. Installed once, this
// gives every text field that masks what it shows an accessible of the program's own:
// the role of a password field, its name, its state and what the screen shows (the
// mask characters), never the text behind them. It serves every one-line text field
// (a field's echo mode is bound only after the field is made, and its accessible is
// made with it): what a field shows is read when asked.

namespace qm {

// Installs the accessible for masked text fields (once; later calls do nothing).
void installMaskedTextAccessible();

} // namespace qm

#pragma once
// Markdown turned into one line of plain text for previews (conversation lists,
// entry cards): marks, links, images and code fences removed, escaped characters
// kept, every run of white space made a single space.

#include <QString>

namespace qm {

QString markdownToPreview(const QString &markdown);

} // namespace qm

#pragma once
// Making text from the backend, the cloud store, web pages and pasted text fit to
// show: HTML entities decoded, UTF-8 that was read one byte per character
// repaired, and stray control characters removed. Pure functions.

#include <QString>

#include <optional>

namespace qm {

class HtmlUtils {
public:
    // The text with every HTML entity decoded (named and numeric). Text without an
    // entity-shaped sequence ("&" letters/digits/"_"/"#" ";") is returned as is;
    // otherwise the text is read as an HTML document and the text of its body is
    // returned, so tags are dropped as well.
    static QString decodeHtmlEntities(const QString &text);

    // Entities decoded, mis-decoded UTF-8 repaired, mis-decoded punctuation
    // replaced, and U+FFFD, "Â" and C1 control characters removed.
    static QString normalizeDisplayText(const QString &text);

    // Text whose characters all fit in one byte and that looks like UTF-8 read as
    // single bytes ("CafÃ©") decoded back ("Café"); anything else unchanged.
    static QString repairUtf8Mojibake(const QString &text);

    // The text content of the body of text read as an HTML document, or nullopt
    // when the document has no body (a frameset document).
    static std::optional<QString> htmlBodyText(const QString &html);

    // The plain replacements used when a document cannot be read: the common
    // entities ("&#x27;", "&#39;", "&quot;", "&amp;", "&lt;", "&gt;", "&nbsp;").
    static QString replaceCommonEntities(const QString &text);
};

} // namespace qm

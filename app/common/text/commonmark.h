#pragma once
// Markdown parsed by cmark-gfm: CommonMark with GitHub's tables, strike-through, bare
// links and task lists. The tree is cmark's own (cmark-gfm.h); it is freed with the
// handle. Raw HTML in the text stays in the tree as HTML nodes, which the readers of
// the tree show as text, never as markup.

#include <QByteArray>

#include <memory>

struct cmark_node;

namespace qm {

struct CommonMarkTreeFree {
    void operator()(cmark_node *node) const;
};
using CommonMarkTree = std::unique_ptr<cmark_node, CommonMarkTreeFree>;

// The document of utf8 (never null); options are cmark's CMARK_OPT_* flags. Bare
// links ("https://…", "www.…") become link nodes only with bareLinks: that extension
// takes time growing with the square of a line full of "<http://a<", so readers that
// show a link's text anyway go without it.
CommonMarkTree parseCommonMark(const QByteArray &utf8, int options = 0, bool bareLinks = true);

// Whether node is the named node of an extension ("table", "table_row", "table_cell",
// "strikethrough", "tasklist").
bool isCommonMarkExtensionNode(cmark_node *node, const char *name);

} // namespace qm

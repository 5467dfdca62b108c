#include "common/text/commonmark.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstring>
#include <mutex>

namespace qm {

void CommonMarkTreeFree::operator()(cmark_node *node) const { cmark_node_free(node); }

CommonMarkTree parseCommonMark(const QByteArray &utf8, int options, bool bareLinks) {
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    cmark_parser *parser = cmark_parser_new(options | CMARK_OPT_VALIDATE_UTF8);
    for (const char *name : {"table", "strikethrough", "autolink", "tasklist"}) {
        if (!bareLinks && std::strcmp(name, "autolink") == 0)
            continue;
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    }
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    CommonMarkTree tree(cmark_parser_finish(parser));
    cmark_parser_free(parser);
    if (!tree)
        tree.reset(cmark_node_new(CMARK_NODE_DOCUMENT));
    return tree;
}

bool isCommonMarkExtensionNode(cmark_node *node, const char *name) {
    const char *type = cmark_node_get_type_string(node);
    return type && std::strcmp(type, name) == 0;
}

} // namespace qm

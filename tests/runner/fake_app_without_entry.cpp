// A stand-in for an application library that lacks the entry point.
#include <QtGlobal>

extern "C" Q_DECL_EXPORT int quillmere_something_else() { return 1; }

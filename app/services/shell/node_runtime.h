#pragma once
// Where Node.js is on this computer, for the tools that run Node programs (tool-server
// apps started with node or npx, posting routines, video renderers). The folder is
// looked up once per process; an answer of none is kept as well, so Node installed
// while the application runs is found after the next start.

#include <QProcessEnvironment>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class NodeRuntime {
public:
    // The folder that holds the node program: QUILLMERE_NODE_BIN when set and holding
    // node, else the "node" folder next to the program, else the folder of the node
    // on the search path, else ~/.local/bin or /usr/local/bin; none when not found.
    static QCoro::Task<std::optional<QString>> binDir();
    static QCoro::Task<std::optional<QString>> node();
    static QCoro::Task<std::optional<QString>> npx();
    static QCoro::Task<bool> isAvailable();
    // The folder "node" next to the program's executable.
    static QString bundledBinDir();
    // The environment of a Node child: base's PATH with the Node folder in front, then
    // the search path (UserPath).
    static QCoro::Task<QProcessEnvironment> environment(QProcessEnvironment base = {});

    // Tests: forget the kept answer.
    static void resetForTests();

private:
    static QCoro::Task<std::optional<QString>> tool(QString name);
    static std::optional<QString> lookUp();
};

} // namespace qm

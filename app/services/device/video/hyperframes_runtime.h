#pragma once
// The HyperFrames renderer's side of this computer: the renderer's pinned package, the
// project scaffold and the starter blocks copied out of the application's assets, the
// local GSAP copy, and the environment a renderer child gets (Node first on the path,
// telemetry off, this computer's Chromium instead of a downloaded browser).

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace qm {

class HyperframesRuntime {
public:
    // What npx runs: the renderer at the one version the program is built against.
    static QString package() { return QStringLiteral("hyperframes@0.8.136"); }
    // The three project files the renderer reads.
    static const QStringList &scaffoldFiles();

    // Writes the scaffold files into "hyperframes" in the application's support folder
    // once per run of the program and gives that folder; throws when an asset is
    // missing or the folder cannot be written.
    static QString ensureScaffold();
    // Installs the starter blocks that are new in this library version, and replaces
    // unedited copies of older versions; gives how many block folders it wrote. Never
    // throws.
    static int ensureStarterBlocks();
    // Whether assets/gsap-3.14.2.min.js is in the project (written from the asset when
    // missing).
    static bool ensureLocalGsap(const QString &project);

    // 32-bit FNV-1a over the UTF-16 code units, as 8 lowercase hexadecimal digits.
    static QString blockHash(const QString &text);

    // The environment of a HyperFrames child: the Node environment with the extra
    // variables, telemetry and colours off, and the browser pointed at this computer's
    // Chromium (QUILLMERE_AGENT_CHROME, else chromium or google-chrome on the search
    // path) so the renderer never fetches one of its own.
    static QCoro::Task<QProcessEnvironment> environment(QProcessEnvironment extra = {});
    // The browser the renderer drives; empty when this computer has none.
    static QString browser();

    // The application asset at the path under assets/ ("blocks/library.json").
    static QByteArray asset(const QString &path);

    // Tests: forget the remembered scaffold folder.
    static void resetForTests();
};

} // namespace qm

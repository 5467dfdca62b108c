#pragma once
// The one list of places on this computer that the agent's own hands never reach:
// the key folders and logins, the keyrings and password stores, the browser profiles,
// the system's and this program's own secrets, and the files that govern the agent
// (its device policy, its tool-server lists and the skill folders it loads).
//
// Three readers share it. The command rules refuse a command that names a place
// (patterns()); the files tool neither reads, walks nor changes one (patterns() for
// the path, fileIds() for the file it actually opened); and the sandbox every agent
// process runs in hides each hidden place and mounts each governing place read-only
// (places()).

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

namespace qm::protected_places {

// What the sandbox does with a place.
enum class Guard {
    hidden,   // an empty folder (or an empty file) where it lies
    readOnly, // visible, never changed
};

struct Place {
    QString path; // absolute, cleaned; the place need not exist
    Guard guard = Guard::hidden;
    // A login file the person may still open through the files tool when asked (the
    // sandbox hides it all the same).
    bool askFirst = false;
};

// A text pattern of a protected place. `credential`: a place that holds credentials,
// which nothing reads, not even the files tool; the other rows are system and program
// files a command may not name.
struct Pattern {
    QRegularExpression re;
    bool credential = false;
};

// Every pattern, in table order.
const QList<Pattern> &patterns();

// The places relative to the home folder that govern the agent: its device policy, its
// tool-server list and every skill folder the program loads (those last in the order
// they are searched: the person's other AI tools' folder, then the program's own).
const QStringList &governingPlaces();
const QStringList &skillFolders();

// This program's own secret files and folders where they lie on this computer: its
// model provider settings, its sign-in folder, its secure store and the local
// service's private folder.
QStringList ownSecretPlaces();

// Every place the sandbox hides or keeps read-only, for a home folder: the hidden ones
// first (key folders, logins, keyrings, browser profiles, the system's secret files,
// this program's own data and settings folders), then the governing ones (the agent's
// files and the other tool-server lists the program reads).
QList<Place> places(const QString &home);

// The identity of one file on this computer.
struct FileId {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileId &) const = default;
};
inline size_t qHash(const FileId &id, size_t seed = 0) { return ::qHash(id.device ^ (id.inode << 1), seed); }

// The files and folders inside the hidden places of a home folder (those not askFirst) (each place walked
// at most kWalkDepth folders down and kWalkEntries entries, links not followed):
// a file opened under another name is still known by these. Reads the disk: call it
// off the UI thread.
inline constexpr int kWalkDepth = 6;
inline constexpr int kWalkEntries = 4'000;
QSet<FileId> fileIds(const QString &home);

} // namespace qm::protected_places

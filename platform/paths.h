#pragma once
// Where the program keeps its files on this platform, and how: the person's data is
// readable by their own account alone.

#include <QFileDevice>
#include <QString>
#include <QStringList>

namespace qm::platform {

// The per-user local application data folder ($XDG_DATA_HOME, else ~/.local/share);
// the Linux counterpart of LOCALAPPDATA. Empty when neither can be determined.
QString localAppDataDir();

// The product folder "Quillmere" under the local application data folder.
// Falls back to $HOME/Quillmere, then to the current folder's "Quillmere".
QString productLocalDir();

// The person's home folder.
QString homeDir();

// ---- owner-only files ---------------------------------------------------------------
//
// Everything in the product folder is the person's (journals, chats, cards, objects,
// preferences, secrets, sign-in state): folders are 0700 and files 0600 (a program
// 0700). Folders and files are made with these modes, which a umask can only narrow,
// or narrowed right after they are made and before data is written; an install made
// with wider modes is narrowed once at start (narrowTreeToOwner over the product
// folder, on a worker).

inline constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Makes folder with the folders missing above it, each made 0700 whatever the umask.
// When folder is the product folder or lies in it, the product folder and the folders
// from it down to folder are narrowed to owner-only too. False when it cannot be made.
bool makePrivateFolder(const QString &folder);

// Makes an empty file at path with mode 0600 when there is none (its folder must
// exist); narrows an existing one. False when it can neither be made nor narrowed.
bool makePrivateFile(const QString &path);

// Takes every group and other permission off path, keeping the owner's. A link is
// left alone (changing it would change what it points to). True when path is
// owner-only afterwards (or is a link).
bool narrowToOwner(const QString &path);

struct OwnerOnlyRepair {
    int entries = 0;    // entries looked at, root included
    int narrowed = 0;   // entries whose mode was wider and was narrowed
    QStringList failed; // entries that stayed wider
};

// Narrows root and everything under it that gives group or others any access,
// without following links. A missing root gives an empty report.
OwnerOnlyRepair narrowTreeToOwner(const QString &root);

} // namespace qm::platform

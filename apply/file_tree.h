// Folder trees over the file services: making the folders on a path and
// removing a folder with everything in it.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"

/// Creates the missing folders of `relative` ("/" between its parts) below
/// `base`, which exists, each with `mode`. Throws Failure, also when a
/// part names something other than a folder.
void CreateFolders(Files& files, const std::string& base,
                   const std::string& relative, unsigned mode);

/// CreateFolders for the parent folder of `relative` (a file's path below
/// `base`), unless that folder is in `known`: the folders made or found by
/// earlier calls, none of which may have gone away since. Adds every folder
/// on the way to `known`.
void CreateParentFolders(Files& files, const std::string& base,
                         const std::string& relative, unsigned mode,
                         std::set<std::string>& known);

/// Removes `path` with everything below it, never following a link. Tries
/// everything, then throws the first Failure met; nothing when `path` does
/// not exist.
void RemoveTree(Files& files, const std::string& path);

/// Creates the folder `path`, whose parent exists, asking for every
/// permission bit; returns the bits it got, which are those the creation
/// mask leaves to what this process creates (0777 without a mask), where
/// the system has them. Throws Failure.
std::optional<unsigned> CreateFolderWithAllBits(Files& files,
                                                const std::string& path);

/// The parent folder part of `path` ("/" between its parts), "" at the top.
std::string ParentOf(const std::string& path);

/// The folders on the way to `path` ("/" between its parts), outermost
/// first; `path` itself too when `with_itself`.
std::vector<std::string> FoldersOf(const std::string& path, bool with_itself);

/// `path` without a trailing "/" or "\".
std::string WithoutTrailingSeparator(std::string path);

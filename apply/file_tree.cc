// Folder trees over the file services.
#include "apply/file_tree.h"

#include <optional>

#include "base/failure.h"

std::string WithoutTrailingSeparator(std::string path) {
  // The size check comes first, so a lone "/" stays as it is and back() is not called on an empty
  // path; "a//" becomes "a".
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
    path.pop_back();
  return path;
}

std::string ParentOf(const std::string& path) {
  // "a/b/c.txt" gives "a/b", while "c.txt" and "/c.txt" both give "".
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::vector<std::string> FoldersOf(const std::string& path, bool with_itself) {
  std::vector<std::string> folders;
  // "a/b/c" gives "a" and then "a/b" here.
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    folders.push_back(path.substr(0, slash));
  if (with_itself) folders.push_back(path);
  return folders;
}

void CreateFolders(Files& files, const std::string& base,
                   const std::string& relative, unsigned mode) {
  std::string path = base;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  // Without a further "/" the part runs to the end of `relative`, and `start` then lands past its
  // size, which ends the loop. An empty `relative` creates nothing.
  for (std::size_t start = 0; start < relative.size();) {
    std::size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    path += relative.substr(start, slash - start);
    switch (files.TypeOf(path)) {
      case PathType::kFolder:
        break;
      case PathType::kNone:
        files.CreateFolder(path, mode);
        break;
      default:
        throw Failure(ErrorKind::kOther,
                      "Something other than a folder is in the way", "create",
                      path);
    }
    path += '/';
    start = slash + 1;
  }
}

void CreateParentFolders(Files& files, const std::string& base,
                         const std::string& relative, unsigned mode,
                         std::set<std::string>& known) {
  const std::string parent = ParentOf(relative);
  if (parent.empty() || known.count(parent)) return;
  CreateFolders(files, base, parent, mode);
  // Done after CreateFolders has returned, so a throw leaves `known` as it was. For "a/b/c.txt"
  // both "a" and "a/b" go in, and a later "a/d.txt" needs no look at the file system.
  for (std::string& folder : FoldersOf(parent, true))
    known.insert(std::move(folder));
}

std::optional<unsigned> CreateFolderWithAllBits(Files& files,
                                                const std::string& path) {
  files.CreateFolder(path, 0777);
  return files.Permissions(path);
}

namespace {

void RemoveBelow(Files& files, const std::string& path,
                 std::optional<Failure>& first) {
  try {
    switch (files.TypeOf(path)) {
      case PathType::kNone:
        return;
      case PathType::kFolder:
        for (const std::string& name : files.ListFolder(path))
          RemoveBelow(files, path + "/" + name, first);
        files.RemoveFolder(path);
        return;
      default:
        files.RemoveFile(path);
        return;
    }
  } catch (const Failure& failure) {
    // Each level catches its own Failure, so an entry that cannot be removed does not stop its
    // siblings. The folder around it may then fail too because it is not empty; keeping the first
    // failure reports the cause.
    if (!first) first = failure;
  }
}

}  // namespace

void RemoveTree(Files& files, const std::string& path) {
  std::optional<Failure> first;
  RemoveBelow(files, WithoutTrailingSeparator(path), first);
  if (first) throw *first;
}

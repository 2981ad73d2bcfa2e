// In-memory stand-ins for the system services.
#include "platform/testing/fake_platform.h"

#include <algorithm>
#include <cstring>

#include "base/failure.h"

namespace {

// The folder that holds `path` (a normal path).
std::string ParentOf(const std::string& path) {
  // A path directly below the root, such as "/a", has its slash at 0 and gives "/" rather than an
  // empty string. A path without any slash gives "/" too, whereas RequireParent rejects it.
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

Failure NotFound(const char* operation, const std::string& path) {
  return Failure(ErrorKind::kNotFound, "No such file or directory", operation,
                 path);
}

Failure Exists(const char* operation, const std::string& path) {
  return Failure(ErrorKind::kOther, "File exists", operation, path);
}

// Writes into the fake file system's map as it goes.
class FakeOutputFile : public OutputFile {
 public:
  // Expects `path` in the form Normal returns, because Write uses it as a map key as it stands.
  FakeOutputFile(FakeFiles& files, FaultPlan& plan, const std::string& path)
      : files_(files), plan_(plan), path_(path) {
    const auto hold = files_.Hold();
    ++files_.open_output_files;
  }
  ~FakeOutputFile() override { Close(); }
  void Write(const char* data, std::size_t size) override {
    const auto hold = files_.Hold();
    // Counted before the plan is asked, so a write that fails by plan shows in the count but adds
    // no bytes.
    ++files_.write_calls[path_];
    plan_.Check("write", path_);
    files_.files[path_].append(data, size);
    // Again only where the file is: bytes flushed do not make a name.
    files_.Record({path_}, [path = path_, content = files_.files[path_]](
                               FakeFiles& f) {
      if (!f.files.count(path)) throw NotFound("write", path);
      // The change holds the whole content as of this write, not just the added bytes, so done
      // alone it also restores what earlier writes put there.
      f.files[path] = content;
    });
  }
  void Sync() override {
    const auto hold = files_.Hold();
    plan_.Check("sync", path_);
    // Covers the file's bytes but not its name, which waits for the parent folder. After creating
    // "/a/f", writing and syncing, the write is tried on the disk, finds no name there and waits;
    // a flush of "/a" then does the creation and the write in that order.
    files_.MakeDurable({path_});
  }
  // Counts the request and makes nothing durable; that takes Sync or Flush.
  void StartFlush() override {
    const auto hold = files_.Hold();
    ++files_.flush_starts[path_];
  }
  void Close() override {
    const auto hold = files_.Hold();
    // The destructor calls Close again, so the flag makes sure one file lowers the count once.
    if (open_) --files_.open_output_files;
    open_ = false;
  }

 private:
  FakeFiles& files_;
  FaultPlan& plan_;
  std::string path_;
  bool open_ = true;
};

// Reads what the file held when it was opened.
class FakeInputFile : public InputFile {
 public:
  // Holds its own copy, so later writes, renames or removals in the fake file system do not change
  // what is read.
  explicit FakeInputFile(std::string content) : content_(std::move(content)) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    std::size_t count = ReadAt(offset_, buffer, size);
    offset_ += count;
    return count;
  }
  std::size_t ReadAt(std::uint64_t offset, char* buffer,
                     std::size_t size) override {
    // Checked before the offset is narrowed to size_t, and because string::copy throws for a
    // position beyond the end. Reading at or past the end gives 0 bytes.
    if (offset >= content_.size()) return 0;
    return content_.copy(buffer, size, static_cast<std::size_t>(offset));
  }
  std::uint64_t Size() override { return content_.size(); }

 private:
  std::string content_;
  std::size_t offset_ = 0;
};

}  // namespace

// The form in which the maps and sets are keyed: "/a//" becomes "/a", while "/" stays. Slashes in
// the middle, "." and ".." are left alone.
std::string FakeFiles::Normal(const std::string& path) {
  std::string normal = path;
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// Takes files, folders, modes and times; links and inodes are left out, so two trees can be equal
// although a file was replaced by one with the same content.
FakeTree FakeFiles::Tree(
    const std::function<bool(const std::string&)>& keep) const {
  FakeTree tree;
  for (const auto& [path, content] : files)
    if (keep(path)) tree.files[path] = content;
  for (const std::string& path : folders)
    if (keep(path)) tree.folders.insert(path);
  for (const auto& [path, mode] : modes)
    if (keep(path)) tree.modes[path] = mode;
  for (const auto& [path, time] : times)
    if (keep(path)) tree.times[path] = time;
  return tree;
}

// Needs a normal path: with a slash at the end, the path itself would be taken for its own parent.
void FakeFiles::RequireParent(const std::string& path, const char* operation) {
  const std::size_t slash = path.rfind('/');
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  // Without a slash, `parent` above is the whole path, so this test must come first to reject it
  // even if a folder has that very name.
  if (slash == std::string::npos || !folders.count(parent))
    throw NotFound(operation, path);
}

std::string FakeFiles::ReadUpTo(const std::string& path, std::size_t most) {
  const auto hold = Hold();
  // The plan is asked before the lookup, so a planned fault shows up even for a path that does not
  // exist.
  plan_.Check("read", path);
  auto file = files.find(Normal(path));
  if (file == files.end()) {
    if (folders.count(Normal(path)))
      throw Failure(ErrorKind::kOther, "Is a directory", "open", path);
    throw NotFound("open", path);
  }
  return file->second.substr(0, most);
}

std::unique_ptr<InputFile> FakeFiles::OpenInputFile(const std::string& path) {
  const auto hold = Hold();
  return std::make_unique<FakeInputFile>(ReadFile(path));
}

// Empties an existing file but keeps its inode and mode, unlike WriteAnew, which gives a new
// inode.
std::unique_ptr<OutputFile> FakeFiles::CreateOutputFile(
    const std::string& path) {
  const auto hold = Hold();
  plan_.Check("create", path);
  const std::string normal = Normal(path);
  if (folders.count(normal))
    throw Failure(ErrorKind::kOther, "Is a directory", "create", path);
  RequireParent(normal, "create");
  // A link at this path is not followed: the new file takes its place.
  links.erase(normal);
  files[normal].clear();
  // The number is settled here and carried in the change. The disk that replays it counts inodes
  // by itself and could otherwise give the same file another number, which IdentityOf would report
  // as a different file.
  const std::uint64_t inode = InodeOf(normal);
  Record({ParentOf(normal)}, [normal, inode](FakeFiles& f) {
    f.RequireParent(normal, "create");
    f.links.erase(normal);
    f.files[normal].clear();
    f.inodes[normal] = inode;
  });
  return std::make_unique<FakeOutputFile>(*this, plan_, normal);
}

std::unique_ptr<OutputFile> FakeFiles::CreateNewFile(const std::string& path,
                                                     unsigned mode) {
  const auto hold = Hold();
  plan_.Check("create-new", path);
  const std::string normal = Normal(path);
  // A link counts as existing too, so the name must be wholly unused.
  if (Kind(normal) != PathType::kNone) throw Exists("create", path);
  RequireParent(normal, "create");
  files[normal];
  // With a mask of 022, a mode of 0666 becomes 0644. The change carries the masked bits, since the
  // replaying disk may have another mask.
  modes[normal] = mode & ~creation_mask;
  const std::uint64_t inode = InodeOf(normal);
  Record({ParentOf(normal)},
         [normal, bits = modes[normal], inode](FakeFiles& f) {
           f.RequireParent(normal, "create");
           f.files[normal];
           f.modes[normal] = bits;
           f.inodes[normal] = inode;
         });
  return std::make_unique<FakeOutputFile>(*this, plan_, normal);
}

std::unique_ptr<OutputFile> FakeFiles::OpenAppendFile(const std::string& path) {
  const auto hold = Hold();
  plan_.Check("append", path);
  const std::string normal = Normal(path);
  if (Kind(normal) != PathType::kNone && Kind(normal) != PathType::kFile)
    throw Failure(ErrorKind::kOther, "Not a regular file", "append to", path);
  RequireParent(normal, "append to");
  // Adds an empty file when there is none and leaves existing content alone; Write then appends to
  // it.
  files[normal];
  return std::make_unique<FakeOutputFile>(*this, plan_, normal);
}

PathType FakeFiles::TypeOf(const std::string& path) {
  const auto hold = Hold();
  plan_.Check("type", path);
  return Kind(path);
}

// Neither takes the hold nor asks the plan, so the other methods can look a path up without
// setting off a fault meant for TypeOf.
PathType FakeFiles::Kind(const std::string& path) const {
  const std::string normal = Normal(path);
  if (files.count(normal)) return PathType::kFile;
  if (folders.count(normal)) return PathType::kFolder;
  if (links.count(normal)) return PathType::kLink;
  return PathType::kNone;
}

std::uint64_t FakeFiles::InodeOf(const std::string& path) {
  // A path gets its number when first asked for, which also serves files that a test put straight
  // into the map. The counter moves on only when the number was used.
  auto [found, added] = inodes.try_emplace(Normal(path), next_inode);
  if (added) ++next_inode;
  return found->second;
}

std::optional<FileIdentity> FakeFiles::IdentityOf(const std::string& path) {
  const auto hold = Hold();
  plan_.Check("identity", path);
  const std::string normal = Normal(path);
  const PathType kind = Kind(normal);
  if (kind == PathType::kNone) return std::nullopt;
  // Names made by Link share an inode and so can be recognised as the same file. Size and time
  // stay 0 for folders and links.
  FileIdentity identity{1, InodeOf(normal), 0, 0};
  if (kind == PathType::kFile) {
    identity.size = files[normal].size();
    identity.modified = times.count(normal) ? times[normal] : 0;
  }
  return identity;
}

// Acts as if another program had put a new file at the path: the inode changes even when the
// content is the same. It asks no plan and records no change for power cuts.
void FakeFiles::WriteAnew(const std::string& path, const std::string& content) {
  const std::string normal = Normal(path);
  files[normal] = content;
  inodes[normal] = next_inode++;
}

void FakeFiles::CreateFolder(const std::string& path, unsigned mode) {
  const auto hold = Hold();
  plan_.Check("mkdir", path);
  const std::string normal = Normal(path);
  // Makes one level: an existing path is an error, and so is a missing parent.
  if (Kind(normal) != PathType::kNone) throw Exists("create", path);
  RequireParent(normal, "create");
  folders.insert(normal);
  modes[normal] = mode & ~creation_mask;
  const std::uint64_t inode = InodeOf(normal);
  Record({ParentOf(normal)},
         [normal, bits = modes[normal], inode](FakeFiles& f) {
           f.RequireParent(normal, "create");
           f.folders.insert(normal);
           f.modes[normal] = bits;
           f.inodes[normal] = inode;
         });
}

namespace {

// Gives every path in `paths` (a set, or a map by path) that starts with
// `from` the start `to` instead.
template <typename Paths>
void MoveKeys(Paths& paths, const std::string& from, const std::string& to) {
  // Renamed entries are collected apart, so the walk below meets old paths only.
  Paths moved;
  // The containers are sorted, so paths with the same start lie next to each other from
  // lower_bound on.
  for (auto it = paths.lower_bound(from); it != paths.end();) {
    // The iterator steps on before its element is taken out, as extraction makes an iterator to
    // that element unusable. A node taken out is also the one place where a key may be changed.
    auto node = paths.extract(it++);
    std::string& path = [&]() -> std::string& {
      if constexpr (requires { node.key(); })
        return node.key();
      else
        return node.value();
    }();
    if (!path.starts_with(from)) {
      // The first path with another start goes back unchanged; no later one can match, so the walk
      // ends.
      paths.insert(std::move(node));
      break;
    }
    // From "/a/" to "/b/", the path "/a/x/y" becomes "/b/x/y".
    path = to + path.substr(from.size());
    moved.insert(std::move(node));
  }
  // merge does not overwrite: where a path is already present, that entry stays and the moved one
  // is dropped.
  paths.merge(moved);
}

}  // namespace

void FakeFiles::Rename(const std::string& from, const std::string& to) {
  const auto hold = Hold();
  plan_.Check("rename", from);
  if (Kind(to) != PathType::kNone) throw Exists("rename", to);
  Move(from, to);
  // The change waits for both folders. After a flush of one of them the disk still has the old
  // name; within a single folder, one flush is enough.
  Record({ParentOf(Normal(from)), ParentOf(Normal(to))},
         [from, to](FakeFiles& f) { f.Rename(from, to); });
}

// The part Rename and Replace share. They ask the plan, deal with an existing target and record
// the change themselves.
void FakeFiles::Move(const std::string& from, const std::string& to) {
  const std::string source = Normal(from);
  const std::string target = Normal(to);
  RequireParent(target, "rename");
  if (auto file = files.find(source); file != files.end()) {
    files[target] = std::move(file->second);
    files.erase(file);
  } else if (auto link = links.find(source); link != links.end()) {
    links[target] = std::move(link->second);
    links.erase(link);
  } else if (folders.count(source)) {
    // The added slash matters: "/a" cannot move to "/a/b", inside itself, but may move to "/ab".
    if (target.starts_with(source + "/"))
      throw Failure(ErrorKind::kOther, "Invalid argument", "rename", from);
    // Everything below the folder moves with it.
    const std::string below = source + "/";
    MoveKeys(folders, below, target + "/");
    MoveKeys(files, below, target + "/");
    MoveKeys(links, below, target + "/");
    MoveKeys(modes, below, target + "/");
    MoveKeys(times, below, target + "/");
    MoveKeys(inodes, below, target + "/");
    // The folder's own path has no slash at its end, so MoveKeys did not touch it; its mode, time
    // and inode follow below.
    folders.erase(source);
    folders.insert(target);
  } else {
    throw NotFound("rename", from);
  }
  if (auto found = modes.find(source); found != modes.end()) {
    modes[target] = found->second;
    modes.erase(found);
  }
  if (auto found = times.find(source); found != times.end()) {
    times[target] = found->second;
    times.erase(found);
  }
  // Moving the inode along keeps it recognisable as the same file under its new name.
  if (auto found = inodes.find(source); found != inodes.end()) {
    inodes[target] = found->second;
    inodes.erase(found);
  }
}

bool FakeFiles::Link(const std::string& existing, const std::string& link) {
  const auto hold = Hold();
  plan_.Check("link", existing);
  // A file system without hard links is reported by false, not by a Failure, so callers need to
  // look at the result.
  if (!hard_links) return false;
  const std::string source = Normal(existing);
  const std::string target = Normal(link);
  if (Kind(source) != PathType::kFile) throw NotFound("link", existing);
  if (Kind(target) != PathType::kNone) throw Exists("link", link);
  RequireParent(target, "link");
  // The content is copied: a later write through one name does not show under the other. What they
  // share is the inode number.
  files[target] = files[source];
  inodes[target] = InodeOf(source);
  if (modes.count(source)) modes[target] = modes[source];
  if (times.count(source)) times[target] = times[source];
  Record({ParentOf(target)},
         [existing, link](FakeFiles& f) { f.Link(existing, link); });
  return true;
}

void FakeFiles::Replace(const std::string& from, const std::string& to) {
  const auto hold = Hold();
  plan_.Check("replace", to);
  const std::string target = Normal(to);
  if (!replaces_running && running.count(target))
    throw Failure(ErrorKind::kAccessDenied, "Access is denied", "replace", to);
  const PathType kind = Kind(target);
  if (kind == PathType::kFolder)
    throw Failure(ErrorKind::kOther, "Is a directory", "replace", to);
  // Tested before the target is erased, so a missing source leaves the old target in place.
  if (Kind(Normal(from)) == PathType::kNone) throw NotFound("replace", from);
  // Move carries over just the mode and time the source has, so without this the old target's
  // would stay on the new file.
  if (kind != PathType::kNone) {
    files.erase(target);
    links.erase(target);
    modes.erase(target);
    times.erase(target);
    inodes.erase(target);
  }
  // The path now holds another file than the one that was running.
  running.erase(target);
  Move(from, to);
  Record({ParentOf(Normal(from)), ParentOf(target)},
         [from, to](FakeFiles& f) { f.Replace(from, to); });
}

namespace {

class FakeFileLock : public FileLock {
 public:
  FakeFileLock(FakeFiles& files, std::string path)
      : files_(files), path_(std::move(path)) {
    files_.locked.insert(path_);
  }
  // Letting go of the lock also deletes the lock file.
  ~FakeFileLock() override {
    const auto hold = files_.Hold();
    files_.locked.erase(path_);
    files_.files.erase(path_);
  }

 private:
  FakeFiles& files_;
  std::string path_;
};

}  // namespace

std::unique_ptr<FileLock> FakeFiles::LockFile(const std::string& path,
                                              int) {
  const auto hold = Hold();
  plan_.Check("lock", path);
  const std::string normal = Normal(path);
  // Does not wait: the time limit is ignored, and a lock held by anyone gives null at once.
  if (locked_elsewhere.count(normal) || locked.count(normal)) return nullptr;
  RequireParent(normal, "lock");
  files[normal];
  return std::make_unique<FakeFileLock>(*this, normal);
}

void FakeFiles::RemoveFile(const std::string& path) {
  const auto hold = Hold();
  plan_.Check("remove", path);
  const std::string normal = Normal(path);
  if (!files.erase(normal) && !links.erase(normal)) {
    if (folders.count(normal))
      throw Failure(ErrorKind::kOther, "Is a directory", "remove", path);
    throw NotFound("remove", path);
  }
  modes.erase(normal);
  times.erase(normal);
  inodes.erase(normal);
  Record({ParentOf(normal)}, [normal](FakeFiles& f) { f.RemoveFile(normal); });
}

void FakeFiles::RemoveFolder(const std::string& path) {
  const auto hold = Hold();
  plan_.Check("rmdir", path);
  const std::string normal = Normal(path);
  if (!folders.count(normal)) throw NotFound("remove", path);
  // ListFolder takes the hold a second time, so Hold must allow nesting on one thread. It also
  // asks the plan, so a fault planned for "list" can stop a removal.
  if (!ListFolder(normal).empty())
    throw Failure(ErrorKind::kOther, "Directory not empty", "remove", path);
  folders.erase(normal);
  modes.erase(normal);
  inodes.erase(normal);
  Record({ParentOf(normal)},
         [normal](FakeFiles& f) { f.RemoveFolder(normal); });
}

std::string FakeFiles::ExecutablePath() {
  const auto hold = Hold();
  plan_.Check("locate");
  // Joined without a separator, so `folder` has to end in a slash.
  return folder + "update";
}

std::string FakeFiles::TemporaryFolder() {
  const auto hold = Hold();
  plan_.Check("temp-folder");
  return temporary_folder;
}

std::vector<std::string> FakeFiles::ListFolder(const std::string& path) {
  const auto hold = Hold();
  plan_.Check("list", path);
  const std::string prefix = Normal(path) + "/";
  if (!folders.count(Normal(path))) throw NotFound("list", path);
  // A set, so that names from files, folders and links come out sorted and without duplicates.
  std::set<std::string> names;
  auto add = [&](const std::string& entry) {
    // For "/a" the prefix is "/a/": "/a/b" gives "b", while "/a/b/c" has a further slash and is
    // left out.
    if (entry.size() > prefix.size() && entry.starts_with(prefix) &&
        entry.find('/', prefix.size()) == std::string::npos)
      names.insert(entry.substr(prefix.size()));
  };
  for (const auto& [name, content] : files) add(name);
  for (const std::string& name : folders) add(name);
  for (const auto& [name, target] : links) add(name);
  return {names.begin(), names.end()};
}

std::optional<unsigned> FakeFiles::Permissions(const std::string& path) {
  const auto hold = Hold();
  auto found = modes.find(Normal(path));
  // Also the answer for a path that does not exist, so this cannot serve to test for one.
  if (found == modes.end()) return 0644;
  return found->second;
}

void FakeFiles::SetPermissions(const std::string& path, unsigned mode) {
  const auto hold = Hold();
  plan_.Check("chmod", path);
  if (Kind(path) == PathType::kNone) throw NotFound("chmod", path);
  // Taken as given, without the creation mask. The change waits for a flush of the path itself,
  // not of its parent.
  modes[Normal(path)] = mode;
  Record({Normal(path)},
         [path, mode](FakeFiles& f) { f.SetPermissions(path, mode); });
}

void FakeFiles::SetModifiedTime(const std::string& path, std::int64_t seconds) {
  const auto hold = Hold();
  plan_.Check("utime", path);
  if (Kind(path) == PathType::kNone) throw NotFound("utime", path);
  times[Normal(path)] = seconds;
  Record({Normal(path)},
         [path, seconds](FakeFiles& f) { f.SetModifiedTime(path, seconds); });
}

std::uint64_t FakeFiles::FreeSpace(const std::string& folder) {
  const auto hold = Hold();
  plan_.Check("free-space", folder);
  return free_space;
}

void FakeFiles::Flush(const std::vector<std::string>& paths) {
  const auto hold = Hold();
  std::set<std::string> flushed;
  for (const std::string& path : paths) {
    // Every path is checked before any change becomes durable: if the second of three fails, this
    // call has flushed nothing.
    plan_.Check("flush", path);
    if (Kind(Normal(path)) == PathType::kNone) throw NotFound("flush", path);
    flushed.insert(Normal(path));
  }
  flushes.push_back(paths);
  MakeDurable(flushed);
}

void FakeFiles::MakeDurable(const std::set<std::string>& flushed) {
  if (!durable_) return;
  // Each change whose every path is now flushed is done again on the disk
  // as it was durable, in order and outside the plan. One that cannot be
  // done there yet (a file's bytes whose name is not yet durable) waits
  // for the flush that makes it possible; a change not flushed waits too.
  FaultPlan quiet;
  // This disk has no durable state of its own, so methods replayed on it record nothing further.
  FakeFiles disk(quiet);
  disk.Restore(*durable_);
  // Link and Replace decide by these settings, so the replay must have the same ones to come out
  // as the first run did.
  disk.hard_links = hard_links;
  disk.replaces_running = replaces_running;
  disk.running = running;
  disk.windows_names = windows_names;
  std::vector<Change> changes;
  changes.swap(unflushed_);
  for (Change& change : changes) {
    // What is struck out stays struck out over several calls: a rename from "/a" to "/b" waits for
    // both, then after a flush of "/a" for "/b" alone.
    std::erase_if(change.flushed_by,
                  [&](const std::string& path) { return flushed.count(path); });
    try {
      if (change.flushed_by.empty()) {
        change.apply(disk);
        continue;
      }
    } catch (const Failure&) {
    }
    // Changes that wait go back in their old order, which later replays and the indexes given to
    // PowerCut's `keep` depend on.
    unflushed_.push_back(std::move(change));
  }
  durable_ = disk.Save();
}

FakeFiles::Disk FakeFiles::Save() const {
  return {files, folders, links, modes, times, inodes};
}

void FakeFiles::Restore(const Disk& disk) {
  files = disk.files;
  folders = disk.folders;
  links = disk.links;
  modes = disk.modes;
  times = disk.times;
  inodes = disk.inodes;
}

// Switches the model on: until `durable_` is set, Record and MakeDurable do nothing. All that
// exists at this moment counts as safely on the disk.
void FakeFiles::ModelPowerCuts() {
  // What exists now keeps its inode on the disk.
  for (const auto& [path, content] : files) InodeOf(path);
  for (const std::string& path : folders) InodeOf(path);
  durable_ = Save();
  unflushed_.clear();
}

void FakeFiles::Record(std::vector<std::string> flushed_by,
                       std::function<void(FakeFiles&)> apply) {
  if (durable_) unflushed_.push_back({std::move(flushed_by), std::move(apply)});
}


// Needs an earlier ModelPowerCuts. `keep` gets the index of each waiting change, oldest first, and
// chooses which unflushed ones reached the disk after all, in whatever combination.
void FakeFiles::PowerCut(const std::function<bool(std::size_t)>& keep) {
  std::vector<Change> changes;
  changes.swap(unflushed_);
  Restore(*durable_);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // What was flushed and waits only for its name is kept with it.
    if (!keep(i) && !changes[i].flushed_by.empty()) continue;
    try {
      // If `keep` accepts a write but not the creation of its file, the write finds no name here
      // and is lost as well.
      changes[i].apply(*this);
    } catch (const Failure&) {
      // What the change needed did not reach the disk either.
    }
  }
  durable_ = Save();
  // Replayed calls such as Rename record themselves again, since `durable_` is set; those records
  // are already part of the saved state and must go.
  unflushed_.clear();
  open_output_files = 0;
}

bool FakeFiles::SetCurrentDirectory(const std::string& path) {
  const auto hold = Hold();
  // Logged before the plan is asked, so a failed attempt shows too. Whether the folder exists is
  // not looked at.
  if (log) log->push_back("cd " + path);
  try {
    plan_.Check("cd", path);
  } catch (const Failure&) {
    return false;
  }
  current_directory = path;
  return true;
}

std::string FakeFiles::OwnPath(const std::string& path) {
  const auto hold = Hold();
  const std::string normal = Normal(path);
  const PathType type = TypeOf(normal);
  // The path is kept when nothing is there or when it is a file not listed in `others_files`. A
  // folder, a link or somebody else's file leads to the name with the user id.
  if (type == PathType::kNone ||
      (type == PathType::kFile && others_files.count(normal) == 0))
    return path;
  return PathWithUserId(path, "1000");
}

namespace {

class FakeProgressWindow : public ProgressWindow {
 public:
  FakeProgressWindow(std::vector<std::string>& record, FaultPlan& plan)
      : record_(record), plan_(plan) {
    record_.push_back("open");
  }
  ~FakeProgressWindow() override { record_.push_back("close"); }
  void SetPosition(int position) override {
    record_.push_back("bar " + std::to_string(position));
  }
  void SetEndUnknown() override { record_.push_back("bar without an end"); }
  void SetLabel(const std::string& text) override {
    record_.push_back("label " + text);
  }
  bool CloseRequested() override {
    // Once closed, the window stays closed: the plan is not asked again and the record gets a
    // single entry.
    if (!closed_) {
      try {
        // A fault planned for "close-window" stands for the user closing the window and does not
        // reach the caller as a Failure.
        plan_.Check("close-window");
      } catch (const Failure&) {
        closed_ = true;
        record_.push_back("closed by the user");
      }
    }
    return closed_;
  }

 private:
  std::vector<std::string>& record_;
  FaultPlan& plan_;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<ProgressWindow> FakeUserInterface::CreateProgressWindow() {
  return std::make_unique<FakeProgressWindow>(progress, plan_);
}

void FakeTcpClient::Open(const TcpPeer& peer, int limit_ms) {
  Close();
  opened.push_back(peer);
  time_limits.first = limit_ms;
  const std::string& name = peer.host.empty() ? peer.address : peer.host;
  if (log) log->push_back("connect " + name);
  plan_.Check("connect", name);
  if (name.empty())
    throw Failure(ErrorKind::kUnreachable, "Destination address required",
                  "connect");
  if (connections.empty())
    throw Failure(ErrorKind::kUnreachable, "Connection refused", "connect",
                  name);
  // Each Open that gets this far uses up one scripted connection, even when its script then makes
  // the opening fail.
  current_ = std::move(connections.front());
  connections.pop_front();
  chunk_ = offset_ = 0;
  if (!current_.open_failure.empty())
    throw Failure(ErrorKind::kUnreachable, current_.open_failure, "connect",
                  name);
  is_open = true;
}

// No handshake takes place: the name is noted, the plan may fail the call, and the scripted chunks
// are handed out as they are.
void FakeTcpClient::StartTls(const std::string& server_name, int limit_ms) {
  tls_names.push_back(server_name);
  time_limits.first = limit_ms;
  if (log) log->push_back("tls " + server_name);
  plan_.Check("tls", server_name);
}

int FakeTcpClient::Send(std::string_view bytes, int) {
  if (!is_open) return 0;
  // Noted before any failure or scripted result, so `sent` holds the full bytes even when the call
  // throws or reports fewer.
  sent.emplace_back(bytes);
  if (!current_.send_failure.empty())
    throw Failure(ErrorKind::kUnreachable, current_.send_failure, "send");
  if (!current_.send_results.empty()) {
    int result = current_.send_results.front();
    current_.send_results.erase(current_.send_results.begin());
    return result;
  }
  return static_cast<int>(bytes.size());
}

int FakeTcpClient::Receive(char* buffer, int size, int limit_ms) {
  largest_receive = std::max(largest_receive, size);
  time_limits.second = limit_ms;
  if (!is_open || size <= 0) return 0;
  // Steps over used-up and empty chunks, as a count of 0 would tell the caller that the peer had
  // closed.
  while (chunk_ < current_.chunks.size() &&
         offset_ == current_.chunks[chunk_].size()) {
    ++chunk_;
    offset_ = 0;
  }
  if (chunk_ < current_.chunks.size()) {
    // The peer's pause before this chunk, as far as it is not yet over.
    if (offset_ == 0 && chunk_ < current_.pauses.size() &&
        current_.pauses[chunk_] > 0) {
      // A reference, so that the rest of the pause is remembered. With a pause of 5000 and a limit
      // of 2000, two receives time out, leaving 3000 and then 1000; the third moves the clock by
      // 1000 and gets the bytes.
      std::int64_t& pause = current_.pauses[chunk_];
      if (pause > limit_ms) {
        clock_.now += limit_ms;
        pause -= limit_ms;
        throw Failure(ErrorKind::kTimedOut, "Connection timed out", "receive");
      }
      clock_.now += pause;
      pause = 0;
    }
    const std::string& chunk = current_.chunks[chunk_];
    // One call never joins two chunks: a chunk of 10 bytes read with size 4 gives 4, 4 and 2.
    std::size_t count =
        std::min(static_cast<std::size_t>(size), chunk.size() - offset_);
    std::memcpy(buffer, chunk.data() + offset_, count);
    offset_ += count;
    return static_cast<int>(count);
  }
  // Nothing moves on here, so each further receive meets the same ending.
  switch (current_.ending) {
    case FakeConnection::Ending::kClose:
      return 0;
    case FakeConnection::Ending::kReset:
      throw Failure(ErrorKind::kUnreachable, "Connection reset by peer",
                    "receive");
    case FakeConnection::Ending::kTlsCut:
      throw Failure(ErrorKind::kDamaged,
                    "The server ended the connection without closing its TLS "
                    "session",
                    "receive");
    case FakeConnection::Ending::kTimeOut:
      break;
  }
  // Running out of time moves the fake clock by the whole limit without any real waiting.
  clock_.now += limit_ms;
  throw Failure(ErrorKind::kTimedOut, "Connection timed out", "receive");
}

void FakeBrowser::Open(const std::string& url) {
  // Logged first, so an attempt that fails by plan is seen as well.
  log.push_back("browse " + url);
  plan_.Check("browse", url);
}

std::vector<std::uint32_t> FakeProcesses::ProcessesRunning(
    const std::string& program_path) {
  std::vector<std::uint32_t> found;
  for (const Running& process : running)
    if (process.path == program_path) found.push_back(process.id);
  return found;
}

// Unpacking the package while it downloads.
#include "apply/streaming_stage.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "apply/crc32.h"
#include "apply/entry_name.h"
#include "apply/file_tree.h"
#include "apply/raw_inflate.h"
#include "apply/work_folder.h"
#include "apply/zip_directory.h"
#include "apply/zip_format.h"
#include "base/failure.h"

namespace {

constexpr std::uint16_t kEncrypted = 0x0001;
constexpr std::uint16_t kDataDescriptor = 0x0008;
constexpr std::uint32_t kNoSize32 = 0xFFFFFFFF;
// Bytes gathered before they are unpacked: fewer, larger writes.
constexpr std::size_t kBatch = 64 * 1024;
constexpr std::size_t kUnpackedBlock = 256 * 1024;

// Why the stream cannot go on; the package is then staged from its file.
struct GiveUp {
  std::string why;
};

// Closes what a failure left open; the stage is removed after it.
void CloseQuietly(std::unique_ptr<OutputFile>& out) {
  if (!out) return;
  try {
    out->Close();
  } catch (const Failure&) {
  }
  out.reset();
}

void CheckSizeAndCrc(const StreamedEntry& entry, std::uint64_t produced,
                     std::uint32_t crc) {
  if (produced != entry.size || crc != entry.crc32)
    throw GiveUp{"an entry's data does not match its size and CRC-32"};
}

void CheckPackedEnd(const RawInflater& inflater, const StreamedEntry& entry) {
  if (inflater.packed_length() != entry.compressed_size)
    throw GiveUp{"an entry's deflated data ends before its size"};
}

const char kDamaged[] = "an entry's deflated data is damaged";
const char kEndsAfterSize[] = "an entry's deflated data ends after its size";
const char kMoreThanSize[] = "an entry holds more data than its size says";
const char kNoRoom[] = "the unpacked package would not fit on the disk";

// One entry at a time unpacked from its gathered packed bytes on a thread
// of its own, so that the stream reads on while its file is written.
class BesideUnpacker {
 public:
  ~BesideUnpacker() { Stop(); }

  // After the entry before is done (throwing what it failed with), unpacks
  // `packed`, the whole deflated data of `entry`, into `out`: on a thread
  // of its own, or at once where no thread is to be had.
  void Start(std::string packed, std::unique_ptr<OutputFile> out,
             const StreamedEntry& entry) {
    Wait();
    packed_ = std::move(packed);
    out_ = std::move(out);
    entry_ = entry;
    stop_ = false;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      Run();
      Wait();
    }
  }

  // Waits for the entry being unpacked; throws what it failed with.
  void Wait() {
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

  // Ends the unpacking as soon as it can, without caring how it ends.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    error_ = nullptr;
  }

 private:
  void Run() {
    try {
      Unpack();
    } catch (...) {
      error_ = std::current_exception();
    }
    CloseQuietly(out_);
    packed_ = std::string();
  }

  void Unpack() {
    RawInflater inflater;
    inflater.Start(/*packed_size_known=*/true);
    std::vector<char> unpacked(kUnpackedBlock);
    std::uint64_t produced = 0;
    std::uint64_t unflushed = 0;
    std::uint32_t crc = 0;
    const RawInflater::Pass pass =
        inflater.Inflate(packed_, unpacked, [&](std::string_view block) {
          if (stop_) throw GiveUp{"the stream stopped"};
          if (block.size() > entry_.size - produced)
            throw GiveUp{kMoreThanSize};
          produced += block.size();
          crc = Crc32(crc, block);
          WriteStaged(*out_, block, unflushed);
        });
    if (pass.damage) throw GiveUp{kDamaged};
    if (!pass.ended) throw GiveUp{kEndsAfterSize};
    CheckPackedEnd(inflater, entry_);
    CloseStaged(*out_);
    out_.reset();
    CheckSizeAndCrc(entry_, produced, crc);
  }

  std::string packed_;
  std::unique_ptr<OutputFile> out_;
  StreamedEntry entry_;
  std::atomic<bool> stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace

void WriteStaged(OutputFile& out, std::string_view block,
                 std::uint64_t& unflushed) {
  out.Write(block.data(), block.size());
  unflushed += block.size();
  if (unflushed >= kStartFlushEvery) {
    out.StartFlush();
    unflushed = 0;
  }
}

void CloseStaged(OutputFile& out) {
  out.StartFlush();
  out.Close();
}

// The reading of local headers, data and data descriptors, byte by byte as
// they come.
class StreamingStage::Parser {
 public:
  Parser(Files& files, std::string install_folder, std::uint64_t beside_from)
      : files_(files),
        install_folder_(std::move(install_folder)),
        stage_(WorkPathsIn(install_folder_).stage),
        windows_names_(files.WindowsNames()),
        beside_from_(beside_from),
        unpacked_(kUnpackedBlock) {}
  ~Parser() {
    beside_.Stop();
    CloseQuietly(out_);
  }

  // Whether the stream needs no more bytes: it reached the central
  // directory, or was given up.
  bool Over() const {
    return state_ == State::kEnd || state_ == State::kGivenUp;
  }

  void Take(std::string_view bytes) {
    if (Over()) return;
    pending_.append(bytes);
    if (pending_.size() - at_ >= kBatch) Run();
  }

  // As Take, but when nothing is pending `bytes` itself becomes what is
  // pending, without a copy; what `bytes` holds afterwards is of no use.
  void TakeOver(std::string& bytes) {
    if (Over()) return;
    if (at_ < pending_.size()) return Take(bytes);
    pending_.swap(bytes);
    at_ = 0;
    bytes.clear();
    if (pending_.size() >= kBatch) Run();
  }

  // The package ended: what is pending is unpacked, and the stream must
  // have reached the central directory.
  void Finish() {
    Run();
    if (state_ != State::kEnd && state_ != State::kGivenUp)
      Stop(state_ == State::kHeader && pending_.size() == at_
               ? "the package ends without a central directory"
               : "the package ends inside an entry");
    Guarded([this] { beside_.Wait(); });
  }

  StreamedPackage Result() {
    StreamedPackage result;
    result.given_up = given_up_;
    if (given_up_.empty()) {
      result.entries = std::move(entries_);
      result.kept_bits = kept_bits_;
      result.bytes = bytes_;
    }
    return result;
  }

  // Removes everything this stream wrote.
  void Remove() {
    beside_.Stop();
    CloseQuietly(out_);
    if (!prepared_) return;
    try {
      ClearWorkFolder(files_, WorkPathsIn(install_folder_));
    } catch (const Failure&) {
      // The next update empties the work folder again.
    }
    prepared_ = false;
  }

 private:
  enum class State { kHeader, kData, kGather, kDescriptor, kEnd, kGivenUp };

  std::size_t Available() const { return pending_.size() - at_; }
  const char* Here() const { return pending_.data() + at_; }
  void Consume(std::size_t count) {
    at_ += count;
    offset_ += count;
  }

  void Run() {
    Guarded([this] {
      while (Step()) {
      }
    });
    // What was read is dropped; what is pending moves to the front.
    pending_.erase(0, at_);
    at_ = 0;
  }

  // Does `work`; when the stream cannot go on, gives it up.
  template <typename Work>
  void Guarded(Work work) {
    try {
      work();
    } catch (const GiveUp& reason) {
      Stop(reason.why);
    } catch (const Failure& failure) {
      Stop(failure.what());
    }
  }

  // One step of the reading; false when it needs more bytes or is over.
  bool Step() {
    switch (state_) {
      case State::kHeader:
        return Header();
      case State::kData:
        return current_.method == 0 ? StoredData() : DeflatedData();
      case State::kGather:
        return Gather();
      case State::kDescriptor:
        return Descriptor();
      case State::kEnd:
      case State::kGivenUp:
        break;
    }
    return false;
  }

  bool Header() {
    if (Available() < 4) return false;
    const std::uint32_t signature =
        static_cast<std::uint32_t>(ZipLittleEndian(Here(), 4));
    if (signature == kZipDirectorySignature || signature == kZipEndSignature) {
      state_ = State::kEnd;
      return false;
    }
    if (signature != kZipLocalSignature)
      throw GiveUp{"the package does not start each entry with its header"};
    if (Available() < kZipLocalHeaderSize) return false;
    const char* header = Here();
    const std::size_t name_size = ZipLittleEndian(header + 26, 2);
    const std::size_t extra_size = ZipLittleEndian(header + 28, 2);
    if (Available() < kZipLocalHeaderSize + name_size + extra_size)
      return false;

    current_ = StreamedEntry{};
    current_.flags = static_cast<std::uint16_t>(ZipLittleEndian(header + 6, 2));
    current_.method =
        static_cast<std::uint16_t>(ZipLittleEndian(header + 8, 2));
    current_.crc32 =
        static_cast<std::uint32_t>(ZipLittleEndian(header + 14, 4));
    current_.compressed_size = ZipLittleEndian(header + 18, 4);
    current_.size = ZipLittleEndian(header + 22, 4);
    current_.raw_name.assign(header + kZipLocalHeaderSize, name_size);
    current_.local_header_offset = offset_;
    const std::string_view extra(header + kZipLocalHeaderSize + name_size,
                                 extra_size);
    zip64_ = ReadZip64Sizes(extra);
    if (current_.flags & kEncrypted) throw GiveUp{"an entry is encrypted"};
    if (current_.method != 0 && current_.method != 8)
      throw GiveUp{"an entry is packed with method " +
                   std::to_string(current_.method)};
    if (current_.method == 0 && (current_.flags & kDataDescriptor))
      throw GiveUp{"a stored entry's size comes only after its data"};

    Prepare();
    current_.path = PathInStage(ZipEntryName(current_.raw_name,
                                             current_.flags, extra));
    if (!current_.path.empty()) Open();
    Consume(kZipLocalHeaderSize + name_size + extra_size);
    crc_ = 0;
    produced_ = 0;
    consumed_ = 0;
    if (UnpackedBeside()) {
      gathered_.clear();
      state_ = State::kGather;
      return true;
    }
    if (current_.method == 8)
      inflater_.Start(/*packed_size_known=*/!(current_.flags & kDataDescriptor));
    state_ = State::kData;
    return true;
  }

  // Whether the current entry, a file, unpacks to much from few bytes: it
  // is then unpacked beside the stream.
  bool UnpackedBeside() const {
    return out_ && beside_from_ > 0 && current_.method == 8 &&
           !(current_.flags & kDataDescriptor) &&
           current_.size >= beside_from_ &&
           current_.compressed_size <= kGatheredMost;
  }

  // Where the entry named `name` goes in the stage when it is a file that
  // may be installed; "" for a folder or a name the stage refuses, whose
  // data is only checked.
  std::string PathInStage(const std::string& name) const {
    const std::string& raw = current_.raw_name;
    if (!raw.empty() && (raw.back() == '/' || raw.back() == '\\')) return "";
    if (CheckEntryName(name, windows_names_)) return "";
    return InstallPath(name);
  }

  // The current entry's file in the stage, created anew; a later entry of
  // the same path replaces an earlier one. Where a file is in the way of a
  // folder, or a folder in the way of a file, one of the two is no file
  // for the directory (a link), or the package cannot be staged at all:
  // the file goes, the folder stays, and the confirmation tells which.
  void Open() {
    std::string& path = current_.path;
    if (folders_.count(path)) {
      path.clear();
      return;
    }
    for (const std::string& folder : FoldersOf(path, false))
      if (written_.count(folder)) Unwrite(folder, true);
    // The folders this stream made stay: only its files are removed.
    CreateParentFolders(files_, stage_, path, 0777, folders_);
    if (written_.count(path)) Unwrite(path, false);
    out_ = files_.CreateNewFile(stage_ + path, 0600);
  }

  // Removes the file written at `path`; with `forget`, the entries that
  // wrote it count as only checked.
  void Unwrite(const std::string& path, bool forget) {
    beside_.Wait();
    files_.RemoveFile(stage_ + path);
    bytes_ -= written_[path];
    written_.erase(path);
    if (!forget) return;
    for (StreamedEntry& entry : entries_)
      if (entry.path == path) entry.path.clear();
  }

  // The ZIP64 sizes of the local header's extra field; true when it has
  // them.
  bool ReadZip64Sizes(std::string_view extra) {
    for (std::size_t at = 0; at + 4 <= extra.size();) {
      const std::uint64_t id = ZipLittleEndian(extra.data() + at, 2);
      const std::size_t size = ZipLittleEndian(extra.data() + at + 2, 2);
      if (size > extra.size() - at - 4)
        throw GiveUp{"an entry's extra field is damaged"};
      if (id == 0x0001) {
        if (size < 16) throw GiveUp{"an entry's ZIP64 field is cut short"};
        current_.size = ZipLittleEndian(extra.data() + at + 4, 8);
        current_.compressed_size = ZipLittleEndian(extra.data() + at + 12, 8);
        return true;
      }
      at += 4 + size;
    }
    if (current_.size == kNoSize32 || current_.compressed_size == kNoSize32)
      throw GiveUp{"an entry's ZIP64 sizes are missing"};
    return false;
  }

  // The unpacked `block`, counted and written where the entry has a file.
  void Deliver(std::string_view block) {
    if (block.empty()) return;
    const bool sized = !(current_.flags & kDataDescriptor);
    if (sized && block.size() > current_.size - produced_)
      throw GiveUp{kMoreThanSize};
    // Nothing is checked yet: what the stream writes must not fill the
    // volume, whatever its headers claim.
    if (out_ && block.size() > room_ - bytes_ - produced_)
      throw GiveUp{kNoRoom};
    produced_ += block.size();
    crc_ = Crc32(crc_, block);
    if (out_) WriteStaged(*out_, block, unflushed_);
  }

  bool StoredData() {
    const std::uint64_t left = current_.compressed_size - consumed_;
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, Available()));
    Deliver({Here(), take});
    consumed_ += take;
    Consume(take);
    if (consumed_ < current_.compressed_size) return false;
    EndOfData();
    return true;
  }

  bool DeflatedData() {
    const bool sized = !(current_.flags & kDataDescriptor);
    std::size_t input = Available();
    if (sized)
      input = static_cast<std::size_t>(
          std::min<std::uint64_t>(input, current_.compressed_size - consumed_));
    if (input == 0) {
      if (sized && consumed_ == current_.compressed_size)
        throw GiveUp{kEndsAfterSize};
      return false;
    }
    const RawInflater::Pass pass =
        inflater_.Inflate({Here(), input}, unpacked_,
                          [this](std::string_view block) { Deliver(block); });
    if (pass.damage) throw GiveUp{kDamaged};
    const std::size_t used = pass.read;
    consumed_ += used;
    Consume(used);
    if (!pass.ended) return used > 0;
    if (sized) CheckPackedEnd(inflater_, current_);
    EndOfData();
    return true;
  }

  void EndOfData() {
    if (out_) {
      CloseStaged(*out_);
      out_.reset();
      unflushed_ = 0;
    }
    if (current_.flags & kDataDescriptor) {
      state_ = State::kDescriptor;
      return;
    }
    CheckSizeAndCrc(current_, produced_, crc_);
    Record();
  }

  // The packed bytes of an entry unpacked beside the stream, gathered;
  // once they are all in, its room is taken and its file handed over.
  bool Gather() {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(
        current_.compressed_size - gathered_.size(), Available()));
    gathered_.append(Here(), take);
    Consume(take);
    if (gathered_.size() < current_.compressed_size) return false;
    if (current_.size > room_ - bytes_)
      throw GiveUp{kNoRoom};
    beside_.Start(std::exchange(gathered_, std::string()), std::move(out_),
                  current_);
    consumed_ = current_.compressed_size;
    produced_ = current_.size;
    crc_ = current_.crc32;
    Record();
    return true;
  }

  // The data descriptor after an entry's data: an optional signature, the
  // CRC-32 and both sizes, in 8 bytes each where the entry is ZIP64.
  bool Descriptor() {
    if (Available() < 4) return false;
    const std::size_t skip =
        ZipLittleEndian(Here(), 4) == kZipDescriptorSignature ? 4 : 0;
    const bool wide =
        zip64_ || consumed_ >= kNoSize32 || produced_ >= kNoSize32;
    const std::size_t field = wide ? 8 : 4;
    if (Available() < skip + 4 + 2 * field) return false;
    const char* at = Here() + skip;
    if (ZipLittleEndian(at, 4) != crc_ ||
        ZipLittleEndian(at + 4, static_cast<int>(field)) != consumed_ ||
        ZipLittleEndian(at + 4 + field, static_cast<int>(field)) != produced_)
      throw GiveUp{"an entry's data descriptor does not match its data"};
    current_.crc32 = crc_;
    current_.compressed_size = consumed_;
    current_.size = produced_;
    Consume(skip + 4 + 2 * field);
    Record();
    return true;
  }

  void Record() {
    if (!current_.path.empty()) {
      written_[current_.path] = produced_;
      bytes_ += produced_;
    }
    entries_.push_back(std::move(current_));
    state_ = State::kHeader;
  }

  // The stage, empty, before the first entry.
  void Prepare() {
    if (prepared_) return;
    ClearWorkFolder(files_, WorkPathsIn(install_folder_));
    CreateFolders(files_, install_folder_, kWorkFolderName, 0700);
    prepared_ = true;
    kept_bits_ = CreateFolderWithAllBits(files_, stage_);
    // As private as the staging makes it.
    if (kept_bits_) files_.SetPermissions(stage_, 0700);
    const std::uint64_t free = files_.FreeSpace(install_folder_);
    room_ = free > kSpaceMargin ? free - kSpaceMargin : 0;
  }

  void Stop(const std::string& why) {
    if (state_ == State::kGivenUp) return;
    state_ = State::kGivenUp;
    given_up_ = why.empty() ? "the stream stopped" : why;
    entries_.clear();
    Remove();
  }

  Files& files_;
  const std::string install_folder_;
  const std::string stage_;  // ends in "/"
  const bool windows_names_;
  const std::uint64_t beside_from_;
  State state_ = State::kHeader;
  std::string pending_;  // bytes not yet read, from at_ on
  std::size_t at_ = 0;
  std::uint64_t offset_ = 0;  // the package offset of pending_[at_]
  bool prepared_ = false;
  std::optional<unsigned> kept_bits_;
  StreamedEntry current_;
  bool zip64_ = false;
  std::unique_ptr<OutputFile> out_;
  RawInflater inflater_;
  std::vector<char> unpacked_;
  std::uint32_t crc_ = 0;
  std::uint64_t produced_ = 0;  // unpacked bytes of the current entry
  std::uint64_t consumed_ = 0;  // its packed bytes read
  std::uint64_t unflushed_ = 0;  // written since the last StartFlush
  std::vector<StreamedEntry> entries_;
  std::map<std::string, std::uint64_t> written_;  // path -> its bytes
  std::set<std::string> folders_;  // made in the stage for those files
  std::uint64_t bytes_ = 0;  // the bytes of the files in written_
  std::uint64_t room_ = 0;   // what they may take in all
  std::string given_up_;
  std::string gathered_;  // packed bytes of an entry unpacked beside
  BesideUnpacker beside_;  // last: its thread writes to the stage
};

// The stream's own thread and the bounded queue that feeds it: started
// with the worker, joined on every way out. The parser is the thread's
// alone until it is joined.
class StreamingStage::Worker {
 public:
  Worker(Parser& parser, const StreamThreading& threading)
      : parser_(parser),
        most_(threading.queue_bytes),
        on_full_(threading.on_full),
        thread_([this] { Run(); }) {}
  ~Worker() { Stop(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Queues a copy of `bytes`, waiting while the queue is full; drops them
  // once the thread is over.
  void Push(std::string_view bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!over_ && !Fits(bytes.size())) {
      if (on_full_) {
        lock.unlock();
        on_full_();
        lock.lock();
      }
      room_.wait(lock, [&] { return over_ || Fits(bytes.size()); });
    }
    if (over_) return;
    queue_.emplace_back(bytes);
    queued_ += bytes.size();
    ready_.notify_one();
  }

  // Waits until the thread has taken everything queued and ended; throws
  // what it could not hold.
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    ready_.notify_one();
    Join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

  // Ends the thread at once; what is queued is dropped.
  void Stop() {
    End();
    Join();
  }

 private:
  bool Fits(std::size_t size) const {
    return queue_.empty() || size <= most_ - std::min(most_, queued_);
  }

  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  void Run() {
    try {
      std::string block;
      while (!parser_.Over() && Next(block)) parser_.TakeOver(block);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      error_ = std::current_exception();
    }
    End();
  }

  // The next block into `block`; false once there is none to come.
  bool Next(std::string& block) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return over_ || closing_ || !queue_.empty(); });
    if (over_ || queue_.empty()) return false;
    block = std::move(queue_.front());
    queue_.pop_front();
    queued_ -= block.size();
    room_.notify_one();
    return true;
  }

  // No more bytes are taken: the receiver stops waiting and queuing.
  void End() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      over_ = true;
      queue_.clear();
      queued_ = 0;
    }
    ready_.notify_one();
    room_.notify_all();
  }

  Parser& parser_;
  const std::size_t most_;
  const std::function<void()> on_full_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a block, the end, or a stop
  std::condition_variable room_;   // room in the queue, or the thread over
  std::deque<std::string> queue_;
  std::size_t queued_ = 0;  // bytes in queue_
  bool closing_ = false;    // nothing more comes
  bool over_ = false;       // nothing more is taken
  std::exception_ptr error_;
  std::thread thread_;  // last: it starts once the rest is ready
};

StreamingStage::StreamingStage(Files& files, const std::string& folder,
                               StreamThreading threading)
    : files_(files), folder_(folder), threading_(std::move(threading)) {}

StreamingStage::~StreamingStage() { Discard(); }

void StreamingStage::Restart() {
  Discard();
  parser_ = std::make_unique<Parser>(files_, folder_, threading_.beside_from);
  if (!threading_.own_thread) return;
  try {
    worker_ = std::make_unique<Worker>(*parser_, threading_);
  } catch (const std::system_error&) {
    // No thread to be had: the stream runs on the caller's.
  }
}

void StreamingStage::Take(std::string_view bytes) {
  if (!parser_) Restart();
  if (worker_)
    worker_->Push(bytes);
  else
    parser_->Take(bytes);
}

StreamedPackage StreamingStage::Finish() {
  if (!parser_) Restart();
  if (worker_) {
    worker_->Finish();
    worker_.reset();
  }
  parser_->Finish();
  StreamedPackage result = parser_->Result();
  parser_.reset();
  return result;
}

void StreamingStage::Discard() {
  worker_.reset();
  if (!parser_) return;
  parser_->Remove();
  parser_.reset();
}

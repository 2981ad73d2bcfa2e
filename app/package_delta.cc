// Fetching only what changed.
#include "app/package_delta.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "apply/delta_plan.h"
#include "apply/zip_directory.h"
#include "apply/zip_entry_data.h"
#include "base/failure.h"
#include "net/buffered_output.h"
#include "net/resume.h"
#include "platform/read_ahead.h"

namespace {

// The package's last bytes asked for first: its end record with the
// longest comment, a ZIP64 end record and locator, and usually the whole
// directory.
constexpr std::int64_t kTailBytes = 128 * 1024;
// The most of the package's directory held in memory.
constexpr std::int64_t kMostDirectoryBytes = 8 * 1024 * 1024;

// Ends the attempt; the whole package is downloaded instead.
struct GiveUp {
  std::string why;
};

// The package's last bytes, as a file of the package's size whose bytes
// before them are missing: a read of those notes where it wanted to start.
class TailFile : public InputFile {
 public:
  TailFile(std::string bytes, std::int64_t total)
      : bytes_(std::move(bytes)), total_(static_cast<std::uint64_t>(total)) {}

  std::uint64_t start() const { return total_ - bytes_.size(); }
  std::optional<std::uint64_t> wanted_from() const { return wanted_from_; }
  void Prepend(const std::string& bytes) { bytes_.insert(0, bytes); }
  const std::string& bytes() const { return bytes_; }
  /// The bytes from `from` to `to` of the package, within those at hand.
  std::string_view Bytes(std::uint64_t from, std::uint64_t to) const {
    return std::string_view(bytes_).substr(
        static_cast<std::size_t>(from - start()),
        static_cast<std::size_t>(to - from));
  }

  std::size_t Read(char*, std::size_t) override {
    throw Failure(ErrorKind::kOther, "The package's end is read by place");
  }
  std::size_t ReadAt(std::uint64_t offset, char* buffer,
                     std::size_t size) override {
    if (offset < start()) {
      wanted_from_ = std::min(wanted_from_.value_or(offset), offset);
      throw Failure(ErrorKind::kDamaged,
                    "The package's directory starts before its end fetched");
    }
    if (offset >= total_) return 0;
    const std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, total_ - offset));
    bytes_.copy(buffer, count, static_cast<std::size_t>(offset - start()));
    return count;
  }
  std::uint64_t Size() override { return total_; }

 private:
  std::string bytes_;
  std::uint64_t total_;
  std::optional<std::uint64_t> wanted_from_;
};

// A part's body in memory, and what its answer said of the whole file.
class MemorySink : public BodySink {
 public:
  explicit MemorySink(const RangeAsk& ask) : ask_(ask) {}

  int ReceiveSize() const override { return ReadAhead::kBlockSize; }
  bool Take(std::string_view body, bool,
            const ResponseHeader& header) override {
    if (!range) {
      range = CheckRangeAnswer(header, ask_);
      validator = ValidatorOf(header);
      encoded = header.Field("Content-Encoding").value_or("identity") !=
                "identity";
    }
    bytes.append(body);
    return false;
  }

  std::optional<ContentRange> range;
  std::optional<std::pair<std::string, std::string>> validator;
  bool encoded = false;
  std::string bytes;

 private:
  const RangeAsk& ask_;
};

// The new package as it is put together: written in order to its file,
// and shown and handed to the tap on the way.
class Assembly {
 public:
  Assembly(Files& files, const std::string& path, ProgressDisplay& progress,
           PackageTap* tap, std::int64_t total)
      : out_(files.CreateOutputFile(path)),
        progress_(progress),
        tap_(tap),
        total_(total) {
    if (tap_) tap_->Restart();
  }

  void Add(std::string_view bytes) {
    out_.Write(bytes);
    if (tap_ && !bytes.empty()) tap_->Take(bytes);
    written_ += static_cast<std::int64_t>(bytes.size());
    progress_.Show(written_, total_, written_ == total_);
  }
  std::int64_t written() const { return written_; }
  void Close() { out_.Close(); }

 private:
  BufferedOutput out_;
  ProgressDisplay& progress_;
  PackageTap* tap_;
  std::int64_t total_;
  std::int64_t written_ = 0;
};

// A stretch's body, straight into the assembly.
class AssemblySink : public BodySink {
 public:
  explicit AssemblySink(Assembly& assembly) : assembly_(assembly) {}
  int ReceiveSize() const override { return ReadAhead::kBlockSize; }
  bool Take(std::string_view body, bool, const ResponseHeader&) override {
    assembly_.Add(body);
    return false;
  }

 private:
  Assembly& assembly_;
};

void RemoveQuietly(Files& files, const std::string& path) {
  try {
    if (files.FileExists(path)) files.RemoveFile(path);
  } catch (const Failure&) {
  }
}

// The run of one attempt, with what it found on the way.
class DeltaFetch {
 public:
  DeltaFetch(Transfer& transfer, Files& files, ProgressDisplay& progress,
             const std::string& url, const std::string& fallback_address,
             PackageTap* tap, DeltaResult& result)
      : transfer_(transfer),
        files_(files),
        progress_(progress),
        url_(url),
        fallback_address_(fallback_address),
        tap_(tap),
        result_(result) {}

  // Puts the package together at `path`.
  void Run(const std::string& path, InputFile& earlier) {
    TailFile tail = FetchTail();
    std::uint64_t directory = 0;
    const std::vector<ZipEntry> entries = ReadDirectory(tail, directory);
    const DeltaPlan plan = PlanDelta(entries, directory, earlier);
    if (plan.reused_entries.empty())
      throw GiveUp{"no entry of the earlier package is in the new one"};
    Assembly assembly(files_, path, progress_, tap_, ask_.total);
    std::vector<char> block(ReadAhead::kBlockSize);
    for (const DeltaStretch& stretch : plan.stretches) {
      if (stretch.kept_offset) {
        CopyFrom(earlier, *stretch.kept_offset, stretch.size, block,
                 assembly);
        continue;
      }
      // What the package's end brought already is not asked for again.
      const std::uint64_t end = stretch.offset + stretch.size;
      const std::uint64_t asked_end = std::min(end, tail.start());
      if (stretch.offset < asked_end) {
        RangeAsk part = ask_;
        part.first = static_cast<std::int64_t>(stretch.offset);
        part.end = static_cast<std::int64_t>(asked_end);
        AssemblySink sink(assembly);
        Request(part, sink);
      }
      if (end > asked_end)
        assembly.Add(tail.Bytes(std::max(stretch.offset, asked_end), end));
    }
    // The directory and the end, fetched first.
    assembly.Add(
        tail.Bytes(directory, static_cast<std::uint64_t>(ask_.total)));
    assembly.Close();
    result_.entries = entries.size();
    result_.entries_reused = plan.reused_entries.size();
    result_.bytes_reused = static_cast<std::int64_t>(plan.reused);
    Verify(path, entries, directory, plan);
  }

 private:
  // One request, made once more to the fallback address when the host did
  // not answer it at all; its failure gives up.
  void Request(const RangeAsk& ask, BodySink& sink) {
    for (;;) {
      result_.requests.push_back(
          FetchPart(transfer_, url_, fallback_, ask, sink));
      const Attempt& attempt = result_.requests.back();
      result_.bytes_fetched += attempt.body_bytes;
      if (!attempt.failure) return;
      if (fallback_ || !attempt.status_line.empty())
        throw GiveUp{attempt.failure->what()};
      fallback_ = &fallback_address_;
    }
  }

  // The package's last bytes, its size and its validator.
  TailFile FetchTail() {
    RangeAsk last;
    last.last_bytes = kTailBytes;
    MemorySink sink(last);
    Request(last, sink);
    if (sink.encoded)
      throw GiveUp{"the server sends the package encoded (Content-Encoding)"};
    if (!sink.validator)
      throw GiveUp{"the server names no ETag or Last-Modified for the package"};
    ask_.total = sink.range->total;
    ask_.validator_field = sink.validator->first;
    ask_.validator = sink.validator->second;
    return TailFile(std::move(sink.bytes), ask_.total);
  }

  // The new directory, with the rest of it fetched where it starts before
  // the bytes at hand.
  std::vector<ZipEntry> ReadDirectory(TailFile& tail,
                                      std::uint64_t& directory) {
    for (int tries = 0;; ++tries) {
      try {
        return ReadZipDirectory(tail, &directory);
      } catch (const Failure& failure) {
        const std::optional<std::uint64_t> from = tail.wanted_from();
        if (tries > 0 || !from ||
            tail.start() - *from + tail.bytes().size() >
                static_cast<std::uint64_t>(kMostDirectoryBytes))
          throw GiveUp{std::string("the new package's directory does not "
                                   "read: ") +
                       failure.what()};
        RangeAsk part = ask_;
        part.first = static_cast<std::int64_t>(*from);
        part.end = static_cast<std::int64_t>(tail.start());
        MemorySink sink(part);
        Request(part, sink);
        tail.Prepend(sink.bytes);
      }
    }
  }

  void CopyFrom(InputFile& earlier, std::uint64_t offset, std::uint64_t size,
                std::vector<char>& block, Assembly& assembly) {
    while (size > 0) {
      const std::size_t count = earlier.ReadAt(
          offset, block.data(),
          static_cast<std::size_t>(std::min<std::uint64_t>(size, block.size())));
      if (count == 0) throw GiveUp{"the earlier package is shorter now"};
      assembly.Add(std::string_view(block.data(), count));
      offset += count;
      size -= count;
    }
  }

  // The file put together must be laid out as the new directory says, each
  // reused entry's data where it was planned.
  void Verify(const std::string& path, const std::vector<ZipEntry>& entries,
              std::uint64_t directory, const DeltaPlan& plan) {
    std::unique_ptr<InputFile> file = files_.OpenInputFile(path);
    std::uint64_t read_directory = 0;
    bool same = ReadZipDirectory(*file, &read_directory) == entries &&
                read_directory == directory;
    for (const auto& [index, data] : plan.reused_entries)
      same = same && ZipEntryDataOffset(*file, entries[index]) == data;
    if (!same) throw GiveUp{"the package put together is not the new one"};
  }

  Transfer& transfer_;
  Files& files_;
  ProgressDisplay& progress_;
  const std::string& url_;
  const std::string& fallback_address_;
  // Set once a request went to the fallback address: the rest go there.
  const std::string* fallback_ = nullptr;
  PackageTap* tap_;
  DeltaResult& result_;
  RangeAsk ask_;  // the whole package: its total and validator
};

}  // namespace

std::string EarlierPackageFile(const std::string& package_file) {
  return package_file + ".earlier";
}

void KeepEarlierPackage(Files& files, const std::string& package_file) {
  try {
    if (!files.FileExists(package_file) ||
        files.OpenInputFile(package_file)->Size() == 0)
      return;
    files.Replace(package_file, EarlierPackageFile(package_file));
  } catch (const Failure&) {
  }
}

DeltaResult FetchPackageDelta(Transfer& transfer, Files& files,
                              ProgressDisplay& progress,
                              const std::string& package_file,
                              const std::string& url,
                              const std::string& fallback_address,
                              PackageTap* tap) {
  DeltaResult result;
  const std::string earlier_file = EarlierPackageFile(package_file);
  if (!files.FileExists(earlier_file)) return result;
  result.tried = true;
  const std::string path = package_file + ".next";
  try {
    const std::string record = ResumeRecordFile(package_file);
    if (files.FileExists(record)) {
      const std::optional<ResumePoint> kept =
          ReadResumeRecord(files.ReadFile(record, 64 * 1024));
      if (kept && kept->url == url)
        throw GiveUp{"a part of this package is kept to go on with"};
    }
    std::unique_ptr<InputFile> earlier = files.OpenInputFile(earlier_file);
    DeltaFetch(transfer, files, progress, url, fallback_address, tap, result)
        .Run(path, *earlier);
    files.Replace(path, package_file);
    result.assembled = true;
    return result;
  } catch (const GiveUp& give_up) {
    result.given_up = give_up.why;
  } catch (const Failure& failure) {
    RemoveQuietly(files, path);
    if (failure.kind() == ErrorKind::kCancelled) {
      if (!progress.StopAsked()) throw;
      result.stopped = true;
      return result;
    }
    result.given_up = failure.what();
  }
  RemoveQuietly(files, path);
  return result;
}

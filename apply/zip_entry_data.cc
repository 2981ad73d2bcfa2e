// The data of ZIP entries, inflated and checked.
#include "apply/zip_entry_data.h"

#include <algorithm>
#include <new>
#include <string>

#include "apply/crc32.h"
#include "apply/raw_inflate.h"
#include "apply/zip_format.h"
#include "base/failure.h"

namespace {

// An entry's packed bytes are read in blocks and reach the sink either as they are or through the
// inflater. Both ways meet in the `deliver` lambda of Read, which counts the bytes and carries the
// CRC-32 along, so the total and the checksum can be compared only after the last block. By then
// the sink has had the data and must be ready to discard it when Read throws. PackedData refills
// one buffer, so a view from it holds only until the next block.
constexpr std::size_t kBlockSize = 256 * 1024;

[[noreturn]] void Damaged(const ZipEntry& entry, const std::string& why) {
  throw Failure(ErrorKind::kDamaged, why, "read", entry.name);
}

}  // namespace

std::uint64_t ZipEntryDataOffset(InputFile& file, const ZipEntry& entry) {
  unsigned char header[kZipLocalHeaderSize];
  std::size_t done = 0;
  while (done < sizeof header) {
    std::size_t n = file.ReadAt(entry.local_header_offset + done,
                                reinterpret_cast<char*>(header) + done,
                                sizeof header - done);
    if (n == 0) Damaged(entry, "The local header of the entry is cut short");
    done += n;
  }
  if (ZipLittleEndian(header, 4) != kZipLocalSignature)
    Damaged(entry, "The local header of the entry is damaged");
  // Read refuses encrypted entries by the directory's word, so a local header that says otherwise
  // has to fail here.
  if ((ZipLittleEndian(header + 6, 2) & 1) != (entry.flags & 1))
    Damaged(entry, "The entry's headers disagree on its encryption");
  // The lengths come from the local header, whose extra field may differ from the directory's. A
  // header at 100 with a 5-byte name and no extra field puts the data at 100 + 30 + 5 = 135.
  return entry.local_header_offset + kZipLocalHeaderSize +
         ZipLittleEndian(header + 26, 2) + ZipLittleEndian(header + 28, 2);
}

namespace {

// Reads the entry's packed bytes block by block into `block`.
class PackedData {
 public:
  PackedData(InputFile& file, const ZipEntry& entry, std::vector<char>& block)
      : file_(file),
        entry_(entry),
        offset_(ZipEntryDataOffset(file, entry)),
        left_(entry.compressed_size),
        block_(block) {}

  /// The next block; empty once every packed byte was read.
  std::string_view Next() {
    if (left_ == 0) return {};
    // The minimum is taken in 64 bits, so that a large packed size is not cut down first where
    // size_t has 32.
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(left_, block_.size()));
    const std::size_t n = file_.ReadAt(offset_, block_.data(), wanted);
    if (n == 0) Damaged(entry_, "The entry's data is cut short");
    offset_ += n;
    left_ -= n;
    return {block_.data(), n};
  }

 private:
  InputFile& file_;
  const ZipEntry& entry_;
  std::uint64_t offset_;
  std::uint64_t left_;
  std::vector<char>& block_;
};

// Inflates the entry's packed data into `out`, block by block.
void Inflate(RawInflater& inflater, PackedData& packed, const ZipEntry& entry,
             std::vector<char>& out,
             const std::function<void(std::string_view)>& deliver) {
  // PackedData hands over nothing past the entry's packed size.
  inflater.Start(/*packed_size_known=*/true);
  for (;;) {
    const std::string_view in = packed.Next();
    // The end of the data is the inflater's to tell; packed bytes that run out before it are an
    // error, even when there were none at all.
    if (in.empty()) Damaged(entry, "The entry's deflated data is cut short");
    const RawInflater::Pass pass = inflater.Inflate(in, out, deliver);
    if (pass.damage)
      Damaged(entry, std::string("The entry's deflated data is damaged: ") +
                         pass.damage);
    if (pass.ended) return;
  }
}

}  // namespace

ZipEntryReader::ZipEntryReader(InputFile& file)
    : file_(file), packed_(kBlockSize), unpacked_(kBlockSize) {}

ZipEntryReader::~ZipEntryReader() = default;

void ZipEntryReader::Read(const ZipEntry& entry,
                          const std::function<void(std::string_view)>& sink) {
  if (entry.encrypted()) Damaged(entry, "The entry is encrypted");
  if (entry.method != 0 && entry.method != 8)
    Damaged(entry, "The entry is packed with method " +
                       std::to_string(entry.method) +
                       ", which is not supported");
  PackedData packed(file_, entry, packed_);
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
  auto deliver = [&](std::string_view block) {
    if (block.empty()) return;
    // `produced` never passes `entry.size`, so the subtraction cannot wrap. With size 100, a first
    // block of 101 bytes fails before the sink gets it.
    if (block.size() > entry.size - produced)
      Damaged(entry, "The entry holds more data than its size says");
    produced += block.size();
    crc = Crc32(crc, block);
    sink(block);
  };
  if (entry.method == 0) {
    if (entry.compressed_size != entry.size)
      Damaged(entry, "The stored entry's sizes disagree");
    for (std::string_view block; !(block = packed.Next()).empty();)
      deliver(block);
  } else {
    // Made for the first deflated entry and kept for later ones.
    if (!inflater_) inflater_ = std::make_unique<RawInflater>();
    Inflate(*inflater_, packed, entry, unpacked_, deliver);
  }
  // Too much data was stopped in `deliver`, so a difference here means too little.
  if (produced != entry.size)
    Damaged(entry, "The entry holds less data than its size says");
  if (crc != entry.crc32)
    Damaged(entry, "The entry's data does not match its CRC-32 checksum");
}

void ReadZipEntryData(InputFile& file, const ZipEntry& entry,
                      const std::function<void(std::string_view)>& sink) {
  ZipEntryReader(file).Read(entry, sink);
}

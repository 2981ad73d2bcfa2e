// The central directory of a ZIP archive.
#include "apply/zip_directory.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "apply/code_page_437.h"
#include "apply/zip_format.h"
#include "base/failure.h"

namespace {

// Turns the end record and central directory of a ZIP file into a list of ZipEntry values.
// ReadZipDirectory has FindDirectory search the file's tail, which turns to FindZip64Directory
// when a field is at its maximum. The directory is then read in one piece, and ReadDirectoryEntry
// decodes it entry by entry, each call reporting where the next one starts. Directory, end records
// and file end must adjoin without gaps. A breach throws through Damaged, so the caller never
// receives a partial list.
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kDirectoryEntrySize = 46;
// The comment's length field has 16 bits, so an end record starts at most 22 + 65535 = 65557 bytes
// before the end of the file.
constexpr std::size_t kMostComment = 0xFFFF;

[[noreturn]] void Damaged(const std::string& why) {
  throw Failure(ErrorKind::kDamaged, why, "read");
}

// Little-endian fields of a byte buffer, read with their bounds checked.
class Fields {
 public:
  explicit Fields(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Get(std::size_t offset, std::size_t size) const {
    // The offset is tested first so that the subtraction cannot wrap; testing offset + size
    // instead could overflow and let a huge offset through.
    if (offset > bytes_.size() || size > bytes_.size() - offset)
      Damaged("A record of the ZIP archive is cut short");
    std::uint64_t value = 0;
    // Runs from the last byte to the first, since the last is the most significant: bytes 34 12
    // give 0x12, then 0x1234.
    for (std::size_t i = size; i > 0; --i)
      value = value << 8 | static_cast<unsigned char>(bytes_[offset + i - 1]);
    return value;
  }
  std::uint16_t U16(std::size_t offset) const {
    return static_cast<std::uint16_t>(Get(offset, 2));
  }
  std::uint32_t U32(std::size_t offset) const {
    return static_cast<std::uint32_t>(Get(offset, 4));
  }
  std::uint64_t U64(std::size_t offset) const { return Get(offset, 8); }
  std::string_view Bytes(std::size_t offset, std::size_t size) const {
    // Reading zero bytes checks only the offset, which keeps the subtraction below from wrapping.
    // An offset right at the end is allowed and gives an empty view for size 0.
    Get(offset, 0);
    if (size > bytes_.size() - offset)
      Damaged("A record of the ZIP archive is cut short");
    return bytes_.substr(offset, size);
  }

 private:
  // Not owned: the buffer behind it must outlive this object and the views that Bytes returns.
  std::string_view bytes_;
};

std::string ReadExactly(InputFile& file, std::uint64_t offset,
                        std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t done = 0;
  // ReadAt may deliver less than was asked for, so the rest is requested again; zero bytes before
  // the goal means the file ended early.
  while (done < size) {
    std::size_t n =
        file.ReadAt(offset + done, bytes.data() + done, size - done);
    if (n == 0) Damaged("The ZIP archive is cut short");
    done += n;
  }
  return bytes;
}

// Where the directory lies, where it must end and how many entries it
// has.
struct DirectoryPlace {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
  std::uint64_t end = 0;  // where the record after the directory starts
};

// The ZIP64 end record that the locator right before the end record at
// `end_offset` names, when there is one; it must end where the locator
// starts.
std::optional<DirectoryPlace> FindZip64Directory(InputFile& file,
                                                 std::uint64_t end_offset) {
  // With fewer than 20 bytes before the end record there is no room for a locator, and the
  // subtraction below would wrap.
  if (end_offset < kZip64LocatorSize) return std::nullopt;
  const std::uint64_t locator_offset = end_offset - kZip64LocatorSize;
  const std::string locator_bytes =
      ReadExactly(file, locator_offset, kZip64LocatorSize);
  const Fields locator(locator_bytes);
  // No locator is not an error: a field of the ordinary end record may hold its maximum as a real
  // value, and the caller then keeps that record.
  if (locator.U32(0) != kZip64LocatorSignature) return std::nullopt;
  if (locator.U32(4) != 0 || locator.U32(16) > 1)
    Damaged("ZIP archives of several volumes are not supported");
  const std::uint64_t record_offset = locator.U64(8);
  // The first test protects the subtraction in the second, which demands room for the 56 fixed
  // bytes read next.
  if (record_offset > locator_offset ||
      locator_offset - record_offset < kZip64EndSize)
    Damaged("The ZIP64 end record lies outside the archive");
  const std::string record_bytes =
      ReadExactly(file, record_offset, kZip64EndSize);
  const Fields record(record_bytes);
  if (record.U32(0) != kZip64EndSignature)
    Damaged("The ZIP64 end record is missing");
  // Its size counts from after the size field itself.
  if (record.U64(4) != locator_offset - record_offset - 12)
    Damaged("The ZIP64 end record does not end where its locator starts");
  if (record.U32(16) != 0 || record.U32(20) != 0)
    Damaged("ZIP archives of several volumes are not supported");
  // The end is the ZIP64 record's own start, because in such an archive the directory adjoins that
  // record and not the ordinary end record.
  return DirectoryPlace{record.U64(48), record.U64(40), record.U64(32),
                        record_offset};
}

// The end record ends the file: the one whose comment runs exactly to the
// file's last byte. A record found anywhere else (an archive stored inside
// this one, cut right after its own end) does not count.
DirectoryPlace FindDirectory(InputFile& file, std::uint64_t file_size) {
  if (file_size < kEndSize) Damaged("The file is too short for a ZIP archive");
  const std::uint64_t tail_size =
      std::min<std::uint64_t>(file_size, kEndSize + kMostComment);
  const std::uint64_t tail_offset = file_size - tail_size;
  const std::string tail =
      ReadExactly(file, tail_offset, static_cast<std::size_t>(tail_size));
  const Fields fields(tail);
  // Searches backwards from the last position where a whole record fits. The decrement happens
  // inside the test, so the unsigned index stops after 0: a 22-byte file gets exactly one pass, at
  // 0.
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    if (fields.U32(at) != kZipEndSignature) continue;
    // Signature bytes can also occur by chance or within a comment. In a 100-byte tail, a record
    // at 73 with a 5-byte comment fits, as 73 + 22 + 5 = 100.
    if (at + kEndSize + fields.U16(at + 20) != tail.size()) continue;
    if (fields.U16(at + 4) != 0 || fields.U16(at + 6) != 0)
      Damaged("ZIP archives of several volumes are not supported");
    const std::uint64_t end_offset = tail_offset + at;
    DirectoryPlace place{fields.U32(at + 16), fields.U32(at + 12),
                         fields.U16(at + 10), end_offset};
    // A field at its maximum says that the real value did not fit and may stand in a ZIP64 record.
    const bool zip64 = place.offset == 0xFFFFFFFF ||
                       place.size == 0xFFFFFFFF || place.entries == 0xFFFF;
    if (zip64)
      if (std::optional<DirectoryPlace> large =
              FindZip64Directory(file, end_offset))
        return *large;
    return place;
  }
  Damaged("The file is not a ZIP archive: it does not end with an end record");
}

// The extra fields of an entry that change what it says: ZIP64 sizes and
// offset and the extended timestamp.
void ReadExtraFields(std::string_view extra, ZipEntry& entry,
                     std::optional<std::int64_t>& modified) {
  const Fields fields(extra);
  // Fewer than four bytes left over cannot hold an id and a size and are ignored; a field whose
  // stated size passes the end is damage.
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = fields.U16(at);
    const std::size_t size = fields.U16(at + 2);
    const std::string_view data = fields.Bytes(at + 4, size);
    const Fields field(data);
    if (id == 0x0001) {
      // The ZIP64 field holds only the values that are at their maximum in the entry, in this
      // fixed order, so the position advances only past those read. If size and offset are at the
      // maximum but the compressed size is not, the size is at 0 and the offset at 8.
      std::size_t next = 0;
      if (entry.size == 0xFFFFFFFF) entry.size = field.U64(next), next += 8;
      if (entry.compressed_size == 0xFFFFFFFF)
        entry.compressed_size = field.U64(next), next += 8;
      if (entry.local_header_offset == 0xFFFFFFFF)
        entry.local_header_offset = field.U64(next);
    } else if (id == 0x5455 && size >= 5 && (field.Get(0, 1) & 1)) {
      // Bit 0 of the flags byte says that a modification time follows. The cast to a signed type
      // keeps times before 1970: 0xFFFFFFFF becomes -1.
      modified = static_cast<std::int32_t>(field.U32(1));
    }
    at += 4 + size;
  }
}

EntryType TypeOf(const ZipEntry& entry) {
  const bool slash = !entry.raw_name.empty() && (entry.raw_name.back() == '/' ||
                                                 entry.raw_name.back() == '\\');
  if (entry.unix_mode) {
    // The mask keeps the file type and drops the permissions: 0100755 becomes 0100000. A folder or
    // link type decides alone, while for a regular file or no type at all a trailing slash still
    // makes a folder.
    switch (*entry.unix_mode & 0170000) {
      case 0040000:
        return EntryType::kFolder;
      case 0120000:
        return EntryType::kLink;
      case 0100000:
      case 0:
        return slash ? EntryType::kFolder : EntryType::kFile;
      default:
        return EntryType::kOther;
    }
  }
  // Systems of the DOS family mark folders with the attribute 0x10.
  const unsigned system = entry.made_by >> 8;
  const bool dos_family =
      system == 0 || system == 10 || system == 11 || system == 14;
  if (slash || (dos_family && (entry.external_attributes & 0x10)))
    return EntryType::kFolder;
  return EntryType::kFile;
}

// DOS times in the local time zone, each converted once: the entries of a
// package share a few, and each conversion looks the zone up again.
class DosTimes {
 public:
  std::int64_t ToUnix(std::uint16_t date, std::uint16_t time) {
    // The date fills the upper 16 bits and the time the lower, so different pairs cannot share a
    // key.
    const std::uint32_t key = std::uint32_t{date} << 16 | time;
    // One lookup both finds a known time and reserves the place for a new one; the 0 is
    // overwritten at once when the key was added.
    auto [place, added] = known_.try_emplace(key, 0);
    if (added) place->second = DosTimeToUnix(date, time);
    return place->second;
  }

 private:
  std::unordered_map<std::uint32_t, std::int64_t> known_;
};

ZipEntry ReadDirectoryEntry(const Fields& fields, std::size_t at,
                            DosTimes& times, std::size_t& next) {
  if (fields.U32(at) != kZipDirectorySignature)
    Damaged("The central directory of the ZIP archive is damaged");
  ZipEntry entry;
  entry.made_by = fields.U16(at + 4);
  entry.flags = fields.U16(at + 8);
  entry.method = fields.U16(at + 10);
  const std::uint16_t time = fields.U16(at + 12);
  const std::uint16_t date = fields.U16(at + 14);
  entry.crc32 = fields.U32(at + 16);
  entry.compressed_size = fields.U32(at + 20);
  entry.size = fields.U32(at + 24);
  const std::size_t name_size = fields.U16(at + 28);
  const std::size_t extra_size = fields.U16(at + 30);
  const std::size_t comment_size = fields.U16(at + 32);
  entry.external_attributes = fields.U32(at + 38);
  entry.local_header_offset = fields.U32(at + 42);
  std::size_t pos = at + kDirectoryEntrySize;
  entry.raw_name = std::string(fields.Bytes(pos, name_size));
  pos += name_size;
  std::optional<std::int64_t> modified;
  const std::string_view extra = fields.Bytes(pos, extra_size);
  // Must come after the 32-bit sizes and offset are set, since it replaces just those that are at
  // their maximum.
  ReadExtraFields(extra, entry, modified);
  pos += extra_size;
  // Called for its bounds check alone: the comment is not kept, but it must lie within the
  // directory so that the next entry's start does too.
  fields.Bytes(pos, comment_size);
  next = pos + comment_size;

  const unsigned system = entry.made_by >> 8;
  // Unix systems store the mode in the upper 16 bits. A zero there carries no information, so
  // unix_mode stays empty and TypeOf goes by the name and the DOS attribute.
  const std::uint32_t mode = entry.external_attributes >> 16;
  if ((system == 3 || system == 19) && mode != 0) entry.unix_mode = mode;
  entry.name = ZipEntryName(entry.raw_name, entry.flags, extra);
  entry.modified = modified ? *modified : times.ToUnix(date, time);
  // Comes last because TypeOf reads the raw name, the system, the attributes and unix_mode set
  // above.
  entry.type = TypeOf(entry);
  return entry;
}

}  // namespace

std::string ZipEntryName(std::string_view raw_name, std::uint16_t flags,
                         std::string_view extra) {
  if (flags & 0x0800) return std::string(raw_name);
  const Fields fields(extra);
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = fields.U16(at);
    const std::size_t size = fields.U16(at + 2);
    const std::string_view data = fields.Bytes(at + 4, size);
    if (id == 0x7075 && size >= 5 && data[0] == 1)
      return std::string(data.substr(5));
    at += 4 + size;
  }
  return CodePage437ToUtf8(raw_name);
}

std::int64_t DosTimeToUnix(std::uint16_t date, std::uint16_t time) {
  std::tm civil{};
  // DOS counts years from 1980 and tm from 1900; DOS months start at 1 and tm months at 0. The
  // date 0x5821 gives year 44 + 80 = 124, month 0 and day 1: 1 January 2024.
  civil.tm_year = 80 + (date >> 9);
  civil.tm_mon = ((date >> 5) & 15) - 1;
  civil.tm_mday = date & 31;
  civil.tm_hour = time >> 11;
  civil.tm_min = (time >> 5) & 63;
  // DOS stores seconds in steps of two, so odd seconds are lost.
  civil.tm_sec = (time & 31) * 2;
  // Lets mktime find out whether daylight saving time applied on that date.
  civil.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&civil);
  // A time that mktime cannot represent becomes 0, the start of 1970, and not an error.
  return seconds == static_cast<std::time_t>(-1) ? 0 : seconds;
}

std::vector<ZipEntry> ReadZipDirectory(InputFile& file,
                                       std::uint64_t* directory_offset) {
  const std::uint64_t file_size = file.Size();
  const DirectoryPlace place = FindDirectory(file, file_size);
  // Offset first, so that the subtraction cannot wrap; once both tests pass, the sum below cannot
  // overflow either.
  if (place.offset > file_size || place.size > file_size - place.offset)
    Damaged("The central directory lies outside the ZIP archive");
  // Nothing may lie between the directory and the record after it.
  if (place.offset + place.size != place.end)
    Damaged("The central directory does not end where the end record starts");
  // Bounds the count before memory is reserved for it: 92 bytes hold at most two entries of 46
  // bytes.
  if (place.entries > place.size / kDirectoryEntrySize)
    Damaged("The central directory of the ZIP archive is damaged");
  const std::string bytes =
      ReadExactly(file, place.offset, static_cast<std::size_t>(place.size));
  const Fields fields(bytes);
  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<std::size_t>(place.entries));
  std::size_t at = 0;
  // Starting from the directory's offset lets an empty archive pass the last check only when its
  // directory is at 0.
  std::uint64_t first_header = place.offset;
  DosTimes times;
  for (std::uint64_t i = 0; i < place.entries; ++i) {
    std::size_t next;
    entries.push_back(ReadDirectoryEntry(fields, at, times, next));
    const ZipEntry& entry = entries.back();
    // An entry's data must lie before the directory; the first test keeps the subtraction from
    // wrapping.
    if (entry.local_header_offset >= place.offset ||
        entry.compressed_size > place.offset - entry.local_header_offset)
      Damaged("An entry of the ZIP archive lies outside its data");
    first_header = std::min(first_header, entry.local_header_offset);
    at = next;
  }
  // The entries fill the directory from its named start to its end, and
  // the archive's data starts the file.
  if (at != place.size)
    Damaged("The central directory holds more than its entries");
  if (first_header != 0)
    Damaged("The ZIP archive does not start with its first entry");
  // Written only once every check has passed, so a failed read leaves the caller's value as it
  // was.
  if (directory_offset) *directory_offset = place.offset;
  return entries;
}

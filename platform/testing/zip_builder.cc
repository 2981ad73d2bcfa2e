// Test helper: ZIP archives built in memory.
#include "platform/testing/zip_builder.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Appends the low `size` bytes of `value`, lowest first, as ZIP stores its numbers; higher bytes
// are dropped. Put(out, 0x5455, 2) appends 0x55, then 0x54.
void Put(std::string& out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out += static_cast<char>(value >> (8 * i));
}

// Packs `data` in one call. The negative window bits ask zlib for a raw stream without its own
// header and checksum, which is what a ZIP entry holds.
std::string Deflate(const std::string& data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // Room for the worst case, so that the single deflate call with Z_FINISH can reach Z_STREAM_END;
  // a smaller buffer could stop it early.
  std::string out(deflateBound(&stream, data.size()) + 16, '\0');
  // zlib declares its input pointer without const but does not write through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
    throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The extended timestamp: the modification time only.
std::string Timestamp(std::int64_t modified) {
  std::string extra;
  Put(extra, 0x5455, 2);
  // Five bytes follow: one flag byte, whose lowest bit says that a modification time is present,
  // and four bytes of seconds.
  Put(extra, 5, 2);
  Put(extra, 1, 1);
  Put(extra, static_cast<std::uint32_t>(modified), 4);
  return extra;
}

}  // namespace

std::string BuildZip(const std::vector<ZipItem>& items, const ZipEnd& end) {
  std::string archive;
  std::string directory;
  for (const ZipItem& item : items) {
    const std::string& data = item.content;
    const bool folder = item.type == ZipItem::Type::kFolder;
    const bool deflated = item.deflate && !folder;
    // Bytes given in `packed` win over everything else, even for a folder. The CRC, size and
    // method below do not follow them: they still come from `content` and `deflate` unless set
    // themselves.
    const std::string packed = item.packed ? *item.packed
                               : deflated  ? Deflate(data)
                                           : data;
    const std::uint32_t crc =
        item.crc32 ? *item.crc32
                   : static_cast<std::uint32_t>(
                         crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                               static_cast<uInt>(data.size())));
    const std::uint64_t size = item.size ? *item.size : data.size();
    // A given method changes the number in the headers, not how the data was packed. Otherwise 8
    // means deflated and 0 stored.
    const std::uint16_t method = item.method ? *item.method : deflated ? 8 : 0;
    std::uint16_t flags = 0;
    if (item.encrypted) flags |= 0x0001;
    if (item.data_descriptor) flags |= 0x0008;
    if (item.utf8) flags |= 0x0800;
    std::uint32_t attributes = item.dos_attributes;
    std::uint16_t made_by = 20;  // DOS
    if (item.mode) {
      made_by = 3 << 8 | 20;  // Unix
      // The file type bits of a Unix mode, in octal. They share the upper 16 bits of the
      // attributes with the permissions: a file with 0644 has mode 0100644, 0x81A4, and so
      // attributes 0x81A40000.
      const std::uint32_t type = folder                              ? 0040000
                                 : item.type == ZipItem::Type::kLink ? 0120000
                                                                     : 0100000;
      attributes |= (type | *item.mode) << 16;
    }
    if (folder) attributes |= 0x10;
    const std::string extra = Timestamp(item.modified);
    // Taken before the local header is added, since the directory entry must point at that
    // header's first byte.
    const std::uint64_t offset = archive.size();

    Put(archive, 0x04034b50, 4);
    Put(archive, 20, 2);
    Put(archive, flags, 2);
    Put(archive, method, 2);
    Put(archive, 0, 4);  // DOS time and date: the timestamp says it
    // With a data descriptor the local header leaves CRC and sizes at 0, and the real values
    // follow the data. The directory entry gives them in both cases.
    Put(archive, item.data_descriptor ? 0 : crc, 4);
    Put(archive, item.data_descriptor ? 0 : packed.size(), 4);
    Put(archive, item.data_descriptor ? 0 : size, 4);
    Put(archive, item.name.size(), 2);
    Put(archive, extra.size(), 2);
    archive += item.name + extra + packed;
    if (item.data_descriptor) {
      Put(archive, 0x08074b50, 4);
      Put(archive, crc, 4);
      Put(archive, packed.size(), 4);
      Put(archive, size, 4);
    }

    // A copy, so that the ZIP64 field goes into the directory entry while the local header keeps
    // the timestamp alone.
    std::string directory_extra = extra;
    if (item.zip64) {
      Put(directory_extra, 0x0001, 2);
      // 24 is three numbers of 8 bytes. Their order is fixed by the format: size, packed size,
      // offset, for the fields that are saturated below.
      Put(directory_extra, 24, 2);
      Put(directory_extra, size, 8);
      Put(directory_extra, packed.size(), 8);
      Put(directory_extra, offset, 8);
    }
    const std::uint64_t saturated = 0xFFFFFFFF;
    Put(directory, 0x02014b50, 4);
    Put(directory, made_by, 2);
    Put(directory, item.zip64 ? 45 : 20, 2);
    Put(directory, flags, 2);
    Put(directory, method, 2);
    Put(directory, 0, 4);
    Put(directory, crc, 4);
    Put(directory, item.zip64 ? saturated : packed.size(), 4);
    Put(directory, item.zip64 ? saturated : size, 4);
    Put(directory, item.name.size(), 2);
    Put(directory, directory_extra.size(), 2);
    Put(directory, 0, 2);  // comment
    Put(directory, 0, 2);  // disk
    Put(directory, 0, 2);  // internal attributes
    Put(directory, attributes, 4);
    Put(directory, item.zip64 ? saturated : offset, 4);
    directory += item.name + directory_extra;
  }
  // Taken before the directory is appended: the end records need where it starts, which is also
  // where the last entry ends.
  const std::uint64_t directory_offset = archive.size();
  archive += directory;
  if (end.zip64) {
    const std::uint64_t record_offset = archive.size();
    Put(archive, 0x06064b50, 4);
    // 44 = 2 + 2 + 4 + 4 for the versions and disk numbers, plus four 8-byte fields for the two
    // counts, the size and the offset.
    Put(archive, 44, 8);  // the record's size after this field
    Put(archive, 45, 2);
    Put(archive, 45, 2);
    Put(archive, 0, 4);
    Put(archive, 0, 4);
    Put(archive, items.size(), 8);
    Put(archive, items.size(), 8);
    Put(archive, directory.size(), 8);
    Put(archive, directory_offset, 8);
    Put(archive, 0x07064b50, 4);
    Put(archive, 0, 4);
    // The locator sits just before the end record and leads a reader back to the ZIP64 record.
    Put(archive, record_offset, 8);
    Put(archive, 1, 4);
  }
  Put(archive, 0x06054b50, 4);
  Put(archive, 0, 4);
  Put(archive, end.zip64 ? 0xFFFF : items.size(), 2);
  Put(archive, end.zip64 ? 0xFFFF : items.size(), 2);
  Put(archive, end.zip64 ? 0xFFFFFFFF : directory.size(), 4);
  Put(archive, end.zip64 ? 0xFFFFFFFF : directory_offset, 4);
  Put(archive, end.comment.size(), 2);
  archive += end.comment;
  return archive;
}

std::string FileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A stream that failed to open yields no characters, so the result is empty.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileContent(const std::string& path, const std::string& content) {
  // The temporary stream closes at the end of the statement, so the content is written out before
  // the caller goes on.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

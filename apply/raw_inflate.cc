#include "apply/raw_inflate.h"

#include <zlib.h>

#include <limits>
#include <new>

#ifdef UPDATE_ISAL_INFLATE
#include <isa-l/igzip_lib.h>
#endif

struct RawInflater::State {
  State() {
    if (inflateInit2(&zlib, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~State() { inflateEnd(&zlib); }

  Step RunZlib(std::string_view in, char* out, std::size_t out_size) {
    zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zlib.avail_in = static_cast<uInt>(in.size());
    zlib.next_out = reinterpret_cast<Bytef*>(out);
    zlib.avail_out = static_cast<uInt>(out_size);
    const int status = inflate(&zlib, Z_NO_FLUSH);
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    Step step;
    step.read = in.size() - zlib.avail_in;
    step.written = out_size - zlib.avail_out;
    step.ended = status == Z_STREAM_END;
    // Z_BUF_ERROR is a step that could make no progress, not damage.
    if (status == Z_NEED_DICT || status == Z_DATA_ERROR ||
        status == Z_STREAM_ERROR)
      step.damage = zlib.msg ? zlib.msg : "not deflate data";
    return step;
  }

#ifdef UPDATE_ISAL_INFLATE
  Step RunIsal(std::string_view in, char* out, std::size_t out_size) {
    isal.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(in.data()));
    isal.avail_in = static_cast<std::uint32_t>(in.size());
    isal.next_out = reinterpret_cast<std::uint8_t*>(out);
    isal.avail_out = static_cast<std::uint32_t>(out_size);
    const int status = isal_inflate(&isal);
    Step step;
    step.read = in.size() - isal.avail_in;
    step.written = out_size - isal.avail_out;
    step.ended = isal.block_state == ISAL_BLOCK_FINISH;
    switch (status) {
      case ISAL_DECOMP_OK:
        break;
      case ISAL_INVALID_BLOCK:
        step.damage = "invalid block header";
        break;
      case ISAL_INVALID_SYMBOL:
        step.damage = "invalid code";
        break;
      case ISAL_INVALID_LOOKBACK:
        step.damage = "invalid distance too far back";
        break;
      default:
        step.damage = "not deflate data";
        break;
    }
    return step;
  }

  inflate_state isal;
#endif

  z_stream zlib{};
  bool fast = false;
  std::uint64_t packed = 0;
};

RawInflater::RawInflater() : state_(std::make_unique<State>()) {}

RawInflater::~RawInflater() = default;

void RawInflater::Start(bool packed_size_known) {
  state_->packed = 0;
#ifdef UPDATE_ISAL_INFLATE
  // ISA-L reads ahead into a bit buffer and gives the whole bytes it did
  // not need back only as a count at the end, so it serves only where
  // reading past the end cannot take the next thing's bytes.
  state_->fast = packed_size_known;
  if (state_->fast) {
    isal_inflate_init(&state_->isal);
    state_->isal.crc_flag = ISAL_DEFLATE;
    return;
  }
#else
  (void)packed_size_known;
#endif
  inflateReset(&state_->zlib);
}

RawInflater::Step RawInflater::Run(std::string_view in, char* out,
                                   std::size_t out_size) {
  // Both libraries count in 32 bits.
  constexpr std::size_t kMost = std::numeric_limits<std::uint32_t>::max();
  if (in.size() > kMost) in = in.substr(0, kMost);
  if (out_size > kMost) out_size = kMost;
  Step step;
#ifdef UPDATE_ISAL_INFLATE
  if (state_->fast) {
    step = state_->RunIsal(in, out, out_size);
    state_->packed += step.read;
    // The whole bytes still in the bit buffer at the end came after it.
    if (step.ended) state_->packed -= state_->isal.read_in_length / 8;
    return step;
  }
#endif
  step = state_->RunZlib(in, out, out_size);
  state_->packed += step.read;
  return step;
}

RawInflater::Pass RawInflater::Inflate(
    std::string_view in, std::vector<char>& out,
    const std::function<void(std::string_view)>& deliver) {
  Pass pass;
  for (;;) {
    const Step step = Run(in, out.data(), out.size());
    in.remove_prefix(step.read);
    pass.read += step.read;
    pass.ended = step.ended;
    pass.damage = step.damage;
    if (step.damage) return pass;
    if (step.written > 0) deliver({out.data(), step.written});
    // A step that could do nothing waits for more input.
    if (step.ended || (step.read == 0 && step.written == 0)) return pass;
    if (in.empty() && step.written < out.size()) return pass;
  }
}

std::uint64_t RawInflater::packed_length() const { return state_->packed; }

#include "platform/mediagraph/src/audio_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace mg {
namespace {

constexpr std::size_t kPcmPacketBytes = 16384;
// Samples per channel that one resampler call takes in and gives out at
// most: the resampler's buffers, which it clears when they grow, follow
// the larger of the two.
constexpr std::int64_t kSliceSamples = 4096;
// The highest rate converted from or to. The resampler's filter grows with
// the ratio of the rates: a damaged header's rate of hundreds of MHz would
// cost seconds and a gigabyte before failing.
constexpr std::int64_t kMaxRate = 1000000;

// An extensible header too short to hold its SubFormat gives 0, which matches no case in
// ChooseCodec, so the cast below does not read beyond formatBytes.
WORD EffectiveTag(const WAVEFORMATEX& wf, std::size_t formatBytes) {
  if (wf.wFormatTag != WAVE_FORMAT_EXTENSIBLE) return wf.wFormatTag;
  if (formatBytes < sizeof(WAVEFORMATEXTENSIBLE)) return 0;
  return FormatTagOfSubtype(reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(wf).SubFormat);
}

// Bytes of one sample in the container (block alignment per channel).
int ContainerBytes(const WAVEFORMATEX& wf) {
  // A block that does not divide evenly among the channels gives 0, and ChooseCodec then turns
  // down the PCM, float, A-law and mu-law formats. A 4-byte block with 2 channels gives 2.
  if (wf.nChannels == 0 || wf.nBlockAlign % wf.nChannels != 0) return 0;
  return wf.nBlockAlign / wf.nChannels;
}

struct Codec {
  AVCodecID id = AV_CODEC_ID_NONE;
  bool parsed = false;      // frames found by a parser (MPEG audio)
  bool wholeBlocks = false;  // one block per packet (ADPCM, GSM)
};

// A default Codec, with AV_CODEC_ID_NONE, means that the format is not supported.
Codec ChooseCodec(const WAVEFORMATEX& wf, std::size_t formatBytes) {
  const int container = ContainerBytes(wf);
  switch (EffectiveTag(wf, formatBytes)) {
    case WAVE_FORMAT_PCM:
      // The bits must fit the container, but the codec follows the container size alone: 20 bits
      // in 3-byte samples are read as 24-bit samples.
      if (wf.wBitsPerSample == 0 || wf.wBitsPerSample > container * 8) return {};
      switch (container) {
        case 1: return {AV_CODEC_ID_PCM_U8};
        case 2: return {AV_CODEC_ID_PCM_S16LE};
        case 3: return {AV_CODEC_ID_PCM_S24LE};
        case 4: return {AV_CODEC_ID_PCM_S32LE};
        default: return {};
      }
    case WAVE_FORMAT_IEEE_FLOAT:
      if (container == 4) return {AV_CODEC_ID_PCM_F32LE};
      if (container == 8) return {AV_CODEC_ID_PCM_F64LE};
      return {};
    case WAVE_FORMAT_ALAW: return container == 1 ? Codec{AV_CODEC_ID_PCM_ALAW} : Codec{};
    case WAVE_FORMAT_MULAW: return container == 1 ? Codec{AV_CODEC_ID_PCM_MULAW} : Codec{};
    // These codecs decode from block boundaries, so wholeBlocks makes Open set the packet size to
    // exactly one nBlockAlign.
    case WAVE_FORMAT_IMA_ADPCM: return {AV_CODEC_ID_ADPCM_IMA_WAV, false, true};
    case WAVE_FORMAT_ADPCM: return {AV_CODEC_ID_ADPCM_MS, false, true};
    case WAVE_FORMAT_GSM610: return {AV_CODEC_ID_GSM_MS, false, true};
    case WAVE_FORMAT_MPEG: {
      // fwHeadLayer of the MPEG-1 wave format: 1, 2 or 4 for layer 1 to 3.
      WORD layer = 2;
      // The field is read only if the header is long enough to hold it. Otherwise layer stays 2
      // and the stream is taken as MP2, as it is for values besides 1 and 4.
      if (formatBytes >= sizeof(WAVEFORMATEX) + 2)
        std::memcpy(&layer, reinterpret_cast<const BYTE*>(&wf) + sizeof(WAVEFORMATEX), 2);
      AVCodecID id = layer == 1 ? AV_CODEC_ID_MP1 : layer == 4 ? AV_CODEC_ID_MP3 : AV_CODEC_ID_MP2;
      return {id, true, false};
    }
    case WAVE_FORMAT_MPEGLAYER3: return {AV_CODEC_ID_MP3, true, false};
    default: return {};
  }
}

// Asks ChooseCodec as well as the tag, so a PCM header with an impossible container does not reach
// the copying path.
bool IsPcm(const WAVEFORMATEX& wf, std::size_t formatBytes) {
  return EffectiveTag(wf, formatBytes) == WAVE_FORMAT_PCM && ChooseCodec(wf, formatBytes).id != AV_CODEC_ID_NONE;
}

// libav has no packed 24-bit sample format, so 24 shares S32 with 32 and Emit narrows it
// afterwards.
AVSampleFormat OutputSampleFormat(WORD bits) {
  switch (bits) {
    case 8: return AV_SAMPLE_FMT_U8;
    case 16: return AV_SAMPLE_FMT_S16;
    default: return AV_SAMPLE_FMT_S32;  // 24 is packed from the top bytes
  }
}

HRESULT FromAvError(int err) { return err == AVERROR(ENOMEM) ? E_OUTOFMEMORY : E_FAIL; }

// PCM that already has the wanted format: whole blocks are copied.
class PassThrough final : public AudioDecoder {
 public:
  explicit PassThrough(std::size_t block) : block_(block) {}
  // Sends whole blocks straight from the caller's buffer and stores just the remainder. With
  // block_ 4, one held byte and 10 new ones, 3 bytes complete the held block, 4 go out directly
  // and 3 are kept.
  HRESULT Push(const BYTE* data, std::size_t n, const PcmSink& out) override {
    if (!held_.empty()) {
      // held_ is shorter than a block between calls, so this subtraction cannot wrap.
      std::size_t take = std::min(n, block_ - held_.size());
      held_.insert(held_.end(), data, data + take);
      data += take;
      n -= take;
      if (held_.size() == block_) {
        HRESULT hr = out(held_.data(), held_.size());
        held_.clear();
        if (FAILED(hr)) return hr;
      }
    }
    const std::size_t keep = n % block_;
    if (n > keep) {
      HRESULT hr = out(data, n - keep);
      if (FAILED(hr)) return hr;
    }
    // When the input was too short to complete the held block, n is already 0 and nothing is added
    // here, so the order of the bytes is kept.
    held_.insert(held_.end(), data + (n - keep), data + n);
    return S_OK;
  }
  HRESULT Finish(const PcmSink&) override {
    held_.clear();  // a partial last block is no sample
    return S_OK;
  }

 private:
  std::size_t block_;
  std::vector<BYTE> held_;
};

// Owners of the libav handles, each freed by its own call.
struct FreeCodecContext {
  // The libav free calls take the address of a pointer and null it. Here that is the by-value
  // parameter; the unique_ptr looks after its own copy.
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct CloseParser {
  void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
struct FreePacket {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FreeFrame {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct FreeResampler {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

// A channel layout with what a custom order allocates.
struct OwnedLayout {
  OwnedLayout() = default;
  // Copying is barred because two owners would free the same channel map.
  OwnedLayout(const OwnedLayout&) = delete;
  OwnedLayout& operator=(const OwnedLayout&) = delete;
  ~OwnedLayout() { av_channel_layout_uninit(&layout); }
  AVChannelLayout layout{};
};

class FfmpegDecoder final : public AudioDecoder {
 public:
  FfmpegDecoder() = default;
  FfmpegDecoder(const FfmpegDecoder&) = delete;
  FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

  // Expects a header that CanDecode has accepted, since nBlockAlign is a divisor below.
  // formatBytes must cover at least a WAVEFORMATEX, because the extra bytes are counted from its
  // end.
  HRESULT Open(const WAVEFORMATEX& wf, std::size_t formatBytes, const PcmFormat& out) {
    codec_ = ChooseCodec(wf, formatBytes);
    const AVCodec* codec = avcodec_find_decoder(codec_.id);
    if (!codec) return VFW_E_TYPE_NOT_ACCEPTED;
    ctx_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!ctx_ || !packet_ || !frame_) return E_OUTOFMEMORY;
    // Raw PCM and ADPCM data do not describe themselves, so the decoder has to learn the channels,
    // rate and block size here, before avcodec_open2.
    av_channel_layout_default(&ctx_->ch_layout, wf.nChannels);
    ctx_->sample_rate = static_cast<int>(wf.nSamplesPerSec);
    ctx_->block_align = wf.nBlockAlign;
    ctx_->bits_per_coded_sample = wf.wBitsPerSample;
    ctx_->bit_rate = static_cast<std::int64_t>(wf.nAvgBytesPerSec) * 8;
    // cbSize is capped by the bytes that are really there: if it says 40 and 32 follow the
    // structure, 32 are copied.
    std::size_t extra = std::min<std::size_t>(wf.cbSize, formatBytes - sizeof(WAVEFORMATEX));
    // The extra bytes of an extensible header are its sub-format fields and no setup data for the
    // codec, so they are not passed on.
    if (wf.wFormatTag != WAVE_FORMAT_EXTENSIBLE && extra > 0) {
      // libavcodec may read a little beyond the end of extradata and needs zeroed padding there.
      // The context owns the buffer from here on and frees it.
      ctx_->extradata = static_cast<std::uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!ctx_->extradata) return E_OUTOFMEMORY;
      std::memcpy(ctx_->extradata, reinterpret_cast<const BYTE*>(&wf) + sizeof(WAVEFORMATEX), extra);
      ctx_->extradata_size = static_cast<int>(extra);
    }
    if (avcodec_open2(ctx_.get(), codec, nullptr) < 0) return VFW_E_TYPE_NOT_ACCEPTED;
    if (codec_.parsed) {
      parser_.reset(av_parser_init(codec_.id));
      if (!parser_) return E_OUTOFMEMORY;
    }
    block_ = wf.nBlockAlign;
    // Other packets are the largest multiple of the block within kPcmPacketBytes, but at least one
    // block. A block of 6 gives 2730 * 6 = 16380 bytes; a block of 20000 gives 0, raised to 20000.
    packetBytes_ = codec_.wholeBlocks ? block_ : std::max<std::size_t>(block_, kPcmPacketBytes / block_ * block_);
    out_ = out;
    return S_OK;
  }

  HRESULT Push(const BYTE* data, std::size_t n, const PcmSink& out) override {
    if (parser_) return Parse(data, n, out);
    // Bytes gather until a full packet exists, so one call may emit nothing or the output of
    // several packets. The used front is erased once after the loop, which avoids moving the rest
    // for each packet.
    pending_.insert(pending_.end(), data, data + n);
    std::size_t used = 0;
    while (pending_.size() - used >= packetBytes_) {
      HRESULT hr = Decode(pending_.data() + used, packetBytes_, out);
      if (FAILED(hr)) return hr;
      used += packetBytes_;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    return S_OK;
  }

  HRESULT Finish(const PcmSink& out) override {
    HRESULT hr = S_OK;
    if (parser_) {
      hr = Parse(nullptr, 0, out);
    } else if (!pending_.empty()) {
      // A cut last block still decodes as far as it goes; PCM keeps whole
      // samples only.
      std::size_t n = codec_.wholeBlocks ? pending_.size() : pending_.size() / block_ * block_;
      if (n > 0) hr = Decode(pending_.data(), n, out);
      pending_.clear();
    }
    if (FAILED(hr)) return hr;
    // A null packet puts the decoder into draining mode, so that the frames it still holds come
    // out. They pass through the resampler, which is why that is drained after this. The decoder
    // takes no further input once drained, so Push must not follow Finish.
    hr = SendAndReceive(nullptr, out);
    if (FAILED(hr)) return hr;
    return DrainResampler(out);
  }

 private:
  // Null data means flush. A parser call may use up bytes without giving a frame, or give one that
  // began in an earlier Push, so frames need not line up with the input pieces.
  HRESULT Parse(const BYTE* data, std::size_t n, const PcmSink& out) {
    const bool flushing = data == nullptr;
    do {
      std::uint8_t* frame = nullptr;
      int frameSize = 0;
      // frame may point into the input or into the parser's own buffer, so it is decoded before
      // the next parser call can overwrite it.
      int used = av_parser_parse2(parser_.get(), ctx_.get(), &frame, &frameSize, data, static_cast<int>(n), AV_NOPTS_VALUE,
                                  AV_NOPTS_VALUE, 0);
      if (used < 0) return E_FAIL;
      if (data) {
        data += used;
        n -= static_cast<std::size_t>(used);
      }
      if (frameSize > 0) {
        HRESULT hr = Decode(frame, static_cast<std::size_t>(frameSize), out);
        if (FAILED(hr)) return hr;
      } else if (flushing) {
        // No frame during a flush means that the parser is empty. The loop condition stays true
        // while flushing, so this is the way out.
        break;
      }
    } while (n > 0 || flushing);
    return S_OK;
  }

  HRESULT Decode(const BYTE* data, std::size_t n, const PcmSink& out) {
    // The bytes are copied because decoders need padding after the packet data, which
    // av_new_packet provides and the caller's buffer may lack.
    if (av_new_packet(packet_.get(), static_cast<int>(n)) < 0) return E_OUTOFMEMORY;
    std::memcpy(packet_->data, data, n);
    HRESULT hr = SendAndReceive(packet_.get(), out);
    // Releases the payload but keeps the AVPacket itself for the next call.
    av_packet_unref(packet_.get());
    return hr;
  }

  // A damaged packet is skipped, as a player would; only a failure of the
  // machinery itself ends the stream.
  HRESULT SendAndReceive(AVPacket* pkt, const PcmSink& out) {
    // The receive loop below empties the decoder after each packet, so the next send finds room.
    // Errors listed here as tolerable still go on to that loop, which collects frames from earlier
    // packets.
    int err = avcodec_send_packet(ctx_.get(), pkt);
    if (err < 0 && err != AVERROR_INVALIDDATA && err != AVERROR_EOF && err != AVERROR(EAGAIN) &&
        err != AVERROR(EINVAL))
      return FromAvError(err);
    for (;;) {
      err = avcodec_receive_frame(ctx_.get(), frame_.get());
      // EAGAIN says that the decoder wants another packet, EOF that draining is complete; both are
      // the normal end.
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return S_OK;
      if (err == AVERROR_INVALIDDATA) continue;
      if (err < 0) return FromAvError(err);
      HRESULT hr = Convert(frame_.get(), out);
      // Comes before the check of hr so that the frame's buffers are released on failure too.
      av_frame_unref(frame_.get());
      if (FAILED(hr)) return hr;
    }
  }

  // Keeps the resampler while the frames' format, rate and layout stay the same and replaces it
  // when one of them changes, so a stream that changes its rate midway still comes out in the one
  // format of out_.
  HRESULT SetupResampler(const AVFrame* f, const PcmSink& out) {
    AVChannelLayout in{};
    // A decoder may give a channel count without an order. The default layout for that count then
    // takes its place, so that the resampler knows which channels to mix.
    if (f->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && f->ch_layout.nb_channels > 0)
      av_channel_layout_copy(&in, &f->ch_layout);
    else
      av_channel_layout_default(&in, f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels : ctx_->ch_layout.nb_channels);
    if (swr_ && f->format == swrFormat_ && f->sample_rate == swrRate_ && av_channel_layout_compare(&in, &swrIn_.layout) == 0) {
      av_channel_layout_uninit(&in);
      return S_OK;
    }
    // Targets are within kMaxRate already (IsValidOutput); sources too.
    if (f->sample_rate != static_cast<std::int64_t>(out_.rate) && f->sample_rate > kMaxRate) {
      av_channel_layout_uninit(&in);
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (swr_) {
      // The old resampler still holds samples delayed by its filter. They must go out before the
      // new one starts, or they would be lost.
      HRESULT hr = DrainResampler(out);
      if (FAILED(hr)) return hr;
      swr_.reset();
    }
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, out_.channels);
    SwrContext* swr = nullptr;
    int err = swr_alloc_set_opts2(&swr, &outLayout, OutputSampleFormat(out_.bits), static_cast<int>(out_.rate), &in,
                                  static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    swr_.reset(swr);
    av_channel_layout_uninit(&outLayout);
    av_channel_layout_uninit(&swrIn_.layout);
    // The plain copy hands over ownership: swrIn_ now frees what `in` allocated, so `in` must not
    // be uninitialised after this.
    swrIn_.layout = in;
    swrFormat_ = f->format;
    swrRate_ = f->sample_rate;
    if (err < 0 || swr_init(swr_.get()) < 0) return err == AVERROR(ENOMEM) ? E_OUTOFMEMORY : VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }

  HRESULT Convert(const AVFrame* f, const PcmSink& out) {
    // A frame without samples or rate is skipped, not failed. This also keeps swrRate_ positive
    // for the slice arithmetic in RunResampler.
    if (f->nb_samples <= 0 || f->sample_rate <= 0) return S_OK;
    HRESULT hr = SetupResampler(f, out);
    if (FAILED(hr)) return hr;
    return RunResampler(const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples, out);
  }

  HRESULT DrainResampler(const PcmSink& out) {
    // No resampler exists if no frame was converted, so such a stream ends well without output.
    if (!swr_) return S_OK;
    return RunResampler(nullptr, 0, out);
  }

  HRESULT RunResampler(const std::uint8_t** in, int count, const PcmSink& out) {
    const int sampleBytes = av_get_bytes_per_sample(OutputSampleFormat(out_.bits));
    const std::size_t frameBytes = static_cast<std::size_t>(sampleBytes) * out_.channels;
    if (!in) {
      // Draining: goes on while output comes.
      for (;;) {
        scratch_.resize(static_cast<std::size_t>(kSliceSamples) * frameBytes);
        std::uint8_t* dst = scratch_.data();
        int got = swr_convert(swr_.get(), &dst, static_cast<int>(kSliceSamples), nullptr, 0);
        if (got < 0) return FromAvError(got);
        if (got == 0) return S_OK;
        HRESULT hr = Emit(static_cast<std::size_t>(got), out);
        if (FAILED(hr)) return hr;
      }
    }
    // The input goes in slices whose output stays near kSliceSamples, so a
    // rate raised a thousandfold does not need a thousandfold buffer; and
    // no slice is longer than that either, so neither does a rate lowered
    // a hundredfold.
    const int channels = swrIn_.layout.nb_channels;
    const AVSampleFormat format = static_cast<AVSampleFormat>(swrFormat_);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const int inBytes = av_get_bytes_per_sample(format);
    const std::int64_t slice = std::clamp<std::int64_t>(
        kSliceSamples * swrRate_ / std::max<std::int64_t>(1, out_.rate), 1, kSliceSamples);
    std::vector<const std::uint8_t*> planes(planar ? static_cast<std::size_t>(channels) : 1);
    scratch_.resize(static_cast<std::size_t>(kSliceSamples) * frameBytes);
    for (std::int64_t at = 0; at < count; at += slice) {
      int n = static_cast<int>(std::min<std::int64_t>(slice, count - at));
      for (std::size_t c = 0; c < planes.size(); ++c)
        planes[c] = in[c] + at * inBytes * (planar ? 1 : channels);
      // The output room is bounded too: what does not fit stays in the
      // resampler and is taken by further calls without new input (input
      // given as present but empty, which is no flush).
      for (;;) {
        std::uint8_t* dst = scratch_.data();
        int got = swr_convert(swr_.get(), &dst, static_cast<int>(kSliceSamples), planes.data(), n);
        if (got < 0) return FromAvError(got);
        HRESULT hr = Emit(static_cast<std::size_t>(got), out);
        if (FAILED(hr)) return hr;
        if (got < kSliceSamples) break;
        n = 0;
      }
    }
    return S_OK;
  }

  // Hands `frames` converted sample frames of scratch_ to the sink.
  HRESULT Emit(std::size_t frames, const PcmSink& out) {
    // The resampler may take input without giving output yet, and the sink is then not called with
    // an empty piece.
    if (frames == 0) return S_OK;
    const std::size_t count = frames * out_.channels;
    if (out_.bits != 24) return out(scratch_.data(), count * (out_.bits / 8));
    // 24 bits are packed from the top three bytes of each 32-bit sample.
    packed_.resize(count * 3);
    const std::uint8_t* s = scratch_.data();
    BYTE* d = packed_.data();
    // On a little-endian host s[0] is the lowest byte: 0x12345678 is stored as 78 56 34 12 and
    // goes out as 56 34 12, the 24-bit value 0x123456.
    for (std::size_t i = 0; i < count; ++i, s += 4, d += 3) {
      d[0] = s[1];
      d[1] = s[2];
      d[2] = s[3];
    }
    return out(packed_.data(), packed_.size());
  }

  Codec codec_;
  // Declared so that the parser goes before the context it parses for.
  std::unique_ptr<AVCodecContext, FreeCodecContext> ctx_;
  std::unique_ptr<AVCodecParserContext, CloseParser> parser_;
  std::unique_ptr<AVPacket, FreePacket> packet_;
  std::unique_ptr<AVFrame, FreeFrame> frame_;
  std::unique_ptr<SwrContext, FreeResampler> swr_;
  // With swrFormat_ and swrRate_, describes the input that swr_ was built for; SetupResampler
  // compares each frame with them.
  OwnedLayout swrIn_;
  int swrFormat_ = -1;
  int swrRate_ = 0;
  std::size_t block_ = 1;
  std::size_t packetBytes_ = 1;
  // Input still short of a packet, used only when there is no parser.
  std::vector<BYTE> pending_;
  std::vector<BYTE> scratch_;
  std::vector<BYTE> packed_;
  PcmFormat out_;
};

}  // namespace

bool CanDecode(const WAVEFORMATEX& wf, std::size_t formatBytes) {
  // Open divides by nBlockAlign and PassThrough takes a remainder by it, so a zero has to be
  // turned away here.
  if (wf.nChannels == 0 || wf.nSamplesPerSec == 0 || wf.nBlockAlign == 0) return false;
  Codec c = ChooseCodec(wf, formatBytes);
  return c.id != AV_CODEC_ID_NONE && avcodec_find_decoder(c.id) != nullptr;
}

PcmFormat DefaultOutput(const WAVEFORMATEX& wf) {
  PcmFormat f{wf.nChannels, wf.nSamplesPerSec, 16};
  if (wf.wFormatTag == WAVE_FORMAT_PCM || wf.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    // No length is passed in, so an extensible header is taken to be complete; the caller must
    // make sure that it is.
    const std::size_t bytes = wf.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof wf;
    if (IsPcm(wf, bytes)) f.bits = wf.wBitsPerSample;
  }
  return f;
}

// The bound on the rate also keeps it within int for the cast in SetupResampler.
bool IsValidOutput(const PcmFormat& f) {
  return f.channels >= 1 && f.channels <= 64 && f.rate >= 1 && f.rate <= kMaxRate &&
         (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
}

HRESULT CreateAudioDecoder(const WAVEFORMATEX& wf, std::size_t formatBytes, const PcmFormat& out,
                           std::unique_ptr<AudioDecoder>* decoder) {
  if (!CanDecode(wf, formatBytes)) return VFW_E_TYPE_NOT_ACCEPTED;
  // Copied as it is only when its samples are the output's, containers
  // included: 16 bits held in 3 bytes are decoded.
  if (IsPcm(wf, formatBytes) && out.channels == wf.nChannels && out.rate == wf.nSamplesPerSec &&
      out.bits == wf.wBitsPerSample && wf.nBlockAlign == out.channels * ((out.bits + 7) / 8)) {
    *decoder = std::make_unique<PassThrough>(wf.nBlockAlign);
    return S_OK;
  }
  if (!IsValidOutput(out)) return VFW_E_TYPE_NOT_ACCEPTED;
  auto d = std::make_unique<FfmpegDecoder>();
  HRESULT hr = d->Open(wf, formatBytes, out);
  if (FAILED(hr)) return hr;
  *decoder = std::move(d);
  return S_OK;
}

}  // namespace mg

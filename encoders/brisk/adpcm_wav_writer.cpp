/*
 * Encodes 16-bit samples as IMA ADPCM with libavcodec and lets libavformat wrap them as WAV into a
 * plat::File. Open sets up the codec, the muxer and the callbacks that lead to the file, and has
 * to succeed before anything else. Write collects samples and sends full blocks through SendBlock
 * and Drain; Finish pads the remainder, flushes the encoder and completes the header. The file is
 * borrowed and must stay open until Finish returns.
 */
#include "brisk/adpcm_wav_writer.h"

#include <cstdio>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace brisk {
namespace {

constexpr int kIoBufferSize = 1 << 16;

int WritePacket(void* opaque, std::uint8_t* buf, int size) {
  auto* file = static_cast<plat::File*>(opaque);
  return file->Write(buf, static_cast<std::size_t>(size)) ? size : AVERROR(EIO);
}

std::int64_t SeekFile(void* opaque, std::int64_t offset, int whence) {
  auto* file = static_cast<plat::File*>(opaque);
  // AVSEEK_FORCE is a flag that may be added to whence, so it is masked off first. AVSEEK_SIZE
  // asks for the length and moves nothing.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return file->Size();
    case SEEK_SET: break;
    case SEEK_CUR: offset += file->Tell(); break;
    case SEEK_END: offset += file->Size(); break;
    default: return AVERROR(EINVAL);
  }
  return file->Seek(offset) ? offset : AVERROR(EIO);
}

}  // namespace

struct AdpcmWavWriter::Impl {
  AVCodecContext* codec = nullptr;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int channels = 0;
  // Planar frames hold one array per channel, others a single interleaved one; Open picks this
  // from what the encoder offers.
  bool planar = true;
  std::vector<std::int16_t> pending;  // interleaved samples short of one block
  std::int64_t pts = 0;
  std::int64_t lastFrameSamples = 0;  // real samples in the frame just sent

  ~Impl() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (format) avformat_free_context(format);
    // Frees the buffer through io because libavformat may have replaced the one Open allocated.
    // avio_context_free does not free it.
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }

  bool Drain(bool last) {
    for (;;) {
      const int r = avcodec_receive_packet(codec, packet);
      // EAGAIN means the encoder wants another frame and EOF that it is flushed; both end the loop
      // normally.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      // A padded last block counts only its real samples, so the fact
      // chunk holds the true length.
      if (last && lastFrameSamples > 0) packet->duration = lastFrameSamples;
      // Writing the header may change the stream's time base, so it can differ from the codec's.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_write_frame(format, packet) < 0) {
        av_packet_unref(packet);
        return false;
      }
      // av_write_frame leaves the packet with the caller, so it is released after success as well
      // as after failure.
      av_packet_unref(packet);
    }
  }

  // Sends one block from `src` (interleaved; `count` real frames, rest zero).
  bool SendBlock(const std::int16_t* src, int count, bool last) {
    // The encoder may still hold a reference to the previous block's data; this gives the frame
    // its own buffer if so.
    if (av_frame_make_writable(frame) < 0) return false;
    const int n = codec->frame_size;
    for (int c = 0; c < channels; ++c) {
      auto* dst = reinterpret_cast<std::int16_t*>(frame->data[planar ? c : 0]);
      for (int i = 0; i < n; ++i) {
        const std::int16_t v = i < count ? src[static_cast<std::size_t>(i) * channels + c] : 0;
        if (planar)
          dst[i] = v;
        else
          dst[static_cast<std::size_t>(i) * channels + c] = v;
      }
    }
    frame->pts = pts;
    // Advances by the full block even when padded. Only the packet's duration carries the real
    // count.
    pts += n;
    lastFrameSamples = count;
    if (avcodec_send_frame(codec, frame) < 0) return false;
    return Drain(last);
  }
};

AdpcmWavWriter::AdpcmWavWriter() : impl_(std::make_unique<Impl>()) {}
AdpcmWavWriter::~AdpcmWavWriter() = default;

bool AdpcmWavWriter::Open(plat::File& out, int sampleRate, int channels, int blockAlign) {
  Impl& m = *impl_;
  const AVCodec* enc = avcodec_find_encoder(AV_CODEC_ID_ADPCM_IMA_WAV);
  const AVOutputFormat* wav = av_guess_format("wav", nullptr, nullptr);
  if (!enc || !wav) return false;
  m.channels = channels;
  m.codec = avcodec_alloc_context3(enc);
  if (!m.codec) return false;
  // An encoder that lists no formats is taken as planar. With a list, planar is chosen whenever it
  // is offered, and neither 16-bit layout means failure.
  m.planar = true;
  if (enc->sample_fmts) {
    m.planar = false;
    bool any = false;
    for (const AVSampleFormat* f = enc->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
      if (*f == AV_SAMPLE_FMT_S16P) m.planar = true, any = true;
      if (*f == AV_SAMPLE_FMT_S16) any = true;
    }
    if (!any) return false;
  }
  m.codec->sample_fmt = m.planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
  m.codec->sample_rate = sampleRate;
  av_channel_layout_default(&m.codec->ch_layout, channels);
  m.codec->time_base = AVRational{1, sampleRate};
  // Must be set before avcodec_open2, which works out frame_size from it.
  if (av_opt_set_int(m.codec->priv_data, "block_size", blockAlign, 0) < 0) return false;
  // A frame_size of 0 would keep the loop in Write running for ever.
  if (avcodec_open2(m.codec, enc, nullptr) < 0 || m.codec->frame_size <= 0) return false;

  if (avformat_alloc_output_context2(&m.format, wav, nullptr, nullptr) < 0 || !m.format) return false;
  // No encoder tag in a LIST chunk: the output depends only on the input.
  m.format->flags |= AVFMT_FLAG_BITEXACT;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
  if (!buffer) return false;
  m.io = avio_alloc_context(buffer, kIoBufferSize, 1, &out, nullptr, WritePacket, SeekFile);
  if (!m.io) {
    // Until the context exists nothing else owns the buffer, so the destructor would not free it.
    av_free(buffer);
    return false;
  }
  m.format->pb = m.io;
  m.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  m.stream = avformat_new_stream(m.format, nullptr);
  if (!m.stream || avcodec_parameters_from_context(m.stream->codecpar, m.codec) < 0) return false;
  m.stream->time_base = m.codec->time_base;
  if (avformat_write_header(m.format, nullptr) < 0) return false;

  m.frame = av_frame_alloc();
  m.packet = av_packet_alloc();
  if (!m.frame || !m.packet) return false;
  m.frame->format = m.codec->sample_fmt;
  m.frame->nb_samples = m.codec->frame_size;
  m.frame->sample_rate = sampleRate;
  if (av_channel_layout_copy(&m.frame->ch_layout, &m.codec->ch_layout) < 0) return false;
  return av_frame_get_buffer(m.frame, 0) >= 0;
}

// `frames` counts samples per channel, so 100 stereo frames append 200 values. With blocks of 505,
// a first call with 1200 frames sends two and leaves 190 in `pending` for the next call or Finish.
bool AdpcmWavWriter::Write(const std::int16_t* samples, std::int64_t frames) {
  Impl& m = *impl_;
  if (!m.codec) return false;
  const std::size_t block = static_cast<std::size_t>(m.codec->frame_size);
  m.pending.insert(m.pending.end(), samples, samples + frames * m.channels);
  std::size_t used = 0;
  const std::size_t available = m.pending.size() / m.channels;
  while (available - used >= block) {
    if (!m.SendBlock(m.pending.data() + used * m.channels, static_cast<int>(block), false)) return false;
    used += block;
  }
  // Removes the sent blocks in one go after the loop, so the remainder is moved once and not per
  // block.
  m.pending.erase(m.pending.begin(), m.pending.begin() + static_cast<std::ptrdiff_t>(used * m.channels));
  return true;
}

bool AdpcmWavWriter::Finish() {
  Impl& m = *impl_;
  if (!m.codec) return false;
  const int rest = static_cast<int>(m.pending.size() / m.channels);
  // Those 190 frames would go out as a block with 315 zeros behind them, and a duration of 190.
  if (rest > 0 && !m.SendBlock(m.pending.data(), rest, true)) return false;
  m.pending.clear();
  // A null frame tells the encoder that no more input follows.
  if (avcodec_send_frame(m.codec, nullptr) < 0 || !m.Drain(rest > 0)) return false;
  // The trailer seeks back through SeekFile to fill in lengths that were unknown when the header
  // was written.
  if (av_write_trailer(m.format) < 0) return false;
  avio_flush(m.io);
  // Output is buffered, so a failed write may show up only after the flush, in this field.
  return m.io->error == 0;
}

}  // namespace brisk

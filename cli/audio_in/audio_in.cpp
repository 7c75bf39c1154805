/*
 * Reads audio files through FFmpeg, either to report their format or to write their sound as a
 * 16-bit PCM WAV file. In a conversion packets go from the chosen stream to the decoder, frames to
 * Resampler and bytes to WavOut, whose header is rewritten once the length is known. At the end
 * the decoder must be drained before the resampler, and both before WavOut::Finish. Damaged or cut
 * input that still yields samples is no failure: it sets `truncated` in the result. The
 * destructors release everything, so an early return also deletes the unfinished output.
 */
#include "cli/audio_in/audio_in.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/files.h"
#include "platform/wav.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// FFmpeg's free functions want the address of a pointer and set it to null. Each deleter passes
// the address of its own parameter, so only that copy is cleared.
struct FormatCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrFreer {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
// Drops the result of fclose, which does for input. WavOut::Finish closes its file itself to learn
// whether the last bytes were written.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using Format = std::unique_ptr<AVFormatContext, FormatCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Swr = std::unique_ptr<SwrContext, SwrFreer>;
using File = std::unique_ptr<std::FILE, FileCloser>;

// A null buffer or a size of 0 means that the caller wants no text. Longer text is cut to fit, its
// end mark included.
void SetError(char* error, std::int32_t size, const std::string& text) {
  if (!error || size <= 0) return;
  std::snprintf(error, static_cast<std::size_t>(size), "%s", text.c_str());
}

std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// What a WAV file's own chunks say of its data, which FFmpeg does not tell:
// a data chunk that claims more than the file holds was cut short, and one
// that holds nothing is refused before FFmpeg calls it invalid.
struct WavData {
  // Set only once a data chunk is found; a RIFF file without one is left for FFmpeg to judge.
  bool isWav = false;
  std::uint64_t declared = 0, available = 0;
  std::uint32_t byteRate = 0;
};

// Has no error of its own: whatever cannot be read comes back with `isWav` false, and OpenInput
// then reports on the file.
WavData ReadWavData(const char* path) {
  WavData w;
  File f(plat::OpenStdioFile(path, "rb"));
  std::uint8_t head[plat::wav::kRiffHeadSize];
  if (!f || std::fread(head, 1, sizeof head, f.get()) != sizeof head || !plat::wav::IsRiffWave(head)) return w;
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return w;
  const long size = std::ftell(f.get());
  auto readAt = [&](std::int64_t at, std::uint8_t* bytes, std::size_t n) {
    return std::fseek(f.get(), static_cast<long>(at), SEEK_SET) == 0 && std::fread(bytes, 1, n, f.get()) == n;
  };
  // RIFF fills chunks of odd size with one byte. Without stepping over it, each header after such
  // a chunk would be read one byte off.
  plat::wav::ChunkWalker walker(plat::wav::kRiffHeadSize, size, plat::wav::ChunkPadding::kEven);
  plat::wav::ChunkHead chunk;
  // Bounds the walk to 64 chunks, however many the file has.
  for (int guard = 0; guard < 64; ++guard) {
    const auto step = walker.Next([&](std::int64_t at, std::uint8_t* bytes) { return readAt(at, bytes, 8); }, chunk);
    if (step != plat::wav::ChunkWalker::Step::kChunk) return w;
    std::uint8_t fmt[16];
    // The byte rate stands 8 bytes into the format chunk, after the format tag, channel count and
    // sample rate. For 44100 Hz, 16-bit stereo it is 176400.
    if (chunk.Is("fmt ") && chunk.size >= 16 && readAt(chunk.body, fmt, sizeof fmt)) w.byteRate = plat::LoadLe32(fmt + 8);
    if (chunk.Is("data")) {
      w.isWav = true;
      w.declared = chunk.size;
      // All bytes from the chunk's body to the end of the file, so later chunks count too. In a
      // file of 1044 bytes with the body at 44, 1000 are available; a declared size of 4000 then
      // shows a cut.
      w.available = static_cast<std::uint64_t>(size - chunk.body);
      return w;
    }
  }
  return w;
}

// An opened input with its best audio stream.
struct Input {
  Format format;
  // An index into `format->streams`. It can also hold FFmpeg's negative error code after a failed
  // search, so it is for use only when OpenInput returned TD_AUDIO_IN_OK.
  int stream = -1;
  // Belongs to FFmpeg and is not freed.
  const AVCodec* decoder = nullptr;
};

// FFmpeg offers its float MPEG audio decoders first, and their SIMD paths
// round differently from build to build; the fixed-point ones give the same
// samples on every system, so they are taken wherever FFmpeg has them.
const AVCodec* SameOnEverySystem(const AVCodec* decoder) {
  const char* fixed = nullptr;
  if (decoder && decoder->id == AV_CODEC_ID_MP3) fixed = "mp3";
  if (decoder && decoder->id == AV_CODEC_ID_MP2) fixed = "mp2";
  if (decoder && decoder->id == AV_CODEC_ID_MP1) fixed = "mp1";
  // Where the build lacks the named decoder, the one FFmpeg offered stays. A null `decoder` comes
  // back as null, which OpenInput counts on when none was found.
  const AVCodec* chosen = fixed ? avcodec_find_decoder_by_name(fixed) : nullptr;
  return chosen ? chosen : decoder;
}

std::int32_t OpenInput(const char* path, Input* in, std::string* error) {
  // The log level holds for the whole process, not just for this input.
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* raw = nullptr;
  if (const int r = avformat_open_input(&raw, path, nullptr, nullptr); r < 0) {
    *error = std::string("cannot open ") + path + ": " + AvError(r);
    return TD_AUDIO_IN_CANNOT_OPEN;
  }
  // On failure avformat_open_input frees the context itself, so ownership is taken only after it
  // succeeded. From here on each error return closes the file through `in`.
  in->format.reset(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) {
    *error = std::string(path) + " is not an audio file that can be read";
    return TD_AUDIO_IN_CANNOT_OPEN;
  }
  in->stream = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &in->decoder, 0);
  in->decoder = SameOnEverySystem(in->decoder);
  // This code is negative as well, so it has to be tested before the general case below to get its
  // own message.
  if (in->stream == AVERROR_DECODER_NOT_FOUND) {
    *error = std::string(path) + ": no decoder for its audio in this build";
    return TD_AUDIO_IN_NO_AUDIO;
  }
  if (in->stream < 0) {
    *error = std::string(path) + " holds no audio stream";
    return TD_AUDIO_IN_NO_AUDIO;
  }
  return TD_AUDIO_IN_OK;
}

// The stream's own length comes first, in ticks of its time base: 441000 ticks of 1/44100 s are 10
// s. The container's length, in units of AV_TIME_BASE, is the fallback, and -1 means unknown.
double Seconds(const AVFormatContext* f, const AVStream* s) {
  if (s->duration != AV_NOPTS_VALUE && s->duration > 0) return static_cast<double>(s->duration) * av_q2d(s->time_base);
  if (f->duration != AV_NOPTS_VALUE && f->duration > 0) return static_cast<double>(f->duration) / AV_TIME_BASE;
  return -1;
}

// The length the container itself states; one that FFmpeg only estimates
// from the bit rate and the file's size shrinks with a cut file and tells
// nothing about it.
double StatedSeconds(const AVFormatContext* f, const AVStream* s) {
  return f->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE ? -1 : Seconds(f, s);
}

// Writes the WAV file and removes it unless finished.
class WavOut {
 public:
  // Calls go Open, then Write as often as needed, then Finish. No file is touched before Open.
  WavOut(std::string path, int rate, int channels) : path_(std::move(path)), rate_(rate), channels_(channels) {}
  ~WavOut() {
    // The file is closed before it is removed, as Windows does not delete an open one. `opened_`
    // keeps a file at this path that could not be opened for writing from being deleted.
    if (!done_) {
      file_.reset();
      if (opened_) plat::RemoveFile(path_);
    }
  }
  bool Open(std::string* error) {
    file_.reset(plat::OpenStdioFile(path_, "wb"));
    if (!file_) return Failed(error, "cannot create ");
    opened_ = true;
    // A header for 0 bytes holds the place; the samples follow it and Finish writes the real sizes
    // over it.
    if (!WriteHeader()) return Failed(error, "cannot write ");
    return true;
  }
  bool Write(const std::uint8_t* data, std::size_t bytes, std::string* error) {
    // Tested before writing, so `bytes_` does not grow past what the header can state. `tooLong_`
    // lets the caller tell this case from a disk error, since both return false.
    if (!plat::wav::HeaderCanState(bytes_ + bytes)) {
      tooLong_ = true;
      *error = "the audio is longer than a WAV file can hold";
      return false;
    }
    // An empty block skips fwrite, where a return of 0 would say nothing.
    if (bytes && std::fwrite(data, 1, bytes, file_.get()) != bytes) return Failed(error, "cannot write ");
    bytes_ += bytes;
    return true;
  }
  bool Finish(std::string* error) {
    if (std::fseek(file_.get(), 0, SEEK_SET) != 0 || !WriteHeader() || std::fflush(file_.get()) != 0)
      return Failed(error, "cannot write ");
    // fclose gives up the handle even when it fails, so it is released first and the destructor
    // cannot close it twice. Buffered bytes may fail only here; `done_` is then still false and
    // the file is removed.
    std::FILE* f = file_.release();
    if (std::fclose(f) != 0) return Failed(error, "cannot write ");
    done_ = true;
    return true;
  }
  std::uint64_t bytes() const { return bytes_; }
  bool tooLong() const { return tooLong_; }

 private:
  // The canonical 44-byte header for the bytes written so far.
  bool WriteHeader() {
    const auto h = plat::wav::CanonicalHeader(
        plat::wav::PcmFormat::Pcm16(static_cast<std::uint16_t>(channels_), static_cast<std::uint32_t>(rate_)), bytes_);
    return h && std::fwrite(h->data(), 1, h->size(), file_.get()) == h->size();
  }
  // Returns false so that callers can return it directly. It reads errno, so nothing that may
  // change errno should come between the failed call and this one.
  bool Failed(std::string* error, const char* what) {
    *error = what + path_ + ": " + std::strerror(errno);
    return false;
  }
  std::string path_;
  int rate_, channels_;
  File file_;
  bool opened_ = false, done_ = false, tooLong_ = false;
  std::uint64_t bytes_ = 0;
};

// Brings decoded frames to 16-bit interleaved PCM at the output's rate and
// channel count, and hands the bytes to the WAV file.
class Resampler {
 public:
  // `out` is borrowed and must outlive the resampler.
  Resampler(int rate, int channels, WavOut* out) : rate_(rate), channels_(channels), out_(out) {}
  ~Resampler() {
    // A layout can own memory for a custom channel map. Both fields start zeroed, so this also
    // holds when no frame ever came.
    av_channel_layout_uninit(&inLayout_);
    av_channel_layout_uninit(&swrLayout_);
  }
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  bool Push(const AVFrame* frame, std::string* error) {
    // The first frame takes this path too, since there is no resampler yet.
    if (!swr_ || frame->sample_rate != inRate_ || frame->format != inFormat_ ||
        av_channel_layout_compare(&frame->ch_layout, &inLayout_) != 0) {
      // The stream changed its format: drain the old resampler first.
      if (swr_ && !Flush(error)) return false;
      if (!Rebuild(frame, error)) return false;
    }
    // `extended_data` covers planar audio with more channels than the frame's fixed `data` array
    // has room for.
    return Run(frame->extended_data, frame->nb_samples, error);
  }

  // Without a frame there is no resampler and nothing to drain, which counts as success.
  bool Flush(std::string* error) { return !swr_ || Run(nullptr, 0, error); }
  std::int64_t frames() const { return frames_; }
  // The last failure was the output's, not the conversion's.
  bool writeFailed() const { return writeFailed_; }

 private:
  bool Rebuild(const AVFrame* frame, std::string* error) {
    // The frame's layout as it comes is what later frames are compared
    // with; only the resampler gets a named one in place of "unknown"
    // (plain WAV files say nothing of theirs). Comparing with the
    // substitute would restart the resampler on every frame.
    av_channel_layout_uninit(&inLayout_);
    av_channel_layout_uninit(&swrLayout_);
    if (av_channel_layout_copy(&inLayout_, &frame->ch_layout) < 0) return Refuse(error);
    if (inLayout_.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&swrLayout_, inLayout_.nb_channels);
    else if (av_channel_layout_copy(&swrLayout_, &inLayout_) < 0)
      return Refuse(error);
    inRate_ = frame->sample_rate;
    inFormat_ = frame->format;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, channels_);
    SwrContext* raw = nullptr;
    const int r = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, rate_, &swrLayout_,
                                      static_cast<AVSampleFormat>(inFormat_), inRate_, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    // Owned before the checks, so that a context whose start fails is freed as well.
    swr_.reset(raw);
    if (r < 0 || !raw || swr_init(raw) < 0) return Refuse(error);
    return true;
  }

  bool Run(const std::uint8_t* const* in, int samples, std::string* error) {
    for (;;) {
      // An upper bound that includes samples the resampler still holds from earlier calls, so one
      // conversion has room for all it can give.
      const int room = swr_get_out_samples(swr_.get(), samples);
      if (room < 0) return Refuse(error);
      if (room == 0) return true;
      // Two bytes for each sample and channel: room for 1024 stereo frames takes 4096 bytes.
      // Interleaved output is a single plane, so one pointer is enough below.
      buffer_.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(channels_) * 2);
      std::uint8_t* dst = buffer_.data();
      const int got = swr_convert(swr_.get(), &dst, room, const_cast<const std::uint8_t**>(in), samples);
      if (got < 0) return Refuse(error);
      // Counts a sample of all channels as one frame, at the output's rate.
      frames_ += got;
      if (!out_->Write(buffer_.data(), static_cast<std::size_t>(got) * static_cast<std::size_t>(channels_) * 2, error)) {
        // Lets the caller choose between the code for a failed write and that for a failed
        // conversion; Push returns false for both.
        writeFailed_ = true;
        return false;
      }
      // Input is taken whole in one call; a flush repeats until empty.
      if (in || got == 0) return true;
    }
  }

  bool Refuse(std::string* error) {
    *error = "the audio cannot be converted to " + std::to_string(rate_) + " Hz";
    return false;
  }

  int rate_, channels_;
  WavOut* out_;
  Swr swr_;
  AVChannelLayout inLayout_{};   // as the decoder gives it
  AVChannelLayout swrLayout_{};  // as the resampler is told
  int inRate_ = 0;
  int inFormat_ = -1;
  std::vector<std::uint8_t> buffer_;
  std::int64_t frames_ = 0;
  bool writeFailed_ = false;
};

}  // namespace

// Decodes no samples. `info` is zeroed before the file is opened, so it holds no old values after
// a failure. Null arguments return TD_AUDIO_IN_FAILED without an error text.
TD_API std::int32_t TD_CALL TdAudioProbe(const char* path, TdAudioInfo* info, char* error, std::int32_t errorSize) {
  if (!path || !info) return TD_AUDIO_IN_FAILED;
  *info = {};
  Input in;
  std::string text;
  if (const std::int32_t r = OpenInput(path, &in, &text); r != TD_AUDIO_IN_OK) {
    SetError(error, errorSize, text);
    return r;
  }
  const AVStream* s = in.format->streams[in.stream];
  info->sampleRate = s->codecpar->sample_rate;
  info->channels = s->codecpar->ch_layout.nb_channels;
  // Is 0 for codecs such as MP3 that have no fixed number of bits for a sample.
  info->bitsPerSample = av_get_bits_per_sample(s->codecpar->codec_id);
  info->seconds = Seconds(in.format.get(), s);
  // FFmpeg may give one name for a family of formats, with commas in it, such as
  // "mov,mp4,m4a,3gp,3g2,mj2". Names longer than the field are cut.
  std::snprintf(info->format, sizeof info->format, "%s", in.format->iformat->name);
  std::snprintf(info->codec, sizeof info->codec, "%s", avcodec_get_name(s->codecpar->codec_id));
  return TD_AUDIO_IN_OK;
}

// With `channels` 0 the input's count is kept, up to stereo; `progress` may be null. Except for
// bad arguments, which return at once, each failure puts its message in `error`. The file at
// `wavPath` stays only when the return is TD_AUDIO_IN_OK.
TD_API std::int32_t TD_CALL TdAudioDecodeToWav(const char* path, const char* wavPath, std::int32_t sampleRate,
                                               std::int32_t channels, TdAudioProgress progress, void* user,
                                               TdAudioResult* result, char* error, std::int32_t errorSize) {
  if (!path || !wavPath || !result || sampleRate <= 0 || channels < 0) return TD_AUDIO_IN_FAILED;
  *result = {};
  std::string text;
  // Takes `text` as it stands at the moment of the call, so the message must be set first.
  const auto fail = [&](std::int32_t code) {
    SetError(error, errorSize, text);
    return code;
  };
  const WavData wav = ReadWavData(path);
  if (wav.isWav && (wav.declared == 0 || wav.available == 0)) {
    text = std::string(path) + " holds no audio samples (a WAV header without data)";
    return fail(TD_AUDIO_IN_EMPTY);
  }
  Input in;
  if (const std::int32_t r = OpenInput(path, &in, &text); r != TD_AUDIO_IN_OK) return fail(r);
  AVStream* stream = in.format->streams[in.stream];
  // Only the audio stream is read; cover art and the like are skipped.
  for (unsigned i = 0; i < in.format->nb_streams; ++i)
    if (static_cast<int>(i) != in.stream) in.format->streams[i]->discard = AVDISCARD_ALL;

  Codec codec(avcodec_alloc_context3(in.decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0 ||
      avcodec_open2(codec.get(), in.decoder, nullptr) < 0) {
    text = std::string(path) + ": its audio decoder cannot be started";
    return fail(TD_AUDIO_IN_NO_AUDIO);
  }
  const int inChannels = codec->ch_layout.nb_channels;
  if (inChannels <= 0) {
    text = std::string(path) + ": its audio stream has no channels";
    return fail(TD_AUDIO_IN_NO_AUDIO);
  }
  // Six channels become two and mono stays mono; a count other than 0 is used as given.
  const int outChannels = channels == 0 ? (inChannels > 2 ? 2 : inChannels) : channels;
  // `estimate` may be a guess from the bit rate and serves only the progress figure. `expected`
  // leaves such guesses out, as it decides whether the file was cut.
  const double estimate = Seconds(in.format.get(), stream);
  double expected = StatedSeconds(in.format.get(), stream);
  // A declared size of 0xFFFFFFFF is not held against the file.
  const bool wavCut = wav.isWav && wav.declared > wav.available && wav.declared != 0xFFFFFFFFu;
  // The header's claim replaces FFmpeg's length here: 1764000 declared bytes at 176400 a second
  // mean that 10 s were expected.
  if (wavCut && wav.byteRate) expected = static_cast<double>(wav.declared) / wav.byteRate;
  const std::int64_t fileSize = in.format->pb ? avio_size(in.format->pb) : -1;

  // Created only after the input has passed its checks, because Open empties a file that is
  // already at `wavPath`.
  WavOut out(wavPath, sampleRate, outChannels);
  if (!out.Open(&text)) return fail(TD_AUDIO_IN_WRITE_FAILED);
  Resampler resampler(sampleRate, outChannels, &out);
  const auto writeFailed = [&] { return out.tooLong() ? fail(TD_AUDIO_IN_TOO_LONG) : fail(TD_AUDIO_IN_WRITE_FAILED); };

  Packet packet(av_packet_alloc());
  Frame frame(av_frame_alloc());
  if (!packet || !frame) {
    text = "out of memory";
    return fail(TD_AUDIO_IN_FAILED);
  }
  bool readError = false;
  // Sends one packet (or the end, null) and writes every frame it yields.
  const auto decode = [&](const AVPacket* p) -> std::int32_t {
    const int sent = avcodec_send_packet(codec.get(), p);
    // A refused packet is counted and decoding goes on, so one bad spot does not cost the rest of
    // the file.
    if (sent < 0 && sent != AVERROR_EOF) ++result->damagedPackets;
    for (;;) {
      const int r = avcodec_receive_frame(codec.get(), frame.get());
      // Either the decoder wants another packet or it is drained. Taking every frame up to this
      // point leaves it ready for the next packet.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return TD_AUDIO_IN_OK;
      if (r < 0) {
        ++result->damagedPackets;
        return TD_AUDIO_IN_OK;
      }
      const bool pushed = resampler.Push(frame.get(), &text);
      // Push has converted the samples by now. Releasing the frame before the test covers the
      // failing case too.
      av_frame_unref(frame.get());
      if (!pushed) return resampler.writeFailed() ? TD_AUDIO_IN_WRITE_FAILED : TD_AUDIO_IN_FAILED;
    }
  };
  // Starting below 0 lets the first packet report a fraction of 0.
  double shown = -1;
  for (;;) {
    const int r = av_read_frame(in.format.get(), packet.get());
    if (r == AVERROR_EOF) break;
    if (r < 0) {
      // What was decoded so far is kept; the error only marks the result as truncated.
      readError = true;
      break;
    }
    if (packet->stream_index == in.stream) {
      if (progress) {
        double fraction = -1;
        // Time is preferred: a packet at 10 s of an estimated 40 s gives 0.25. Without a timestamp
        // or an estimate the place in the file stands in, and with neither nothing is reported.
        if (estimate > 0 && packet->pts != AV_NOPTS_VALUE)
          fraction = static_cast<double>(packet->pts) * av_q2d(stream->time_base) / estimate;
        else if (fileSize > 0 && packet->pos >= 0)
          fraction = static_cast<double>(packet->pos) / static_cast<double>(fileSize);
        // Reports only steps of half a percent or more, and so never a step backwards.
        if (fraction >= 0 && fraction - shown >= 0.005) {
          shown = fraction;
          progress(fraction > 1 ? 1 : fraction, user);
        }
      }
      const std::int32_t d = decode(packet.get());
      av_packet_unref(packet.get());
      if (d == TD_AUDIO_IN_WRITE_FAILED) return writeFailed();
      if (d != TD_AUDIO_IN_OK) return fail(d);
    } else {
      // A discarded stream may still deliver packets, and each must be released before the next
      // read.
      av_packet_unref(packet.get());
    }
  }
  // The null packet marks the end and brings out frames the decoder held back. They pass through
  // the resampler, so its own flush has to come after.
  if (const std::int32_t d = decode(nullptr); d == TD_AUDIO_IN_WRITE_FAILED) return writeFailed();
  else if (d != TD_AUDIO_IN_OK) return fail(d);
  if (!resampler.Flush(&text)) return resampler.writeFailed() ? writeFailed() : fail(TD_AUDIO_IN_FAILED);

  result->frames = resampler.frames();
  result->seconds = static_cast<double>(result->frames) / sampleRate;
  result->expectedSeconds = expected;
  // Returning before Finish means that no WAV file without samples is left behind.
  if (result->frames == 0) {
    text = std::string(path) + " holds no audio samples";
    return fail(TD_AUDIO_IN_EMPTY);
  }
  // A file that ends before the length its header gives was cut short.
  const bool short_ = expected > 0 && result->seconds + 0.25 < expected * 0.99;
  // The length test allows 1 percent and a quarter of a second: with 10 s expected, less than 9.65
  // s counts as short. An unknown length of -1 turns it off.
  result->truncated = readError || short_ || wavCut || result->damagedPackets > 0;
  if (!out.Finish(&text)) return fail(TD_AUDIO_IN_WRITE_FAILED);
  // Comes after Finish, so this last report means that the file is complete.
  if (progress) progress(1.0, user);
  return TD_AUDIO_IN_OK;
}

/*
 * Wraps one libswresample context: Init must succeed before Convert, and a last Convert with null
 * input fetches the delayed tail.
 */
#include "quarnenc/resampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace quarnenc {

Resampler::~Resampler() { swr_free(&swr_); }

bool Resampler::Init(int channels, int inRate, int outRate) {
  // Frees the context of an earlier Init; swr_free accepts null and resets the pointer.
  swr_free(&swr_);
  channels_ = channels;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, channels);
  const int r = swr_alloc_set_opts2(&swr_, &layout, AV_SAMPLE_FMT_S16, outRate, &layout, AV_SAMPLE_FMT_S16, inRate,
                                    0, nullptr);
  av_channel_layout_uninit(&layout);
  return r >= 0 && swr_ && swr_init(swr_) >= 0;
}

bool Resampler::Convert(const std::int16_t* in, int frames, std::vector<std::int16_t>& out) {
  if (!swr_) return false;
  // This is an upper bound that counts buffered samples, so out grows to it and is then cut to
  // what arrived.
  const int room = swr_get_out_samples(swr_, in ? frames : 0);
  if (room < 0) return false;
  if (room == 0) return true;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(room) * channels_);
  auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + start);
  const auto* src = reinterpret_cast<const std::uint8_t*>(in);
  const int got = swr_convert(swr_, &dst, room, in ? &src : nullptr, in ? frames : 0);
  if (got < 0) {
    // Removes the room added above, so samples from earlier calls stay intact.
    out.resize(start);
    return false;
  }
  out.resize(start + static_cast<std::size_t>(got) * channels_);
  return true;
}

}  // namespace quarnenc

// The filter base's stream gate and locks, through two small filters.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <utility>

#include "platform/mediagraph/filter_base.h"

namespace {

using namespace mg;

const CLSID kTestClass = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 4}};

// True when another thread cannot take `m` now.
template <class Mutex>
bool HeldElsewhere(Mutex& m) {
  // The attempt must come from another thread: try_lock by the owner is undefined for std::mutex
  // and succeeds for a recursive one.
  return !std::async(std::launch::async, [&m] {
            if (!m.try_lock()) return false;
            m.unlock();
            return true;
          }).get();
}

class Filter final : public BaseFilter {
 public:
  explicit Filter(PIN_DIRECTION dir) : BaseFilter(kTestClass) { pin = AddPin(dir, u"pin"); }

  HRESULT CheckMediaType(BasePin*, const AM_MEDIA_TYPE& mt) override {
    // S_FALSE is a success code, so whoever calls this hook must compare with S_OK; a SUCCEEDED
    // test would let the refused type through.
    return mt.majortype == MEDIATYPE_Audio ? S_OK : S_FALSE;
  }
  HRESULT CompleteConnect(BasePin*, IPin*) override {
    lockedOnConnect = HeldElsewhere(Lock());
    return S_OK;
  }
  HRESULT ReceiveData(BasePin*, const BYTE*, LONG length) override {
    lockedOnData = HeldElsewhere(StreamLock());
    // Bytes are counted before the result is chosen, so a call that fails still adds its length.
    received += length;
    // The exchange hands out the planted failure once and puts S_OK back, so a later refusal can't
    // come from this hook.
    return failNext ? std::exchange(failNext, S_OK) : S_OK;
  }
  HRESULT ReceiveEndOfStream(BasePin*) override {
    ++ends;
    return S_OK;
  }

  BasePin* pin;
  HRESULT failNext = S_OK;
  LONG received = 0;
  int ends = 0;
  bool lockedOnConnect = false;
  bool lockedOnData = false;
};

// Two filters joined by 16 kHz mono 16-bit PCM, both still stopped. Tests pause the receiving one
// themselves when they want data to pass.
struct Pair {
  ComPtr<Filter> up = ComPtr<Filter>::Attach(new Filter(PINDIR_OUTPUT));
  ComPtr<Filter> down = ComPtr<Filter>::Attach(new Filter(PINDIR_INPUT));
  Pair() {
    MediaType pcm = PcmMediaType(1, 16000, 16);
    EXPECT_EQ(up->pin->Connect(down->pin, &pcm.Get()), S_OK);
  }
  ~Pair() { up->pin->Disconnect(); }
};

TEST(FilterBase, ConnectionAndDataPassUnderTheFilterLocks) {
  Pair p;
  EXPECT_TRUE(p.up->lockedOnConnect);
  EXPECT_TRUE(p.down->lockedOnConnect);
  ASSERT_EQ(p.down->Pause(), S_OK);
  const BYTE data[8] = {};
  EXPECT_EQ(p.up->pin->Deliver(data, sizeof data), S_OK);
  EXPECT_TRUE(p.down->lockedOnData);
  EXPECT_EQ(p.down->received, 8);
}

TEST(FilterBase, StreamGateRefusesStoppedFailedAndReopensOnPause) {
  Pair p;
  const BYTE data[4] = {};
  // Stopped: nothing passes.
  EXPECT_EQ(p.up->pin->Deliver(data, sizeof data), VFW_E_WRONG_STATE);
  EXPECT_EQ(p.up->pin->DeliverEndOfStream(), VFW_E_WRONG_STATE);

  ASSERT_EQ(p.down->Pause(), S_OK);
  p.down->failNext = E_ABORT;
  EXPECT_EQ(p.up->pin->Deliver(data, sizeof data), E_ABORT);
  // After a failure, more data is refused and the stream does not end as if whole.
  EXPECT_EQ(p.up->pin->Deliver(data, sizeof data), E_FAIL);
  EXPECT_EQ(p.up->pin->DeliverEndOfStream(), S_FALSE);
  // The failing call counted its 4 bytes; the refused one never reached the hook, or this would be
  // 8.
  EXPECT_EQ(p.down->received, 4);
  EXPECT_EQ(p.down->ends, 0);

  // A new run starts clean.
  ASSERT_EQ(p.down->Stop(), S_OK);
  // It takes the stop and the new pause to clear the remembered failure; the same filters and
  // connection are used again.
  ASSERT_EQ(p.down->Pause(), S_OK);
  EXPECT_EQ(p.up->pin->Deliver(data, sizeof data), S_OK);
  EXPECT_EQ(p.up->pin->DeliverEndOfStream(), S_OK);
  EXPECT_EQ(p.down->ends, 1);
}

TEST(FilterBase, ConnectRefusesWhatTheFilterDoesNotTake) {
  auto up = ComPtr<Filter>::Attach(new Filter(PINDIR_OUTPUT));
  auto down = ComPtr<Filter>::Attach(new Filter(PINDIR_INPUT));
  MediaType stream;
  stream.Get().majortype = MEDIATYPE_Stream;
  stream.Get().subtype = MEDIASUBTYPE_WAVE;
  stream.Get().formattype = FORMAT_WaveFormatEx;
  // The type is complete but its major type is not audio, so the refusal comes from
  // CheckMediaType.
  EXPECT_EQ(up->pin->Connect(down->pin, &stream.Get()), VFW_E_TYPE_NOT_ACCEPTED);
  // Neither side proposes a type: nothing to agree on.
  EXPECT_EQ(up->pin->Connect(down->pin, nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
  // Only an output pin may start a connection, so the direction is refused before types matter.
  EXPECT_EQ(down->pin->Connect(up->pin, nullptr), E_UNEXPECTED);
  EXPECT_FALSE(up->pin->IsConnected());
  EXPECT_FALSE(down->pin->IsConnected());
}

}  // namespace

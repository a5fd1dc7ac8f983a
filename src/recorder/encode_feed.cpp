// The recorder's feed writes to the ffmpeg raw-frame encoder; instantiating
// it here keeps the two in step when either changes.
#include "recorder/encode_feed.hpp"

#include "encode/encoder.hpp"

namespace velquin::recorder {

template Result<uint64_t> run_encode_feed(EncodeFeedInputs<encode::RawEncoder> in);

}  // namespace velquin::recorder

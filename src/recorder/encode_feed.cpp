#include "recorder/encode_feed.hpp"

#include <exception>
#include <string>

#include "audio/local_log.hpp"

namespace velquin::recorder {

void EncodeThread::report_panic() {
    std::string what = "unknown exception";
    try {
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    audio::log_line("ERROR", "velquin_lib::recorder", "encoder thread panicked: " + what);
}

}  // namespace velquin::recorder

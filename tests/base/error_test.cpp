// The error value: a system failure keeps its error number through every way
// an error is wrapped on its way up, while its text reads as before.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace velquin {
namespace {

Status fails_with(Error error) { return std::unexpected(std::move(error)); }
Result<int> fails_with_int(Error error) { return std::unexpected(std::move(error)); }

// One step up, the way the code base passes failures on.
Status checked(Error error) {
    VQ_CHECK(fails_with(std::move(error)).context("checked"));
    return {};
}
Result<int> tried(Error error) {
    const int value = VQ_TRY(fails_with_int(std::move(error)).context("tried"));
    return value + 1;
}

TEST(Error, ASystemFailureKeepsItsNumberThroughEveryWrapping) {
    struct Case {
        const char* name;
        std::function<Error(Error)> wrap;
        std::string text;  // of the wrapped Error::os(ENOSPC)
    };
    const std::string root = "No space left on device (os error 28)";
    const std::vector<Case> cases = {
        {"as made", [](Error e) { return e; }, root},
        {"context on a temporary", [](Error e) { return std::move(e).context("b").context("a"); }, "a: b: " + root},
        {"context on a kept error",
         [](Error e) {
             const Error kept = e;
             return kept.context("a");
         },
         "a: " + root},
        {"add_context", [](Error e) { return e.add_context("b").add_context("a"); }, "a: b: " + root},
        {"Result::context",
         [](Error e) { return fails_with(std::move(e)).context("b").context("a").error(); }, "a: b: " + root},
        {"VQ_CHECK", [](Error e) { return checked(std::move(e)).context("a").error(); }, "a: checked: " + root},
        {"VQ_TRY", [](Error e) { return tried(std::move(e)).context("a").error(); }, "a: tried: " + root},
        {"copied into a new Error",
         [](Error e) {
             const Status status = fails_with(std::move(e));
             return Error(status.error()).context("a");
         },
         "a: " + root},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Error wrapped = c.wrap(Error::os(ENOSPC));
        EXPECT_EQ(wrapped.os_error(), std::optional<int>(ENOSPC));
        EXPECT_EQ(err_str(wrapped), c.text);
    }
}

// The number is what the system said, not what the words look like: our own
// message naming the same words carries none, and one in our own words may
// carry the number that stands behind it.
TEST(Error, TheNumberComesFromTheSystemNotFromTheWords) {
    EXPECT_EQ(Error("No space left on device (os error 28)").context("writing").os_error(), std::nullopt);
    EXPECT_EQ(fail("File too large").error().os_error(), std::nullopt);
    EXPECT_EQ(Error().os_error(), std::nullopt);

    Error own("the disk is full");
    own.set_os_error(EDQUOT);
    EXPECT_EQ(std::move(own).context("recording").os_error(), std::optional<int>(EDQUOT));

    for (int errnum : {EEXIST, EACCES, ENOENT, EFBIG, EDQUOT}) {
        SCOPED_TRACE(errnum);
        const Error e = Error::os(errnum).context("a");
        EXPECT_EQ(e.os_error(), std::optional<int>(errnum));
        EXPECT_EQ(e.chain().size(), 2u);
        EXPECT_TRUE(e.root().ends_with(" (os error " + std::to_string(errnum) + ")")) << e.root();
    }
}

}  // namespace
}  // namespace velquin

// The checked-in motion vectors are what the renderer computes today: a
// change to the zoom, time map, tilt, camera operator or cursor maths that is
// not carried into the table (and so into the page's preview, whose tests
// read it) fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "cli/motion_vectors.hpp"

namespace {

const char* kFixture = VELQUIN_FIXTURES "/motion/motion-vectors.json";

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MotionVectors, CheckedInTableMatchesTheRenderer) {
    const std::string committed = read_file(kFixture);
    ASSERT_FALSE(committed.empty()) << kFixture << " is missing";
    const std::string now = velquin::cli::motion_vectors_json();
    // Report the first differing line rather than two whole tables.
    size_t line = 1, i = 0;
    while (i < committed.size() && i < now.size() && committed[i] == now[i]) {
        if (committed[i] == '\n') ++line;
        ++i;
    }
    EXPECT_EQ(committed.size(), now.size());
    EXPECT_EQ(i, committed.size())
        << kFixture << " differs from the renderer at line " << line
        << ": run build/velquin-cli motion-vectors tests/fixtures/motion/motion-vectors.json "
           "(from the source folder), check the page's tests and commit the result";
}

TEST(MotionVectors, TableIsTheSameOnEveryRun) {
    EXPECT_EQ(velquin::cli::motion_vectors_json(), velquin::cli::motion_vectors_json());
}

}  // namespace

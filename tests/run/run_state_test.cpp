// The run's record: a reset gives the record a run starts from, the writers
// keep what the listing and the exit path rely on, and the own file's name
// is its path's tail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "run/run_state.h"

namespace {

TEST(RunRecord, ResetGivesTheRecordARunStartsFrom) {
    static char typed[] = "out\\";
    RunOptions& options = run_options_to_set();
    options.quiet = options.assume_yes = true;
    options.target_dir = typed;
    options.password = "secret";
    options.file_spec_count = 3;
    count_error();
    count_file();
    add_total_original(7);
    set_output_name("partial");
    set_own_path("/a/prog", nullptr);

    run_reset();
    const RunState& r = run();
    EXPECT_FALSE(r.options.quiet || r.options.assume_yes);
    ASSERT_NE(r.options.target_dir, nullptr);
    ASSERT_NE(r.options.password, nullptr);
    EXPECT_STREQ(r.options.target_dir, "");
    EXPECT_STREQ(r.options.password, "");
    EXPECT_EQ(r.options.file_spec_count, 0);
    EXPECT_EQ(r.counters.error_count, 0);
    EXPECT_EQ(r.counters.file_count, 0);
    EXPECT_EQ(r.counters.total_original, 0);
    EXPECT_EQ(r.output.file, nullptr);
    EXPECT_STREQ(r.output.name, "") << "the exit path would remove it";
    EXPECT_STREQ(r.own_path, "");
}

// Three sizes near 4 GB pass 2^32 together: the totals must not wrap.
TEST(RunRecord, CountersAndTotalsAddUp) {
    run_reset();
    for (int i = 0; i < 3; i++) {
        count_error();
        count_file();
        add_total_original(0xF0000000u);
        add_total_compressed(0x80000000u + (uint32_t)i);
    }
    const RunCounters& c = run().counters;
    EXPECT_EQ(c.error_count, 3);
    EXPECT_EQ(c.file_count, 3);
    EXPECT_EQ(c.total_original, 3 * (int64_t)0xF0000000u);
    EXPECT_EQ(c.total_compressed, 3 * (int64_t)0x80000000u + 3);
}

TEST(RunRecord, OwnNameIsThePathAfterItsLastSeparator) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/opt/app/setup.exe", "setup.exe"}, {"dir\\x.exe", "x.exe"}, {"a\\b/c", "c"},
        {"plain", "plain"},                  {"ends/", ""},
    };
    for (const auto& c : cases) {
        run_reset();
        set_own_path(c.path, "argv0 is not asked");
        EXPECT_STREQ(run().own_path, c.path);
        EXPECT_STREQ(run().own_name, c.name) << c.path;
    }
    // The running program's own file, as the kernel names it.
    char exe[512] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    run_reset();
    set_own_path(nullptr, "argv0");
    EXPECT_STREQ(run().own_path, exe);
    EXPECT_EQ(std::string(run().own_name), std::string(exe).substr(std::string(exe).rfind('/') + 1));
}

}  // namespace

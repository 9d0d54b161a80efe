// The packer opens only the file its walk saw: an input swapped afterwards
// (for a link to another file of the same size, a named pipe, another file,
// or a directory on its way swapped for a link) is refused at once, never
// read and never waited for.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "pack/diagnostics.h"
#include "pack/tree.h"
#include "support/harness.h"

namespace {

// Each case builds a fresh tree, records it with collect_inputs, lets its change function alter
// the tree, and then hands the recorded item to open_input. The change gets the root and the path
// of a file outside it, to which links can point. Either a descriptor comes back and its content
// is checked, or -1 with an error text.
TEST(OpenInput, OnlyTheFileTheWalkSawIsOpened) {
    struct Case {
        const char* what;
        std::function<void(const std::string& root, const std::string& secret)> change;
        bool follow_links;
        bool opens;
    } cases[] = {
        {"untouched", [](const std::string&, const std::string&) {}, false, true},
        {"swapped for a link to a file of the same size",
         [](const std::string& root, const std::string& secret) {
             // symlink fails on a name that exists, so the file has to go first.
             ASSERT_EQ(unlink((root + "/d/s/f").c_str()), 0);
             ASSERT_EQ(symlink(secret.c_str(), (root + "/d/s/f").c_str()), 0);
         },
         false, false},
        {"the same, links followed",
         [](const std::string& root, const std::string& secret) {
             // Following links does not make this acceptable: the link leads to a different file
             // from the one recorded.
             ASSERT_EQ(unlink((root + "/d/s/f").c_str()), 0);
             ASSERT_EQ(symlink(secret.c_str(), (root + "/d/s/f").c_str()), 0);
         },
         true, false},
        {"swapped for a named pipe",
         [](const std::string& root, const std::string&) {
             ASSERT_EQ(unlink((root + "/d/s/f").c_str()), 0);
             // A plain open of a pipe for reading waits for a writer, and none ever comes here, so
             // an open that blocks would hang the test.
             ASSERT_EQ(mkfifo((root + "/d/s/f").c_str(), 0644), 0);
         },
         false, false},
        {"swapped for another file",
         [](const std::string& root, const std::string&) {
             vtest::write_file(root + "/d/s/g", vtest::string_to_bytes("other"));
             // rename replaces f in one step with a different file, also of five bytes.
             ASSERT_EQ(rename((root + "/d/s/g").c_str(), (root + "/d/s/f").c_str()), 0);
         },
         false, false},
        {"its directory swapped for a link",
         [](const std::string& root, const std::string& secret) {
             // Cuts "/key" off to get the directory. The f written there is a regular file of the
             // right name and size; only the directory above it is a link.
             std::string elsewhere = secret.substr(0, secret.rfind('/'));
             vtest::write_file(elsewhere + "/f", vtest::string_to_bytes("upper"));
             ASSERT_EQ(rename((root + "/d/s").c_str(), (root + "/d/s.old").c_str()), 0);
             ASSERT_EQ(symlink(elsewhere.c_str(), (root + "/d/s").c_str()), 0);
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vtest::TempDir t;
        const std::string root = t / "root", secret_dir = t / "secret";
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/d").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/d/s").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(secret_dir.c_str(), 0700), 0);
        // All the contents are five bytes long, so size alone cannot reveal a swap.
        vtest::write_file(root + "/d/s/f", vtest::string_to_bytes("mine!"));
        vtest::write_file(secret_dir + "/key", vtest::string_to_bytes("KEY!!"));
        zof::WalkOptions options;
        options.root = root;
        options.follow_links = c.follow_links;
        zof::Diagnostics diag;
        zof::Inputs inputs = zof::collect_inputs({"d"}, options, diag);
        ASSERT_EQ(diag.error_count(), 0);
        // The items are d, d/s and d/s/f, which puts the file at index 2.
        ASSERT_EQ(inputs.items.size(), 3u);
        const zof::InputItem& file = inputs.items[2];
        ASSERT_EQ(inputs.name(file), "d/s/f");

        c.change(root, secret_dir + "/key");
        std::string error;
        int fd = zof::open_input(inputs, file, error);
        if (c.opens) {
            ASSERT_GE(fd, 0) << error;
            char buf[8] = {};
            // Eight bytes are asked for and five exist; the zeroed rest of buf ends the string for
            // the comparison.
            EXPECT_EQ(read(fd, buf, sizeof buf), 5);
            EXPECT_STREQ(buf, "mine!");
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(error, "changed while packing");
        }
    }
}

}  // namespace

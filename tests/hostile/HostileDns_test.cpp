// A tile host whose name cannot be resolved. The lookup runs in a child
// process inside a new network namespace, whose only interface is a loopback
// that is down, with a resolver configuration of its own: no query can leave
// the machine.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <tests/support/Fixtures.h>
#include <tests/support/Process.h>

namespace VelkoraTest {
namespace {

// Puts the probe's own resolver files over the system's (a loopback name
// server and no name service but files and DNS, so no daemon outside the
// namespace is asked), hides a name-service cache daemon's socket, then runs
// the probe.
const char* const kIsolatedRun =
    "set -e\n"
    "mount --bind \"$1\" /etc/resolv.conf\n"
    "if [ -e /etc/nsswitch.conf ]; then mount --bind \"$2\" /etc/nsswitch.conf; fi\n"
    "if [ -d /run/nscd ]; then mount -t tmpfs tmpfs /run/nscd; fi\n"
    "exec \"$3\" \"$4\"\n";

std::optional<int> RunFor(const std::vector<std::string>& argv, const TTempDir& folder,
                          std::chrono::seconds limit) {
    TChildProcess child(argv, folder.File("stdout"), folder.File("stderr"));
    const auto code = child.Wait(limit);
    if (!code) child.Stop();
    return code;
}

TEST(HostileDnsTest, AHostNameWithoutAnAddressGivesFalseAndNoFile) {
    const TTempDir work;
    const auto made = RunFor({"unshare", "--net", "--mount", "true"}, work, std::chrono::seconds(10));
    if (made != 0) {
        GTEST_SKIP() << "unshare cannot make a network namespace here ("
                     << ReadFile(work.File("stderr")).value_or("") << "); the lookup must not "
                     << "run where a name server can be reached";
    }
    WriteFile(work.File("resolv.conf"), "nameserver 127.0.0.1\n");
    WriteFile(work.File("nsswitch.conf"), "hosts: files dns\n");
    const TTempDir cache;

    const auto code = RunFor({"unshare", "--net", "--mount", "--", "/bin/sh", "-c", kIsolatedRun,
                              "sh", work.File("resolv.conf"), work.File("nsswitch.conf"),
                              VELKORA_DNS_PROBE, cache.Path()},
                             work, std::chrono::seconds(30));

    const std::string out = ReadFile(work.File("stdout")).value_or("");
    ASSERT_EQ(code, 0) << out << ReadFile(work.File("stderr")).value_or("");
    EXPECT_EQ(out,
              "isolated: yes\n"
              "stored: false\n"
              "old file: untouched\n"
              "error: cannot download 'http://tiles.velkora-test.invalid/1/2/3.png': "
              "Could not resolve host: tiles.velkora-test.invalid\n");
    EXPECT_EQ(FileNames(cache.Path()), std::vector<std::string>{"1_2_3.png"});
}

}  // namespace
}  // namespace VelkoraTest

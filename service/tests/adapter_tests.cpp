// Adapter lookup and the netsh step against the adapters of a test network namespace and the
// netsh stand-in installed in the prefix's system folder. Run by keelwatch_adapter.sh, which
// names the namespace's interface and its addresses in the environment.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "adapter.h"
#include "testsupport.h"

namespace {

using keelwatch::AdapterInfo;
using keelwatch::Ipv4Address;
using keelwatch::MacAddress;
using namespace keelwatch;

using testsupport::readFile;

// An unset variable gives the empty text, which the fixture's SetUp assertion turns into a "run
// through keelwatch_adapter.sh" failure.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// GetSystemDirectoryA returns the folder without a trailing backslash, so one is added; n is the
// returned length, which is how many characters of folder are used.
std::string systemFile(const char* name)
{
    char folder[MAX_PATH];
    UINT n = GetSystemDirectoryA(folder, MAX_PATH);
    return std::string(folder, n) + "\\" + name;
}


class KeelwatchNetshStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        adapter = env("KW_ADAPTER");
        ASSERT_FALSE(adapter.empty()) << "run through keelwatch_adapter.sh";
        // Removing the log makes netshLog hold only the lines of the netsh runs made by this test.
        DeleteFileA(systemFile("netsh-standin.log").c_str());
        setExitCode(0);
    }
    void TearDown() override { DeleteFileA(systemFile("netsh-standin.exit").c_str()); }
    void setExitCode(int code)
    {
        std::ofstream(systemFile("netsh-standin.exit"), std::ios::binary) << code;
    }
    std::string netshLog() { return readFile(systemFile("netsh-standin.log")); }
    std::string adapter;
};

using testsupport::exceptionText;

TEST(KeelwatchAdapterLookup, FindsTheNamespaceAdapterByItsDescription)
{
    const std::string name = env("KW_ADAPTER");
    // The found adapter's text must match the address, mask, MAC and index that the script placed
    // in the environment.
    AdapterInfo found = findAdapter(name);
    EXPECT_EQ(found.name, name);
    EXPECT_EQ(found.toString(), "[index: " + env("KW_ADAPTER_INDEX") + "][name: " + name + "][IP: " +
                                    env("KW_ADAPTER_IP") + "][MASK: " + env("KW_ADAPTER_MASK") + "][MAC: " +
                                    env("KW_ADAPTER_MAC") + "]");
    // A part of the description is enough; letter case counts.
    EXPECT_EQ(findAdapter(name.substr(1)).index, found.index);
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(toupper(c));
    // A lookup that finds nothing throws, and the message carries the text of a default
    // AdapterInfo.
    EXPECT_EQ(exceptionText([&] { findAdapter(upper); }),
              "SAT NOT found: [index: 4294967295][name: ][IP: 0.0.0.0][MASK: 0.0.0.0][MAC: ]");
    EXPECT_EQ(exceptionText([&] { findAdapter("SAT Varmo"); }),
              "SAT NOT found: [index: 4294967295][name: ][IP: 0.0.0.0][MASK: 0.0.0.0][MAC: ]");
}

TEST_F(KeelwatchNetshStep, RunsNetshWithTheAddressAndReportsItsExitCode)
{
    const std::string index = env("KW_ADAPTER_INDEX");
    // Index, address and mask go into the logged netsh line, and exit code 0 gives a result of 0.
    EXPECT_EQ(setInterfaceAddress("10.77.0.9", "255.255.0.0", adapter), 0);
    EXPECT_EQ(netshLog(), "netsh int ip set address name=" + index + " static 10.77.0.9 255.255.0.0\n");

    // Only the mask differs from the adapter's: netsh still runs.
    setExitCode(1);
    EXPECT_EQ(setInterfaceAddress(env("KW_ADAPTER_IP"), "255.255.0.0", adapter), 3);
    setExitCode(0);
    EXPECT_EQ(setInterfaceAddress(env("KW_ADAPTER_IP"), "255.255.0.0", adapter), 0);
    // The log grows by one line for every run, the failed run included, so three identical-looking
    // steps leave three lines.
    EXPECT_EQ(netshLog(), "netsh int ip set address name=" + index + " static 10.77.0.9 255.255.0.0\n" +
                              "netsh int ip set address name=" + index + " static " + env("KW_ADAPTER_IP") +
                              " 255.255.0.0\n" + "netsh int ip set address name=" + index + " static " +
                              env("KW_ADAPTER_IP") + " 255.255.0.0\n");
}

TEST_F(KeelwatchNetshStep, RefusalsStartNothing)
{
    // Each refusal below throws before netsh is started, which the empty log at the end confirms.
    EXPECT_EQ(exceptionText([&] { setInterfaceAddress(env("KW_ADAPTER_IP"), env("KW_ADAPTER_MASK"), adapter); }),
              "Same ip and mask, doing nothing");
    // Shell-style extras such as "& calc" fail the dotted-address check, so they never reach the
    // command line.
    EXPECT_EQ(exceptionText([&] { setInterfaceAddress("10.77.0.9 & calc", "255.255.0.0", adapter); }),
              "Not a dotted IPv4 address: 10.77.0.9 & calc");
    EXPECT_EQ(exceptionText([&] { setInterfaceAddress("10.77.0.9", "255.255.0.0 gateway=1.2.3.4", adapter); }),
              "Not a dotted IPv4 mask: 255.255.0.0 gateway=1.2.3.4");
    EXPECT_EQ(exceptionText([&] { setInterfaceAddress("10.77.0.256", "255.255.0.0", adapter); }),
              "Not a dotted IPv4 address: 10.77.0.256");
    EXPECT_EQ(exceptionText([&] { setInterfaceAddress("10.77.0.9", "255.255.0.0", "no such adapter"); }),
              "SAT NOT found: [index: 4294967295][name: ][IP: 0.0.0.0][MASK: 0.0.0.0][MAC: ]");
    EXPECT_EQ(netshLog(), "");
}

// With no netsh program in the system folder nothing else of that name is started in its place:
// the start fails with the platform's error code.
TEST_F(KeelwatchNetshStep, MissingNetshIsReportedWithItsErrorCode)
{
    const std::string netsh = systemFile("netsh.exe");
    const std::string aside = systemFile("netsh-standin.aside");
    // If the move fails the test stops here, while nothing has yet been moved.
    ASSERT_TRUE(MoveFileA(netsh.c_str(), aside.c_str()));
    // The adapter is built directly with index 7, so netshSetAddress runs without any lookup or
    // address check.
    AdapterInfo found(7, adapter, Ipv4Address("10.0.0.1"), Ipv4Address("255.0.0.0"), MacAddress());
    const std::string text = exceptionText([&] { netshSetAddress(found, "10.77.0.9", "255.255.0.0"); });
    // netsh is put back before any expectation is checked, so a failing expectation cannot leave
    // the system folder without it.
    MoveFileA(aside.c_str(), netsh.c_str());
    EXPECT_EQ(text, "Failed to call netwh, error: " + std::to_string(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(netshLog(), "");
}

}  // namespace

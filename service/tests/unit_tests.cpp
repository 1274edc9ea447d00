// Unit tests of the service's building blocks that need no network beyond loopback:
// registry key, daily log, echo request and reply checks, settings, adapter texts and netsh line.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "adapter.h"
#include "dailylog.h"
#include "icmp_pinger.h"
#include "registry_key.h"
#include "service_frame.h"
#include "settings.h"
#include "testsupport.h"

namespace {

using keelwatch::AdapterInfo;
using keelwatch::Ipv4Address;
using keelwatch::MacAddress;
using namespace keelwatch;

using testsupport::exceptionText;

using testsupport::readFile;

// ---------------------------------------------------------------- registry key

class KeelwatchRegistryKey : public ::testing::Test {
protected:
    // The process id keeps the test key apart from other test runs; TearDown deletes the whole
    // tree, the nested keys the tests create included.
    void SetUp() override { base = "Software\\KeelwatchTest" + std::to_string(GetCurrentProcessId()); }
    void TearDown() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, base.c_str()); }
    std::string base;
};

TEST_F(KeelwatchRegistryKey, CreatesMissingKeyWithParentsAndRoundTripsTexts)
{
    const std::string path = base + "\\a\\b";
    {
        // Two levels below base do not exist yet; the block closes the key before the raw API
        // reopens it.
        RegistryKey key(path);
        EXPECT_FALSE(key.hasValue("sat_ip"));
        key.setString("sat_ip", "172.16.0.3");
        key.setString("empty", "");
        // Bytes above 0x7F must survive the round trip unchanged.
        key.setString("accented", "Vers\xE3o \xE7");
        EXPECT_TRUE(key.hasValue("sat_ip"));
        EXPECT_EQ(key.getString("sat_ip"), "172.16.0.3");
        EXPECT_EQ(key.getString("empty"), "");
        EXPECT_EQ(key.getString("accented"), "Vers\xE3o \xE7");
        key.setString("sat_ip", "10.1.2.3");
        EXPECT_EQ(key.getString("sat_ip"), "10.1.2.3");
    }
    // Stored as REG_SZ with its terminator; the key exists afterwards.
    HKEY raw;
    // Opening read-only after the RegistryKey is gone shows that the key itself was left in the
    // registry.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &raw), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExA(raw, "empty", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // An empty text takes exactly one byte, its terminator.
    EXPECT_EQ(size, 1u);
    RegCloseKey(raw);
}

TEST_F(KeelwatchRegistryKey, OpensExistingKeyAndKeepsItsValues)
{
    HKEY raw;
    // The key is made outside RegistryKey, so the constructor below takes the path that opens an
    // existing key.
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, base.c_str(), &raw), ERROR_SUCCESS);
    const char text[] = "4000";
    // sizeof text counts the terminator, so 5 bytes are stored.
    RegSetValueExA(raw, "sleep_time", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    // A value that holds no data at all (not even the terminator) reads as the empty text.
    RegSetValueExA(raw, "nodata", 0, REG_SZ, nullptr, 0);
    RegCloseKey(raw);

    RegistryKey key(base);
    EXPECT_EQ(key.getString("sleep_time"), "4000");
    EXPECT_TRUE(key.hasValue("nodata"));
    EXPECT_EQ(key.getString("nodata"), "");
}

TEST_F(KeelwatchRegistryKey, ReadsTheTextUpToItsTerminator)
{
    // Values written by other tools may hold padding after the text; the text ends at its NUL.
    HKEY raw;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, base.c_str(), &raw), ERROR_SUCCESS);
    // sizeof padded is 10: six letters, three written NULs and the literal's own terminator; the
    // read must stop at the first NUL.
    const char padded[] = "kwlink\0\0\0";
    ASSERT_EQ(RegSetValueExA(raw, "sat_interface", 0, REG_SZ, reinterpret_cast<const BYTE*>(padded), sizeof padded),
              ERROR_SUCCESS);
    // Four bytes with no terminator at all; only the first three characters are compared.
    const char unterminated[] = {'4', '0', '0', '0'};
    ASSERT_EQ(RegSetValueExA(raw, "sleep_time", 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated),
                             sizeof unterminated),
              ERROR_SUCCESS);
    RegCloseKey(raw);
    RegistryKey key(base);
    EXPECT_EQ(key.getString("sat_interface"), "kwlink");
    EXPECT_EQ(key.getString("sleep_time").substr(0, 3), "400");
}

TEST_F(KeelwatchRegistryKey, FailuresThrowTheirTexts)
{
    // base does not exist yet, so this construction creates it.
    RegistryKey key(base);
    EXPECT_FALSE(key.hasValue("missing"));
    // The exception text ends with a newline.
    EXPECT_EQ(exceptionText([&] { key.getString("missing"); }), "Unable to get string key missing\n");
    // The key stays usable after a failure.
    key.setString("after", "x");
    EXPECT_EQ(key.getString("after"), "x");

    // A key name longer than the registry allows can be neither opened nor created.
    const std::string tooLong = base + "\\" + std::string(300, 'k');
    EXPECT_EQ(exceptionText([&] { RegistryKey bad(tooLong); }), "Unable to create registry key " + tooLong + "\n");
}

// ---------------------------------------------------------------- daily log

TEST(KeelwatchDailyLog, LineFormat)
{
    // The arguments are thread id, level, time text, function, source line and message; the "file
    // Manterconexao" part stays fixed whatever the function.
    EXPECT_EQ(formatLogLine(1234, Info, "2024-03-05 07:08:09", "Manterconexao::verificarConexao", 29, "SAT Conectou."),
              "1234[INFO]\t2024-03-05 07:08:09: file Manterconexao, function Manterconexao::verificarConexao, "
              "line 29: SAT Conectou.\n");
    const struct {
        int level;
        const char* text;
    } levels[] = {{0, ""}, {1, "DEBUG"}, {2, "INFO"}, {3, "WARN"}, {4, "ERROR"}, {5, ""}};
    for (const auto& l : levels)
        EXPECT_EQ(formatLogLine(7, l.level, "S", "f", -1, "a\nb"),
                  std::string("7[") + l.text + "]\tS: file Manterconexao, function f, line -1: a\nb\n");
}

TEST(KeelwatchDailyLog, FileNameAndTimeTexts)
{
    // The name is built from a fixed prefix and the current date.
    const std::string name = logFileName();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(logKeelwatch_\d{4}-\d{2}-\d{2}\.txt)"))) << name;
    // Underscore 1 + date 10 + ".txt" 4 = 15 characters after "logKeelwatch".
    EXPECT_EQ(name.size(), std::string("logKeelwatch").size() + 15);
    // Offset 13 skips "logKeelwatch_", leaving the 10-character date.
    EXPECT_EQ(name.substr(13, 10), currentDateText());
    EXPECT_TRUE(std::regex_match(currentTimeText(), std::regex(R"(\d{2}:\d{2}:\d{2})")));
    EXPECT_TRUE(std::regex_match(currentDateTimeOffsetText(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}[+-]\d{2}:00)")));
    // stampedName appends a dot, eight digits, a dot and six digits.
    EXPECT_TRUE(std::regex_match(stampedName("x"), std::regex(R"(x\.\d{8}\.\d{6})")));
}

TEST(KeelwatchDailyLog, LinesGoToTheProgramFolderWithCrLfAndAnsiBytes)
{
    char exe[MAX_PATH];
    // GetModuleFileNameA returns the path length; cutting after the last backslash keeps the
    // folder's trailing backslash, as logFolder must.
    DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string folder(exe, n);
    folder = folder.substr(0, folder.find_last_of('\\') + 1);
    EXPECT_EQ(logFolder(), folder);

    const std::string path = folder + logFileName();
    // The file's earlier content is kept so that only the appended part is compared, and the file
    // is deleted afterwards only if this test created it.
    const bool existed = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    const std::string before = existed ? readFile(path) : std::string();

    // The current folder plays no part.
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    char oldCurrent[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, oldCurrent);
    // The current folder is moved to the temp folder while logging, to show the log path does not
    // depend on it; it is restored before the file is read.
    SetCurrentDirectoryA(temp);
    writeLog(Info, "Manterconexao::verificarConexao", 32, "Perda de comunica\xE7\xE3o com o SAT.");
    // Level 5 with an embedded newline: the expected text shows an empty tag and the newline
    // written as CR LF.
    writeLog(5, "Manterconexao::LogarErro", 54, "two\nlines");
    SetCurrentDirectoryA(oldCurrent);

    // Everything appended by the two writeLog calls; the regex requires CR LF line ends and the
    // 0xE7 0xE3 bytes unchanged.
    std::string added = readFile(path).substr(before.size());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        added, m,
        std::regex("(\\d+)\\[INFO\\]\t(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}): file Manterconexao, function "
                   "Manterconexao::verificarConexao, line 32: Perda de comunica\xE7\xE3o com o SAT\\.\r\n"
                   "\\d+\\[\\]\t[-0-9: ]{19}: file Manterconexao, function Manterconexao::LogarErro, line 54: "
                   "two\r\nlines\r\n")))
        << added;
    // The leading number of a log line is the id of the thread that wrote it.
    EXPECT_EQ(std::stoul(m[1]), GetCurrentThreadId());
    if (!existed)
        DeleteFileA(path.c_str());
}

// ---------------------------------------------------------------- echo request and reply

// RFC 1071 over the bytes as they go on the wire (network order words).
std::uint16_t wireChecksum(const std::uint8_t* bytes, size_t length)
{
    // Bytes are paired high byte first, as 16-bit words in network order; with an odd length the
    // last byte is left out, which does not arise for the 40-byte message.
    std::uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += (bytes[i] << 8) | bytes[i + 1];
    // Carries above 16 bits are folded back in until none remain, then the sum is complemented.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

TEST(KeelwatchEchoRequest, LayoutAndChecksum)
{
    // The request is built 200 times because identifier and sequence change from one request to
    // the next; the 0xAB fill shows any byte that makeEchoRequest leaves unset.
    for (int i = 0; i < 200; ++i) {
        IcmpEchoRequest request;
        std::memset(&request, 0xAB, sizeof request);
        makeEchoRequest(request);
        const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(&request);
        // Type 8 and code 0 make an echo request.
        ASSERT_EQ(bytes[0], 8);
        ASSERT_EQ(bytes[1], 0);
        // The 32-byte payload starts right after the 8-byte header.
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes + 8), 32), "Varmo Ping|Varmo Ping|Varmo Ping");
        // Identifier and sequence: 0..32767, low byte first.
        ASSERT_LE(bytes[5], 0x7F);
        ASSERT_LE(bytes[7], 0x7F);
        // The identifier field read in host order equals the low-byte-first bytes, so the field
        // holds the value in host order on this little-endian platform.
        ASSERT_EQ(request.identifier, bytes[4] | (bytes[5] << 8));
        // The stored checksum is right on the wire.
        std::uint8_t zeroed[40];
        std::memcpy(zeroed, bytes, 40);
        // The checksum is computed with its own field zeroed, as on the wire; a message with its
        // right checksum in place then sums to 0xFFFF, whose complement is 0.
        zeroed[2] = zeroed[3] = 0;
        const std::uint16_t expected = wireChecksum(zeroed, 40);
        ASSERT_EQ((bytes[2] << 8) | bytes[3], expected);
        ASSERT_EQ(wireChecksum(bytes, 40), 0);
    }
}

TEST(KeelwatchEchoRequest, ChecksumOfWords)
{
    std::uint16_t words[20] = {};
    // All-zero words sum to 0, whose complement is 0xFFFF.
    EXPECT_EQ(icmpChecksum(words), 0xFFFF);
    // Carries fold back into the sum: 20 x 0xFFFF folds to 0xFFFF, complement 0.
    for (auto& w : words)
        w = 0xFFFF;
    // 20 x 0xFFFF = 0x13FFEC, and 0xFFEC + 0x13 = 0xFFFF.
    EXPECT_EQ(icmpChecksum(words), 0);
    // The 16 words not listed are zero and add nothing to the sum.
    std::uint16_t two[20] = {0x0001, 0xF203, 0xF4F5, 0xF6F7};
    // RFC 1071's example: sum ddf2, checksum 220d (host order words).
    EXPECT_EQ(icmpChecksum(two), static_cast<std::uint16_t>(~0xDDF2));
}

TEST(KeelwatchEchoRequest, ReplyChecks)
{
    IcmpEchoRequest request;
    makeEchoRequest(request);

    // Builds a reply as received on the socket: a 20-byte IPv4 header (0x45 is version 4 with five
    // 4-byte header words) followed by the request turned into an echo reply; change then edits
    // the ICMP part.
    auto replyBuffer = [&](void (*change)(std::uint8_t* icmp)) {
        std::vector<std::uint8_t> buffer(kReplyBufferSize, 0);
        buffer[0] = 0x45;
        std::memcpy(buffer.data() + 20, &request, sizeof request);
        buffer[20] = 0;  // echo reply
        buffer[22] = buffer[23] = 0x5A;  // checksum and code are not looked at
        buffer[21] = 0;
        if (change)
            change(buffer.data() + 20);
        return buffer;
    };

    const struct {
        const char* what;
        void (*change)(std::uint8_t* icmp);
        bool matches;
    } cases[] = {
        {"matching reply", nullptr, true},
        {"other data", [](std::uint8_t* m) { m[8 + 31] ^= 1; }, false},
        {"type echo request (own request)", [](std::uint8_t* m) { m[0] = 8; }, false},
        {"type destination unreachable", [](std::uint8_t* m) { m[0] = 3; }, false},
        {"other identifier", [](std::uint8_t* m) { m[4] ^= 1; }, false},
        {"other sequence", [](std::uint8_t* m) { m[7] ^= 0x10; }, false},
        {"other code", [](std::uint8_t* m) { m[1] = 1; }, true},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> buffer = replyBuffer(c.change);
        EXPECT_EQ(isMatchingReply(request, buffer.data()), c.matches) << c.what;
    }
    // A buffer of zeros holds no payload text, so it cannot match.
    std::vector<std::uint8_t> empty(kReplyBufferSize, 0);
    EXPECT_FALSE(isMatchingReply(request, empty.data()));
}

class KeelwatchLoopbackSocket : public ::testing::Test {
protected:
    // The UDP socket is bound to loopback with port 0, so the system picks a free port;
    // getsockname then writes that port into address so that sendToSelf reaches the socket.
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        ASSERT_NE(s, INVALID_SOCKET);
        std::memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        int length = sizeof address;
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    }
    void TearDown() override
    {
        closesocket(s);
        WSACleanup();
    }
    void sendToSelf(const std::vector<char>& bytes)
    {
        sendto(s, bytes.data(), static_cast<int>(bytes.size()), 0, reinterpret_cast<sockaddr*>(&address),
               sizeof address);
    }
    SOCKET s = INVALID_SOCKET;
    sockaddr_in address;
};

TEST_F(KeelwatchLoopbackSocket, WaitForReplyTimesOutAfterMilliseconds)
{
    // A 10 ms wait with nothing sent must give false, and well within the 1000 ms bound.
    std::uint8_t buffer[kReplyBufferSize] = {};
    DWORD start = GetTickCount();
    EXPECT_FALSE(waitForReply(s, buffer, 10));
    EXPECT_LT(GetTickCount() - start, 1000u);
}

TEST_F(KeelwatchLoopbackSocket, WaitForReplyReceivesOneDatagram)
{
    // A 60-byte datagram of counting bytes is received whole; the 100-byte one in the next test is
    // refused.
    std::vector<char> datagram(60);
    for (size_t i = 0; i < datagram.size(); ++i)
        datagram[i] = static_cast<char>(i);
    sendToSelf(datagram);
    std::uint8_t buffer[kReplyBufferSize] = {};
    ASSERT_TRUE(waitForReply(s, buffer, 1000));
    EXPECT_EQ(std::memcmp(buffer, datagram.data(), 60), 0);
}

TEST_F(KeelwatchLoopbackSocket, WaitForReplyRefusesAnOversizedDatagram)
{
    sendToSelf(std::vector<char>(100, 'x'));
    std::uint8_t buffer[kReplyBufferSize] = {};
    EXPECT_FALSE(waitForReply(s, buffer, 1000));
}

// ---------------------------------------------------------------- settings

TEST(KeelwatchSettings, DefaultsInOrder)
{
    const char* expected[][2] = {
        {"sat_ip", "172.16.0.3"},   {"ac_ip", "172.16.0.4"},           {"mask", "255.255.255.0"},
        {"sat_interface", "SAT Varmo"}, {"sat_interface_id", "USB\\VID_0525*"}, {"sleep_time", "4000"},
        {"max_loops_before_check", "2"}, {"max_failed_tries", "2"},
    };
    // The count is checked first because the loop indexes both arrays up to 8.
    ASSERT_EQ(sizeof kSettings / sizeof kSettings[0], 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(kSettings[i].name, expected[i][0]);
        EXPECT_STREQ(kSettings[i].defaultText, expected[i][1]);
    }
    EXPECT_STREQ(kSettingsKey, "Software\\Varmo");
}

TEST(KeelwatchSettings, NumberParsing)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"4000", 4000},  {"  12", 12},   {"+7", 7},          {"-3", -3},         {"12abc", 12},
        {"abc", 0},      {"", 0},        {"0x10", 0},        {"+", 0},           {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1}, {"2147483648", 0}, {"-2147483649", 0}, {"99999999999", 0},
        {"\t5 6", 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseSettingNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(KeelwatchSettings, SleepTimeOutsideItsRangeTakesTheDefault)
{
    const struct {
        int in, out;
    } cases[] = {{0, 0}, {1, 1}, {4000, 4000}, {60000, 60000}, {60001, 4000}, {-1, 4000}, {-2147483647 - 1, 4000},
                 {2147483647, 4000}};
    for (const auto& c : cases)
        EXPECT_EQ(effectiveSleepTime(c.in), c.out) << c.in;
}

// ---------------------------------------------------------------- adapter texts and netsh line

TEST(KeelwatchAdapter, DottedIpv4Texts)
{
    // Parts with leading zeros are accepted up to three digits, while "0001" is refused.
    const char* accepted[] = {"172.16.0.4", "0.0.0.0", "255.255.255.255", "001.2.03.004", "1.1.1.1"};
    // Blanks, signs, a trailing newline and appended shell text are all refused, as are parts
    // above 255 or missing parts.
    const char* refused[] = {"",          " 1.2.3.4",  "1.2.3.4 ", "1.2.3",    "1.2.3.4.5",   "256.1.1.1",
                             "1.2.3.999", "1..2.3",    "+1.2.3.4", "-1.2.3.4", "1.2.3.4\n",   "0001.2.3.4",
                             "1.2.3.a",   "1.2.3.4;x", "a.b.c.d",  "1,2,3,4",  "1.2.3.4 & x", ".1.2.3"};
    for (const char* t : accepted)
        EXPECT_TRUE(isDottedIpv4(t)) << '"' << t << '"';
    for (const char* t : refused)
        EXPECT_FALSE(isDottedIpv4(t)) << '"' << t << '"';
}

TEST(KeelwatchAdapter, AddressChangeChecksAndCommandLine)
{
    AdapterInfo adapter(12, "SAT Varmo", Ipv4Address("172.16.0.4"), Ipv4Address("255.255.255.0"), MacAddress());
    EXPECT_EQ(exceptionText([&] { checkAddressChange(adapter, "172.16.0.4", "255.255.255.0"); }),
              "Same ip and mask, doing nothing");
    // Only one of them differs, or a text with leading zeros: netsh runs.
    EXPECT_NO_THROW(checkAddressChange(adapter, "172.16.0.5", "255.255.255.0"));
    EXPECT_NO_THROW(checkAddressChange(adapter, "172.16.0.4", "255.255.0.0"));
    EXPECT_NO_THROW(checkAddressChange(adapter, "172.016.0.4", "255.255.255.0"));
    EXPECT_EQ(exceptionText([&] { checkAddressChange(adapter, "172.16.0.4 mask=1", "255.255.255.0"); }),
              "Not a dotted IPv4 address: 172.16.0.4 mask=1");
    EXPECT_EQ(exceptionText([&] { checkAddressChange(adapter, "172.16.0.5", "255.255.255.0 x"); }),
              "Not a dotted IPv4 mask: 255.255.255.0 x");

    EXPECT_EQ(netshCommandLine(12, "172.16.0.4", "255.255.255.0"),
              "netsh int ip set address name=12 static 172.16.0.4 255.255.255.0");
    // The index is printed as an unsigned number, up to the 4294967295 of a default AdapterInfo.
    EXPECT_EQ(netshCommandLine(4294967295u, "1.2.3.4", "255.0.0.0"),
              "netsh int ip set address name=4294967295 static 1.2.3.4 255.0.0.0");
}

TEST(KeelwatchAdapter, ValueTexts)
{
    // A default AdapterInfo has index 4294967295 (all 32 bits set), empty name and MAC, and zero
    // addresses.
    EXPECT_EQ(AdapterInfo().toString(), "[index: 4294967295][name: ][IP: 0.0.0.0][MASK: 0.0.0.0][MAC: ]");
    const unsigned char bytes[10] = {0x00, 0x1a, 0x2B, 0xc3, 0xd4, 0xE5, 0x06, 0x07, 0x08, 0x09};
    EXPECT_EQ(MacAddress(bytes, 6).toString(), "00:1A:2B:C3:D4:E5");
    // Of ten bytes only the first eight appear in the MAC text.
    EXPECT_EQ(MacAddress(bytes, 10).toString(), "00:1A:2B:C3:D4:E5:06:07");
    EXPECT_EQ(MacAddress(bytes, 1).toString(), "00");
    EXPECT_EQ(MacAddress(bytes, 0).toString(), "");
    // The empty text gives 0, while a text that is no address gives INADDR_NONE.
    EXPECT_EQ(Ipv4Address("").get(), 0u);
    EXPECT_EQ(Ipv4Address("not an address").get(), INADDR_NONE);
    EXPECT_EQ(AdapterInfo(3, "eth", Ipv4Address("10.0.0.1"), Ipv4Address("255.0.0.0"), MacAddress(bytes, 2)).toString(),
              "[index: 3][name: eth][IP: 10.0.0.1][MASK: 255.0.0.0][MAC: 00:1A]");
}

TEST(KeelwatchAdapter, LookupInAList)
{
    // Three chained entries with indexes 10..12; the second one's description contains "SAT Varmo"
    // before the exact entry at the end of the list.
    IP_ADAPTER_INFO list[3];
    std::memset(list, 0, sizeof list);
    const char* descriptions[] = {"Loopback", "Remote NDIS SAT Varmo #2", "SAT Varmo"};
    for (int i = 0; i < 3; ++i) {
        list[i].Next = i < 2 ? &list[i + 1] : nullptr;
        list[i].Index = 10 + i;
        std::strcpy(list[i].Description, descriptions[i]);
        std::snprintf(list[i].IpAddressList.IpAddress.String, 16, "172.16.0.%d", i + 1);
        std::strcpy(list[i].IpAddressList.IpMask.String, "255.255.255.0");
        list[i].AddressLength = 6;
        list[i].Address[5] = static_cast<BYTE>(i);
    }
    // The first entry's address text is emptied, and it shows as 0.0.0.0.
    list[0].IpAddressList.IpAddress.String[0] = '\0';

    // The lookup takes the first description that contains the search text, so index 11 is found
    // rather than the exact entry 12.
    AdapterInfo found = findAdapterInList(list, "SAT Varmo");
    EXPECT_EQ(found.toString(),
              "[index: 11][name: Remote NDIS SAT Varmo #2][IP: 172.16.0.2][MASK: 255.255.255.0][MAC: 00:00:00:00:00:01]");
    // The empty search text is contained in every description, so the first entry is found.
    EXPECT_EQ(findAdapterInList(list, "").toString(),
              "[index: 10][name: Loopback][IP: 0.0.0.0][MASK: 255.255.255.0][MAC: 00:00:00:00:00:00]");
    // The search is case-sensitive, and a null list throws the same not-found text.
    EXPECT_EQ(exceptionText([&] { findAdapterInList(list, "sat varmo"); }),
              "SAT NOT found: [index: 4294967295][name: ][IP: 0.0.0.0][MASK: 0.0.0.0][MAC: ]");
    EXPECT_EQ(exceptionText([&] { findAdapterInList(nullptr, "x"); }),
              "SAT NOT found: [index: 4294967295][name: ][IP: 0.0.0.0][MASK: 0.0.0.0][MAC: ]");
}

TEST(KeelwatchAdapter, ReplaceAll)
{
    EXPECT_EQ(replaceAll("a-b-c", "-", "+"), "a+b+c");
    // Inserted text is not searched again: "aa" with "a" replaced by "aa" gives "aaaa", not an
    // endless loop.
    EXPECT_EQ(replaceAll("aa", "a", "aa"), "aaaa");
    EXPECT_EQ(replaceAll("abc", "x", "y"), "abc");
    // An empty search text leaves the input unchanged.
    EXPECT_EQ(replaceAll("abc", "", "y"), "abc");
}

// ---------------------------------------------------------------- control handler

// The handler outside the service manager: its status report fails (no status handle), which
// changes nothing else.
TEST(KeelwatchControlHandler, SetsTheStopEventOnlyForAStopWhileRunning)
{
    const struct {
        DWORD state;
        DWORD control;
        bool setsEvent;
        DWORD stateAfter;
    } cases[] = {
        {SERVICE_RUNNING, SERVICE_CONTROL_STOP, true, SERVICE_STOP_PENDING},
        {SERVICE_START_PENDING, SERVICE_CONTROL_STOP, false, SERVICE_START_PENDING},
        {SERVICE_STOP_PENDING, SERVICE_CONTROL_STOP, false, SERVICE_STOP_PENDING},
        {SERVICE_STOPPED, SERVICE_CONTROL_STOP, false, SERVICE_STOPPED},
        {SERVICE_RUNNING, SERVICE_CONTROL_INTERROGATE, false, SERVICE_RUNNING},
        {SERVICE_RUNNING, SERVICE_CONTROL_PAUSE, false, SERVICE_RUNNING},
        {SERVICE_RUNNING, SERVICE_CONTROL_SHUTDOWN, false, SERVICE_RUNNING},
        {SERVICE_RUNNING, SERVICE_CONTROL_PARAMCHANGE, false, SERVICE_RUNNING},
    };
    for (const auto& c : cases) {
        // Every case starts from a fresh status and a new unsignalled manual-reset event, closed
        // at the end of the case.
        std::memset(&g_SvcStatus, 0, sizeof g_SvcStatus);
        g_SvcStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        g_SvcStatus.dwCurrentState = c.state;
        g_SvcStatus.dwControlsAccepted = SERVICE_ACCEPT_STOP;
        g_ServiceStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ServiceCtrlHandler(c.control);
        EXPECT_EQ(WaitForSingleObject(g_ServiceStopEvent, 0) == WAIT_OBJECT_0, c.setsEvent)
            << c.state << " " << c.control;
        EXPECT_EQ(g_SvcStatus.dwCurrentState, c.stateAfter) << c.state << " " << c.control;
        if (c.setsEvent) {
            // After an accepted stop the status shows checkpoint 4, no accepted controls and no
            // wait hint.
            EXPECT_EQ(g_SvcStatus.dwCheckPoint, 4u);
            EXPECT_EQ(g_SvcStatus.dwControlsAccepted, 0u);
            EXPECT_EQ(g_SvcStatus.dwWaitHint, 0u);
        }
        CloseHandle(g_ServiceStopEvent);
    }
}


// ---------------------------------------------------------------- stop race

// ServiceMain and the control handler outside the service manager, with stand-ins for the handler
// registration, the status report and the worker. The handler has seen the service running and is
// in its slow stop-pending report when the worker ends on its own (as after a failed start-up):
// the handler must still find the stop event open, and the stopped report must come last.
class KeelwatchStopRace : public ::testing::Test {
protected:
    struct Report {
        DWORD state;
        DWORD checkPoint;
        bool operator==(const Report& o) const { return state == o.state && checkPoint == o.checkPoint; }
        friend void PrintTo(const Report& r, std::ostream* os)
        {
            *os << "{state " << r.state << ", checkpoint " << r.checkPoint << "}";
        }
    };

    static KeelwatchStopRace* current;
    static SERVICE_STATUS_HANDLE WINAPI registerStandIn(LPCWSTR, LPHANDLER_FUNCTION)
    {
        // Any non-null value serves as the handle; setStatusStandIn never looks at it.
        return reinterpret_cast<SERVICE_STATUS_HANDLE>(static_cast<ULONG_PTR>(0x5A7));
    }
    // Records each report once it is sent; the stop-pending report takes 300 ms.
    static BOOL WINAPI setStatusStandIn(SERVICE_STATUS_HANDLE, LPSERVICE_STATUS status)
    {
        const Report report{status->dwCurrentState, status->dwCheckPoint};
        if (report.state == SERVICE_STOP_PENDING) {
            SetEvent(current->stopPendingEntered);
            Sleep(300);
        }
        // Reports come from both the service thread and the stop-request thread, so the list is
        // guarded by the mutex.
        std::lock_guard<std::mutex> lock(current->reportsMutex);
        current->reports.push_back(report);
        return TRUE;
    }
    // Keeps a handle of its own on the stop event, then ends without looking at it once the
    // stop-pending report has begun.
    static DWORD WINAPI workerStandIn(LPVOID)
    {
        // The copied handle keeps the event object alive, so the test can still see whether it was
        // set after ServiceMain has closed its own handle.
        DuplicateHandle(GetCurrentProcess(), g_ServiceStopEvent, GetCurrentProcess(), &current->stopEventCopy, 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
        SetEvent(current->workerRunning);
        // Waits at most 10 s for the stop-pending report to begin, then returns, which ends the
        // worker under ServiceMain.
        WaitForSingleObject(current->stopPendingEntered, 10000);
        return 0;
    }
    static DWORD WINAPI serviceThread(LPVOID)
    {
        ServiceMain(0, nullptr);
        return 0;
    }
    static DWORD WINAPI stopRequestThread(LPVOID)
    {
        ServiceCtrlHandler(SERVICE_CONTROL_STOP);
        return 0;
    }

    void SetUp() override
    {
        current = this;
        // The real calls are saved here and put back in TearDown, so later tests use the real
        // service manager functions again.
        saved = g_ServiceFrameCalls;
        g_ServiceFrameCalls = {registerStandIn, setStatusStandIn, workerStandIn};
        std::memset(&g_SvcStatus, 0, sizeof g_SvcStatus);
        workerRunning = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        stopPendingEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override
    {
        g_ServiceFrameCalls = saved;
        std::memset(&g_SvcStatus, 0, sizeof g_SvcStatus);
        g_ServiceStopEvent = INVALID_HANDLE_VALUE;
        for (HANDLE h : {workerRunning, stopPendingEntered, stopEventCopy}) {
            if (h != nullptr)
                CloseHandle(h);
        }
        current = nullptr;
    }

    ServiceFrameCalls saved{};
    HANDLE workerRunning = nullptr;
    HANDLE stopPendingEntered = nullptr;
    HANDLE stopEventCopy = nullptr;
    std::mutex reportsMutex;
    std::vector<Report> reports;
};
KeelwatchStopRace* KeelwatchStopRace::current = nullptr;

TEST_F(KeelwatchStopRace, WorkerEndsDuringTheStopPendingReport)
{
    HANDLE service = CreateThread(nullptr, 0, serviceThread, nullptr, 0, nullptr);
    ASSERT_NE(service, nullptr);
    // Waiting until the worker runs means ServiceMain has created the stop event before the stop
    // request is sent.
    ASSERT_EQ(WaitForSingleObject(workerRunning, 10000), WAIT_OBJECT_0);
    HANDLE stop = CreateThread(nullptr, 0, stopRequestThread, nullptr, 0, nullptr);
    ASSERT_NE(stop, nullptr);
    HANDLE both[] = {service, stop};
    // With wait-all, WAIT_OBJECT_0 means both threads ended within 10 s.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10000), WAIT_OBJECT_0);
    CloseHandle(service);
    CloseHandle(stop);

    const std::vector<Report> expected = {
        {SERVICE_START_PENDING, 0}, {SERVICE_RUNNING, 0}, {SERVICE_STOP_PENDING, 4}, {SERVICE_STOPPED, 3}};
    EXPECT_EQ(reports, expected);
    // Signalled means the handler's stop request set the event rather than finding it closed.
    EXPECT_EQ(WaitForSingleObject(stopEventCopy, 0), WAIT_OBJECT_0)
        << "the stop request did not reach the open stop event";
}

}  // namespace

// The call log "c:\VARMO\Ravelink.LOG.TXT": record format, date flag, size cap and a missing folder.
// Every test case runs in a process of its own, so the date is pending when each case starts.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "calllog.h"
#include "testsupport.h"

namespace {

using testsupport::normalizeCallLog;
using testsupport::readFile;

const char kLog[] = "c:\\VARMO\\Ravelink.LOG.TXT";
const char kNotice[] = "[[[ Arquivo LOG deletado porque excedeu limite (8 mega).]]]\r\n";

// A time stamp as the writer makes it: the millisecond is right-aligned and filled with blanks.
const char kStamp[] = "\\d\\d:\\d\\d:\\d\\d:(  \\d| [1-9]\\d|[1-9]\\d\\d) == ";
const char kDate[] = "\\d\\d/\\d\\d/\\d\\d\\d\\d  ";

class FrameCallLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateDirectoryA("c:\\varmo", nullptr);
        DeleteFileA(kLog);
    }
    void TearDown() override { DeleteFileA(kLog); }

    // Writes one record and forgets the file, so that later records carry no date.
    static void useUpTheDate()
    {
        writeCallLog("start");
        DeleteFileA(kLog);
    }
};

TEST_F(FrameCallLog, RecordLayoutTable)
{
    useUpTheDate();
    const struct {
        std::string message;
        std::string expected;  // normalised
    } cases[] = {
        {"ABC", "<T> == ABC\r\n"},
        {"A\r\nB", "<T> == A\r\nB"},                    // holds an LF: no line end added
        {"\rABC", "<T> == \rABC\r\n"},                  // a lone CR stays in the text
        {"\r\n\nABC\r\n", "\r\n\r\n<T> == ABC\r\n"},
        {"\r\nABC", "\r\n<T> == ABC"},
        {"\r\n", "\r\n<T> == "},
        {"", "<T> == \r\n"},
        {"A\nB", "<T> == A\nB"},                        // LF is never translated
        {"\n\r\n\rX", "\r\n\r\n<T> == \rX"},
        {"\r\r\nX", "<T> == \r\r\nX"},
        {"Vers\xE3o: 2,1,0,0\r\n", "<T> == Vers\xE3o: 2,1,0,0\r\n"},
    };
    for (const auto& c : cases) {
        DeleteFileA(kLog);
        writeCallLog(c.message.c_str());
        EXPECT_EQ(c.expected, normalizeCallLog(readFile(kLog))) << "message '" << c.message << "'";
    }
}

TEST_F(FrameCallLog, RecordsAreAppendedInOrder)
{
    writeCallLog("one\r\n");
    writeCallLog("\r\n\r\ntwo\r\n");
    writeCallLogf("three=%.3s %d\r\n", "abcdef", 42);
    EXPECT_EQ("<D><T> == one\r\n\r\n\r\n<T> == two\r\n<T> == three=abc 42\r\n", normalizeCallLog(readFile(kLog)));
}

TEST_F(FrameCallLog, DateOnlyOnTheFirstRecordOfTheLoad)
{
    SYSTEMTIME before;
    GetLocalTime(&before);
    writeCallLog("first");
    writeCallLog("second");
    SYSTEMTIME after;
    GetLocalTime(&after);
    const std::string raw = readFile(kLog);

    std::smatch m;
    ASSERT_TRUE(std::regex_match(raw, m, std::regex(std::string("(") + kDate + ")" + kStamp + "first\r\n" + kStamp +
                                                    "second\r\n")))
        << raw;
    char dateBefore[32];
    char dateAfter[32];
    snprintf(dateBefore, sizeof dateBefore, "%02d/%02d/%04d  ", before.wDay, before.wMonth, before.wYear);
    snprintf(dateAfter, sizeof dateAfter, "%02d/%02d/%04d  ", after.wDay, after.wMonth, after.wYear);
    EXPECT_TRUE(m.str(1) == dateBefore || m.str(1) == dateAfter) << m.str(1);
}

TEST_F(FrameCallLog, MillisecondIsFilledWithBlanks)
{
    // Every stamp matches the blank-filled form; keep writing until one falls below 100 ms, where a
    // zero-filled writer would differ.
    useUpTheDate();
    const std::regex stamp(std::string("^\\d\\d:\\d\\d:\\d\\d:([ \\d]{3}) == x\r\n$"));
    const std::regex blankFilled(std::string("^") + kStamp + "x\r\n$");
    bool sawBlank = false;
    for (int i = 0; i < 3000 && !sawBlank; ++i) {
        DeleteFileA(kLog);
        writeCallLog("x");
        const std::string raw = readFile(kLog);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(raw, m, stamp)) << raw;
        ASSERT_TRUE(std::regex_match(raw, blankFilled)) << raw;
        sawBlank = m.str(1)[0] == ' ';
        if (!sawBlank) Sleep(1);
    }
    EXPECT_TRUE(sawBlank) << "no record below 100 ms seen";
}

TEST_F(FrameCallLog, MissingFolderDropsTheRecordAndKeepsTheDatePending)
{
    const char hold[] = "c:\\varmo-frame-test-hold";
    RemoveDirectoryA(hold);
    ASSERT_TRUE(MoveFileA("c:\\varmo", hold)) << GetLastError();
    writeCallLog("lost\r\n");
    const DWORD attributes = GetFileAttributesA("c:\\varmo");
    const bool restored = MoveFileA(hold, "c:\\varmo");
    ASSERT_TRUE(restored) << "c:\\VARMO is left in " << hold;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, attributes) << "the writer created the folder";
    DeleteFileA(kLog);

    writeCallLog("kept\r\n");
    writeCallLog("next\r\n");
    EXPECT_EQ("<D><T> == kept\r\n<T> == next\r\n", normalizeCallLog(readFile(kLog)));
}

TEST_F(FrameCallLog, UnwritableLogDropsTheRecordAndKeepsTheDatePending)
{
    // A folder in the place of the file: neither open succeeds.
    ASSERT_TRUE(CreateDirectoryA(kLog, nullptr));
    writeCallLog("lost\r\n");
    ASSERT_TRUE(RemoveDirectoryA(kLog));
    writeCallLog("kept\r\n");
    EXPECT_EQ("<D><T> == kept\r\n", normalizeCallLog(readFile(kLog)));
}

class FrameCallLogCap : public FrameCallLog {
protected:
    static void makeLog(size_t size)
    {
        std::string bytes(size, 'x');
        bytes.replace(0, 5, "OLD\r\n");
        ASSERT_TRUE(testsupport::writeFile(kLog, bytes));
    }
};

TEST_F(FrameCallLogCap, OneByteBelowTheCapIsAppendedTo)
{
    useUpTheDate();
    makeLog(8388607);
    writeCallLog("after\r\n");
    const std::string raw = readFile(kLog);
    ASSERT_GT(raw.size(), 8388607u);
    EXPECT_EQ("OLD\r\n", raw.substr(0, 5));
    EXPECT_EQ("<T> == after\r\n", normalizeCallLog(raw.substr(8388607)));
}

TEST_F(FrameCallLogCap, AtTheCapTheFileStartsAfreshWithTheNotice)
{
    ASSERT_EQ(61u, strlen(kNotice));
    useUpTheDate();
    makeLog(8388608);
    writeCallLog("\r\nafter\r\n");
    EXPECT_EQ(std::string(kNotice) + "\r\n<T> == after\r\n", normalizeCallLog(readFile(kLog)));

    // Only the record that found the file too big writes the notice.
    writeCallLog("again\r\n");
    EXPECT_EQ(std::string(kNotice) + "\r\n<T> == after\r\n<T> == again\r\n", normalizeCallLog(readFile(kLog)));
}

TEST_F(FrameCallLogCap, NoticeComesBeforeTheDateOfTheFirstRecord)
{
    makeLog(8388608 + 100);
    writeCallLog("first\r\n");
    EXPECT_EQ(std::string(kNotice) + "<D><T> == first\r\n", normalizeCallLog(readFile(kLog)));
}

}  // namespace

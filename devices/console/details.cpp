// Detail sections that need more than a device property: hardware resources, the installed
// driver's files and the compatible driver nodes.
#include "console.h"

#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <vector>

namespace {

void printIndentedMessage(int level, DWORD messageId)
{
    writeIndent(level);
    printMessageText(stdout, messageId);
}

// One line of a resource, two levels deep; the format holds numbers only.
template <typename... Numbers> void printResourceLine(const wchar_t* format, Numbers... numbers)
{
    // 96 characters are ample for these formats: the longest, a MEM line with two 16-digit values,
    // comes to 40 characters with its newline.
    wchar_t line[96];
    swprintf(line, sizeof line / sizeof line[0], format, numbers...);
    writeIndent(2);
    writeConsoleText(stdout, line);
}

bool readListDetail(HDEVINFO set, SP_DEVINFO_LIST_DETAIL_DATA_W* detail)
{
    *detail = SP_DEVINFO_LIST_DETAIL_DATA_W{};
    detail->cbSize = sizeof *detail;
    // Zeroing the record and setting cbSize first lets the call accept it; the caller needs the
    // RemoteMachineHandle it fills in.
    return SetupDiGetDeviceInfoListDetailW(set, detail);
}

// The fixed part of a driver node's detail record; a hardware-id list that did not fit behind it
// is no failure.
bool readDriverDetail(HDEVINFO set, PSP_DEVINFO_DATA element, PSP_DRVINFO_DATA_W node,
                      SP_DRVINFO_DETAIL_DATA_W* detail)
{
    *detail = SP_DRVINFO_DETAIL_DATA_W{};
    detail->cbSize = sizeof *detail;
    // The buffer passed is exactly the fixed record, so a call that also has hardware ids to
    // return fails. GetLastError is read only in that case, thanks to short-circuiting, and
    // directly after the call so that nothing else can overwrite the error.
    return g_consoleCalls.getDriverInfoDetail(set, element, node, detail, sizeof *detail, nullptr) ||
           GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

// A text value (REG_SZ or REG_EXPAND_SZ) of the driver key, of up to N - 1 characters with its
// terminator: the buffer keeps one character more than it announces, so that even a value that
// fills it is terminated.
template <size_t N> bool queryDriverText(HKEY key, const wchar_t* name, wchar_t (&buffer)[N])
{
    DWORD type = 0;
    // For infPath, N is MAX_PATH + 1 = 261. The call is told 260 characters (520 bytes), so even a
    // 520-byte value leaves index 260 free for the terminator written below.
    DWORD size = (N - 1) * sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        // Values longer than the announced room make the query fail, so they are rejected here
        // rather than cut short.
        return false;
    }
    // The terminator goes right after the bytes actually returned. A value stored with its own
    // terminator simply gets a second one.
    buffer[size / sizeof(wchar_t)] = L'\0';
    return true;
}

} // namespace

// Walks a logical configuration's resource descriptors one after another. It prints memory, I/O,
// DMA and IRQ entries two levels deep and returns whether it printed any line.
bool printResourceSection(HMACHINE machine, LOG_CONF configuration)
{
    RES_DES current = 0;
    RESOURCEID type = 0;
    if (g_consoleCalls.getNextResDes(&current, configuration, ResType_All, &type, 0, machine) != CR_SUCCESS) {
        // A configuration with no descriptors prints nothing, and no handle has been taken that
        // would need freeing.
        return false;
    }
    bool printed = false;
    RES_DES previous = 0;
    for (;;) {
        // Each handle is freed only after the next one has been obtained from it. The loop's last
        // handle is left for the free after the loop.
        if (previous) g_consoleCalls.freeResDesHandle(previous);
        previous = current;

        ULONG size = 0;
        if (g_consoleCalls.getResDesDataSize(&size, current, 0, machine) == CR_SUCCESS) {
            // Never read past the data, whatever size the descriptor reports.
            size_t room = std::max<size_t>(size, std::max({sizeof(MEM_DES), sizeof(IO_DES), sizeof(DMA_DES),
                                                           sizeof(IRQ_DES)}));
            // The buffer is zero-filled and at least as large as any of the four structures, so a
            // descriptor that reports fewer bytes leaves the unread fields zero.
            std::vector<unsigned char> data(room, 0);
            if (g_consoleCalls.getResDesData(current, data.data(), size, 0, machine) == CR_SUCCESS) {
                switch (type) {
                case ResType_Mem: {
                    const MEM_DES* mem = reinterpret_cast<const MEM_DES*>(data.data());
                    // The unsigned arithmetic skips ranges whose length wraps to zero. For
                    // example, base 0x1000 with end 0xFFF gives 0xFFF - 0x1000 + 1 = 0, so that
                    // range prints no line.
                    if (mem->MD_Alloc_End - mem->MD_Alloc_Base + 1 != 0) {
                        printResourceLine(L"MEM : %08llx-%08llx\n", static_cast<unsigned long long>(mem->MD_Alloc_Base),
                                          static_cast<unsigned long long>(mem->MD_Alloc_End));
                        printed = true;
                    }
                    break;
                }
                case ResType_IO: {
                    const IO_DES* io = reinterpret_cast<const IO_DES*>(data.data());
                    if (io->IOD_Alloc_End - io->IOD_Alloc_Base + 1 != 0) {
                        printResourceLine(L"IO  : %04llx-%04llx\n", static_cast<unsigned long long>(io->IOD_Alloc_Base),
                                          static_cast<unsigned long long>(io->IOD_Alloc_End));
                        printed = true;
                    }
                    break;
                }
                case ResType_DMA:
                    printResourceLine(L"DMA : %u\n",
                                      static_cast<unsigned>(reinterpret_cast<const DMA_DES*>(data.data())->DD_Alloc_Chan));
                    printed = true;
                    break;
                case ResType_IRQ:
                    printResourceLine(L"IRQ : %u\n",
                                      static_cast<unsigned>(reinterpret_cast<const IRQ_DES*>(data.data())->IRQD_Alloc_Num));
                    printed = true;
                    break;
                // Other resource types are read but produce no output.
                default:
                    break;
                }
            }
        }

        RES_DES next = 0;
        // This call also overwrites type with the type of the next descriptor, which the switch on
        // the following pass relies on. Any failure, including the end of the list, ends the walk.
        if (g_consoleCalls.getNextResDes(&next, current, ResType_All, &type, 0, machine) != CR_SUCCESS) break;
        current = next;
    }
    g_consoleCalls.freeResDesHandle(previous);
    return printed;
}

// Returns 0 with no output when the set's detail or the device status cannot be read; otherwise it
// returns 1, even when no resources are shown.
int printResourceConfig(HDEVINFO set, PSP_DEVINFO_DATA element)
{
    SP_DEVINFO_LIST_DETAIL_DATA_W detail;
    if (!readListDetail(set, &detail)) return 0;
    HMACHINE machine = detail.RemoteMachineHandle;
    ULONG status = 0;
    ULONG problem = 0;
    if (g_consoleCalls.getDevNodeStatus(&status, &problem, element->DevInst, 0, machine) != CR_SUCCESS) return 0;

    bool hasProblem = (status & DN_HAS_PROBLEM) != 0;
    LOG_CONF configuration = 0;
    // The first configuration found wins, in this order: allocated (only for a device without a
    // problem), forced, then boot (unless the problem is that the hardware is disabled).
    bool found = (!hasProblem &&
                  g_consoleCalls.getFirstLogConf(&configuration, element->DevInst, ALLOC_LOG_CONF, machine) == CR_SUCCESS) ||
                 g_consoleCalls.getFirstLogConf(&configuration, element->DevInst, FORCED_LOG_CONF, machine) == CR_SUCCESS ||
                 (!(hasProblem && problem == CM_PROB_HARDWARE_DISABLED) &&
                  g_consoleCalls.getFirstLogConf(&configuration, element->DevInst, BOOT_LOG_CONF, machine) == CR_SUCCESS);
    bool started = (status & DN_STARTED) != 0;
    if (!found) {
        // The heading depends on DN_STARTED: a started device reports used resources, any other
        // device reports reserved ones.
        printIndentedMessage(1, started ? MSG_DUMP_NO_RESOURCES : MSG_DUMP_NO_RESERVED_RESOURCES);
        return 1;
    }
    printIndentedMessage(1, started ? MSG_DUMP_RESOURCES : MSG_DUMP_RESERVED_RESOURCES);
    printResourceSection(machine, configuration);
    // The section's result is not used. The heading has already been printed, and the
    // configuration handle is freed either way.
    g_consoleCalls.freeLogConfHandle(configuration);
    return 1;
}

// Fills node with the driver installed on the device and leaves the class-driver list built for
// the caller to destroy. On success the list holds the node; when nothing matches, the list is
// destroyed here before returning false.
bool selectInstalledDriver(HDEVINFO set, PSP_DEVINFO_DATA element, PSP_DRVINFO_DATA_W node)
{
    SP_DEVINSTALL_PARAMS_W params{};
    params.cbSize = sizeof params;
    if (!g_consoleCalls.getDeviceInstallParams(set, element, &params)) return false;

    params.FlagsEx |= DI_FLAGSEX_INSTALLEDDRIVER | DI_FLAGSEX_ALLOWEXCLUDEDDRVS;
    if (g_consoleCalls.setDeviceInstallParams(set, element, &params)) {
        // The class-driver list then holds the installed driver alone.
        if (!g_consoleCalls.buildDriverInfoList(set, element, SPDIT_CLASSDRIVER)) return false;
        return g_consoleCalls.enumDriverInfo(set, element, SPDIT_CLASSDRIVER, 0, node);
    }

    // The platform refuses those flags: find the installed driver through the driver key.
    params.FlagsEx &= ~(DI_FLAGSEX_INSTALLEDDRIVER | DI_FLAGSEX_ALLOWEXCLUDEDDRVS);
    HKEY key = SetupDiOpenDevRegKey(set, element, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
    // Both an invalid handle and a null handle count as failure to open the driver key.
    if (key == INVALID_HANDLE_VALUE || key == nullptr) return false;
    // "InfPath" up to MAX_PATH characters with its terminator, the others up to LINE_LEN.
    wchar_t infPath[MAX_PATH + 1];
    wchar_t provider[LINE_LEN + 1];
    wchar_t section[LINE_LEN + 1];
    wchar_t description[LINE_LEN + 1];
    bool read = queryDriverText(key, L"InfPath", infPath) && queryDriverText(key, L"ProviderName", provider) &&
                queryDriverText(key, L"InfSection", section) && queryDriverText(key, L"DriverDesc", description);
    RegCloseKey(key);
    // DriverPath holds MAX_PATH characters including its terminator. A 260-character path fits
    // infPath but not DriverPath, so it is rejected.
    if (!read || wcslen(infPath) >= MAX_PATH) return false;
    wcscpy(params.DriverPath, infPath);

    // The manufacturer likewise: up to LINE_LEN characters, one spare character always zero.
    wchar_t manufacturer[LINE_LEN + 1] = {};
    DWORD type = 0;
    // Only LINE_LEN characters are announced, so the last element stays zero. A longer
    // manufacturer makes the call fail.
    if (!SetupDiGetDeviceRegistryPropertyW(set, element, SPDRP_MFG, &type, reinterpret_cast<BYTE*>(manufacturer),
                                           LINE_LEN * sizeof(wchar_t), nullptr) ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return false;
    }

    // With DI_ENUMSINGLEINF, the list built next comes only from the INF named in DriverPath.
    params.Flags |= DI_ENUMSINGLEINF;
    params.FlagsEx |= DI_FLAGSEX_ALLOWEXCLUDEDDRVS;
    if (!g_consoleCalls.setDeviceInstallParams(set, element, &params) ||
        !g_consoleCalls.buildDriverInfoList(set, element, SPDIT_CLASSDRIVER)) {
        return false;
    }
    for (DWORD index = 0; g_consoleCalls.enumDriverInfo(set, element, SPDIT_CLASSDRIVER, index, node); ++index) {
        // Manufacturer and provider are compared exactly and case-sensitively before the detail
        // record is read. Only candidates that pass need the extra call.
        if (wcscmp(node->MfgName, manufacturer) != 0 || wcscmp(node->ProviderName, provider) != 0) continue;
        SP_DRVINFO_DETAIL_DATA_W detail;
        if (!readDriverDetail(set, element, node, &detail)) continue;
        if (wcscmp(detail.SectionName, section) == 0 && wcscmp(detail.DrvDescription, description) == 0) return true;
    }
    g_consoleCalls.destroyDriverInfoList(set, element, SPDIT_CLASSDRIVER);
    return false;
}

// Scan callback, used in two passes. With a context it counts the queued files; with a null
// context it prints each target path two levels deep. Returning NO_ERROR lets the scan continue.
UINT CALLBACK countOrPrintQueuedFile(PVOID context, UINT, UINT_PTR targetPath, UINT_PTR)
{
    if (context) {
        ++*static_cast<DWORD*>(context);
    } else {
        writeIndent(2);
        writeConsoleText(stdout, std::wstring(reinterpret_cast<const wchar_t*>(targetPath)) + L"\n");
    }
    return NO_ERROR;
}

// Selects the installed driver and has the class installer queue that driver's files into a
// private queue. The queue is scanned twice: first to count for the heading, then to print each
// file. Returns whether the listing was printed.
bool printDriverFiles(HDEVINFO set, PSP_DEVINFO_DATA element)
{
    SP_DRVINFO_DATA_W node{};
    node.cbSize = sizeof node;
    if (!selectInstalledDriver(set, element, &node)) {
        printIndentedMessage(1, MSG_DUMP_NO_DRIVER);
        return false;
    }

    bool listed = false;
    // The invalid-handle start value tells the cleanup below whether a queue was opened.
    HSPFILEQ queue = INVALID_HANDLE_VALUE;
    SP_DRVINFO_DETAIL_DATA_W detail;
    // An empty INF name or section name skips the listing and ends in the no-driver message.
    if (readDriverDetail(set, element, &node, &detail) && detail.InfFileName[0] && detail.SectionName[0] &&
        g_consoleCalls.setSelectedDriver(set, element, &node) &&
        (queue = SetupOpenFileQueue()) != INVALID_HANDLE_VALUE) {
        SP_DEVINSTALL_PARAMS_W params{};
        params.cbSize = sizeof params;
        if (g_consoleCalls.getDeviceInstallParams(set, element, &params)) {
            params.Flags |= DI_NOVCP;
            params.FileQueue = queue;
            // With DI_NOVCP the class installer queues the driver's files instead of copying them.
            if (g_consoleCalls.setDeviceInstallParams(set, element, &params) &&
                g_consoleCalls.callClassInstaller(DIF_INSTALLDEVICEFILES, set, element)) {
                DWORD count = 0;
                DWORD scanResult = 0;
                // The scan result is not checked. A failed count pass leaves count at 0 and
                // selects the no-files heading.
                g_consoleCalls.scanFileQueue(queue, SPQ_SCAN_USE_CALLBACK, nullptr, countOrPrintQueuedFile, &count,
                                             &scanResult);
                writeIndent(1);
                printMessageText(stdout, count > 0 ? MSG_DUMP_DRIVER_FILES : MSG_DUMP_NO_DRIVER_FILES, count,
                                 detail.InfFileName, detail.SectionName);
                g_consoleCalls.scanFileQueue(queue, SPQ_SCAN_USE_CALLBACK, nullptr, countOrPrintQueuedFile, nullptr,
                                             &scanResult);
                listed = true;
            }
        }
    }

    // The class-driver list built by selectInstalledDriver is destroyed whether or not the listing
    // succeeded.
    g_consoleCalls.destroyDriverInfoList(set, element, SPDIT_CLASSDRIVER);
    if (queue != INVALID_HANDLE_VALUE) SetupCloseFileQueue(queue);
    if (!listed) printIndentedMessage(1, MSG_DUMP_NO_DRIVER);
    return listed;
}

// Builds the compatible-driver list, allowing excluded drivers, and prints each node. The details
// are its INF and section when available, description, manufacturer, provider, date, version, rank
// and flags. Returns 1 if at least one node was listed, otherwise 0.
int printDriverNodes(HDEVINFO set, PSP_DEVINFO_DATA element)
{
    SP_DEVINSTALL_PARAMS_W params{};
    params.cbSize = sizeof params;
    if (!g_consoleCalls.getDeviceInstallParams(set, element, &params)) return 0;
    params.FlagsEx |= DI_FLAGSEX_ALLOWEXCLUDEDDRVS;
    if (!g_consoleCalls.setDeviceInstallParams(set, element, &params)) return 0;

    if (!g_consoleCalls.buildDriverInfoList(set, element, SPDIT_COMPATDRIVER)) {
        printIndentedMessage(1, MSG_DUMP_NO_DRIVERNODES);
        return 0;
    }

    // index lives outside the loop, so afterwards it equals the number of nodes enumerated; 0
    // means the list was empty.
    DWORD index = 0;
    for (;; ++index) {
        SP_DRVINFO_DATA_W node{};
        node.cbSize = sizeof node;
        if (!g_consoleCalls.enumDriverInfo(set, element, SPDIT_COMPATDRIVER, index, &node)) break;

        printMessageText(stdout, MSG_DUMP_DRIVERNODE_HEADER, index);
        SP_DRVINFO_DETAIL_DATA_W detail;
        if (readDriverDetail(set, element, &node, &detail)) {
            writeIndent(1);
            printMessageText(stdout, MSG_DUMP_DRIVERNODE_INF, detail.InfFileName);
            writeIndent(1);
            printMessageText(stdout, MSG_DUMP_DRIVERNODE_SECTION, detail.SectionName);
        }
        writeIndent(1);
        printMessageText(stdout, MSG_DUMP_DRIVERNODE_DESCRIPTION, node.Description);
        writeIndent(1);
        printMessageText(stdout, MSG_DUMP_DRIVERNODE_MFG, node.MfgName);
        writeIndent(1);
        printMessageText(stdout, MSG_DUMP_DRIVERNODE_PROVIDER, node.ProviderName);

        // A node without a date (zero) shows no date line, like one whose date cannot be converted.
        SYSTEMTIME time;
        wchar_t date[260];
        bool dated = node.DriverDate.dwLowDateTime != 0 || node.DriverDate.dwHighDateTime != 0;
        if (dated && FileTimeToSystemTime(&node.DriverDate, &time) &&
            GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, 260)) {
            writeIndent(1);
            printMessageText(stdout, MSG_DUMP_DRIVERNODE_DATE, date);
        }

        // The version packs four 16-bit parts. For example, 0x000A000100020003 splits into high
        // 0x000A0001 and low 0x00020003 and prints as 10.1.2.3.
        DWORD high = static_cast<DWORD>(node.DriverVersion >> 32);
        DWORD low = static_cast<DWORD>(node.DriverVersion);
        writeIndent(1);
        printMessageText(stdout, MSG_DUMP_DRIVERNODE_VERSION, static_cast<DWORD>(HIWORD(high)),
                         static_cast<DWORD>(LOWORD(high)), static_cast<DWORD>(HIWORD(low)),
                         static_cast<DWORD>(LOWORD(low)));

        SP_DRVINSTALL_PARAMS install{};
        install.cbSize = sizeof install;
        if (g_consoleCalls.getDriverInstallParams(set, element, &node, &install)) {
            writeIndent(1);
            printMessageText(stdout, MSG_DUMP_DRIVERNODE_RANK, install.Rank);
            writeIndent(1);
            printMessageText(stdout, MSG_DUMP_DRIVERNODE_FLAGS, install.Flags);
            // Each known bit that is set prints its own line two levels deep, in table order. Any
            // other bit appears only in the raw flags value above.
            static const struct {
                DWORD flag;
                DWORD message;
            } kFlags[] = {
                {DNF_OLD_INET_DRIVER, MSG_DUMP_DRIVERNODE_OLD_INET}, {DNF_BAD_DRIVER, MSG_DUMP_DRIVERNODE_BAD},
                {DNF_INF_IS_SIGNED, MSG_DUMP_DRIVERNODE_SIGNED},     {DNF_OEM_F6_INF, MSG_DUMP_DRIVERNODE_OEM_F6},
                {DNF_BASIC_DRIVER, MSG_DUMP_DRIVERNODE_BASIC},
            };
            for (const auto& f : kFlags) {
                if (install.Flags & f.flag) printIndentedMessage(2, f.message);
            }
        }
    }

    g_consoleCalls.destroyDriverInfoList(set, element, SPDIT_COMPATDRIVER);
    if (index == 0) {
        printIndentedMessage(1, MSG_DUMP_NO_DRIVERNODES);
        return 0;
    }
    return 1;
}

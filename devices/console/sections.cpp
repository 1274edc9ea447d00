// Detail sections that need only device registry properties and the device's node status:
// name, setup class, status, hardware and compatible ids, driver stack.
#include "console.h"

#include <memory>

namespace {

// Owns an index array returned by readDeviceIdList or readRegistryTextList and frees it with
// freeIndexArray when it leaves scope, so every path out of the printing functions below releases
// the list.
struct IdList {
    wchar_t** ids = nullptr;
    explicit IdList(wchar_t** list) : ids(list) {}
    ~IdList() { freeIndexArray(ids); }
    // A null array and an array whose first slot is already the terminating null both count as
    // empty.
    bool hasEntries() const { return ids && ids[0]; }
};

// One indentation level, then the message.
void printIndentedMessage(int level, DWORD messageId)
{
    writeIndent(level);
    printMessageText(stdout, messageId);
}

// A heading at one level and the list at two, when the list has entries.
void printListBlock(DWORD headingId, wchar_t* const* list)
{
    // This is the same emptiness test that printIndentedList makes, so a heading never appears
    // without entries below it, and entries never appear without their heading.
    if (!list || !list[0]) return;
    printIndentedMessage(1, headingId);
    printIndentedList(2, list);
}

} // namespace

// deviceDisplayName tries the friendly name first and falls back to the device description. When
// neither exists, nothing is printed and 0 is returned. The unique_ptr frees the text on both
// paths.
int showDeviceName(HDEVINFO set, PSP_DEVINFO_DATA element)
{
    std::unique_ptr<wchar_t[]> name(deviceDisplayName(set, element));
    if (!name) return 0;
    writeIndent(1);
    printMessageText(stdout, MSG_DUMP_DESCRIPTION, name.get());
    return 1;
}

int showDeviceClass(HDEVINFO set, PSP_DEVINFO_DATA element)
{
    // The indent is written before the code knows which of the two messages follows, so both of
    // them land at level 1.
    writeIndent(1);
    std::unique_ptr<wchar_t[]> className(readDeviceTextProperty(set, element, SPDRP_CLASS));
    std::unique_ptr<wchar_t[]> classGuid(readDeviceTextProperty(set, element, SPDRP_CLASSGUID));
    // One missing property does not hide the other. A class name without a GUID prints "{}" in
    // place of the GUID, and a GUID without a name prints "(?)" in place of the name. Only when
    // both are missing is the no-setup-class message used.
    if (className || classGuid) {
        printMessageText(stdout, MSG_DUMP_SETUPCLASS, classGuid ? classGuid.get() : L"{}",
                         className ? className.get() : L"(?)");
    } else {
        printMessageText(stdout, MSG_DUMP_NOSETUPCLASS);
    }
    return 1;
}

int showDeviceStatus(HDEVINFO set, PSP_DEVINFO_DATA element)
{
    // Node status is asked for on the machine that the device set was built for, through the set's
    // RemoteMachineHandle. The call goes through g_consoleCalls so that it can be replaced.
    SP_DEVINFO_LIST_DETAIL_DATA_W detail{};
    detail.cbSize = sizeof detail;
    if (!SetupDiGetDeviceInfoListDetailW(set, &detail)) {
        printIndentedMessage(1, MSG_DUMP_STATUS_ERROR);
        return 0;
    }
    ULONG status = 0;
    ULONG problem = 0;
    CONFIGRET result = g_consoleCalls.getDevNodeStatus(&status, &problem, element->DevInst, 0,
                                                       detail.RemoteMachineHandle);
    // A devnode that cannot be found is reported as not present and still counts as a successful
    // section (1). Only the other failure codes give 0.
    if (result == CR_NO_SUCH_DEVINST || result == CR_NO_SUCH_VALUE) {
        printIndentedMessage(1, MSG_DUMP_NOTPRESENT);
        return 1;
    }
    if (result != CR_SUCCESS) {
        printIndentedMessage(1, MSG_DUMP_STATUS_ERROR);
        return 0;
    }

    // A disabled device gets the disabled line alone. Any other problem code is printed as a
    // number and is followed by the started line or nothing, depending on DN_STARTED.
    if ((status & DN_HAS_PROBLEM) && problem == CM_PROB_DISABLED) {
        printIndentedMessage(1, MSG_DUMP_DISABLED);
        return 1;
    }
    bool problemShown = false;
    if (status & DN_HAS_PROBLEM) {
        writeIndent(1);
        printMessageText(stdout, MSG_DUMP_PROBLEM, static_cast<DWORD>(problem));
        problemShown = true;
    }
    if (status & DN_PRIVATE_PROBLEM) {
        printIndentedMessage(1, MSG_DUMP_PRIVATE_PROBLEM);
        problemShown = true;
    }
    // The not-started line appears only when no problem line was printed, so a device with a
    // problem and without DN_STARTED shows just its problem.
    if (status & DN_STARTED) {
        printIndentedMessage(1, MSG_DUMP_STARTED);
    } else if (!problemShown) {
        printIndentedMessage(1, MSG_DUMP_NOTSTARTED);
    }
    return 1;
}

int printIdLists(HDEVINFO set, PSP_DEVINFO_DATA element)
{
    // Both lists are read before anything is printed, because the no-ids message depends on both.
    // For example, empty hardware ids with compatible ids present print only the compatible block.
    // With both empty, only MSG_DUMP_NO_HWIDS is printed.
    IdList hardware(readDeviceIdList(set, element, SPDRP_HARDWAREID));
    IdList compatible(readDeviceIdList(set, element, SPDRP_COMPATIBLEIDS));
    printListBlock(MSG_DUMP_HWIDS, hardware.ids);
    if (compatible.hasEntries()) {
        printListBlock(MSG_DUMP_COMPATIDS, compatible.ids);
    } else if (!hardware.hasEntries()) {
        printIndentedMessage(1, MSG_DUMP_NO_HWIDS);
    }
    return 1;
}

int printDriverStack(HDEVINFO set, PSP_DEVINFO_DATA element)
{
    SP_DEVINFO_LIST_DETAIL_DATA_W detail{};
    detail.cbSize = sizeof detail;
    // The set's detail is needed only for the machine name, and an empty RemoteMachineName means
    // the local machine, which is passed as null. A failure here is the only case that returns 0.
    if (!SetupDiGetDeviceInfoListDetailW(set, &detail)) return 0;
    const wchar_t* machine = detail.RemoteMachineName[0] ? detail.RemoteMachineName : nullptr;

    HKEY classKey = SetupDiOpenClassRegKeyExW(&element->ClassGuid, KEY_READ, DIOCR_INSTALLER, machine, nullptr);
    // The class key counts as unavailable when the open returns either INVALID_HANDLE_VALUE or
    // null. In that case both class-filter blocks are skipped, and the device's own filters and
    // service still print.
    bool haveClassKey = classKey != INVALID_HANDLE_VALUE && classKey != nullptr;

    // The blocks print from the top of the stack down: class upper filters, device upper filters,
    // service, class lower filters, device lower filters. The class key stays open across the
    // middle three and is closed after its lower filters are read.
    if (haveClassKey) {
        IdList classUpper(readRegistryTextList(classKey, L"UpperFilters"));
        printListBlock(MSG_DUMP_CLASS_UPPERFILTERS, classUpper.ids);
    }
    {
        IdList deviceUpper(readDeviceIdList(set, element, SPDRP_UPPERFILTERS));
        printListBlock(MSG_DUMP_DEVICE_UPPERFILTERS, deviceUpper.ids);
    }
    {
        std::unique_ptr<wchar_t[]> service(readDeviceTextProperty(set, element, SPDRP_SERVICE));
        // The service heading is always printed. A missing or empty service name shows
        // MSG_DUMP_NO_SERVICE at level 2 in place of the name.
        printIndentedMessage(1, MSG_DUMP_SERVICE);
        if (service && service[0]) {
            writeIndent(2);
            writeConsoleText(stdout, std::wstring(service.get()) + L"\n");
        } else {
            printIndentedMessage(2, MSG_DUMP_NO_SERVICE);
        }
    }
    if (haveClassKey) {
        IdList classLower(readRegistryTextList(classKey, L"LowerFilters"));
        printListBlock(MSG_DUMP_CLASS_LOWERFILTERS, classLower.ids);
        RegCloseKey(classKey);
    }
    {
        IdList deviceLower(readDeviceIdList(set, element, SPDRP_LOWERFILTERS));
        printListBlock(MSG_DUMP_DEVICE_LOWERFILTERS, deviceLower.ids);
    }
    return 1;
}

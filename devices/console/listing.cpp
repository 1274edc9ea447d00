// The listing commands: setup classes, the devices of a class, and the devices that match
// id patterns with their detail sections.
#include "console.h"

#include <memory>
#include <vector>

namespace {

// Class name (up to 32 characters, "?" when unreadable) and description (up to 256, the name
// when unreadable) of a setup class.
struct ClassTexts {
    // Both buffers stay NUL-terminated whichever call fails, since the fallbacks copy a fixed "?"
    // or a copy truncated to LINE_LEN.
    wchar_t name[MAX_CLASS_NAME_LEN];
    wchar_t description[LINE_LEN];

    ClassTexts(const GUID& guid, const wchar_t* machine)
    {
        if (!SetupDiClassNameFromGuidExW(&guid, name, MAX_CLASS_NAME_LEN, nullptr, machine, nullptr)) {
            lstrcpyW(name, L"?");
        }
        if (!SetupDiGetClassDescriptionExW(&guid, description, LINE_LEN, nullptr, machine, nullptr)) {
            lstrcpynW(description, name, LINE_LEN);
        }
    }
};

} // namespace

// Prints every setup class of the machine, one line per class, with its name padded to 20
// characters followed by its description.
int classesCommand(const wchar_t*, const wchar_t* machine, DWORD, int, const wchar_t* const*)
{
    std::vector<GUID> guids(128);
    DWORD required = 0;
    // Starts with room for 128 GUIDs. When that is too small, required holds the full count, the
    // vector is resized to exactly that and the call is repeated; the loop ends on success, or on
    // any other error.
    while (!SetupDiBuildClassInfoListExW(0, guids.data(), static_cast<DWORD>(guids.size()), &required, machine,
                                         nullptr)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return DEVICE_FAIL;
        guids.assign(required, GUID{});
    }
    // After a successful call, required is the number of GUIDs written, so count never exceeds the
    // vector's size.
    DWORD count = required;

    if (machine) {
        printMessageText(stdout, MSG_CLASSES_HEADER, count, machine);
    } else {
        printMessageText(stdout, MSG_CLASSES_HEADER_LOCAL, count, machine);
    }
    for (DWORD n = 0; n < count; ++n) {
        ClassTexts texts(guids[n], machine);
        writeConsoleText(stdout, padToWidth(texts.name, 20) + L": " + texts.description + L"\n");
    }
    return DEVICE_OK;
}

// For each non-empty class name, lists the present devices of every class with that name. A name
// with no class prints a message and moves on, but any other lookup error fails the whole command.
int listclassCommand(const wchar_t*, const wchar_t* machine, DWORD, int argumentCount, const wchar_t* const* arguments)
{
    if (argumentCount < 1) return DEVICE_USAGE;

    // One buffer serves all arguments and only grows. After a retry it holds exactly the classes
    // of that name, and a later name may find it larger than needed.
    std::vector<GUID> guids(16);
    for (int a = 0; a < argumentCount; ++a) {
        const wchar_t* className = arguments[a];
        if (!className || !className[0]) continue;

        DWORD required = 0;
        while (!SetupDiClassGuidsFromNameExW(className, guids.data(), static_cast<DWORD>(guids.size()), &required,
                                             machine, nullptr)) {
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return DEVICE_FAIL;
            guids.assign(required, GUID{});
        }
        if (required == 0) {
            printMessageText(stdout, machine ? MSG_LISTCLASS_NOCLASS : MSG_LISTCLASS_NOCLASS_LOCAL, className, machine);
            continue;
        }

        // The call reports every class of that name; those beyond the buffer were fetched on the retry.
        DWORD classCount = required < guids.size() ? required : static_cast<DWORD>(guids.size());
        // For example, required 3 with 16 slots gives 3 classes; required 20 forces a retry to 20
        // slots and then gives 20.
        for (DWORD g = 0; g < classCount; ++g) {
            // A set that cannot be built is shown as a class without devices rather than as an
            // error.
            HDEVINFO set = SetupDiGetClassDevsExW(&guids[g], nullptr, nullptr, DIGCF_PRESENT, nullptr, machine, nullptr);
            DWORD devices = 0;
            if (set != INVALID_HANDLE_VALUE) {
                SP_DEVINFO_DATA element{};
                element.cbSize = sizeof element;
                while (SetupDiEnumDeviceInfo(set, devices, &element)) ++devices;
            }

            ClassTexts texts(guids[g], machine);
            // The devices are walked twice: first to count them for the header, then again to
            // print each one.
            if (devices > 0) {
                printMessageText(stdout, machine ? MSG_LISTCLASS_HEADER : MSG_LISTCLASS_HEADER_LOCAL, devices,
                                 texts.name, texts.description, machine);
                SP_DEVINFO_DATA element{};
                element.cbSize = sizeof element;
                for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &element); ++index) {
                    printDeviceAndName(set, &element);
                }
            } else {
                printMessageText(stdout, machine ? MSG_LISTCLASS_NODEVICES : MSG_LISTCLASS_NODEVICES_LOCAL, texts.name,
                                 texts.description, machine);
            }
            if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
        }
    }
    return DEVICE_OK;
}

// Callback for each matched device. With no detail flags it prints only the id and name line;
// otherwise it prints the device line and then each chosen section. It counts the device in both
// cases.
int printMatchedDevice(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD, void* context)
{
    ListingContext* listing = static_cast<ListingContext*>(context);
    DWORD flags = listing->detailFlags;

    if (flags == 0) {
        printDeviceAndName(set, element);
        ++listing->count;
        return 0;
    }
    // A device whose line cannot be printed is skipped and not counted.
    if (!printDeviceLine(set, element, nullptr)) return 0;

    // Sections always come in this order, whatever the order of their bits.
    if (flags & DETAIL_NAME) showDeviceName(set, element);
    if (flags & DETAIL_CLASS) showDeviceClass(set, element);
    if (flags & DETAIL_STATUS) showDeviceStatus(set, element);
    if (flags & DETAIL_RESOURCES) printResourceConfig(set, element);
    if (flags & DETAIL_DRIVER_FILES) printDriverFiles(set, element);
    if (flags & DETAIL_STACK) printDriverStack(set, element);
    if (flags & DETAIL_IDS) printIdLists(set, element);
    if (flags & DETAIL_DRIVER_NODES) printDriverNodes(set, element);
    ++listing->count;
    return 0;
}

namespace {

// The eight pattern listings differ only in these settings.
int listMatchingDevices(const wchar_t* machine, int argumentCount, const wchar_t* const* arguments, DWORD setFlags,
                        DWORD detailFlags, bool localOnly)
{
    // At least one id pattern is needed. Listings limited to this computer refuse a machine name
    // rather than ignore it.
    if (argumentCount < 1) return DEVICE_USAGE;
    if (localOnly && machine) return DEVICE_USAGE;
    if (localOnly) machine = nullptr;

    // count starts at 0 and is raised by printMatchedDevice for each device shown.
    ListingContext listing{0, detailFlags};
    int result = forEachMatchingDevice(machine, setFlags, argumentCount, arguments, printMatchedDevice, &listing);
    // An error from the matching walk is returned as is, before any summary is printed.
    if (result != 0) return result;

    // The summary counts only devices actually shown, so it can be lower than the number that
    // matched.
    if (listing.count == 0) {
        printMessageText(stdout, machine ? MSG_FIND_NOMATCH : MSG_FIND_NOMATCH_LOCAL, machine);
    } else {
        printMessageText(stdout, machine ? MSG_FIND_TAIL : MSG_FIND_TAIL_LOCAL, static_cast<DWORD>(listing.count),
                         machine);
    }
    return DEVICE_OK;
}

} // namespace

int findCommand(const wchar_t*, const wchar_t* machine, DWORD, int argumentCount, const wchar_t* const* arguments)
{
    return listMatchingDevices(machine, argumentCount, arguments, DIGCF_PRESENT, 0, false);
}

int findallCommand(const wchar_t*, const wchar_t* machine, DWORD, int argumentCount, const wchar_t* const* arguments)
{
    // Passing 0 instead of DIGCF_PRESENT also matches devices that are not present now.
    return listMatchingDevices(machine, argumentCount, arguments, 0, 0, false);
}

int statusCommand(const wchar_t*, const wchar_t* machine, DWORD, int argumentCount, const wchar_t* const* arguments)
{
    return listMatchingDevices(machine, argumentCount, arguments, DIGCF_PRESENT, DETAIL_NAME | DETAIL_STATUS, false);
}

int resourcesCommand(const wchar_t*, const wchar_t* machine, DWORD, int argumentCount, const wchar_t* const* arguments)
{
    return listMatchingDevices(machine, argumentCount, arguments, DIGCF_PRESENT, DETAIL_NAME | DETAIL_RESOURCES, false);
}

int driverfilesCommand(const wchar_t*, const wchar_t* machine, DWORD, int argumentCount,
                       const wchar_t* const* arguments)
{
    // Driver files and driver nodes are read only on this computer, so these two listings pass
    // localOnly.
    return listMatchingDevices(machine, argumentCount, arguments, DIGCF_PRESENT, DETAIL_NAME | DETAIL_DRIVER_FILES,
                               true);
}

int drivernodesCommand(const wchar_t*, const wchar_t* machine, DWORD, int argumentCount,
                       const wchar_t* const* arguments)
{
    return listMatchingDevices(machine, argumentCount, arguments, DIGCF_PRESENT, DETAIL_NAME | DETAIL_DRIVER_NODES,
                               true);
}

int hwidsCommand(const wchar_t*, const wchar_t* machine, DWORD, int argumentCount, const wchar_t* const* arguments)
{
    return listMatchingDevices(machine, argumentCount, arguments, DIGCF_PRESENT, DETAIL_NAME | DETAIL_IDS, false);
}

int stackCommand(const wchar_t*, const wchar_t* machine, DWORD, int argumentCount, const wchar_t* const* arguments)
{
    return listMatchingDevices(machine, argumentCount, arguments, DIGCF_PRESENT,
                               DETAIL_NAME | DETAIL_CLASS | DETAIL_STACK, false);
}

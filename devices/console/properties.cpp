// Readers of device properties and registry lists, and the indented list printer.
#include "console.h"

#include <memory>

wchar_t* readDeviceTextProperty(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD property)
{
    return readDevicePropertyText(set, element, property, REG_SZ, 1024);
}

wchar_t* deviceDisplayName(HDEVINFO set, PSP_DEVINFO_DATA element)
{
    wchar_t* name = readDeviceTextProperty(set, element, SPDRP_FRIENDLYNAME);
    return name ? name : readDeviceTextProperty(set, element, SPDRP_DEVICEDESC);
}

int printDeviceAndName(HDEVINFO set, PSP_DEVINFO_DATA element)
{
    std::unique_ptr<wchar_t[]> name(deviceDisplayName(set, element));
    return printDeviceLine(set, element, name.get());
}

int printIndentedList(int level, wchar_t* const* array)
{
    if (!array || !array[0]) return 0;
    for (; *array; ++array) {
        writeIndent(level);
        writeConsoleText(stdout, std::wstring(*array) + L"\n");
    }
    return 1;
}

wchar_t** readRegistryTextList(HKEY key, const wchar_t* valueName, bool* absent)
{
    if (absent) *absent = false;
    // The buffer always holds two characters more than announced, for the closing empty string.
    DWORD announced = 8192;
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[announced / sizeof(wchar_t) + 2]);
    DWORD type = 0;
    DWORD size = announced;
    LONG status;
    while ((status = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.get()), &size)) !=
           ERROR_SUCCESS) {
        if (status == ERROR_FILE_NOT_FOUND && absent) *absent = true;
        if (status != ERROR_MORE_DATA || type != REG_MULTI_SZ) return nullptr;
        buffer.reset();
        announced = size;
        buffer.reset(new wchar_t[announced / sizeof(wchar_t) + 2]);
    }
    // Only a list is a list: a number or a text would read as names that nobody stored.
    if (type != REG_MULTI_SZ) return nullptr;
    DWORD end = size / sizeof(wchar_t);
    buffer[end] = L'\0';
    buffer[end + 1] = L'\0';

    wchar_t** list = makeIndexArray(buffer.get());
    if (list) buffer.release();
    return list;
}

// Commands on the driver packages added to the system's INF folder: dp_add, dp_delete, dp_enum.
#include "changes.h"

#include <objbase.h>
#include <wchar.h>

namespace {

// Size in characters of every buffer handed to INF field reads, including the text buffer in
// printDriverPackage.
const DWORD kInfText = 4096;

// Field 'field' of the first line 'key' of section Version.
bool readVersionField(HINF inf, const wchar_t* key, DWORD field, wchar_t* text)
{
    INFCONTEXT line;
    // True only when the key exists in the Version section and its field fits in kInfText
    // characters.
    return SetupFindFirstLineW(inf, L"Version", key, &line) && SetupGetStringFieldW(&line, field, text, kInfText, nullptr);
}

} // namespace

// Copies the INF named by arguments[0] into the system's INF folder and prints the name it was
// stored under.
int dpAddCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                 const wchar_t* const* arguments)
{
    if (argumentCount < 1) return DEVICE_USAGE;

    wchar_t infPath[MAX_PATH];
    if (!fullPathOf(arguments[0], infPath)) {
        printMessageText(stdout, MSG_DP_PATH_INVALID);
        return DEVICE_FAIL;
    }

    wchar_t stored[MAX_PATH];
    wchar_t* storedName = nullptr;
    // SPOST_PATH keeps the INF's source folder for later installs. storedName, when set, points at
    // the file name inside stored, so the message shows the short stored name and otherwise the
    // full path.
    if (!SetupCopyOEMInfW(infPath, nullptr, SPOST_PATH, 0, stored, MAX_PATH, nullptr, &storedName)) {
        printMessageText(stdout, MSG_DP_ADD_FAILED);
        return DEVICE_FAIL;
    }
    printMessageText(stdout, MSG_DP_ADD_SUCCESS, storedName ? storedName : stored);
    return DEVICE_OK;
}

int dpDeleteCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                    const wchar_t* const* arguments)
{
    if (argumentCount < 1) return DEVICE_USAGE;

    // Only the file name counts: packages are known by their name in the INF folder.
    wchar_t infPath[MAX_PATH];
    wchar_t* fileName = nullptr;
    // fileName is null when the path ends in a separator, e.g. "C:\drivers\", which names no file.
    if (!fullPathOf(arguments[0], infPath, &fileName) || !fileName) {
        printMessageText(stdout, MSG_DP_PATH_INVALID);
        return DEVICE_FAIL;
    }

    CommandLibrary setupapi(L"setupapi.dll");
    UninstallOemInfFunction uninstall = setupapi.find<UninstallOemInfFunction>("SetupUninstallOEMInfW");
    if (!uninstall) return DEVICE_FAIL;

    // DP_DELETE_FORCE asks for removal even while devices use the package. Without it, such a
    // package fails with ERROR_INF_IN_USE_BY_DEVICES.
    if (uninstall(fileName, (flags & DP_DELETE_FORCE) ? SUOI_FORCEDELETE : 0, nullptr)) {
        printMessageText(stdout, MSG_DP_DELETE_SUCCESS, fileName);
        return DEVICE_OK;
    }
    // GetLastError is read right after the failed call, before any message is printed, so it still
    // holds that call's error.
    switch (GetLastError()) {
    case ERROR_INF_IN_USE_BY_DEVICES:
        printMessageText(stdout, MSG_DP_DELETE_IN_USE);
        break;
    case ERROR_NOT_AN_INSTALLED_OEM_INF:
        printMessageText(stdout, MSG_DP_DELETE_NOT_OEM);
        break;
    default:
        printMessageText(stdout, MSG_DP_DELETE_FAILED);
        break;
    }
    return DEVICE_FAIL;
}

// Prints the provider, class description, signer, date and version of one INF, each with its own
// message when missing. Returns false only when the INF cannot be opened.
bool printDriverPackage(const wchar_t* infFileName)
{
    // A name without folder is looked up in the system's INF folder.
    HINF inf = SetupOpenInfFileW(infFileName, nullptr, INF_STYLE_WIN4, nullptr);
    if (inf == INVALID_HANDLE_VALUE) return false;

    wchar_t text[kInfText];
    if (readVersionField(inf, L"Provider", 1, text)) {
        printMessageText(stdout, MSG_DP_ENUM_PROVIDER, text);
    } else {
        printMessageText(stdout, MSG_DP_ENUM_NO_PROVIDER);
    }

    GUID classGuid;
    // The class GUID text is parsed first, then text is reused for the class description.
    // CLSIDFromString returns a non-negative HRESULT on success.
    if (readVersionField(inf, L"ClassGUID", 1, text) && CLSIDFromString(text, &classGuid) >= 0 &&
        SetupDiGetClassDescriptionExW(&classGuid, text, kInfText, nullptr, nullptr, nullptr)) {
        printMessageText(stdout, MSG_DP_ENUM_CLASS, text);
    } else {
        printMessageText(stdout, MSG_DP_ENUM_NO_CLASS);
    }

    // Signer, date and version only where the platform can verify a package.
    CommandLibrary setupapi(L"setupapi.dll");
    VerifyInfFileFunction verify = setupapi.find<VerifyInfFileFunction>("SetupVerifyInfFileW");
    if (verify) {
        SP_INF_SIGNER_INFO_W signer{};
        signer.cbSize = sizeof signer;
        // A package whose publisher is not yet trusted, or whose trust is not established, still
        // counts as signed, and its signer name is shown.
        bool signedPackage = verify(infFileName, nullptr, &signer) != FALSE;
        if (!signedPackage) {
            DWORD error = GetLastError();
            signedPackage =
                error == ERROR_AUTHENTICODE_TRUSTED_PUBLISHER || error == ERROR_AUTHENTICODE_TRUST_NOT_ESTABLISHED;
        }
        if (signedPackage) {
            printMessageText(stdout, MSG_DP_ENUM_SIGNER, signer.DigitalSigner);
        } else {
            printMessageText(stdout, MSG_DP_ENUM_NOT_SIGNED);
        }

        INFCONTEXT line;
        // In DriverVer, field 1 is the date and field 2 the version. A missing line prints both
        // "no date" and "no version" messages.
        if (SetupFindFirstLineW(inf, L"Version", L"DriverVer", &line)) {
            if (SetupGetStringFieldW(&line, 1, text, kInfText, nullptr)) {
                printMessageText(stdout, MSG_DP_ENUM_DATE, text);
            } else {
                printMessageText(stdout, MSG_DP_ENUM_NO_DATE);
            }
            if (SetupGetStringFieldW(&line, 2, text, kInfText, nullptr)) {
                printMessageText(stdout, MSG_DP_ENUM_VERSION, text);
            } else {
                printMessageText(stdout, MSG_DP_ENUM_NO_VERSION);
            }
        } else {
            printMessageText(stdout, MSG_DP_ENUM_NO_DATE);
            printMessageText(stdout, MSG_DP_ENUM_NO_VERSION);
        }
    }
    SetupCloseInfFile(inf);
    return true;
}

// Lists every OEM*.INF in the Windows INF folder with its details; it takes no arguments.
int dpEnumCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                  const wchar_t* const* arguments)
{
    if (argumentCount > 0) return DEVICE_USAGE;

    static const wchar_t kPackages[] = L"\\INF\\OEM*.INF";
    wchar_t pattern[MAX_PATH];
    UINT length = GetWindowsDirectoryW(pattern, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return DEVICE_FAIL;
    // For example, a Windows folder of 10 characters plus the 13 of kPackages makes 23, well below
    // MAX_PATH. The check keeps wcscpy within pattern.
    if (length + wcslen(kPackages) >= MAX_PATH) return DEVICE_FAIL;
    wcscpy(pattern + length, kPackages);

    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern, &found);
    // Any failure to start the search, not only an empty folder, is reported as no packages and
    // still returns DEVICE_OK.
    if (find == INVALID_HANDLE_VALUE) {
        printMessageText(stdout, MSG_DP_ENUM_NONE);
        return DEVICE_OK;
    }
    printMessageText(stdout, MSG_DP_ENUM_HEADER);
    do {
        printMessageText(stdout, MSG_DP_ENUM_PACKAGE, found.cFileName);
        // The result is not checked: a package that cannot be opened shows only its name line, and
        // the walk continues.
        printDriverPackage(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return DEVICE_OK;
}

// REGRavelink: the dialog program that registers Ravelink.dll and its type library as the
// automation class "Ravelink.dll.object", optionally copying both to another folder, or removes
// that registration. Everything runs on one thread: WinMain waits for the dialog's messages and
// carries out the action that a button asked for.
#include "registrar.h"

#include <commdlg.h>

#include <string.h>

#include "resource.h"

const char registrarCaption[] = "Ravelink comunica com o SAT VARMO";

static const char ocxName[] = "REGRAVELINK2.OCX";
static const char libraryName[] = "Ravelink.dll";
static const char canonicalName[] = "Ravelink.DLL";  // as the wrong-name box writes it
static const char typeLibName[] = "Ravelink.tlb";
static const char errorCaption[] = "E R R O";
// Each entry pairs display text with a pattern, each NUL-terminated. The literal's own terminator
// supplies the final double NUL that the common dialogs require.
static const char dllFilter[] = "DLL files\0*.dll\0";

// The most lines the log list holds; trimming deletes the oldest lines first.
enum { LIST_LIMIT = 1024 };

static HINSTANCE instance;
static int pendingAction;  // 0 nothing, 1 register, 2 remove
// Set by WM_CLOSE. WinMain checks it after every pump and then shuts down.
static int quitRequested;
// Null whenever no dialog exists; the log and pump functions check it before use.
static HWND mainDialog;
// Kept from the first successful registration, so a later createMainDialog can still create the
// dialog when registering the class again fails.
static ATOM dialogClassAtom;
// Width of the widest line seen so far, in pixels; the horizontal extent only grows.
static int logListExtent;
// Static so that the version text handed out by readLibraryVersion stays valid after it returns.
static char libraryVersion[512];

// The message box has no owner window, so it appears even when the dialog is hidden or gone.
int showBox(const char* text, const char* caption, UINT style)
{
    return MessageBoxA(nullptr, text, caption, style);
}

static int registrarBox(const char* text, UINT icon)
{
    // MB_TOPMOST keeps the box above the dialog and the file dialogs.
    return showBox(text, registrarCaption, MB_TOPMOST | icon);
}

// Bounded copy of the first n characters of source that always terminates the destination.
static void copyPrefix(char* destination, size_t size, const char* source, size_t n)
{
    // A zero-size buffer is left unwritten, since it has no room even for the terminator.
    if (size == 0) return;
    // For example, size 4 with "abcdef" and n 6 gives "abc" plus the terminator.
    if (n >= size) n = size - 1;
    memcpy(destination, source, n);
    destination[n] = '\0';
}

static void copyText(char* destination, size_t size, const char* source)
{
    copyPrefix(destination, size, source, strlen(source));
}

// Returns the last backslash or colon, or null when there is none. The colon lets a drive-relative
// path like "C:x.dll" split at the drive.
static const char* lastSeparator(const char* path)
{
    const char* last = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == ':') last = p;
    return last;
}

// The part of a path after its last separator (fileName) or before it (folder), into a buffer
// of at least 260 bytes; a smaller buffer gets the empty text.
static char* pathPart(char* destination, size_t size, const char* path, bool fileName)
{
    if (size < 260) {
        if (size) destination[0] = '\0';
        return destination;
    }
    const char* separator = lastSeparator(path);
    // For example, "C:\app\Ravelink.dll" gives "Ravelink.dll" as the file name and "C:\app" as the
    // folder. A path with no separator is all file name and has an empty folder.
    if (fileName)
        copyText(destination, size, separator ? separator + 1 : path);
    else
        copyPrefix(destination, size, path, separator ? static_cast<size_t>(separator - path) : 0);
    return destination;
}

static char* fileNamePart(char* destination, size_t size, const char* path)
{
    return pathPart(destination, size, path, true);
}

static char* folderPart(char* destination, size_t size, const char* path)
{
    return pathPart(destination, size, path, false);
}

// Deletes from index 0 until fewer than LIST_LIMIT lines remain, making room for the line about to
// be added.
static void trimLogList()
{
    if (!mainDialog) return;
    while (SendDlgItemMessageA(mainDialog, IDC_LOG_LIST, LB_GETCOUNT, 0, 0) >= LIST_LIMIT)
        SendDlgItemMessageA(mainDialog, IDC_LOG_LIST, LB_DELETESTRING, 0, 0);
}

// Drains queued messages for the dialog and its children without waiting. It returns 1 when it
// removes WM_QUIT, and 0 once the queue is empty. IsDialogMessageA gives the dialog its keyboard
// handling.
static int pumpMessages()
{
    MSG message;
    while (PeekMessageA(&message, mainDialog, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) return 1;
        if (mainDialog && IsDialogMessageA(mainDialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

// Appends a line to the dialog's log list and pumps messages so the line shows at once; with no
// dialog only the pump runs. It returns the pump's result, 1 on WM_QUIT.
int addLogLine(const char* text)
{
    trimLogList();
    if (mainDialog) {
        HWND list = GetDlgItem(mainDialog, IDC_LOG_LIST);
        LRESULT index = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // The newest line stays in view.
        if (index >= 0) SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
        HDC dc = GetDC(list);
        SIZE extent = {0, 0};
        if (dc) {
            GetTextExtentPoint32A(dc, text, lstrlenA(text), &extent);
            ReleaseDC(list, dc);
        }
        // A list box scrolls sideways only as far as the extent it is given. So whenever a new
        // line is wider, the extent is raised to that line's width plus a small border margin.
        int width = extent.cx + 3 * GetSystemMetrics(SM_CXBORDER);
        if (width > logListExtent) {
            logListExtent = width;
            SendMessageA(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(width), 0);
        }
    }
    return pumpMessages();
}

static void centerWindow(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    // No repaint is requested here, because this runs during WM_INITDIALOG before the dialog is
    // shown.
    MoveWindow(window, x, y, width, height, FALSE);
}

// Fills both buffers from this program's version resource, leaving empty text on any failure.
// Callers pass 512 bytes for the name and 128 for the version, the limits used below.
static void readOwnVersion(HINSTANCE module, char* productName, char* productVersion)
{
    productName[0] = '\0';
    productVersion[0] = '\0';
    char file[512];
    if (!GetModuleFileNameA(module, file, sizeof file)) return;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(file, &handle);
    if (size == 0) return;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory) return;
    void* block = GlobalLock(memory);
    if (block && GetFileVersionInfoA(file, 0, size, block)) {
        char* value = nullptr;
        UINT length = 0;
        if (VerQueryValueA(block, "\\StringFileInfo\\041604b0\\ProductName", reinterpret_cast<void**>(&value),
                           &length) && value)
            copyText(productName, 512, value);
        value = nullptr;
        length = 0;
        // Unlike the name, the version is copied only when its length is non-zero.
        if (VerQueryValueA(block, "\\StringFileInfo\\041604b0\\ProductVersion", reinterpret_cast<void**>(&value),
                           &length) && length && value)
            copyText(productVersion, 128, value);
    }
    GlobalUnlock(memory);
    GlobalFree(memory);
}

// Clearing the handle makes a second call do nothing, so WM_CLOSE and WinMain can both call this.
static void destroyMainDialog()
{
    if (mainDialog) {
        DestroyWindow(mainDialog);
        mainDialog = nullptr;
    }
}

// Serves as both the class's window procedure and the dialog procedure. Commands only record an
// action, which WinMain carries out after its pump returns.
static INT_PTR CALLBACK mainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Trims the log list on every message, so it never grows past LIST_LIMIT lines however they
    // were added.
    while (SendDlgItemMessageA(window, IDC_LOG_LIST, LB_GETCOUNT, 0, 0) >= LIST_LIMIT)
        SendDlgItemMessageA(window, IDC_LOG_LIST, LB_DELETESTRING, 0, 0);

    switch (message) {
    case WM_INITDIALOG: {
        SendMessageA(window, WM_SETICON, ICON_SMALL,
                     reinterpret_cast<LPARAM>(LoadIconA(instance, MAKEINTRESOURCEA(IDI_REGRAVELINK))));
        char productName[512], productVersion[128], caption[700];
        readOwnVersion(instance, productName, productVersion);
        // caption holds 700 bytes, enough for this fixed text plus up to 127 version characters.
        wsprintfA(caption, "VARMO-Instalador 32 BITS <XP> biblioteca %s versão: ", "Ravelink");
        lstrcatA(caption, productVersion);
        SetWindowTextA(window, caption);
        SendDlgItemMessageA(window, IDC_LOG_LIST, WM_SETFONT,
                            reinterpret_cast<WPARAM>(GetStockObject(SYSTEM_FIXED_FONT)), TRUE);
        centerWindow(window);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDC_REGISTER_BUTTON:
            // IDOK, for example Enter in the dialog, starts a registration too.
            pendingAction = 1;
            break;
        case IDC_UNREGISTER_BUTTON:
            pendingAction = 2;
            break;
        }
        // Returning FALSE lets default handling continue; the action waits in pendingAction.
        return FALSE;
    case WM_CLOSE:
        // quitRequested is set before the window goes, so WinMain's loop ends at its next check.
        quitRequested = 1;
        destroyMainDialog();
        return TRUE;
    }
    return FALSE;
}

// Registers a window class named by the dialog's resource id, then creates the dialog modeless and
// shows it. Returns 1 on success, or 0 after an error box.
static int createMainDialog(HWND parent)
{
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = reinterpret_cast<WNDPROC>(reinterpret_cast<void*>(mainDialogProc));
    windowClass.cbClsExtra = 0;
    // DLGWINDOWEXTRA reserves the per-window space the dialog manager needs in a class used for
    // dialogs.
    windowClass.cbWndExtra = DLGWINDOWEXTRA;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_REGRAVELINK));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = MAKEINTRESOURCEA(IDD_MAINDIALOG);
    ATOM atom = RegisterClassExA(&windowClass);
    if (atom) dialogClassAtom = atom;

    // atom is 0 when registration fails, for example on a second call. The atom kept from earlier
    // still allows creation.
    if (atom || dialogClassAtom) {
        HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_MAINDIALOG), parent, mainDialogProc, 0);
        if (dialog) {
            mainDialog = dialog;
            ShowWindow(dialog, SW_SHOWNORMAL);
            UpdateWindow(dialog);
            return 1;
        }
    }
    showBox("ERRO NA CRIAÇÃO DA JANELA !!!", errorCaption, MB_TOPMOST | MB_ICONERROR);
    return 0;
}

// Whether a file name is name, letter case aside (name is ASCII).
static bool sameFileName(const char* text, const char* name)
{
    // Folds only A-Z, so other bytes must match exactly. The loop ends at the first difference or
    // at the shared terminator.
    for (;; ++text, ++name) {
        char a = *text, b = *name;
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
        if (!a) return true;
    }
}

// Compares the first count characters ignoring case. A text shorter than count is compared at its
// own length, so it never equals the longer prefix.
static bool startsWithIgnoringCase(const char* text, const char* prefix, int count)
{
    int length = lstrlenA(text);
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, text, length < count ? length : count, prefix,
                          count) == CSTR_EQUAL;
}

// Asks for Ravelink.dll and checks it, optionally copies it with its type library to another
// folder, and writes the path to register into path. Returns 1 in that case, or 0 after a
// cancellation or an error box, with path left empty.
static int chooseLibrary(char* path, size_t size)
{
    path[0] = '\0';
    char chosen[PATH_BUFFER];
    copyText(chosen, 260, libraryName);

    OPENFILENAMEA open = {};
    open.lStructSize = sizeof open;
    open.hwndOwner = nullptr;
    open.lpstrFilter = dllFilter;
    open.lpstrFile = chosen;
    // nMaxFile of 260 caps the selected path, whatever size PATH_BUFFER has.
    open.nMaxFile = 260;
    open.lpstrTitle = "Registrar Ravelink.dll/tlb";
    open.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    if (!GetOpenFileNameA(&open)) return 0;

    // The file must be the library itself: Ravelink.dll, in any letter case.
    char name[512];
    fileNamePart(name, sizeof name, chosen);
    if (!sameFileName(name, libraryName)) {
        char text[800];
        wsprintfA(text, "E R R O   - ARQUIVO SELECIONADO  NAO E' \"%s\"       \n", canonicalName);
        lstrcatA(text, name);
        registrarBox(text, MB_ICONERROR);
        return 0;
    }

    // The type library must lie beside it.
    char typeLib[PATH_BUFFER];
    copyText(typeLib, sizeof typeLib, chosen);
    replaceFileName(typeLib, sizeof typeLib, typeLibName);
    // The file is opened only to prove the type library exists and can be read; the handle is
    // closed right away.
    HANDLE file = CreateFileA(typeLib, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        char text[1200];
        wsprintfA(text, "ARQUIVO       %s      ENCONTRADO,  MAS\n", libraryName);
        lstrcatA(text, "TIPO DE BIBLIOTECA NÃO EXISTE:\n");
        lstrcatA(text, typeLib);
        registrarBox(text, MB_ICONERROR);
        return 0;
    }
    CloseHandle(file);

    // A library under the system folder is registered where it is.
    if (lstrlenA(chosen) >= 10 && startsWithIgnoringCase(chosen, "c:\\WINDOWS", 10)) {
        // Only this literal prefix, in any letter case, counts. Such a library skips both the copy
        // question and the later warning.
        copyText(path, size, chosen);
        return 1;
    }

    // The loop repeats only when the save dialog is cancelled after a Yes, so the question is
    // asked again.
    for (;;) {
        int answer = registrarBox("Deseja copiar a biblioteca para o diretório do aplicativo?",
                                  MB_ICONQUESTION | MB_YESNOCANCEL);
        if (answer == IDYES) {
            char target[PATH_BUFFER];
            copyText(target, 260, libraryName);
            OPENFILENAMEA save = {};
            save.lStructSize = sizeof save;
            save.hwndOwner = nullptr;
            save.lpstrFilter = dllFilter;
            save.lpstrFile = target;
            save.nMaxFile = 260;
            save.lpstrTitle = "C O P I A R  Ravelink.dll/tlb  para...";
            save.Flags = OFN_EXPLORER;
            if (!GetSaveFileNameA(&save)) continue;

            char fromFolder[260], toFolder[260];
            folderPart(fromFolder, sizeof fromFolder, chosen);
            folderPart(toFolder, sizeof toFolder, target);
            // Copying into the source folder would copy the files onto themselves, so it ends the
            // action.
            if (lstrcmpA(fromFolder, toFolder) == 0) {
                char text[800];
                lstrcpyA(text, "E R R O   - TENTANDO   COPIAR   PARA   O   MESMO   DIRETÓRIO     \n");
                lstrcatA(text, fromFolder);
                registrarBox(text, MB_ICONERROR);
                return 0;
            }

            // The library keeps its own name in the new folder, whatever name was typed: that is the
            // file the registration will name.
            if (!replaceFileName(target, sizeof target, libraryName) || !CopyFileA(chosen, target, FALSE)) {
                char text[200];
                wsprintfA(text, "E R R O     NA   GRAVAÇÃO   DO  ARQUIVO %s", libraryName);
                registrarBox(text, MB_ICONERROR);
                return 0;
            }

            char fromTypeLib[PATH_BUFFER], toTypeLib[PATH_BUFFER];
            copyText(fromTypeLib, sizeof fromTypeLib, chosen);
            copyText(toTypeLib, sizeof toTypeLib, target);
            // The type library goes to the same folder as the copied library, under its own fixed
            // name. Both copies pass FALSE to CopyFileA, so files already in the target folder are
            // overwritten.
            if (!replaceFileName(fromTypeLib, sizeof fromTypeLib, typeLibName)
                || !replaceFileName(toTypeLib, sizeof toTypeLib, typeLibName)
                || !CopyFileA(fromTypeLib, toTypeLib, FALSE)) {
                char text[200];
                wsprintfA(text, "E R R O    NA GRAVAÇÃO DO ARQUIVO %s", typeLibName);
                registrarBox(text, MB_ICONERROR);
                return 0;
            }
            // From here on, the copy is the library that gets registered.
            copyText(chosen, sizeof chosen, target);
        } else if (answer != IDNO) {
            char text[200];
            wsprintfA(text, "REGISTRO DE   %.64s   CANCELADO", libraryName);
            registrarBox(text, MB_ICONWARNING);
            return 0;
        }
        break;
    }

    // Shown for any library outside the system-folder prefix, whether it was copied or not.
    showBox("A biblioteca Dravlib.dll e suas dependèncias devem ser copiadas para a mesma pasta da lib Ravelink.",
            "A V I S O", MB_TOPMOST | MB_ICONWARNING);
    copyText(path, size, chosen);
    return 1;
}

// Signature of the library's exported version function, which writes its text into the caller's
// buffer.
typedef int(WINAPI* VersionEntry)(char* buffer);

// Reads the library's version into libraryVersion through its Get_VersaoDLL; version gets the text,
// or null when there is none. False when the library does not load: no automation client could load
// it either, so the action ends there.
static bool readLibraryVersion(char* path, size_t size, const char** version)
{
    *version = nullptr;
    libraryVersion[0] = '\0';
    // path must hold a backslash. replaceFileName then resets its file name to Ravelink.dll, the
    // name the registration uses.
    char* slash = strrchr(path, '\\');
    if (!slash || !path[0] || !replaceFileName(path, size, libraryName)) {
        registrarBox("ERRO AO GERAR A PATH DA DLL", MB_ICONERROR);
        // Returning true here lets the registration go on without a version.
        return true;
    }

    // Loading runs the library's initialization. A load failure returns false, so WinMain skips
    // the registration.
    HMODULE library = LoadLibraryA(path);
    if (!library) {
        char text[300];
        wsprintfA(text, "DLL %s NAO ENCONTRADA no diretório \r\nPor isso, versão não será exibida na janela!!!",
                  libraryName);
        registrarBox(text, MB_ICONINFORMATION);
        return false;
    }
    VersionEntry getVersion =
        reinterpret_cast<VersionEntry>(reinterpret_cast<void*>(GetProcAddress(library, "Get_VersaoDLL")));
    if (!getVersion) {
        registrarBox("DLL INCONSISTENTE - FUNÇÃO Get_VersaoDLL() NÃO ENCONTRADA", MB_ICONERROR);
        FreeLibrary(library);
        return true;
    }
    // The function is given no buffer size. The last byte is forced to a terminator afterwards, so
    // the text always ends within the 512 bytes.
    getVersion(libraryVersion);
    libraryVersion[sizeof libraryVersion - 1] = '\0';
    FreeLibrary(library);
    *version = libraryVersion;
    return true;
}

// Shows the error box for a failed start and returns 0 as WinMain's exit code.
static int failStart(const char* text)
{
    showBox(text, errorCaption, MB_TOPMOST | MB_ICONERROR);
    return 0;
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    // The OCX must be bound before any dialog exists. Each failure shows its own message and ends
    // the program.
    switch (bindOcx(ocxName)) {
    case OCX_BOUND:
        break;
    case OCX_MISSING:
        return failStart("BIBLIOTECA REGRAVELINK2.OCX NAO ENCONTRADA");
    case OCX_NO_REGISTER:
        return failStart("FUNCAO DllRegisterServer DA BIBLIOTECA REGRAVELINK2.OCXNAO ENCONTRADA");
    case OCX_NO_UNREGISTER:
        return failStart("FUNCAO DllUnregisterServer DA BIBLIOTECA REGRAVELINK2.OCXNAO ENCONTRADA");
    }

    instance = hInstance;
    pendingAction = 0;
    if (!createMainDialog(nullptr)) return 0;

    char path[PATH_BUFFER];
    for (;;) {
        if (mainDialog) ShowWindow(mainDialog, SW_SHOWNORMAL);
        // Cleared each round, so one click yields one action.
        pendingAction = 0;
        // Idle: answer the dialog's messages and sleep until the next one comes.
        for (;;) {
            // The pump's result is not used. WM_CLOSE, through quitRequested, is what ends the
            // program.
            pumpMessages();
            if (quitRequested || pendingAction) break;
            // With no handles this sleeps until any input arrives for the thread, then the pump
            // runs again.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
        }

        if (quitRequested) {
            // releaseOcx pairs with the bindOcx call at start.
            destroyMainDialog();
            releaseOcx();
            return 0;
        }
        if (pendingAction == 2) {
            // The removal is reported only when unregisterComponent returns 0.
            if (unregisterComponent() == 0) {
                char text[300];
                wsprintfA(text, "Removido o registro da biblioteca   %s   como um   <C O M>  componente.", libraryName);
                registrarBox(text, MB_ICONWARNING);
            }
        } else if (pendingAction == 1) {
            // The dialog is hidden while the file dialogs and boxes are up. continue returns to
            // the loop top, which shows it again.
            ShowWindow(mainDialog, SW_HIDE);
            if (!chooseLibrary(path, sizeof path)) continue;
            const char* version;
            if (!readLibraryVersion(path, sizeof path, &version)) continue;
            // The version label is updated only when the library supplied a version.
            if (version && mainDialog) {
                ShowWindow(mainDialog, SW_SHOWNORMAL);
                SetDlgItemTextA(mainDialog, IDC_VERSION_LABEL, version);
            }
            // path now names Ravelink.dll in its final folder. A 0 result is logged as registered.
            if (registerComponent(path, sizeof path) == 0) addLogLine("D L L      R E G I S T R A D A !");
        }
    }
}

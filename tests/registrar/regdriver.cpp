// Drives REGRavelink's windows from a second process, as a person would: finds the dialog and its
// controls, clicks buttons, fills and confirms the open and save dialogs, answers message boxes
// by caption and button, and reads the step list (with the wide messages, which Wine marshals
// across processes). Writes a transcript, one UTF-8 line per observation, to standard output.
//
//   regdriver STEP...
//     dialog              wait for the dialog to be shown; DIALOG <caption>
//     click=<id>          click the dialog's button <id>
//     enter               press Enter in the dialog
//     box=<caption>=<ok|yes|no|cancel|keep>
//                         wait for a message box with that caption and answer it (keep: leave it
//                         open); BOX <caption> [buttons] <icon> | <text>, the icon one of error,
//                         warning, question, information or none
//     nobox               fail when a message box is shown
//     value=<key>=<name>  VALUE <key>|<name> = <text> (<size> bytes); <name> @ is the default value,
//                         a missing value gives VALUE <key>|<name> missing
//     volatile=<key>      create the HKEY_LOCAL_MACHINE key <key> as a volatile key (no output): the
//                         registry then refuses to create a lasting subkey under it
//     open=<path>|cancel  fill and confirm (or cancel) the open dialog; OPEN <title> | <initial name>
//     save=<path>|cancel  the same for the save dialog; SAVE <title> | <initial name>
//     waitline=<text>     wait until the list's last line is <text>
//     waitcount=<n>       wait until the list holds at least <n> lines
//     list                LIST <count>, then every line indented by two blanks
//     newest              NEWEST shown|hidden: whether the list shows its last line in full
//     label               LABEL <text of the version line>
//     shown               SHOWN yes|no|gone
//     fill=<count>        press "Zerar  Registro" until the list holds <count> lines
//     nudge               send the dialog a message (so that it trims its list)
//     maxcount            MAXCOUNT <largest line count seen by any step>
//     close               close the dialog
//     sleep=<ms>
//     resources=<path>    the dialog template 107, icon 101 and version block of the program
//     dump                list every visible top-level window and its children
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

static const DWORD stepTimeout = 30000;
static std::set<HWND> answered;
static int maxCount;

static std::string utf8(const std::wstring& text)
{
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

static std::wstring wide(const std::string& text)
{
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

// Line breaks inside a text are shown as \r and \n.
static std::string shown(const std::wstring& text)
{
    std::string out;
    for (char c : utf8(text)) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

static void say(const std::string& line)
{
    fwrite(line.data(), 1, line.size(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

static std::wstring windowText(HWND window)
{
    wchar_t buffer[4096];
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000,
                             &length))
        return std::wstring();
    return std::wstring(buffer, length);
}

static std::wstring className(HWND window)
{
    wchar_t buffer[256];
    int n = GetClassNameW(window, buffer, 256);
    return std::wstring(buffer, n > 0 ? n : 0);
}

static std::vector<HWND> topWindows()
{
    std::vector<HWND> list;
    EnumWindows([](HWND w, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&list));
    return list;
}

static void dumpWindows()
{
    for (HWND w : topWindows()) {
        if (!IsWindowVisible(w)) continue;
        fprintf(stderr, "window %p class %s title '%s'\n", static_cast<void*>(w), utf8(className(w)).c_str(),
                shown(windowText(w)).c_str());
        EnumChildWindows(w, [](HWND c, LPARAM) -> BOOL {
            fprintf(stderr, "  child id %d class %s text '%s'%s\n", GetDlgCtrlID(c), utf8(className(c)).c_str(),
                    shown(windowText(c)).c_str(), IsWindowVisible(c) ? "" : " (hidden)");
            return TRUE;
        }, 0);
    }
}

[[noreturn]] static void fail(const std::string& step, const char* why)
{
    say("FAIL " + step + ": " + why);
    dumpWindows();
    exit(1);
}

static HWND findDialog()
{
    for (HWND w : topWindows())
        if (windowText(w).rfind(L"VARMO-Instalador", 0) == 0) return w;
    return nullptr;
}

// Waits for a visible dialog-class window with the exact title, not answered before.
template <class Accept>
static HWND waitWindow(const std::wstring& title, Accept accept)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < stepTimeout) {
        for (HWND w : topWindows()) {
            if (!IsWindowVisible(w) || answered.count(w) || className(w) != L"#32770") continue;
            if (windowText(w) == title && accept(w)) return w;
        }
        Sleep(20);
    }
    return nullptr;
}

// The registrar drops a button pressed while an action is still ending (inside a message box's
// loop, or while it pumps messages after its last line): give it a moment to get back to idle.
static void settle()
{
    Sleep(150);
}

static void clickButton(HWND button)
{
    PostMessageW(button, BM_CLICK, 0, 0);
}

static int listCount(HWND dialog)
{
    DWORD_PTR count = 0;
    SendMessageTimeoutW(GetDlgItem(dialog, 1007), LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count);
    int n = static_cast<int>(static_cast<LRESULT>(count));
    if (n > maxCount) maxCount = n;
    return n;
}

static std::wstring listLine(HWND dialog, int index)
{
    HWND list = GetDlgItem(dialog, 1007);
    LRESULT length = SendMessageW(list, LB_GETTEXTLEN, index, 0);
    if (length < 0) return std::wstring();
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    LRESULT n = SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

static HWND needDialog(const std::string& step)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < stepTimeout) {
        HWND d = findDialog();
        if (d) return d;
        Sleep(20);
    }
    fail(step, "no dialog");
}

static void fileDialog(const std::string& step, const char* tag, const std::wstring& title, const std::string& path)
{
    HWND w = waitWindow(title, [](HWND) { return true; });
    if (!w) fail(step, "no file dialog");
    // The file name box: an edit with the id of the name field (cmb13 or edt1), or inside it.
    struct Search {
        HWND found;
    } search = {nullptr};
    EnumChildWindows(w, [](HWND c, LPARAM p) -> BOOL {
        int id = GetDlgCtrlID(c);
        if ((id == 0x47c || id == 0x480) && className(c) == L"Edit") {
            reinterpret_cast<Search*>(p)->found = c;
            return FALSE;
        }
        return TRUE;
    }, reinterpret_cast<LPARAM>(&search));
    HWND name = search.found;
    if (!name) fail(step, "no file name box");
    say(std::string(tag) + " " + utf8(title) + " | " + shown(windowText(name)));
    answered.insert(w);
    if (path == "cancel") {
        clickButton(GetDlgItem(w, IDCANCEL));
        return;
    }
    std::wstring text = wide(path);
    DWORD_PTR r;
    SendMessageTimeoutW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000, &r);
    clickButton(GetDlgItem(w, IDOK));
}

// The icon of a message box, as it shows on the screen: the pixels of its icon control are compared
// with each of the system's message box icons drawn the same way, over the same background, until
// one matches (the box may not be painted yet when it first shows).
static std::string boxIcon(HWND box)
{
    struct Search {
        HWND found;
    } search = {nullptr};
    EnumChildWindows(box, [](HWND c, LPARAM p) -> BOOL {
        if (className(c) == L"Static" && (GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            reinterpret_cast<Search*>(p)->found = c;
            return FALSE;
        }
        return TRUE;
    }, reinterpret_cast<LPARAM>(&search));
    HWND control = search.found;
    DWORD_PTR handle = 0;
    if (control && IsWindowVisible(control))
        SendMessageTimeoutW(control, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000, &handle);
    if (!handle) return "none";

    RECT r;
    GetWindowRect(control, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0 || width > 256 || height > 256) return "unknown";
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* shotBits = nullptr;
    void* drawnBits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC shotDc = CreateCompatibleDC(screen), drawnDc = CreateCompatibleDC(screen);
    HBITMAP shot = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &shotBits, nullptr, 0);
    HBITMAP drawn = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &drawnBits, nullptr, 0);
    HGDIOBJ oldShot = SelectObject(shotDc, shot), oldDrawn = SelectObject(drawnDc, drawn);
    static const struct {
        WORD id;
        const char* name;
    } icons[] = {{32513, "error"}, {32515, "warning"}, {32514, "question"}, {32516, "information"}};  // IDI_*
    std::string found = "unknown";
    const DWORD* pixels = static_cast<const DWORD*>(shotBits);
    const DWORD* expected = static_cast<const DWORD*>(drawnBits);
    size_t count = static_cast<size_t>(width) * height;
    DWORD start = GetTickCount();
    while (found == "unknown" && GetTickCount() - start < stepTimeout && shotBits && drawnBits) {
        BitBlt(shotDc, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
        GdiFlush();
        DWORD corner = pixels[0];
        HBRUSH background = CreateSolidBrush(RGB((corner >> 16) & 0xFF, (corner >> 8) & 0xFF, corner & 0xFF));
        for (const auto& icon : icons) {
            RECT all = {0, 0, width, height};
            FillRect(drawnDc, &all, background);
            DrawIconEx(drawnDc, 0, 0, LoadIconW(nullptr, MAKEINTRESOURCEW(icon.id)), width, height, 0, nullptr, DI_NORMAL);
            GdiFlush();
            size_t k = 0;
            while (k < count && ((pixels[k] ^ expected[k]) & 0xFFFFFF) == 0) ++k;
            if (k == count) {
                found = icon.name;
                break;
            }
        }
        DeleteObject(background);
        if (found == "unknown") Sleep(50);
    }
    SelectObject(shotDc, oldShot);
    SelectObject(drawnDc, oldDrawn);
    DeleteObject(shot);
    DeleteObject(drawn);
    DeleteDC(shotDc);
    DeleteDC(drawnDc);
    ReleaseDC(nullptr, screen);
    return found;
}

static void messageBox(const std::string& step, const std::string& request)
{
    size_t eq = request.rfind('=');
    if (eq == std::string::npos) fail(step, "box=<caption>=<button>");
    std::wstring caption = wide(request.substr(0, eq));
    std::string answer = request.substr(eq + 1);
    HWND w = waitWindow(caption, [](HWND h) { return GetDlgItem(h, 0xFFFF) != nullptr; });
    if (!w) fail(step, "no message box");
    static const struct {
        int id;
        const char* name;
    } buttons[] = {{IDOK, "ok"}, {IDYES, "yes"}, {IDNO, "no"}, {IDCANCEL, "cancel"}};
    std::string names;
    int chosen = 0;
    for (const auto& b : buttons) {
        HWND button = GetDlgItem(w, b.id);
        if (!button || !IsWindowVisible(button)) continue;
        names += names.empty() ? b.name : std::string(",") + b.name;
        if (answer == b.name) chosen = b.id;
    }
    say("BOX " + utf8(caption) + " [" + names + "] " + boxIcon(w) + " | " + shown(windowText(GetDlgItem(w, 0xFFFF))));
    if (answer == "keep") return;
    if (!chosen) fail(step, "the box has no such button");
    answered.insert(w);
    clickButton(GetDlgItem(w, chosen));
    settle();
}

// The dialog template 107, icon 101 and version block of the program at <path>, as stored.
static std::wstring ordOrText(const WORD*& p)
{
    if (*p == 0xFFFF) {
        std::wstring r = L"#" + std::to_wstring(p[1]);
        p += 2;
        return r;
    }
    std::wstring r(reinterpret_cast<const wchar_t*>(p));
    p += r.size() + 1;
    return r;
}

static std::string hex(DWORD v)
{
    char b[16];
    snprintf(b, sizeof b, "0x%08lX", static_cast<unsigned long>(v));
    return b;
}

static void resources(const std::string& step, const std::string& path)
{
    HMODULE m = LoadLibraryExW(wide(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!m) fail(step, "cannot load the program as data");
    HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(107), MAKEINTRESOURCEW(5));  // RT_DIALOG
    if (!r) fail(step, "no dialog 107");
    const WORD* p = static_cast<const WORD*>(LockResource(LoadResource(m, r)));
    if (p[0] != 1 || p[1] != 0xFFFF) fail(step, "dialog 107 is not an extended template");
    const DWORD* d = reinterpret_cast<const DWORD*>(p + 2);
    DWORD exStyle = d[1], style = d[2];
    p += 8;
    int items = *p++;
    const short* box = reinterpret_cast<const short*>(p);
    p += 4;
    std::wstring menu = ordOrText(p), cls = ordOrText(p), title = ordOrText(p);
    std::string line = "DIALOG style=" + hex(style) + " exstyle=" + hex(exStyle) + " at " + std::to_string(box[0]) +
                       "," + std::to_string(box[1]) + " size " + std::to_string(box[2]) + "x" +
                       std::to_string(box[3]) + " menu='" + utf8(menu) + "' class='" + utf8(cls) + "'";
    say(line);
    say("CAPTION '" + utf8(title) + "'");
    if (style & DS_SETFONT) {
        WORD points = p[0], weight = p[1];
        BYTE italic = LOBYTE(p[2]), charset = HIBYTE(p[2]);
        p += 3;
        std::wstring face = ordOrText(p);
        say("FONT " + std::to_string(points) + " '" + utf8(face) + "' weight " + std::to_string(weight) + " italic " +
            std::to_string(italic) + " charset " + std::to_string(charset));
    }
    for (int k = 0; k < items; ++k) {
        p = reinterpret_cast<const WORD*>((reinterpret_cast<ULONG_PTR>(p) + 3) & ~static_cast<ULONG_PTR>(3));
        const DWORD* h = reinterpret_cast<const DWORD*>(p);
        const short* rc = reinterpret_cast<const short*>(p + 6);
        int id = static_cast<int>(*reinterpret_cast<const DWORD*>(p + 10));
        p += 12;
        std::wstring itemClass = ordOrText(p), text = ordOrText(p);
        WORD extra = *p++;
        p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p) + extra);
        say("CONTROL " + std::to_string(id) + " " + utf8(itemClass) + " '" + utf8(text) + "' " +
            std::to_string(rc[0]) + "," + std::to_string(rc[1]) + "," + std::to_string(rc[2]) + "," +
            std::to_string(rc[3]) + " style=" + hex(h[2]) + " exstyle=" + hex(h[1]));
    }

    r = FindResourceW(m, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    if (!r) fail(step, "no icon 101");
    const BYTE* g = static_cast<const BYTE*>(LockResource(LoadResource(m, r)));
    int images = g[4] | (g[5] << 8);
    for (int k = 0; k < images; ++k) {
        const BYTE* e = g + 6 + 14 * k;
        say("ICON 101 " + std::to_string(e[0] ? e[0] : 256) + "x" + std::to_string(e[1] ? e[1] : 256) + " " +
            std::to_string(e[2]) + " colours " + std::to_string(e[6] | (e[7] << 8)) + " bits");
    }
    FreeLibrary(m);

    DWORD handle = 0, size = GetFileVersionInfoSizeW(wide(path).c_str(), &handle);
    std::vector<BYTE> block(size ? size : 1);
    if (!size || !GetFileVersionInfoW(wide(path).c_str(), 0, size, block.data())) fail(step, "no version block");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
        say("VERSION file " + std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
            std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) +
            "." + std::to_string(LOWORD(fixed->dwFileVersionLS)) + " product " +
            std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." + std::to_string(LOWORD(fixed->dwProductVersionMS)) +
            "." + std::to_string(HIWORD(fixed->dwProductVersionLS)) + "." +
            std::to_string(LOWORD(fixed->dwProductVersionLS)));
    WORD* translation = nullptr;
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) &&
        translation && length >= 4) {
        char t[32];
        snprintf(t, sizeof t, "%04x %d", translation[0], translation[1]);
        say(std::string("TRANSLATION ") + t);
    }
    for (const wchar_t* name : {L"ProductVersion", L"FileVersion", L"ProductName", L"FileDescription", L"InternalName",
                                L"OriginalFilename", L"Comments"}) {
        wchar_t* value = nullptr;
        std::wstring query = std::wstring(L"\\StringFileInfo\\041604b0\\") + name;
        if (VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) && value)
            say("STRING " + utf8(name) + " '" + utf8(value) + "'");
        else
            say("STRING " + utf8(name) + " missing");
    }
}

int main()
{
    // The steps as UTF-8, from the wide command line (the narrow one is in the ANSI code page).
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return 2;
    for (int i = 1; i < argc; ++i) {
        std::string step = utf8(argv[i]);
        fprintf(stderr, "%lu %s\n", GetTickCount(), step.c_str());
        size_t eq = step.find('=');
        std::string verb = step.substr(0, eq), arg = eq == std::string::npos ? "" : step.substr(eq + 1);

        if (verb == "dialog") {
            DWORD start = GetTickCount();
            HWND d = nullptr;
            while (GetTickCount() - start < stepTimeout && !((d = findDialog()) && IsWindowVisible(d))) Sleep(20);
            if (!d || !IsWindowVisible(d)) fail(step, "the dialog is not shown");
            say("DIALOG " + utf8(windowText(d)));
        } else if (verb == "click") {
            HWND button = GetDlgItem(needDialog(step), atoi(arg.c_str()));
            if (!button) fail(step, "no such button");
            DWORD_PTR r;
            SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &r);
        } else if (verb == "enter") {
            HWND d = needDialog(step);
            PostMessageW(GetDlgItem(d, 1007), WM_KEYDOWN, VK_RETURN, 1);
            PostMessageW(GetDlgItem(d, 1007), WM_KEYUP, VK_RETURN, 0xC0000001);
        } else if (verb == "box") {
            messageBox(step, arg);
        } else if (verb == "open") {
            fileDialog(step, "OPEN", L"Registrar Ravelink.dll/tlb", arg);
        } else if (verb == "save") {
            fileDialog(step, "SAVE", L"C O P I A R  Ravelink.dll/tlb  para...", arg);
        } else if (verb == "waitline") {
            HWND d = needDialog(step);
            std::wstring want = wide(arg);
            DWORD start = GetTickCount();
            for (;;) {
                int n = listCount(d);
                if (n > 0 && listLine(d, n - 1) == want) break;
                if (GetTickCount() - start > stepTimeout) fail(step, "the line did not come");
                Sleep(20);
            }
            settle();
        } else if (verb == "nobox") {
            for (HWND w : topWindows())
                if (IsWindowVisible(w) && className(w) == L"#32770" && GetDlgItem(w, 0xFFFF))
                    fail(step, "a message box is shown");
        } else if (verb == "value") {
            size_t split = arg.rfind('=');
            std::string key = arg.substr(0, split), name = arg.substr(split + 1);
            std::string sub = key.substr(key.find('\\') + 1);
            char data[2048];
            DWORD type = 0, size = sizeof data;
            // Read as stored: the size tells whether the terminator was stored with the text.
            HKEY h;
            LONG r = RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, KEY_READ, &h);
            if (r == ERROR_SUCCESS) {
                r = RegQueryValueExA(h, name == "@" ? nullptr : name.c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(data), &size);
                RegCloseKey(h);
            }
            if (r != ERROR_SUCCESS) {
                say("VALUE " + key + "|" + name + " missing");
            } else {
                std::string text(data, size && type == REG_SZ && data[size - 1] == '\0' ? size - 1 : size);
                say("VALUE " + key + "|" + name + " = " + text + " (" + std::to_string(size) + " bytes" +
                    (type == REG_SZ ? "" : ", not REG_SZ") + ")");
            }
        } else if (verb == "volatile") {
            std::wstring sub = wide(arg.substr(arg.find('\\') + 1));
            HKEY h;
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, sub.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &h,
                                nullptr) != ERROR_SUCCESS)
                fail(step, "cannot create the volatile key");
            RegCloseKey(h);
        } else if (verb == "waitcount") {
            HWND d = needDialog(step);
            int want = atoi(arg.c_str());
            DWORD start = GetTickCount();
            while (listCount(d) < want) {
                if (GetTickCount() - start > stepTimeout) fail(step, "the lines did not come");
                Sleep(20);
            }
            settle();
        } else if (verb == "list") {
            HWND d = needDialog(step);
            int n = listCount(d);
            say("LIST " + std::to_string(n));
            for (int k = 0; k < n; ++k) say("  " + shown(listLine(d, k)));
        } else if (verb == "newest") {
            HWND list = GetDlgItem(needDialog(step), 1007);
            DWORD_PTR count = 0, top = 0, itemHeight = 0;
            SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count);
            SendMessageTimeoutW(list, LB_GETTOPINDEX, 0, 0, SMTO_ABORTIFHUNG, 5000, &top);
            SendMessageTimeoutW(list, LB_GETITEMHEIGHT, 0, 0, SMTO_ABORTIFHUNG, 5000, &itemHeight);
            RECT client;
            GetClientRect(list, &client);
            long last = static_cast<long>(count) - 1, first = static_cast<long>(top);
            bool inView = last < 0 || (last >= first && (last - first + 1) * static_cast<long>(itemHeight) <= client.bottom);
            say(std::string("NEWEST ") + (inView ? "shown" : "hidden"));
        } else if (verb == "label") {
            say("LABEL " + shown(windowText(GetDlgItem(needDialog(step), 1002))));
        } else if (verb == "shown") {
            HWND d = findDialog();
            say(std::string("SHOWN ") + (!d ? "gone" : IsWindowVisible(d) ? "yes" : "no"));
        } else if (verb == "fill") {
            HWND d = needDialog(step);
            int want = atoi(arg.c_str());
            DWORD start = GetTickCount();
            int before = listCount(d), presses = 0;
            // Each press adds two lines. A press that lands while the last removal is still ending
            // (the registrar still handles messages after its last line, painting the list) is
            // dropped. The registrar answers the driver's questions only while it handles messages,
            // and a removal adds its first line before it handles any: so a press made after an
            // answer without a new line is either dropped (the earlier one was taken) or taken (the
            // earlier one was dropped), never both, and pressing again is always safe. One more
            // answer after the last line lets most removals end before the next press.
            while (before < want) {
                DWORD_PTR r;
                SendMessageTimeoutW(GetDlgItem(d, 1003), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &r);
                ++presses;
                DWORD pressed = GetTickCount();
                int now;
                while ((now = listCount(d)) < before + 2) {
                    if (now == before && GetTickCount() - pressed > 20) {
                        SendMessageTimeoutW(GetDlgItem(d, 1003), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &r);
                        ++presses;
                        pressed = GetTickCount();
                    }
                    if (GetTickCount() - start > 10 * stepTimeout) fail(step, "the list did not grow");
                    Sleep(1);
                }
                listCount(d);
                before = now;
            }
            fprintf(stderr, "fill: %d presses in %lu ms\n", presses, GetTickCount() - start);
        } else if (verb == "nudge") {
            DWORD_PTR r;
            SendMessageTimeoutW(needDialog(step), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &r);
        } else if (verb == "maxcount") {
            say("MAXCOUNT " + std::to_string(maxCount));
        } else if (verb == "close") {
            PostMessageW(needDialog(step), WM_CLOSE, 0, 0);
        } else if (verb == "sleep") {
            Sleep(static_cast<DWORD>(atoi(arg.c_str())));
        } else if (verb == "resources") {
            resources(step, arg);
        } else if (verb == "dump") {
            dumpWindows();
        } else {
            fail(step, "unknown step");
        }
    }
    return 0;
}

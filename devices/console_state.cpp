// The help command and the state commands enable, disable and restart.
#include "console.h"

// With an argument, the command is looked up case-insensitively in commandTable, which ends at a
// row with a null command. A row with its own long help prints only that text. Otherwise the
// general help is printed, naming the command or the unknown argument, followed by the short help
// of every command.
int helpCommand(const wchar_t* baseName, const wchar_t* machine, DWORD flags, int argumentCount,
                const wchar_t* const* arguments)
{
    if (argumentCount > 0) {
        const CommandEntry* row = commandTable;
        while (row->command && lstrcmpiW(row->command, arguments[0]) != 0) ++row;
        if (row->command && row->longHelpId != 0) {
            printMessageText(stdout, row->longHelpId, baseName, row->command);
            return DEVICE_OK;
        }
        if (row->command) {
            printMessageText(stdout, MSG_HELP_LONG, baseName, row->command);
        } else {
            printMessageText(stdout, MSG_HELP_OTHER, baseName, arguments[0]);
        }
    } else {
        printMessageText(stdout, MSG_HELP_LONG, baseName, static_cast<const wchar_t*>(nullptr));
    }
    // Rows whose shortHelpId is 0 stay out of the list, and each listed line ends with a line
    // feed.
    for (const CommandEntry* row = commandTable; row->command; ++row) {
        if (row->shortHelpId == 0) continue;
        printMessageText(stdout, row->shortHelpId, row->command);
        fputws(L"\n", stdout);
    }
    return DEVICE_OK;
}

namespace {

// String-table ids of the three texts printed after each device's line, and the message ids of the
// closing count line for the done and reboot cases.
struct StateCommand {
    DWORD state;
    UINT successId, rebootId, failureId;
    DWORD doneMessage, rebootMessage;
};

// A remote machine or no pattern returns DEVICE_USAGE before anything is loaded.
int changeState(const StateCommand& command, const wchar_t* machine, int argumentCount,
                const wchar_t* const* arguments)
{
    // These commands act on this computer only.
    if (argumentCount < 1 || machine) return DEVICE_USAGE;

    HINSTANCE program = GetModuleHandleW(nullptr);
    wchar_t success[80];
    wchar_t reboot[80];
    wchar_t failure[80];
    // A text missing from the string table ends the command with DEVICE_FAIL before any device is
    // touched.
    if (!LoadStringW(program, command.successId, success, 80) || !LoadStringW(program, command.rebootId, reboot, 80) ||
        !LoadStringW(program, command.failureId, failure, 80)) {
        return DEVICE_FAIL;
    }

    // The fields are count 0, the target state, rebootNeeded 0 and the three texts; failedCount,
    // left out, starts at zero.
    StateChangeContext change{0, command.state, 0, success, reboot, failure};
    // Only present devices are walked. A non-zero walk result, such as 2 when the set cannot be
    // built, is returned as it is.
    int result = forEachMatchingDevice(nullptr, DIGCF_PRESENT, argumentCount, arguments, applyStateChange, &change);
    if (result != 0) return result;

    if (change.count == 0) {
        printMessageText(stdout, MSG_FIND_NOMATCH_LOCAL);
        return DEVICE_OK;
    }
    // One device needing a restart makes the whole command return DEVICE_REBOOT. The count still
    // includes devices changed without a restart, so if 3 devices changed and one needs a reboot,
    // the reboot message shows 3.
    if (change.rebootNeeded) {
        printMessageText(stdout, command.rebootMessage, static_cast<DWORD>(change.count));
        return DEVICE_REBOOT;
    }
    printMessageText(stdout, command.doneMessage, static_cast<DWORD>(change.count));
    return DEVICE_OK;
}

} // namespace

int enableCommand(const wchar_t*, const wchar_t* machine, DWORD, int argumentCount, const wchar_t* const* arguments)
{
    // The three commands differ only in the state and ids handed to changeState.
    static const StateCommand enable{DICS_ENABLE,     IDS_ENABLED,     IDS_ENABLED_ON_REBOOT,
                                     IDS_ENABLE_FAILED, MSG_ENABLE_TAIL, MSG_ENABLE_TAIL_REBOOT};
    return changeState(enable, machine, argumentCount, arguments);
}

int disableCommand(const wchar_t*, const wchar_t* machine, DWORD, int argumentCount, const wchar_t* const* arguments)
{
    static const StateCommand disable{DICS_DISABLE,      IDS_DISABLED,     IDS_DISABLED_ON_REBOOT,
                                      IDS_DISABLE_FAILED, MSG_DISABLE_TAIL, MSG_DISABLE_TAIL_REBOOT};
    return changeState(disable, machine, argumentCount, arguments);
}

int restartCommand(const wchar_t*, const wchar_t* machine, DWORD, int argumentCount, const wchar_t* const* arguments)
{
    static const StateCommand restart{DICS_PROPCHANGE,    IDS_RESTARTED,    IDS_REQUIRES_REBOOT,
                                      IDS_RESTART_FAILED, MSG_RESTART_TAIL, MSG_RESTART_TAIL_REBOOT};
    return changeState(restart, machine, argumentCount, arguments);
}
